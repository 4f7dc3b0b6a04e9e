/*
 * Reads typed arguments out of a command call's JSON object, and every failure text names both the
 * key and the command. object_of is called first to get the object; optional_text and
 * optional_flag then read single keys from it.
 */
#include "platform/gate/page_args.hpp"

namespace platform::page_args {

std::string invalid_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string invalid(const CommandCall& call, std::string_view key, std::string_view reason) {
  return invalid_text(call.name, key, reason);
}

Error not_an_object(std::string_view command) {
  return make_error("invalid args for command `" + std::string(command) + "`: expected an object");
}

Result<const json*> object_of(const CommandCall& call) {
  const json* args = std::get_if<json>(&call.args);
  // A byte payload and a JSON array or scalar fail with the same message.
  if (!args || !args->is_object()) return not_an_object(call.name);
  return args;
}

Result<std::optional<std::string>> optional_text(const CommandCall& call, const json& args, std::string_view key,
                                                 std::size_t max_bytes) {
  const auto it = args.find(key);
  // An absent key and a null value are treated alike.
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return make_error(invalid(call, key, "expected a string"));
  const auto& text = it->get_ref<const std::string&>();
  // The bound counts bytes, not characters, so multi-byte text reaches it sooner.
  if (text.size() > max_bytes) {
    return make_error(invalid(call, key, "longer than " + std::to_string(max_bytes) + " bytes"));
  }
  // An interior NUL is refused even when the size fits; e.g. "a", NUL, "b" fails despite being
  // only 3 bytes.
  if (text.find('\0') != std::string::npos) return make_error(invalid(call, key, "contains a NUL character"));
  return std::optional<std::string>(text);
}

Result<bool> optional_flag(const CommandCall& call, const json& args, std::string_view key, bool fallback) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return make_error(invalid(call, key, "expected a boolean"));
  return it->get<bool>();
}

}  // namespace platform::page_args
