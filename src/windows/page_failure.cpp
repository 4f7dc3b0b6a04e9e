/*
 * Reacts to failures of the main window's page. Ordinary load failures are only logged. A
 * web-process end goes to web_process_ended, which compares the runtime clock with the previous
 * end stored in the caller's WebProcessEnds. It then either reloads the page or shows
 * web_process_error_page with the failing URL as its retry target.
 */
#include "windows/page_failure.hpp"

#include "lib/log_file.hpp"

#include <string>

namespace shell {
namespace {

void web_process_ended(const platform::Window& window, const platform::PageFailure& failure, WebProcessEnds& ends) {
  const platform::Instant now = window.app().runtime().now();
  // The time is stored whether or not this end is a repeat. So ends at 0 s, 50 s and 100 s make
  // the second and third both repeats: the gap is measured to the previous end, not to the first.
  const bool again = ends.last && now - *ends.last < WEB_PROCESS_RELOAD_WINDOW;
  ends.last = now;
  if (again) {
    print_and_log("[qv-desktop] Main window's web process ended again within a minute (" + failure.reason +
           ") — showing an error page instead of reloading, url: " + failure.url);
    (void)window.show_error_page(web_process_error_page(failure.url));
    return;
  }
  print_and_log("[qv-desktop] Main window's web process ended (" + failure.reason + ") — reloading the page, url: " +
         failure.url);
  (void)window.reload_page();
}

}  // namespace

platform::ErrorPage web_process_error_page(std::string_view url) {
  platform::ErrorPage page;
  page.heading = "This page stopped working";
  page.message = "The process that shows this page ended more than once in a short time.";
  page.button = "Reload";
  page.retry_url = std::string(url);
  return page;
}

void handle_page_failure(const platform::Window& window, const platform::PageFailure& failure,
                         WebProcessEnds& ends) {
  if (failure.kind == platform::PageFailure::Kind::WebProcessEnded) return web_process_ended(window, failure, ends);
  print_and_log("[qv-desktop] Page load failed: " + failure.reason + ", url: " + failure.url);
}

}  // namespace shell
