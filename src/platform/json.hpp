// JSON reader and writer of the platform.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

using json = nlohmann::json;

// Parses a JSON text; nothing on a syntax error.
inline std::optional<json> parse_json(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string write_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace platform
