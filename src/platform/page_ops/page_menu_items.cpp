// The items of page menus: the native items and menus made from the shapes a
// page sent (menu_page_args.hpp), the search for an item by its id through
// the submenus, and the record a page reads back for an item.
#include "platform/page_ops/page_menu_table.hpp"

namespace platform::page_menus {

// Reads "rid" through menu_arg_rid and passes its error on unchanged. Only the live table is
// searched, so a menu kept in `closing` while its popup is still open is also unknown here.
// Success hands out the shared menu, not a copy.
Result<std::shared_ptr<PageMenu>> menu_of_call(PageMenus& table, const CommandCall& call, const json& args,
                                               std::string_view command) {
  auto rid = menu_arg_rid(args, command);
  if (!rid) return rid.error();
  auto it = table.menus.find(*rid);
  // Another document's menu is as unknown to this one as a menu never made.
  if (it == table.menus.end() || it->second->window != call.window) {
    return make_error("no menu with resource id " + std::to_string(*rid));
  }
  return it->second;
}

// Depth first: each item is tested before the items of its submenu. When ids repeat, the first in
// that order wins. For example, a root item "a" whose submenu holds "b" gives ItemPlace{&submenu,
// index of "b"}. A submenu item can match its own id, and separators never match.
std::optional<ItemPlace> find_place(PageMenuLevel& level, const std::string& id) {
  for (std::size_t i = 0; i < level.items.size(); ++i) {
    auto& item = level.items[i];
    if (item.spec.kind != MenuItemKind::Separator && item.spec.id == id) return ItemPlace{&level, i};
    if (item.submenu) {
      if (auto found = find_place(*item.submenu, id)) return found;
    }
  }
  return std::nullopt;
}

Result<ItemPlace> place_of(PageMenu& menu, const std::string& id) {
  if (auto found = find_place(menu.root, id)) return *found;
  return make_error("no item with id `" + id + "` in the menu");
}

// A check item's tick comes from the native item when it reports one, else from the stored shape.
// Every other kind reads back unchecked. The submenu's records follow recursively under "items".
json record_of(const PageMenuItem& item) {
  bool checked = false;
  if (item.spec.kind == MenuItemKind::Check) {
    auto tick = item.native->checked();
    checked = tick ? *tick : item.spec.checked;
  }
  json record{{"kind", menu_item_kind_name(item.spec.kind)},
              {"id", item.spec.id},
              {"text", item.spec.label},
              {"enabled", item.spec.enabled},
              {"checked", checked}};
  if (item.accelerator) record["accelerator"] = item.accelerator->text();
  if (item.submenu) {
    json children = json::array();
    for (const auto& child : item.submenu->items) children.push_back(record_of(child));
    record["items"] = std::move(children);
  }
  return record;
}

// Stops at the first failure. The items made so far are freed with `made`, and the native items of
// later shapes are never created. `preset` always starts empty here.
Result<std::vector<PageMenuItem>> make_items(AppCore& core, const std::vector<PageItemSpec>& specs) {
  std::vector<PageMenuItem> made;
  made.reserve(specs.size());
  for (const auto& page : specs) {
    auto native = core.backend->create_menu_item(page.spec);
    if (!native) return native.error();
    PageMenuItem item{page.spec, page.accelerator, std::nullopt, std::move(native.value()), nullptr};
    if (page.spec.kind == MenuItemKind::Submenu) {
      auto level = make_level(core, page.children);
      if (!level) return level.error();
      // The submenu's native menu is attached before the level is moved into the item. If
      // attaching fails, the level is destroyed with this scope.
      if (auto set = item.native->set_submenu(*(*level)->native); !set) return set.error();
      item.submenu = std::move(*level);
    }
    made.push_back(std::move(item));
  }
  return made;
}

// The native menu is built from raw pointers to the items' native objects. These stay valid after
// `made` moves into the level, because the unique_ptrs move but their objects do not.
Result<std::unique_ptr<PageMenuLevel>> make_level(AppCore& core, const std::vector<PageItemSpec>& specs) {
  auto made = make_items(core, specs);
  if (!made) return made.error();
  std::vector<NativeMenuItem*> natives;
  for (auto& item : *made) natives.push_back(item.native.get());
  auto native = core.backend->create_menu(natives);
  if (!native) return native.error();
  auto level = std::make_unique<PageMenuLevel>();
  level->items = std::move(*made);
  level->native = std::move(native.value());
  return level;
}

// Counts separators and submenu items themselves, plus everything below them. For example, three
// root items, one of them a submenu of two, gives 5.
std::size_t count_items(const PageMenuLevel& level) {
  std::size_t count = level.items.size();
  for (const auto& item : level.items) {
    if (item.submenu) count += count_items(*item.submenu);
  }
  return count;
}

}  // namespace platform::page_menus
