#include "platform/gate/quoted_text.hpp"

namespace platform {
namespace {

// The bytes of the character that starts at `at`: its lead byte and the
// continuation bytes that it announces and that follow.
std::size_t character_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t length = 1;
  while (length < wanted && at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

std::string bounded_text(std::string_view text, std::size_t max_characters) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size(); ++characters) {
    if (characters == max_characters) return std::string(text.substr(0, at)) + "…";
    at += character_length(text, at);
  }
  return std::string(text);
}

std::string bounded_quote(std::string_view text) { return bounded_text(text, MAX_QUOTED_CHARS); }

}  // namespace platform
