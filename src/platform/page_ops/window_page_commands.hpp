// The page API's window and web-view operations and the rest of its
// application family: a window's queries and requests, its web view's
// printing, zoom, browsing data and developer tools.
#pragma once

namespace platform {

class AppCore;

// Adds them to the core's platform operations (while the application is built).
void register_window_page_commands(AppCore& core);

}  // namespace platform
