/*
 * Builds the page's context menu from a fixed table of ids and labels and pops it up over the main
 * window, answering null once it has been shown. The item the user chooses does not come back
 * here; it arrives later as a menu event.
 */
#include "commands/context_menu.hpp"

#include "platform/menus/menu.hpp"
#include "windows/main_window.hpp"

namespace shell {

platform::Task<CommandResult> qv_show_context_menu(const platform::AppHandle& app, const platform::CommandCall&) {
  const auto main = app.find_window(MAIN_LABEL);
  if (!main) co_return platform::make_error("webview not found");

  struct Entry {
    const char* id;  // none: a separator
    const char* label;
  };
  // These ids are the ones CONTEXT_MENU_SCRIPTS in menu_events.cpp maps to page scripts, so an id
  // added here without an entry there would do nothing when chosen; the null entry becomes the
  // separator between navigation and editing.
  static constexpr Entry ENTRIES[] = {{"qv_ctx_back", "Back"},   {"qv_ctx_forward", "Forward"},
                                      {"qv_ctx_reload", "Reload"}, {nullptr, nullptr},
                                      {"qv_ctx_copy", "Copy"},   {"qv_ctx_paste", "Paste"}};
  std::vector<platform::MenuItem> items;
  for (const auto& entry : ENTRIES) {
    auto item = entry.id ? platform::new_menu_item(app, entry.id, entry.label, true) : platform::new_menu_separator(app);
    // Any item that cannot be created aborts the whole menu with that error.
    if (!item) co_return item.error();
    items.push_back(std::move(*item));
  }
  auto menu = platform::new_menu(app, items);
  if (!menu) co_return menu.error();
  // Awaited rather than blocked on, so no thread waits for the popup; an error opening it is
  // returned to the page.
  auto shown = co_await platform::open_popup_menu(*main, *menu);
  if (!shown) co_return shown.error();
  co_return platform::json(nullptr);
}

}  // namespace shell
