/*
 * Parses and prints semantic versions. parse peels off the build part after the first '+', then
 * the pre-release part after the first '-' of what remains, and last reads exactly three
 * dot-separated core numbers. The helpers split on a separator, check identifier characters and
 * read a number without leading zeros. to_string joins the fields back in the same order, so a
 * parsed version prints as the text it came from.
 */
#include "platform/os/semver.hpp"

#include <charconv>

namespace platform {
namespace {

// Always yields at least one part. An empty text gives one empty part, and "a..b" gives "a", "",
// "b", so empty identifiers reach is_identifier and fail there.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool is_identifier(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_numeric(std::string_view id) {
  return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view text) {
  // Rejects a leading zero such as "01" but keeps "0". from_chars then fails on values above
  // 2^64-1, which also yield none.
  if (!is_numeric(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part is cut first, so a '-' inside it, as in "1.0.0+a-b", is not taken as the start
  // of a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
      v.build.emplace_back(id);
    }
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers must not have a leading zero, so "1.0.0-01" fails while
      // "1.0.0-0a" passes as alphanumeric.
      if (!is_identifier(id) || (is_numeric(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

}  // namespace platform
