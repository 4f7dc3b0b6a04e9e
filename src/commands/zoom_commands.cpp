/*
 * The zoom commands step the current zoom up or down by ZOOM_STEP or reset it to ZOOM_DEFAULT, and
 * answer with the value apply_zoom reports as applied.
 */
#include "commands/window_commands.hpp"
#include "zoom/zoom.hpp"

namespace shell {
namespace {

// Turns apply_zoom's result into the page's answer: the applied zoom as a JSON number, or its
// error.
CommandResult answer(platform::Result<double> applied) {
  if (!applied) return applied.error();
  return platform::json(*applied);
}

}  // namespace

CommandResult qv_zoom_in(const platform::AppHandle& app, const platform::CommandCall&) {
  return answer(apply_zoom(app, current_zoom(app) + ZOOM_STEP));
}

CommandResult qv_zoom_out(const platform::AppHandle& app, const platform::CommandCall&) {
  return answer(apply_zoom(app, current_zoom(app) - ZOOM_STEP));
}

CommandResult qv_zoom_reset(const platform::AppHandle& app, const platform::CommandCall&) {
  return answer(apply_zoom(app, ZOOM_DEFAULT));
}

}  // namespace shell
