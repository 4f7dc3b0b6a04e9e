// The display's monitors in physical pixels.
#pragma once

#include "platform/base/result.hpp"
#include "platform/base/types.hpp"

#include <gtk/gtk.h>

#include <vector>

namespace platform::gtk {

Result<std::vector<Monitor>> list_monitors(GdkDisplay* display);

}  // namespace platform::gtk
