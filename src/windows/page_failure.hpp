// The main window's page failures. A failed main-frame load is logged and
// is no finished load: the splash phase goes on (the failsafe, Retry and the
// online reload load the page again), and afterwards the platform's error
// page with its retry stands in the page's place. When the web process that
// renders the page ends, the page is loaded again by itself, unless the
// process ended once already within WEB_PROCESS_RELOAD_WINDOW: then an error
// page with a reload button is shown instead, so that a page that keeps
// killing its process does not reload for ever.
#pragma once

#include "platform/core/app.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace shell {

inline constexpr platform::Duration WEB_PROCESS_RELOAD_WINDOW = std::chrono::minutes(1);

// When the main window's web process last ended (main thread only).
struct WebProcessEnds {
  std::optional<platform::Instant> last;
};

// What the main window shows after its web process ended again too soon.
platform::ErrorPage web_process_error_page(std::string_view url);

// One failure of the main window's page. Main thread.
void handle_page_failure(const platform::Window& window, const platform::PageFailure& failure,
                         WebProcessEnds& ends);

}  // namespace shell
