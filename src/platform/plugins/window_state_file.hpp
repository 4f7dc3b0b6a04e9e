// The window-state file: the saved state of each window, keyed by label.
//
// {"main": {"x": 10, "y": 20, "width": 1200, "height": 800,
//           "maximized": false, "fullscreen": false, "decorated": true}, ...}
//
// Every member is optional. Reading never fails: a file that is missing, not
// a regular file, larger than MAX_WINDOW_STATE_BYTES or not such an object
// holds no records, and a member of the wrong type or out of range is left
// out of its record.
#pragma once

#include "platform/base/result.hpp"
#include "platform/base/types.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform::plugins {

struct SavedWindow {
  std::optional<PhysicalPosition> position;  // outer
  std::optional<PhysicalSize> size;          // inner
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> decorated;
  friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};
using SavedWindows = std::map<std::string, SavedWindow>;

inline constexpr std::size_t MAX_WINDOW_STATE_BYTES = 1 << 20;
// The largest width or height read back (the X11 limit).
inline constexpr std::uint32_t MAX_WINDOW_EXTENT = 32767;

SavedWindows read_window_states(const std::filesystem::path& file);
// Writes a temporary file beside `file` and renames it over `file`, so a
// crash while saving leaves the previous file whole.
Result<void> write_window_states(const std::filesystem::path& file, const SavedWindows& windows);

}  // namespace platform::plugins
