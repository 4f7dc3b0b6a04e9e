// The menus that pages build, as the page operations keep them: each item
// with its shape and native object, the levels of submenus, the table of the
// application's page menus and which windows' bars show which menu. Shared
// by the operations on a menu (menu_page_commands.cpp), the items and their
// records (page_menu_items.cpp) and the bars and accelerators
// (page_menu_bars.cpp). Main thread only.
#pragma once

#include "platform/core/app_core.hpp"
#include "platform/page_ops/menu_page_args.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The items of the default menu act themselves: on the page of the window
// they were chosen in, or on the application.
enum class PresetAction { Undo, Redo, Cut, Copy, Paste, SelectAll, Quit };

struct PageMenuLevel;

struct PageMenuItem {
  MenuItemSpec spec;
  std::optional<Shortcut> accelerator;
  // What a default-menu item does itself, in place of a menu event.
  std::optional<PresetAction> preset;
  std::unique_ptr<NativeMenuItem> native;
  // Declared after the item: a submenu goes before the item that holds it.
  std::unique_ptr<PageMenuLevel> submenu;
};

// The items of a menu or of a submenu, and the native menu that shows them.
struct PageMenuLevel {
  std::vector<PageMenuItem> items;
  std::unique_ptr<NativeMenu> native;
  PageMenuLevel() = default;
  PageMenuLevel(const PageMenuLevel&) = delete;
  PageMenuLevel& operator=(const PageMenuLevel&) = delete;
  // The menu before its items, as when a menu is taken down on screen.
  ~PageMenuLevel() {
    native.reset();
    items.clear();
  }
};

struct PageMenu {
  std::string window;
  PageMenuLevel root;
  bool open = false;
};

// The page menus of the application (main thread only).
struct PageMenus {
  std::map<std::uint64_t, std::shared_ptr<PageMenu>> menus;
  // Menus whose document or page let go of them while they were popped up:
  // kept until the popup has closed.
  std::map<std::uint64_t, std::shared_ptr<PageMenu>> closing;
  // Window label → the menu its page set as its own menu bar.
  std::map<std::string, std::uint64_t> window_menus;
  // The menu of every window without one of its own.
  std::optional<std::uint64_t> app_menu;
  // Window label → the menu its bar shows now.
  std::map<std::string, std::uint64_t> shown;

  std::size_t count_of(const std::string& window) const {
    return static_cast<std::size_t>(std::count_if(menus.begin(), menus.end(),
                                                  [&](const auto& entry) { return entry.second->window == window; }));
  }
  // Forgets the menu; true when a bar showed it.
  bool release(std::uint64_t rid) {
    auto it = menus.find(rid);
    if (it == menus.end()) return false;
    if (it->second->open) closing[rid] = it->second;
    menus.erase(it);
    bool barred = std::erase_if(window_menus, [rid](const auto& entry) { return entry.second == rid; }) > 0;
    if (app_menu == rid) {
      app_menu.reset();
      barred = true;
    }
    return barred;
  }
  // The menu whose bar and accelerators the window has, if any.
  std::optional<std::uint64_t> menu_of_window(const std::string& window) const {
    if (auto it = window_menus.find(window); it != window_menus.end()) return it->second;
    return app_menu;
  }
};

namespace page_menus {

// ---------------------------------------------------------------- items (page_menu_items.cpp)

// The calling document's menu that the call's "rid" names.
Result<std::shared_ptr<PageMenu>> menu_of_call(PageMenus& table, const CommandCall& call, const json& args,
                                               std::string_view command);

// Where an item is: its level and its index there.
struct ItemPlace {
  PageMenuLevel* level = nullptr;
  std::size_t index = 0;
  PageMenuItem& item() const { return level->items[index]; }
};

// The item with this id (no separator), in the level or its submenus.
std::optional<ItemPlace> find_place(PageMenuLevel& level, const std::string& id);
Result<ItemPlace> place_of(PageMenu& menu, const std::string& id);
// The item as the page reads it back, its submenu's items included.
json record_of(const PageMenuItem& item);
// The native items of the shapes, submenus with their own levels.
Result<std::vector<PageMenuItem>> make_items(AppCore& core, const std::vector<PageItemSpec>& specs);
Result<std::unique_ptr<PageMenuLevel>> make_level(AppCore& core, const std::vector<PageItemSpec>& specs);
// The items of the level and of every submenu below it.
std::size_t count_items(const PageMenuLevel& level);

// ---------------------------------------------------------------- bars (page_menu_bars.cpp)

// Shows on each window's bar the menu it has now: every window whose bar
// shows a menu is drawn again when `changed` is none, else those that show
// that menu; and every window whose menu is another than its bar shows.
void refresh_bars(AppCore& core, const std::shared_ptr<PageMenus>& table, std::optional<std::uint64_t> changed);

}  // namespace page_menus
}  // namespace platform
