// The application's setup: the fixed order in which the running shell is
// assembled once the event loop is ready, and the choice of the page the
// main window opens first.
#pragma once

#include "config/build_config.hpp"
#include "platform/core/app.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// True once a document of the main window has finished loading while the
// shell was online. Created false by setup, set once by the page-load handler.
using PageLoadedFlag = std::shared_ptr<std::atomic<bool>>;

// The platform's setup routine: runs once, on the main thread, before any
// window exists. An error (a window that cannot be built) ends start-up.
platform::Result<void> setup_shell(const platform::AppHandle& app);

// The main window's first page: the base URL with a pending deep link's
// route, else with the first start-up deep link that gives a route; else the
// remembered last session when it belongs to the base origin; else the
// default start URL. Only the last two choices are logged.
std::string resolve_initial_url(const platform::AppHandle& app,
                                std::string_view base_url = config::KELVARA_WEB_URL);

// The initial URL parsed; the default start URL when it does not parse.
// When that fails too the base URL is broken, which is fatal.
platform::Url parse_initial_url(std::string_view text, std::string_view base_url = config::KELVARA_WEB_URL);

// Window "main", or none.
std::optional<platform::Window> find_main_window(const platform::AppHandle& app);

// The zoom factor of the previous run, from the zoom file: stored in
// ZoomState and applied to the main window's page. A missing, unreadable or
// out-of-range value gives ZOOM_DEFAULT; the file itself is left as it is.
void restore_zoom(const platform::AppHandle& app);

}  // namespace shell
