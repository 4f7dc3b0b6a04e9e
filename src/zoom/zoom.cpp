/*
 * Resolves the zoom file's path and reads or writes the shared factor under ZoomState's mutex, so
 * a write and a read do not overlap.
 */
#include "zoom/zoom.hpp"

#include <mutex>

namespace shell {

std::optional<std::filesystem::path> zoom_file_path(const platform::AppHandle& app) {
  auto dir = app.local_data_dir();
  if (!dir) return std::nullopt;
  return *dir / ZOOM_FILE_NAME;
}

void store_zoom(ZoomState& state, double factor) {
  std::lock_guard lock(state.mutex);
  state.factor = factor;
}

double current_zoom(const platform::AppHandle& app) {
  auto state = app.find_state<ZoomState>();
  if (!state) return ZOOM_DEFAULT;
  std::lock_guard lock(state->mutex);
  return state->factor;
}

}  // namespace shell
