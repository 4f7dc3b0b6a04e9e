// The nesting bound of JSON read from outside.
#include "platform/base/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::MAX_JSON_DEPTH;

// E.g. nested_arrays(3, "1") is "[[[1]]]"; with no inner value, "[[[]]]".
std::string nested_arrays(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// E.g. depth 2 gives {"k":{"k":1}}; depth 0 gives just "1".
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

}  // namespace

TEST(JsonDepth, ValuesUpToTheBoundParseAndDeeperOnesAreRefused) {
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  // The bound is inclusive: MAX_JSON_DEPTH levels parse, one more is refused. Depth is the deepest
  // point, not a sum of siblings. Brackets inside strings never count, but after "\\\\", an
  // escaped backslash, the string has ended and the following brackets do.
  const Case cases[] = {
      {"arrays at the bound", nested_arrays(MAX_JSON_DEPTH), true},
      {"arrays one deeper", nested_arrays(MAX_JSON_DEPTH + 1), false},
      {"objects at the bound", nested_objects(MAX_JSON_DEPTH), true},
      {"objects one deeper", nested_objects(MAX_JSON_DEPTH + 1), false},
      {"mixed one deeper", "{\"a\":" + nested_arrays(MAX_JSON_DEPTH) + "}", false},
      {"siblings do not add up", "[" + nested_arrays(MAX_JSON_DEPTH - 1) + "," + nested_arrays(MAX_JSON_DEPTH - 1) + "]",
       true},
      {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\"]", true},
      {"an escaped quote does not end the string", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"an escaped backslash does end it", "[\"\\\\\"," + nested_arrays(MAX_JSON_DEPTH) + "]", false},
      {"a scalar", "42", true},
      {"not JSON", "[1,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::parse_json(c.text).has_value(), c.parses);
  }
}

// Far deeper than any stack holds: refused by the scan alone, without
// recursion, also when the text is no valid JSON.
TEST(JsonDepth, MillionsOfLevelsAreRefusedWithoutRecursion) {
  // json_depth_within only bounds depth: two million unclosed '[' fail it, while two million ']'
  // never raise the depth and pass, though neither is valid JSON.
  EXPECT_FALSE(platform::parse_json(nested_arrays(2'000'000)).has_value());
  EXPECT_FALSE(platform::parse_json(std::string(2'000'000, '{')).has_value());
  EXPECT_FALSE(platform::json_depth_within(std::string(2'000'000, '[')));
  EXPECT_TRUE(platform::json_depth_within(std::string(2'000'000, ']')));
}
