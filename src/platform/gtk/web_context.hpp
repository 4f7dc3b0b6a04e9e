// The one web context of the application: its website data below the
// configured folders, and the asset scheme of the local origin.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

namespace platform::gtk {

// The data and cache folders are created (owner only) when missing; with no
// data folder configured the context keeps its data in memory only. Every
// request of the asset scheme is answered by the host. The configured
// certificates are not handed over here (DeferredCertificates).
GObjectPtr<WebKitWebContext> make_web_context(const BackendConfig& config, BackendHost& host);

}  // namespace platform::gtk
