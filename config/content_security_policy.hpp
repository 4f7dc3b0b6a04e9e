// The content-security policy of the shell's local pages, built from the
// parent-domain setting when the program is compiled.
#pragma once

#include "config/build_config.hpp"

#include <array>
#include <string_view>

namespace shell {
namespace policy_text {

// The concatenation of texts with static storage, as a constant.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr auto chars = [] {
    std::array<char, (Parts.size() + ... + 0)> out{};
    std::size_t at = 0;
    ((Parts.copy(out.data() + at, Parts.size()), at += Parts.size()), ...);
    return out;
  }();
  static constexpr std::string_view value{chars.data(), chars.size()};
};

inline constexpr std::string_view up_to_img_hosts =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: ";
inline constexpr std::string_view up_to_connect_hosts =
    "; "
    "font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost ";
inline constexpr std::string_view after_connect_hosts =
    "; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "frame-ancestors 'none'";

}  // namespace policy_text

// Nine directives joined by "; ": default-src, script-src, style-src, img-src,
// font-src, connect-src, object-src, base-uri, frame-ancestors.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    policy_text::Joined<policy_text::up_to_img_hosts, config::WEB_APP_ORIGIN_PATTERN, policy_text::up_to_connect_hosts,
                        config::WEB_APP_ORIGIN_PATTERN, policy_text::after_connect_hosts>::value;

}  // namespace shell
