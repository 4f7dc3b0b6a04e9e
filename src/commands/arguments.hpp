// The page commands' arguments: read field by field, with their failure texts.
#pragma once

#include "platform/gate/command.hpp"
#include "platform/base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// read_command_arg: one named argument, typed.
platform::Result<std::string> read_string_arg(const platform::CommandCall& call, std::string_view key);
platform::Result<bool> read_bool_arg(const platform::CommandCall& call, std::string_view key);
// An array of integers 0 to 255, of any length.
platform::Result<std::vector<std::uint8_t>> read_bytes_arg(const platform::CommandCall& call, std::string_view key);
// Optional: absent or null gives no value; otherwise a signed 64-bit integer.
platform::Result<std::optional<std::int64_t>> read_optional_i64_arg(const platform::CommandCall& call,
                                                                    std::string_view key);

// Argument records.
struct SavePdfArgs {
  std::string filename;
  std::vector<std::uint8_t> data;
};
struct SetBadgeArgs {
  std::optional<std::int64_t> count;
};
struct SetAutostartArgs {
  bool enabled = false;
};
platform::Result<SavePdfArgs> read_save_pdf_args(const platform::CommandCall& call);
platform::Result<SetBadgeArgs> read_set_badge_args(const platform::CommandCall& call);
platform::Result<SetAutostartArgs> read_set_autostart_args(const platform::CommandCall& call);

}  // namespace shell
