// Deep links of the application's URL scheme: their in-app routes, the one
// route waiting for a page, and what a second launch hands over.
#pragma once

#include "config/app_context.hpp"
#include "platform/core/app.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// Locales a route may already begin with (case-sensitive).
inline constexpr std::array<std::string_view, 2> ROUTE_LOCALES = {"en", "ar"};
// Put in front of a route that begins with none of them.
inline constexpr std::string_view DEFAULT_ROUTE_LOCALE = "en";
// Announces a route to the pages; the payload is the route as a JSON string.
inline constexpr std::string_view DEEP_LINK_EVENT = "qv://deep-link";

// The route that waits for a page to pick it up: at most one, the newest
// replacing an older one, each handed out once.
class PendingDeepLink {
 public:
  void replace(std::string route) {
    std::lock_guard lock(mutex_);
    route_ = std::move(route);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(route_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> route_;
};

// The in-app route of a link of DEEP_LINK_SCHEME: "/" + host + path, with a
// locale in front unless it begins with one, then the link's query and
// fragment as given. Always a path of the web application's own origin.
std::optional<std::string> deep_link_to_route(const platform::Url& url);

// The pending route, taken (none when PendingDeepLink is not managed).
std::optional<std::string> take_pending_deep_link(const platform::AppHandle& app);

// Sends DEEP_LINK_EVENT with the route to every page and in-process listener.
platform::Result<void> emit_deep_link(const platform::AppHandle& app, std::string route);

// The deep-link plug-in's "deep-link://new-url" event, whose payload is an
// array of URL texts: ignored as a whole unless every one is an absolute
// URL; the first that gives a route becomes pending, then is announced.
void route_opened_deep_link(const platform::AppHandle& app, const platform::json& payload);

// A second launch handed over (its arguments, program path first): window
// "main" is shown, restored and focused, then each argument that is a deep
// link is announced. The pending route is left alone; `cwd` is not used.
void handle_second_instance(const platform::AppHandle& app, const std::vector<std::string>& args,
                            const std::string& cwd);

}  // namespace shell
