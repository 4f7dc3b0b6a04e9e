// JSON reader and writer of the platform.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using json = nlohmann::json;
// A JSON object that keeps its keys in the order they were added.
using ordered_json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that a JSON text read from
// outside (pages, peers, files) may have. No value the program exchanges
// comes near it; copying, comparing and writing a value recurse once per
// level, so a deeper text is refused before it is parsed.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Whether no array or object in the text lies deeper than max_depth levels.
// A plain scan without recursion; brackets inside strings do not count. It
// judges nesting only: a text it passes may still be no JSON at all.
inline bool json_depth_within(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

// Parses a JSON text; nothing on a syntax error or when it nests deeper than
// MAX_JSON_DEPTH.
inline std::optional<json> parse_json(std::string_view text) {
  if (!json_depth_within(text)) return std::nullopt;
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string write_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace platform
