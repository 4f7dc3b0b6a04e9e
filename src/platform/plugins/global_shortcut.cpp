/*
 * Registers a system-wide shortcut on the main thread and returns the backend's result. The stored
 * callback holds the core only weakly, so presses after the core is gone, or with an empty
 * handler, are dropped.
 */
#include "platform/plugins/global_shortcut.hpp"

#include "platform/core/app_core.hpp"

namespace platform::plugins {

Result<void> GlobalShortcut::register_global_shortcut(const AppHandle& app, const Shortcut& shortcut,
                                                      ShortcutHandler handler) const {
  auto core = app.core_ptr();
  std::weak_ptr<AppCore> weak = core;
  return core->main_thread_call<void>([core, weak, shortcut, handler = std::move(handler)]() -> Result<void> {
    // The shortcut's text is computed once and passed to the handler on every press.
    const std::string text = shortcut.text();
    return core->backend->register_shortcut(shortcut, [weak, text, handler](ShortcutState state) {
      if (auto live = weak.lock(); live && handler) handler(AppHandle(live), text, state);
    });
  });
}

}  // namespace platform::plugins
