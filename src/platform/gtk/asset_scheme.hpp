// The asset scheme: every request for the application's local origin is
// answered with what the host returns for the request's path.
#pragma once

#include "platform/core/backend.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// The host must outlive the context. Only the host "localhost" is served:
// a request for another host of the scheme gets 404 without asking.
void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, BackendHost& host);

}  // namespace platform::gtk
