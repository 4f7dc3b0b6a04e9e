/*
 * Decides, for each new-window request of the main window, whether the URL stays in the app or
 * goes to the system opener. Hosts are lower-cased in ASCII only, then matched by suffix against
 * the configured domain or exactly against the loopback names. A non-matching URL is handed to the
 * opener plugin only when its scheme is listed, and the in-app window is refused either way.
 */
#include "windows/new_window.hpp"

#include "platform/plugins/opener.hpp"

#include <algorithm>
#include <string>

namespace shell {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change; every other byte, multi-byte UTF-8 included, passes through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

bool is_app_host(std::string_view host, std::string_view domain_suffix) {
  const std::string lower = ascii_lower(host);
  return lower.ends_with(domain_suffix) || one_of(LOOPBACK_HOSTS, lower);
}

platform::NewWindowDecision decide_new_window(const platform::AppHandle& app, const platform::Url& url,
                                              std::string_view domain_suffix) {
  // A URL with no host skips the host test and falls through to the scheme check.
  if (url.host() && is_app_host(*url.host(), domain_suffix)) return platform::NewWindowDecision::Allow;
  if (one_of(EXTERNAL_SCHEMES, url.scheme())) {
    (void)app.state<platform::plugins::Opener>().open_external_url(app, url.str());
  }
  return platform::NewWindowDecision::Deny;
}

}  // namespace shell
