// Reading the argument object of a platform operation that a page called:
// each value checked for its type and bounded in size, failures as texts.
#pragma once

#include "platform/gate/command.hpp"
#include "platform/base/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::page_args {

// "invalid args `key` for command `command`: reason"
std::string invalid_text(std::string_view command, std::string_view key, std::string_view reason);
// The same for the call's command.
std::string invalid(const CommandCall& call, std::string_view key, std::string_view reason);
// The error of arguments that are not a JSON object.
Error not_an_object(std::string_view command);

// The call's arguments as a JSON object (a byte payload or another JSON value fails).
Result<const json*> object_of(const CommandCall& call);

// A text of at most max_bytes bytes with no NUL; absent or null gives none.
Result<std::optional<std::string>> optional_text(const CommandCall& call, const json& args, std::string_view key,
                                                 std::size_t max_bytes);

// A boolean; absent or null gives the fallback.
Result<bool> optional_flag(const CommandCall& call, const json& args, std::string_view key, bool fallback);

}  // namespace platform::page_args
