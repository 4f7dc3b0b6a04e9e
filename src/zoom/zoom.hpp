// The main window's zoom factor: the shared value and the file that carries
// it to the next start ("zoom-level.txt" in the local data folder).
#pragma once

#include "platform/core/app.hpp"
#include "zoom/zoom_state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view ZOOM_FILE_NAME = "zoom-level.txt";

// The zoom file; none when the local data folder cannot be resolved.
std::optional<std::filesystem::path> zoom_file_path(const platform::AppHandle& app);

// The zoom file's text of a factor: the shortest decimal that reads back as
// the same double, without exponent, sign or line feed (1, 0.5, 1.1).
std::string format_zoom(double factor);

// Clamps the factor to ZOOM_MIN..ZOOM_MAX and sets it as the main window's
// page zoom; once the page took it, stores it and writes the zoom file (a
// file that cannot be written is no error). The factor applied, or
// "main window not available", or the page's refusal.
platform::Result<double> apply_zoom(const platform::AppHandle& app, double factor);

// Sets the shared factor under its lock.
void store_zoom(ZoomState& state, double factor);

// The shared factor, or ZOOM_DEFAULT when ZoomState is not managed.
double current_zoom(const platform::AppHandle& app);

}  // namespace shell
