/*
 * Checks and trims UTF-8 through one strict decoder that reads one code point at a time. is_utf8
 * walks the whole text and fails at the first malformed sequence. The trimmer removes white-space
 * code points from the front, then from the back, and stops at the first code point that is not
 * white space or does not decode.
 */
#include "windows/utf8_text.hpp"

#include <cstddef>
#include <optional>

namespace shell {
namespace {

struct CodePoint {
  char32_t value;
  std::size_t length;
};

// The code point that starts at `at`, or nothing when the bytes there are
// not a well-formed UTF-8 sequence.
std::optional<CodePoint> decode(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t length = 0;
  char32_t value = 0, minimum = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, value = lead & 0x1fu, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, value = lead & 0x0fu, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut short by the end of the text is malformed.
  if (bytes.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3fu);
  }
  // The minimum refuses overlong forms: bytes C0 80 decode to 0, below 0x80, so they fail.
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return std::nullopt;
  return CodePoint{value, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto code_point = decode(bytes, at);
    if (!code_point) return false;
    at += code_point->length;
  }
  return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto first = decode(text, 0);
    if (!first || !is_white_space(first->value)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    const auto last = decode(text, start);
    if (!last || !is_white_space(last->value)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace shell
