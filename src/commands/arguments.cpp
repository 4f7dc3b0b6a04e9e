/*
 * Reads typed command arguments out of a call's JSON payload. Every failure becomes one text of
 * the form "invalid args `key` for command `name`: reason". lookup finds the key, and the typed
 * readers check its kind. read_save_pdf_args, read_set_badge_args and read_set_autostart_args
 * build records field by field and return the first error they meet.
 */
#include "commands/arguments.hpp"

#include "platform/gate/quoted_text.hpp"

#include <limits>

namespace shell {
namespace {

using platform::json;

// Names a value's JSON kind for mismatch texts: scalars include their value, containers do not.
// Strings are shortened by bounded_quote, then dumped with invalid UTF-8 replaced instead of
// throwing.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + json(platform::bounded_quote(value.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

platform::Error arg_error(const platform::CommandCall& call, std::string_view key, const std::string& reason) {
  return platform::make_error("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason);
}

std::string mismatch(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// The value under key; an error when the payload is bytes or a required key is missing.
platform::Result<const json*> lookup(const platform::CommandCall& call, std::string_view key, bool required) {
  // A payload held as bytes has no keys, so even an optional key fails here.
  const json* args = std::get_if<json>(&call.args);
  if (args == nullptr) {
    return arg_error(call, key,
                     "command " + call.name + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  const json* value = nullptr;
  // A payload that is not an object counts as having no keys: required lookups fail, and optional
  // ones return null.
  if (args->is_object()) {
    if (auto it = args->find(key); it != args->end()) value = &*it;
  }
  if (value == nullptr && required) {
    return arg_error(call, key, "command " + call.name + " missing required key " + std::string(key));
  }
  return value;
}

}  // namespace

platform::Result<std::string> read_string_arg(const platform::CommandCall& call, std::string_view key) {
  auto value = lookup(call, key, true);
  if (!value) return value.error();
  if (!(*value)->is_string()) return arg_error(call, key, mismatch(**value, "a string"));
  return (*value)->get<std::string>();
}

platform::Result<bool> read_bool_arg(const platform::CommandCall& call, std::string_view key) {
  auto value = lookup(call, key, true);
  if (!value) return value.error();
  if (!(*value)->is_boolean()) return arg_error(call, key, mismatch(**value, "a boolean"));
  return (*value)->get<bool>();
}

platform::Result<std::vector<std::uint8_t>> read_bytes_arg(const platform::CommandCall& call, std::string_view key) {
  auto value = lookup(call, key, true);
  if (!value) return value.error();
  const json& array = **value;
  if (!array.is_array()) return arg_error(call, key, mismatch(array, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(array.size());
  // Each element must be an integer from 0 to 255. For example, 255 passes, 256 and -1 give the
  // "expected u8" value error, and 1.5 or "a" give the type mismatch.
  for (const json& element : array) {
    const bool in_range = element.is_number_unsigned()  ? element.get<std::uint64_t>() <= 255
                          : element.is_number_integer() ? element.get<std::int64_t>() >= 0 && element.get<std::int64_t>() <= 255
                                                        : false;
    if (in_range) {
      // in_range has already bounded the value to 0..255, so reading it as int64 and narrowing
      // loses nothing.
      bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    } else if (element.is_number_integer()) {
      return arg_error(call, key, "invalid value: integer `" + element.dump() + "`, expected u8");
    } else {
      return arg_error(call, key, mismatch(element, "u8"));
    }
  }
  return bytes;
}

platform::Result<std::optional<std::int64_t>> read_optional_i64_arg(const platform::CommandCall& call,
                                                                    std::string_view key) {
  auto value = lookup(call, key, false);
  if (!value) return value.error();
  const json* v = *value;
  // An absent key and an explicit null both give an empty optional, without an error.
  if (v == nullptr || v->is_null()) return std::optional<std::int64_t>{};
  // nlohmann counts unsigned numbers as integers too. Excluding them here sends every non-negative
  // parsed number to the range check below.
  if (v->is_number_integer() && !v->is_number_unsigned()) return std::optional<std::int64_t>{v->get<std::int64_t>()};
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // An unsigned value above INT64_MAX, such as 9223372036854775808, is rejected instead of
    // wrapping to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return arg_error(call, key, "invalid value: integer `" + v->dump() + "`, expected i64");
    }
    return std::optional<std::int64_t>{static_cast<std::int64_t>(u)};
  }
  return arg_error(call, key, mismatch(*v, "i64"));
}

platform::Result<SavePdfArgs> read_save_pdf_args(const platform::CommandCall& call) {
  // Fields are read in order, so a bad filename is reported even when data is also bad.
  auto filename = read_string_arg(call, "filename");
  if (!filename) return filename.error();
  auto data = read_bytes_arg(call, "data");
  if (!data) return data.error();
  return SavePdfArgs{std::move(*filename), std::move(*data)};
}

platform::Result<SetBadgeArgs> read_set_badge_args(const platform::CommandCall& call) {
  auto count = read_optional_i64_arg(call, "count");
  if (!count) return count.error();
  return SetBadgeArgs{*count};
}

platform::Result<SetAutostartArgs> read_set_autostart_args(const platform::CommandCall& call) {
  auto enabled = read_bool_arg(call, "enabled");
  if (!enabled) return enabled.error();
  return SetAutostartArgs{*enabled};
}

}  // namespace shell
