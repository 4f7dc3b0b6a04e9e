// The login entry of the launch-at-login plug-in as an XDG autostart desktop
// entry: its text, its file name and whether a text says it is enabled.
#pragma once

#include "platform/base/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform::plugins {

// One argument of an Exec key, quoted as the desktop-entry rules ask and
// then escaped as a string value: always in double quotes, with ", `, $
// and \ escaped, and % doubled. A text with a control character cannot be
// written safely and fails.
Result<std::string> quote_exec_argument(std::string_view argument);

// The whole entry: the program started with the arguments, under the name.
Result<std::string> autostart_entry_text(std::string_view name, std::string_view program,
                                         const std::vector<std::string>& args);

// The entry's file name: the name with every character other than a
// letter, digit, ".", "_" or "-" turned into "-", then ".desktop".
std::string autostart_file_name(std::string_view name);

// False when the [Desktop Entry] group sets Hidden=true.
bool autostart_entry_enabled(std::string_view text);

}  // namespace platform::plugins
