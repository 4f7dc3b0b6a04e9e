// The main window's own events passed on to the pages: files dropped onto it
// and the desktop's light or dark theme; and its close button, which hides
// the window instead of closing it, so the shell keeps running in the tray.
// The splash and shortcuts windows get none of these handlers.
#pragma once

#include "platform/core/app.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Payload: the dropped paths, a JSON array of strings in the reported order.
inline constexpr std::string_view FILE_DROP_EVENT = "qv://file-drop";
// Payload: the JSON string "light" or "dark".
inline constexpr std::string_view THEME_CHANGE_EVENT = "qv://theme-change";

// "light" or "dark".
std::string_view theme_name(platform::Theme theme);

// Sends THEME_CHANGE_EVENT with the name to every page and in-process listener.
platform::Result<void> emit_theme_change(const platform::AppHandle& app, std::string_view theme);

// The path as text; none when its bytes are not well-formed UTF-8.
std::optional<std::string> path_to_string(const std::filesystem::path& path);

// Each acts on its own kind of event only (on the main thread).
// A drop of files: FILE_DROP_EVENT with the paths that are text, unless none is.
void handle_file_drop(const platform::AppHandle& app, const platform::WindowEvent& event);
// A theme change: THEME_CHANGE_EVENT with the new theme's name.
void handle_theme_change(const platform::AppHandle& app, const platform::WindowEvent& event);
// A close request: refused, and the window hidden instead.
void handle_close_request(const platform::Window& main, const platform::WindowEvent& event);

// Add the handlers to the main window's event handlers. The window's record
// owns them, and the application owns the record: they keep no owning
// handle of the application and do nothing once it has gone.
void register_theme_handler(const platform::Window& main, const platform::AppHandle& app);
void register_file_drop_handler(const platform::Window& main, const platform::AppHandle& app);
void register_close_handler(const platform::Window& main, const platform::Window& handle);

}  // namespace shell
