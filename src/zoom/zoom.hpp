// The main window's zoom factor: the shared value and the file that carries
// it to the next start ("zoom-level.txt" in the local data folder).
#pragma once

#include "platform/app.hpp"
#include "zoom/zoom_state.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

inline constexpr std::string_view ZOOM_FILE_NAME = "zoom-level.txt";

// The zoom file; none when the local data folder cannot be resolved.
std::optional<std::filesystem::path> zoom_file_path(const platform::AppHandle& app);

// Sets the shared factor under its lock.
void store_zoom(ZoomState& state, double factor);

// The shared factor, or ZOOM_DEFAULT when ZoomState is not managed.
double current_zoom(const platform::AppHandle& app);

}  // namespace shell
