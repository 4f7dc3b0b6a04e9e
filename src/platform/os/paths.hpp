// The path resolver: the per-user folders the platform and the shell use.
#pragma once

#include "platform/base/result.hpp"

#include <filesystem>
#include <string_view>

namespace platform {

// $XDG_CONFIG_HOME (default ~/.config) joined with the identifier.
Result<std::filesystem::path> roaming_data_dir(std::string_view identifier);
// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
Result<std::filesystem::path> local_data_dir(std::string_view identifier);
// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();
// $XDG_RUNTIME_DIR when it is usable; else a folder of the user's own with
// mode 0700 under the temporary folder, its ownership checked.
Result<std::filesystem::path> runtime_dir();
// Creates the folder and every missing parent, each new one owner-only
// (0700); folders already there are left as they are. Ok when it is there.
Result<void> create_private_dirs(const std::filesystem::path& dir);

}  // namespace platform
