/*
 * Builds the main window and keeps it visible on some monitor. build_main_window describes a
 * hidden, centred window on the given URL through the builder steps, then attaches four handlers.
 * Page loads go to handle_page_load with the shared flag, page failures to handle_page_failure
 * with a per-window WebProcessEnds record, new-window requests to decide_new_window, and view keys
 * to handle_main_view_key. recenter_if_offscreen compares the window's outer rectangle with each
 * monitor's as 64-bit edges, and centres the window when no single monitor overlaps it by
 * OFFSCREEN_MIN_OVERLAP.
 */
#include "windows/main_window.hpp"

#include "lib/log_file.hpp"
#include "lib/menu_events.hpp"
#include "windows/new_window.hpp"
#include "windows/page_failure.hpp"
#include "windows/page_load.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace shell {
namespace {

// Edges of a rectangle in physical pixels. A far edge beyond the signed
// 32-bit range is held at its limit instead of wrapping round.
struct Edges {
  std::int64_t left, top, right, bottom;
};

// Widening before the add keeps the sum exact, and the clamp then caps it: start 2147483000 with
// length 1000 gives 2147484000, held at 2147483647.
std::int64_t far_edge(std::int32_t start, std::uint32_t length) {
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  return std::min<std::int64_t>(std::int64_t{start} + length, limit);
}

Edges edges_of(platform::PhysicalPosition position, platform::PhysicalSize size) {
  return {position.x, position.y, far_edge(position.x, size.width), far_edge(position.y, size.height)};
}

bool holds_enough_of(const Edges& monitor, const Edges& window) {
  // Overlap on each axis; disjoint rectangles give zero or less, which fails the check. A monitor
  // spanning 0 to 1920 and a window spanning 1850 to 3290 overlap by 70 pixels wide, under 120, so
  // that monitor does not hold it.
  const std::int64_t width = std::min(monitor.right, window.right) - std::max(monitor.left, window.left);
  const std::int64_t height = std::min(monitor.bottom, window.bottom) - std::max(monitor.top, window.top);
  return width >= OFFSCREEN_MIN_OVERLAP.width && height >= OFFSCREEN_MIN_OVERLAP.height;
}

}  // namespace

std::string main_user_agent() { return std::string(USER_AGENT_BASE) + " " + std::string(USER_AGENT_TOKEN); }

platform::WindowBuilder& apply_main_min_size(platform::WindowBuilder& builder) {
  return builder.min_inner_size(MAIN_MIN_WIDTH, MAIN_MIN_HEIGHT);
}

platform::WindowBuilder& apply_main_max_size(platform::WindowBuilder& builder) {
  return builder.max_inner_size(MAIN_MAX_WIDTH, MAIN_MAX_HEIGHT);
}

platform::WindowBuilder& set_main_user_agent(platform::WindowBuilder& builder, std::string agent) {
  return builder.user_agent(std::move(agent));
}

platform::WindowBuilder& attach_main_init_script(platform::WindowBuilder& builder) {
  return builder.initialization_script(std::string(MAIN_INIT_SCRIPT), /*top_frame_only=*/true);
}

platform::Result<platform::Window> build_main_window(const platform::AppHandle& app, const platform::Url& url,
                                                     PageLoadedFlag page_loaded) {
  platform::WindowBuilder builder(app, std::string(MAIN_LABEL), platform::WebviewUrl::external(url));
  builder.title(std::string(MAIN_TITLE))
      .inner_size(MAIN_WIDTH, MAIN_HEIGHT)
      .resizable(true)
      .maximizable(true)
      .visible(false)
      .center()
      .background_color(MAIN_BACKGROUND);
  apply_main_min_size(builder);
  apply_main_max_size(builder);
  set_main_user_agent(builder, main_user_agent());
  attach_main_init_script(builder);
  // The handler reaches the application through the window it is given, so
  // the window's record holds no handle of the application that owns it.
  builder.on_page_load([page_loaded = std::move(page_loaded)](const platform::Window& window,
                                                              platform::PageLoadKind kind, const platform::Url& page) {
    handle_page_load(window.app(), page_loaded, kind, page);
  });
  // The record is made once for this window and lives inside the handler, so the repeat check
  // spans every failure of this window.
  builder.on_page_failure([ends = std::make_shared<WebProcessEnds>()](const platform::Window& window,
                                                                   const platform::PageFailure& failure) {
    handle_page_failure(window, failure, *ends);
  });
  std::weak_ptr<platform::AppCore> weak = app.core_ptr();
  builder.on_new_window([weak](const platform::Url& requested) {
    auto core = weak.lock();
    // Without a live application the request is denied, so no window opens and nothing is handed
    // to the system.
    if (!core) return platform::NewWindowDecision::Deny;
    return decide_new_window(platform::AppHandle(core), requested);
  });
  builder.on_view_key([](const platform::Window& window, platform::ViewKeyAction action) {
    return handle_main_view_key(window.app(), action);
  });
  return builder.build();
}

void recenter_if_offscreen(const platform::Window& window) {
  const auto position = window.outer_position();
  const auto size = window.outer_size();
  const auto monitors = window.app().monitors();
  // Any unreadable value ends the check and leaves the window where it is.
  if (!position || !size || !monitors) return;

  const Edges own = edges_of(*position, *size);
  // Overlaps are not summed across monitors: a window split over two screens counts only if one
  // part alone is large enough.
  const bool on_screen = std::any_of(monitors->begin(), monitors->end(), [&](const platform::Monitor& monitor) {
    return holds_enough_of(edges_of(monitor.position, monitor.size), own);
  });
  if (on_screen) return;
  log_to_file("[qv-desktop] Restored window position is off-screen (monitor likely disconnected) — recentering");
  (void)window.center();
}

}  // namespace shell
