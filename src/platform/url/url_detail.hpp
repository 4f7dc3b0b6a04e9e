// Pieces of the URL reader: the URL standard's percent-encode sets and its
// host parser.
#pragma once

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform::url_detail {

namespace grammar = boost::urls::grammar;

// Each set lists the bytes kept as they are; every other byte is written as
// %XX, except "%" itself, which the URL standard always keeps (Boost's
// encoder always escapes it, so percent_encode keeps it around the encoder).
struct PrintableButPercent {
  constexpr bool operator()(char c) const noexcept { return c >= 0x20 && c < 0x7f && c != '%'; }
};
// Kept by the C0 control percent-encode set: printable ASCII.
inline constexpr grammar::lut_chars C0_CONTROL_KEPT{PrintableButPercent{}};
inline constexpr grammar::lut_chars FRAGMENT_KEPT = C0_CONTROL_KEPT - grammar::lut_chars(" \"<>`");
inline constexpr grammar::lut_chars QUERY_KEPT = C0_CONTROL_KEPT - grammar::lut_chars(" \"#<>");
inline constexpr grammar::lut_chars SPECIAL_QUERY_KEPT = QUERY_KEPT - grammar::lut_chars('\'');
inline constexpr grammar::lut_chars PATH_KEPT = QUERY_KEPT - grammar::lut_chars("?^`{}");
inline constexpr grammar::lut_chars USERINFO_KEPT = PATH_KEPT - grammar::lut_chars("/:;=@[\\]|");

inline std::string percent_encode(std::string_view text, const grammar::lut_chars& kept) {
  std::string out;
  for (;;) {
    const auto percent = text.find('%');
    out += boost::urls::encode(text.substr(0, percent), kept);
    if (percent == std::string_view::npos) return out;
    out += '%';
    text.remove_prefix(percent + 1);
  }
}

// The host parser: a special URL's host (domain, IPv4 or IPv6) when `opaque`
// is false, else an opaque host. Gives the serialized host, or nothing.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace platform::url_detail
