/*
 * Applies and keeps the main window's zoom. The clamped factor goes to the page first, and only
 * after the page accepts it is it stored in the shared state and written to the zoom file as text.
 */
#include "commands/dispatch.hpp"
#include "platform/os/files.hpp"
#include "platform/os/paths.hpp"
#include "zoom/zoom.hpp"

#include <algorithm>
#include <charconv>

namespace shell {

std::string format_zoom(double factor) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, factor, std::chars_format::fixed);
  if (error != std::errc()) return std::to_string(factor);
  return std::string(text, end);
}

platform::Result<double> apply_zoom(const platform::AppHandle& app, double factor) {
  auto main = main_window(app);
  if (!main) return main.error();
  // For example, 3.0 becomes 2.5 and 0.2 becomes 0.5.
  const double clamped = std::min(ZOOM_MAX, std::max(ZOOM_MIN, factor));
  if (auto applied = main->set_page_zoom(clamped); !applied) return applied.error();
  if (auto state = app.find_state<ZoomState>()) store_zoom(*state, clamped);
  if (const auto path = zoom_file_path(app)) {
    (void)platform::create_private_dirs(path->parent_path());
    (void)platform::write_file(*path, format_zoom(clamped));
  }
  return clamped;
}

}  // namespace shell
