// The main window's new-window policy: the web application's own hosts and
// the local development hosts stay in the web view; every other URL goes to
// the system's default handler and the in-app window is refused.
#pragma once

#include "config/build_config.hpp"
#include "platform/core/app.hpp"

#include <array>
#include <string_view>

namespace shell {

inline constexpr std::array<std::string_view, 2> LOOPBACK_HOSTS = {"localhost", "127.0.0.1"};

// The schemes a page-chosen URL may be handed to the system with: the
// opener admits the same ones for pages. Any other (file, a custom scheme
// handler, …) is refused and opened nowhere.
inline constexpr std::array<std::string_view, 4> EXTERNAL_SCHEMES = {"http", "https", "mailto", "tel"};

// The host, with ASCII capitals lower-cased, ends with the suffix (so the
// bare parent domain does not) or is one of LOOPBACK_HOSTS exactly.
bool is_app_host(std::string_view host, std::string_view domain_suffix = config::WEB_APP_DOMAIN_SUFFIX);

// Allow for a URL of the application's hosts (any scheme, port or path).
// Otherwise Deny; the URL is handed to the system's default handler first
// when its scheme is one of EXTERNAL_SCHEMES, whatever the hand-over gives.
platform::NewWindowDecision decide_new_window(const platform::AppHandle& app, const platform::Url& url,
                                              std::string_view domain_suffix = config::WEB_APP_DOMAIN_SUFFIX);

}  // namespace shell
