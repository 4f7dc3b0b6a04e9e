/*
 * Turns links of the app's scheme into in-app routes and delivers them. A link opened while the
 * app runs becomes the pending route and is announced; a link from a second launch is only
 * announced. The page takes the pending route once through take_pending_deep_link, and
 * PendingDeepLink is the only state these functions share.
 */
#include "deep_link/deep_link.hpp"

#include <algorithm>

namespace shell {
namespace {

bool is_route_locale(std::string_view segment) {
  return std::find(ROUTE_LOCALES.begin(), ROUTE_LOCALES.end(), segment) != ROUTE_LOCALES.end();
}

std::string_view without_leading_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::string> deep_link_to_route(const platform::Url& url) {
  if (url.scheme() != DEEP_LINK_SCHEME) return std::nullopt;
  const std::string host = url.host().value_or("");
  const std::string& path = url.path();

  // Example: host "invoices" and path "/42" give base "/invoices/42"; with no host the path alone
  // is used.
  std::string base;
  if (host.empty()) {
    base = path;
  } else if (path.empty() || path == "/") {
    base = "/" + host;
  } else {
    base = "/" + host + path;
  }
  // An empty host and path leave base empty, which becomes a lone "/" here.
  if (base.empty() || base.front() != '/') base.insert(0, "/");

  const std::string_view rest = without_leading_slashes(base);
  // The first segment after the slashes, e.g. "ar" for "/ar/x"; when there is no further slash,
  // find returns npos and substr takes the whole rest.
  const std::string_view first = rest.substr(0, rest.find('/'));
  std::string route;
  if (is_route_locale(first)) {
    // One leading "/" only: "//en/x" would name the host "en" when resolved.
    route = "/" + std::string(rest);
  } else if (base == "/") {
    route = "/" + std::string(DEFAULT_ROUTE_LOCALE);
  } else {
    // Example: base "/invoices/42" becomes "/en/invoices/42".
    route = "/" + std::string(DEFAULT_ROUTE_LOCALE) + base;
  }

  if (url.query()) route += "?" + *url.query();
  if (url.fragment()) route += "#" + *url.fragment();
  return route;
}

std::optional<std::string> take_pending_deep_link(const platform::AppHandle& app) {
  auto pending = app.find_state<PendingDeepLink>();
  if (!pending) return std::nullopt;
  return pending->take();
}

platform::Result<void> emit_deep_link(const platform::AppHandle& app, std::string route) {
  return app.emit_event(DEEP_LINK_EVENT, platform::json(std::move(route)));
}

void route_opened_deep_link(const platform::AppHandle& app, const platform::json& payload) {
  if (!payload.is_array()) return;
  std::vector<platform::Url> urls;
  // Every entry is parsed before any is routed, so a single non-string or unparsable entry drops
  // the whole payload.
  for (const auto& item : payload) {
    if (!item.is_string()) return;
    auto url = platform::Url::parse(item.get_ref<const std::string&>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  for (const auto& url : urls) {
    auto route = deep_link_to_route(url);
    if (!route) continue;
    // Stored before it is announced, so a page that is not yet listening can still take it later;
    // only the first URL that gives a route is used.
    if (auto pending = app.find_state<PendingDeepLink>()) pending->replace(*route);
    (void)emit_deep_link(app, std::move(*route));
    return;
  }
}

void handle_second_instance(const platform::AppHandle& app, const std::vector<std::string>& args,
                            const std::string& cwd) {
  (void)cwd;
  if (auto main = app.find_window("main")) {
    (void)main->show();
    (void)main->restore();
    (void)main->focus();
  }
  // Starts at 1 to skip the program path; arguments that are not deep links are skipped.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto url = platform::Url::parse(args[i]);
    if (!url) continue;
    auto route = deep_link_to_route(*url);
    if (!route) continue;
    (void)emit_deep_link(app, std::move(*route));
  }
}

}  // namespace shell
