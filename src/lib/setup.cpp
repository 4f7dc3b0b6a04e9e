#include "lib/setup.hpp"

#include "deep_link/deep_link.hpp"
#include "lib/global_shortcut.hpp"
#include "lib/log_file.hpp"
#include "lib/tray.hpp"
#include "network/connectivity_monitor.hpp"
#include "platform/os/small_file.hpp"
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/launch_at_login.hpp"
#include "splash_progress/splash_progress.hpp"
#include "windows/failsafe.hpp"
#include "windows/main_window.hpp"
#include "windows/main_window_events.hpp"
#include "windows/session.hpp"
#include "windows/splash_window.hpp"
#include "windows/utf8_text.hpp"
#include "zoom/zoom.hpp"

#include <charconv>
#include <cstddef>

namespace shell {
namespace {

// The zoom file holds one decimal: no real content comes near this.
constexpr std::size_t ZOOM_FILE_MAX_BYTES = 256;

// Every deep link that opens the application goes through the pending route
// and the pages. The listener lives as long as the process; it holds no
// handle of the application that owns it.
void listen_for_opened_deep_links(const platform::AppHandle& app) {
  std::weak_ptr<platform::AppCore> weak = app.core_ptr();
  app.state<platform::plugins::DeepLink>().listen_deep_links(app, [weak](const platform::json& urls) {
    if (auto core = weak.lock()) route_opened_deep_link(platform::AppHandle(core), urls);
  });
}

// The pending route, else the route of the first start-up deep link that gives one.
std::optional<std::string> deep_link_route(const platform::AppHandle& app) {
  if (auto pending = take_pending_deep_link(app)) return pending;
  const auto links = app.state<platform::plugins::DeepLink>().get_startup_deep_links(app);
  if (!links) return std::nullopt;
  for (const auto& link : *links) {
    if (auto route = deep_link_to_route(link)) return route;
  }
  return std::nullopt;
}

std::optional<std::string> remembered_page(const platform::AppHandle& app, std::string_view base_url) {
  const auto path = last_session_path(app);
  if (!path) return std::nullopt;
  const auto content = platform::read_small_file(*path, LAST_SESSION_MAX_BYTES);
  if (!content) return std::nullopt;
  return accept_last_session(*content, base_url);
}

// The zoom file's content as a factor: a decimal, white space around it
// allowed, within ZOOM_MIN to ZOOM_MAX; anything else is ZOOM_DEFAULT.
double zoom_level_of(const std::optional<std::string>& content) {
  if (!content || !is_utf8(*content)) return ZOOM_DEFAULT;
  const std::string_view text = trim_unicode_white_space(*content);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return ZOOM_DEFAULT;
  // A NaN fails both comparisons.
  return value >= ZOOM_MIN && value <= ZOOM_MAX ? value : ZOOM_DEFAULT;
}

}  // namespace

platform::Result<void> setup_shell(const platform::AppHandle& app) {
  // A failed query counts as not enabled.
  const auto autostart_query = app.state<platform::plugins::LaunchAtLogin>().query_autostart();
  const bool autostart = autostart_query.ok() && *autostart_query;
  if (auto tray = build_tray(app, autostart); !tray) return tray.error();
  register_focus_shortcut(app);
  listen_for_opened_deep_links(app);
  (void)GLOBAL_APP_HANDLE.set(app);

  const platform::Url initial_url = parse_initial_url(resolve_initial_url(app));
  log_to_file("[qv-desktop] Shell starting up");
  auto page_loaded = std::make_shared<std::atomic<bool>>(false);

  auto splash = build_splash_window(app);
  if (!splash) return splash.error();
  (void)splash->show();
  (void)splash->focus();
  manage_splash_shown_at(app, app.runtime().now());
  log_to_file("[qv-desktop] Splash window created");

  auto main = build_main_window(app, initial_url, page_loaded);
  if (!main) return main.error();
  log_to_file("[qv-desktop] Main window builder returned Ok — webview controller creation queued");
  recenter_if_offscreen(*main);

  if (const auto theme = main->theme()) (void)emit_theme_change(app, theme_name(*theme));
  register_theme_handler(*main, app);
  register_file_drop_handler(*main, app);
  register_close_handler(*main, *main);

  // The background tasks start here: splash progress, the network-online
  // listener, the stuck-window failsafe and the connectivity monitor.
  spawn_splash_progress(app, page_loaded);
  listen_network_online(app, page_loaded);
  spawn_stuck_window_failsafe(app, default_start_url(config::KELVARA_WEB_URL), page_loaded);
  if (auto probe_target = probe_target_of(config::KELVARA_WEB_URL)) {
    spawn_network_monitor(app, std::move(*probe_target), config::KELVARA_WEB_URL);
  }
  restore_zoom(app);
  return platform::ok();
}

std::string resolve_initial_url(const platform::AppHandle& app, std::string_view base_url) {
  if (const auto route = deep_link_route(app)) {
    const auto base = platform::Url::parse(base_url);
    if (const auto resolved = base ? platform::Url::parse(*route, *base) : std::nullopt) return resolved->str();
  }
  std::string chosen = remembered_page(app, base_url).value_or(default_start_url(base_url));
  log_to_file("[qv-desktop] Initial URL resolved: " + chosen);
  return chosen;
}

platform::Url parse_initial_url(std::string_view text, std::string_view base_url) {
  if (auto url = platform::Url::parse(text)) return *url;
  if (auto url = platform::Url::parse(default_start_url(base_url))) return *url;
  platform::panic("KELVARA_WEB_URL build-time constant must be a valid URL");
}

std::optional<platform::Window> find_main_window(const platform::AppHandle& app) {
  return app.find_window(MAIN_LABEL);
}

void restore_zoom(const platform::AppHandle& app) {
  const auto path = zoom_file_path(app);
  const double level = zoom_level_of(path ? platform::read_small_file(*path, ZOOM_FILE_MAX_BYTES) : std::nullopt);
  if (auto state = app.find_state<ZoomState>()) store_zoom(*state, level);
  if (auto main = find_main_window(app)) (void)main->set_page_zoom(level);
}

}  // namespace shell
