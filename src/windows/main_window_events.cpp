/*
 * Turns main-window events into application events and a hide-on-close. Each register function
 * wraps its handler in holding_app_weakly, which locks a weak reference to the application core on
 * every event and drops the event once the application is gone. The handler then picks out its own
 * WindowEvent alternative and ignores the rest. Dropped paths are filtered to UTF-8 text before
 * being emitted, and the theme is reduced to the names light or dark.
 */
#include "windows/main_window_events.hpp"

#include "windows/utf8_text.hpp"

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace shell {
namespace {

// A handler that reaches the application through a weak reference, so that
// the window's record, which the application owns, does not keep it alive.
template <class Handler>
platform::WindowEventHandler holding_app_weakly(const platform::AppHandle& app, Handler handler) {
  std::weak_ptr<platform::AppCore> weak = app.core_ptr();
  return [weak, handler = std::move(handler)](const platform::WindowEvent& event) {
    if (auto core = weak.lock()) handler(platform::AppHandle(std::move(core)), event);
  };
}

}  // namespace

// Every theme other than Dark maps to light.
std::string_view theme_name(platform::Theme theme) { return theme == platform::Theme::Dark ? "dark" : "light"; }

platform::Result<void> emit_theme_change(const platform::AppHandle& app, std::string_view theme) {
  return app.emit_event(THEME_CHANGE_EVENT, platform::json(std::string(theme)));
}

std::optional<std::string> path_to_string(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (!is_utf8(bytes)) return std::nullopt;
  return bytes;
}

void handle_file_drop(const platform::AppHandle& app, const platform::WindowEvent& event) {
  const auto* drag = std::get_if<platform::DragDrop>(&event);
  // Only the Drop phase emits; every earlier drag phase is ignored.
  if (!drag || drag->phase != platform::DragDropPhase::Drop) return;
  std::vector<std::string> paths;
  for (const auto& raw : drag->paths) {
    // A path that is not UTF-8 is skipped, not sent, so a drop of three paths with one bad path
    // emits an array of two.
    if (auto text = path_to_string(raw)) paths.push_back(std::move(*text));
  }
  if (paths.empty()) return;
  (void)app.emit_event(FILE_DROP_EVENT, platform::json(paths));
}

void handle_theme_change(const platform::AppHandle& app, const platform::WindowEvent& event) {
  const auto* change = std::get_if<platform::ThemeChanged>(&event);
  if (!change) return;
  (void)emit_theme_change(app, theme_name(change->theme));
}

void handle_close_request(const platform::Window& main, const platform::WindowEvent& event) {
  const auto* request = std::get_if<platform::CloseRequest>(&event);
  if (!request) return;
  // Refusing the close before hiding keeps the window itself alive, only hidden.
  request->prevent_close();
  (void)main.hide();
}

void register_theme_handler(const platform::Window& main, const platform::AppHandle& app) {
  main.on_event(holding_app_weakly(app, &handle_theme_change));
}

void register_file_drop_handler(const platform::Window& main, const platform::AppHandle& app) {
  main.on_event(holding_app_weakly(app, &handle_file_drop));
}

void register_close_handler(const platform::Window& main, const platform::Window& handle) {
  // Only the label is captured, and a Window is rebuilt from the locked application on each event,
  // so the handler keeps no window handle of its own.
  main.on_event(holding_app_weakly(handle.app(), [label = handle.label()](const platform::AppHandle& app,
                                                                          const platform::WindowEvent& event) {
    handle_close_request(platform::Window(app, label), event);
  }));
}

}  // namespace shell
