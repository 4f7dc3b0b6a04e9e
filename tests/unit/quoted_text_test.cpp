// Outside values quoted in error texts are cut to a bounded length.
#include "platform/gate/quoted_text.hpp"

#include <gtest/gtest.h>

namespace {

using platform::bounded_quote;
using platform::MAX_QUOTED_CHARS;

// Builds the text from `times` copies of unit; a multi-byte unit counts as one character per copy.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The bound counts characters, not bytes, and text past it is cut and followed by "…". For
// "mixed", "a" plus MAX_QUOTED_CHARS "€" is one character too many, so MAX_QUOTED_CHARS - 1 "€"
// are kept. For the lone lead byte, each "\xE2x" counts as two, so MAX_QUOTED_CHARS / 2 copies
// fill the bound.
TEST(BoundedQuote, CutsLongTextsAtACharacterBoundary) {
  const struct {
    const char* what;
    std::string text;
    std::string quoted;
  } cases[] = {
      {"empty", "", ""},
      {"short", "qv_print", "qv_print"},
      {"at the bound", repeat("x", MAX_QUOTED_CHARS), repeat("x", MAX_QUOTED_CHARS)},
      {"one past it", repeat("x", MAX_QUOTED_CHARS + 1), repeat("x", MAX_QUOTED_CHARS) + "…"},
      {"12 MB", repeat("x", 12 * 1024 * 1024), repeat("x", MAX_QUOTED_CHARS) + "…"},
      {"two-byte characters", repeat("é", MAX_QUOTED_CHARS + 1), repeat("é", MAX_QUOTED_CHARS) + "…"},
      {"four-byte characters at the bound", repeat("😀", MAX_QUOTED_CHARS), repeat("😀", MAX_QUOTED_CHARS)},
      {"mixed", "a" + repeat("€", MAX_QUOTED_CHARS), "a" + repeat("€", MAX_QUOTED_CHARS - 1) + "…"},
      // Bytes that are no character still count, one each.
      {"stray continuation bytes", repeat("\x80", 12 * 1024 * 1024), repeat("\x80", MAX_QUOTED_CHARS) + "…"},
      {"a lead byte without its continuation", repeat("\xE2x", MAX_QUOTED_CHARS),
       repeat("\xE2x", MAX_QUOTED_CHARS / 2) + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bounded_quote(c.text), c.quoted);
  }
}

}  // namespace
