// The application as plug-ins and the shell see it: the handle and its
// events (app_handle.hpp), windows and their builder (window.hpp), plug-ins
// (plugin.hpp), and the builder that makes the application and runs it
// (builder.hpp).
#pragma once

#include "platform/core/app_handle.hpp"
#include "platform/core/builder.hpp"
#include "platform/core/plugin.hpp"
#include "platform/core/window.hpp"
