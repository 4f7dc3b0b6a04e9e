// The bars and accelerators of page menus: the menu a page set as its
// window's menu bar, or as the bar of every window without its own, drawn on
// those windows and drawn again when it changes; an item chosen in a bar or
// by its accelerator (a check item's tick flipped, a default-menu item acting
// itself, any other sending the menu event); and the menus that go with
// their document or window.
#include "platform/page_ops/menu_page_commands.hpp"

#include "platform/base/keys.hpp"
#include "platform/page_ops/page_menu_table.hpp"

namespace platform {

using namespace page_menus;

namespace {

void collect_bar(const PageMenuLevel& level, std::vector<MenuBarItem>& out) {
  for (const auto& item : level.items) {
    MenuBarItem entry{item.spec, {}};
    if (item.spec.kind == MenuItemKind::Check) {
      auto tick = item.native->checked();
      entry.spec.checked = tick ? *tick : item.spec.checked;
    }
    if (item.submenu) collect_bar(*item.submenu, entry.children);
    out.push_back(std::move(entry));
  }
}

void choose_from_bar(const std::weak_ptr<PageMenus>& weak, const std::weak_ptr<AppCore>& weak_core,
                     const std::string& window, const std::string& id);

void run_preset(AppCore& core, const std::string& window, PresetAction action) {
  static constexpr const char* EDITING[] = {"Undo", "Redo", "Cut", "Copy", "Paste", "SelectAll"};
  if (action == PresetAction::Quit) return core.exit(0);
  auto record = core.find(window);
  if (record && record->native) (void)record->native->edit_page(EDITING[static_cast<int>(action)]);
}

// A page item chosen by the user in a bar or through its accelerator, in
// `window`: a check item's tick flips (the clicked bar flipped its own),
// every bar showing the menu is drawn again, and the event goes out.
void item_chosen(AppCore& core, const std::shared_ptr<PageMenus>& table, std::uint64_t rid, const std::string& window,
                 const std::string& id) {
  auto menu = table->menus.find(rid);
  if (menu == table->menus.end()) return;
  auto place = find_place(menu->second->root, id);
  if (!place) return;
  PageMenuItem& item = place->item();
  const auto preset = item.preset;
  if (item.spec.kind == MenuItemKind::Check) {
    auto tick = item.native->checked();
    const bool now = !(tick ? *tick : item.spec.checked);
    if (item.native->set_checked(now)) item.spec.checked = now;
  }
  refresh_bars(core, table, rid);
  if (preset) return run_preset(core, window, *preset);
  core.on_menu_event(id);
}

void choose_from_bar(const std::weak_ptr<PageMenus>& weak, const std::weak_ptr<AppCore>& weak_core,
                     const std::string& window, const std::string& id) {
  auto core = weak_core.lock();
  if (!core) return;
  // The bar that was clicked may be drawn again: not from inside its own handler.
  (void)core->post([weak, weak_core, window, id] {
    auto table = weak.lock();
    auto alive = weak_core.lock();
    if (!table || !alive) return;
    const auto shown = table->shown.find(window);
    if (shown == table->shown.end()) return;
    item_chosen(*alive, table, shown->second, window, id);
  });
}

// The enabled item whose accelerator the key is, in enabled submenus.
const PageMenuItem* accelerated(const PageMenuLevel& level, const Shortcut& key) {
  for (const auto& item : level.items) {
    if (!item.spec.enabled) continue;
    if (item.submenu) {
      if (const auto* found = accelerated(*item.submenu, key)) return found;
    } else if (item.accelerator && accelerator_matches(*item.accelerator, key)) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

void page_menus::refresh_bars(AppCore& core, const std::shared_ptr<PageMenus>& table,
                              std::optional<std::uint64_t> changed) {
  const std::weak_ptr<AppCore> weak_core = core.weak_from_this();
  for (const auto& label : core.window_labels()) {
    auto record = core.find(label);
    if (!record || !record->native) continue;
    const auto wanted = table->menu_of_window(label);
    const auto shown = table->shown.find(label);
    const std::optional<std::uint64_t> current =
        shown == table->shown.end() ? std::nullopt : std::optional<std::uint64_t>(shown->second);
    if (wanted == current && (!wanted || (changed && *changed != *wanted))) continue;
    if (!wanted) {
      table->shown.erase(label);
      (void)record->native->set_menu_bar(std::nullopt, nullptr);
      continue;
    }
    std::vector<MenuBarItem> bar;
    collect_bar(table->menus.at(*wanted)->root, bar);
    std::weak_ptr<PageMenus> weak = table;
    auto chosen = [weak, weak_core, label](const std::string& id) { choose_from_bar(weak, weak_core, label, id); };
    if (record->native->set_menu_bar(bar, chosen)) {
      table->shown[label] = *wanted;
    } else {
      table->shown.erase(label);
    }
  }
}

void drop_page_menus(AppCore& core, const std::string& window) {
  if (!core.page_menus) return;
  std::vector<std::uint64_t> gone;
  for (const auto& [rid, menu] : core.page_menus->menus) {
    if (menu->window == window) gone.push_back(rid);
  }
  bool barred = false;
  for (auto rid : gone) barred = core.page_menus->release(rid) || barred;
  // A destroyed window's bar went with it.
  if (!core.find(window)) core.page_menus->shown.erase(window);
  if (barred) refresh_bars(core, core.page_menus, std::nullopt);
}

void show_page_menu_bars(AppCore& core) {
  if (core.page_menus) refresh_bars(core, core.page_menus, std::nullopt);
}

bool take_menu_accelerator(AppCore& core, const std::string& window, const Shortcut& key) {
  auto table = core.page_menus;
  if (!table) return false;
  const auto rid = table->menu_of_window(window);
  if (!rid) return false;
  const auto menu = table->menus.find(*rid);
  if (menu == table->menus.end()) return false;
  const PageMenuItem* item = accelerated(menu->second->root, key);
  if (!item) return false;
  item_chosen(core, table, *rid, window, std::string(item->spec.id));
  return true;
}

}  // namespace platform
