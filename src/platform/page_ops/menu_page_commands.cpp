// The operations of the page API on menus: make a menu (or the default
// one), add, remove and change its items, read them back, pop it up over the
// calling window, set it as a window's or the application's menu bar, and
// let it go. Each runs on the main thread, where page calls arrive; the bars
// it changes are drawn again (page_menu_bars.cpp).
#include "platform/page_ops/menu_page_commands.hpp"

#include "platform/gate/page_args.hpp"
#include "platform/page_ops/page_menu_table.hpp"

namespace platform {
namespace {

using namespace page_menus;

using Body = Result<json> (*)(AppCore&, PageMenus&, const CommandCall&, const json&);

// ---------------------------------------------------------------- bodies

Result<json> menu_new(AppCore& core, PageMenus& table, const CommandCall& call, const json& args) {
  // The items are validated before the menu count, so a malformed list is reported even when the
  // page already holds its limit of menus.
  auto specs = menu_arg_items(args, false, "menu:new");
  if (!specs) return specs.error();
  // The bound is counted per calling window by the table, not across all windows.
  if (table.count_of(call.window) >= MAX_PAGE_MENUS) {
    return make_error("a page holds at most " + std::to_string(MAX_PAGE_MENUS) + " menus");
  }
  // make_level builds the native objects for the validated specs, and its items and native menu
  // are moved into the new menu's root.
  auto level = make_level(core, *specs);
  if (!level) return level.error();
  auto menu = std::make_shared<PageMenu>();
  menu->window = call.window;
  menu->root.items = std::move((*level)->items);
  menu->root.native = std::move((*level)->native);
  // The menu is entered in the table under a fresh core id only after every native part was made,
  // so a failure leaves no entry behind.
  const std::uint64_t rid = core.next_id();
  table.menus[rid] = std::move(menu);
  return json(rid);
}

// Collects ids depth first, each parent before its children; separators with empty ids are
// skipped.
void ids_of(const std::vector<PageItemSpec>& specs, std::vector<std::string>& out) {
  for (const auto& page : specs) {
    if (!page.spec.id.empty()) out.push_back(page.spec.id);
    ids_of(page.children, out);
  }
}

// Adds items at the position: all of them or, on a failure, none.
Result<void> add_items(AppCore& core, PageMenu& menu, const std::vector<PageItemSpec>& specs, std::size_t position,
                       std::string_view command) {
  // The bound counts present and new items with submenus included. For example, 250 present items
  // plus a submenu with 6 children (7 in all) give 257, which is refused before anything native is
  // made.
  if (count_items(menu.root) + menu_item_count(specs) > MAX_PAGE_MENU_ITEMS) {
    return make_error(page_args::invalid_text(
        command, "items", "a menu holds at most " + std::to_string(MAX_PAGE_MENU_ITEMS) + " items"));
  }
  std::vector<std::string> ids;
  ids_of(specs, ids);
  // New ids are checked against every item already in the menu at any depth. Uniqueness among the
  // new ids themselves was already ensured by menu_arg_items.
  for (const auto& id : ids) {
    if (find_place(menu.root, id)) {
      return make_error(page_args::invalid_text(command, "id", "the menu already has an item `" + id + "`"));
    }
  }
  auto made = make_items(core, specs);
  if (!made) return made.error();
  for (std::size_t i = 0; i < made->size(); ++i) {
    // Each made item goes in at position + i, keeping the given order. If an insert fails, the
    // ones already inserted are removed again, so the native menu matches the unchanged items
    // list.
    auto inserted = menu.root.native->insert(*(*made)[i].native, position + i);
    if (!inserted) {
      for (std::size_t j = 0; j < i; ++j) (void)menu.root.native->remove(*(*made)[j].native);
      return inserted.error();
    }
  }
  // root.items changes only after every native insert succeeded, which keeps it index-aligned with
  // the native menu.
  menu.root.items.insert(menu.root.items.begin() + static_cast<std::ptrdiff_t>(position),
                         std::make_move_iterator(made->begin()), std::make_move_iterator(made->end()));
  return ok();
}

// Where picks the position: append uses the current root item count, prepend uses 0, and insert
// reads position with that count as the inclusive limit.
template <int Where>  // 0: append, 1: prepend, 2: insert
Result<json> menu_add(AppCore& core, PageMenus& table, const CommandCall& call, const json& args) {
  const std::string command = call.name;
  auto menu = menu_of_call(table, call, args, command);
  if (!menu) return menu.error();
  auto specs = menu_arg_items(args, true, command);
  if (!specs) return specs.error();
  std::size_t position = Where == 1 ? 0 : (*menu)->root.items.size();
  if constexpr (Where == 2) {
    auto at = menu_arg_position(args, "position", (*menu)->root.items.size(), command);
    if (!at) return at.error();
    position = *at;
  }
  if (auto added = add_items(core, **menu, *specs, position, command); !added) return added.error();
  return json(nullptr);
}

// index must be valid for level.items. The native remove comes first, so a failure leaves both
// lists as they were. The record is taken before erase destroys the item.
Result<json> remove_index(PageMenuLevel& level, std::size_t index) {
  auto removed = level.native->remove(*level.items[index].native);
  if (!removed) return removed.error();
  json record = record_of(level.items[index]);
  level.items.erase(level.items.begin() + static_cast<std::ptrdiff_t>(index));
  return record;
}

Result<json> menu_remove(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:remove");
  if (!menu) return menu.error();
  auto id = menu_arg_item_id(args, "menu:remove");
  if (!id) return id.error();
  // place_of turns an unknown id into an error, unlike the find_place lookup in menu:get. The item
  // removed may lie at any submenu level.
  auto place = place_of(**menu, *id);
  if (!place) return place.error();
  auto removed = remove_index(*place->level, place->index);
  if (!removed) return removed.error();
  return json(nullptr);
}

Result<json> menu_remove_at(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:remove_at");
  if (!menu) return menu.error();
  // An empty menu is refused before the position is read, because the inclusive limit size() - 1
  // would wrap around to the largest size_t.
  if ((*menu)->root.items.empty()) return make_error("the menu has no items");
  auto index = menu_arg_position(args, "position", (*menu)->root.items.size() - 1, "menu:remove_at");
  if (!index) return index.error();
  return remove_index((*menu)->root, *index);
}

Result<json> menu_items(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:items");
  if (!menu) return menu.error();
  json records = json::array();
  // Only the root level is listed here; submenu contents travel inside each record, as the
  // header's Record describes.
  for (const auto& item : (*menu)->root.items) records.push_back(record_of(item));
  return records;
}

Result<json> menu_get(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:get");
  if (!menu) return menu.error();
  auto id = menu_arg_item_id(args, "menu:get");
  if (!id) return id.error();
  auto place = find_place((*menu)->root, *id);
  // An unknown id is not an error here; the call answers null.
  if (!place) return json(nullptr);
  return record_of(place->item());
}

// The item that a call addresses by menu and item id.
Result<PageMenuItem*> item_of_call(PageMenus& table, const CommandCall& call, const json& args) {
  // Shared by every get and set on a single item, which may sit in any submenu.
  auto menu = menu_of_call(table, call, args, call.name);
  if (!menu) return menu.error();
  auto id = menu_arg_item_id(args, call.name);
  if (!id) return id.error();
  auto place = place_of(**menu, *id);
  if (!place) return place.error();
  return &place->item();
}

Result<json> menu_text(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  return json((*item)->spec.label);
}

Result<json> menu_set_text(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  auto text = menu_arg_text(args, "text", call.name);
  if (!text) return text.error();
  // The native label is changed first and the stored label only on success, so the two agree after
  // a failure.
  if (auto set = (*item)->native->set_label(*text); !set) return set.error();
  (*item)->spec.label = std::move(*text);
  return json(nullptr);
}

Result<json> menu_is_enabled(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  return json((*item)->spec.enabled);
}

Result<json> menu_set_enabled(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  auto enabled = menu_arg_bool(args, "enabled", call.name);
  if (!enabled) return enabled.error();
  // Same order as set_text: native state first, stored spec only once the native call succeeded.
  if (auto set = (*item)->native->set_enabled(*enabled); !set) return set.error();
  (*item)->spec.enabled = *enabled;
  return json(nullptr);
}

Error not_a_check_item() { return make_error("the menu item is not a check item"); }

Result<json> menu_is_checked(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  if ((*item)->spec.kind != MenuItemKind::Check) return not_a_check_item();
  // The answer comes from the native item, not from spec.checked.
  auto checked = (*item)->native->checked();
  if (!checked) return checked.error();
  return json(*checked);
}

Result<json> menu_set_checked(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  if ((*item)->spec.kind != MenuItemKind::Check) return not_a_check_item();
  auto checked = menu_arg_bool(args, "checked", call.name);
  if (!checked) return checked.error();
  // spec.checked follows only a successful native change, so records keep matching the native
  // item.
  if (auto set = (*item)->native->set_checked(*checked); !set) return set.error();
  (*item)->spec.checked = *checked;
  return json(nullptr);
}

Result<json> menu_set_accelerator(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  const auto kind = (*item)->spec.kind;
  // The error names the kind through menu_item_kind_name, giving for example "a submenu takes no
  // accelerator".
  if (kind == MenuItemKind::Separator || kind == MenuItemKind::Submenu) {
    return make_error("a " + std::string(menu_item_kind_name(kind)) + " takes no accelerator");
  }
  // An explicit null clears the accelerator and empties spec.accelerator. No native call is made
  // here; the wrapper's refresh_bars runs after this body returns.
  auto accelerator = menu_arg_accelerator(args, call.name);
  if (!accelerator) return accelerator.error();
  (*item)->accelerator = std::move(*accelerator);
  (*item)->spec.accelerator = (*item)->accelerator ? (*item)->accelerator->text() : "";
  return json(nullptr);
}

Result<json> menu_set_as_window_menu(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, call.name);
  if (!menu) return menu.error();
  // Only the rid is stored for the calling window. The bar itself is drawn by refresh_bars once
  // the wrapper sees a successful, non-reading command.
  table.window_menus[call.window] = *menu_arg_rid(args, call.name);
  return json(nullptr);
}

Result<json> menu_set_as_app_menu(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, call.name);
  if (!menu) return menu.error();
  // One rid serves the whole application; a later call replaces the one before.
  table.app_menu = *menu_arg_rid(args, call.name);
  return json(nullptr);
}

// The accelerator text is derived from the Shortcut, as read_item does for page items, so
// spec.accelerator and accelerator agree.
PageItemSpec preset_spec(std::string id, std::string label, std::optional<Shortcut> accelerator = std::nullopt) {
  PageItemSpec page;
  page.spec.id = std::move(id);
  page.spec.label = std::move(label);
  page.accelerator = std::move(accelerator);
  if (page.accelerator) page.spec.accelerator = page.accelerator->text();
  return page;
}

PageItemSpec preset_submenu(std::string id, std::string label, std::vector<PageItemSpec> children) {
  PageItemSpec page = preset_spec(std::move(id), std::move(label));
  page.spec.kind = MenuItemKind::Submenu;
  page.children = std::move(children);
  return page;
}

// A separator with an empty id and label, so ids_of and the id checks skip it.
PageItemSpec preset_separator() {
  PageItemSpec page;
  page.spec.kind = MenuItemKind::Separator;
  return page;
}

// The platform's default menu: File with Quit (Ctrl+Q), and Edit acting on
// the page. The edit items carry no accelerator: the web view has those keys
// itself, and the page may want them.
Result<json> menu_create_default(AppCore& core, PageMenus& table, const CommandCall& call, const json&) {
  // Pairs preset item ids with their actions. They are matched by id after the items exist in the
  // menu.
  static const std::pair<const char*, PresetAction> PRESETS[] = {
      {"undo", PresetAction::Undo},   {"redo", PresetAction::Redo},   {"cut", PresetAction::Cut},
      {"copy", PresetAction::Copy},   {"paste", PresetAction::Paste}, {"select_all", PresetAction::SelectAll},
      {"quit", PresetAction::Quit}};
  const std::vector<PageItemSpec> items = {
      preset_submenu("file", "File", {preset_spec("quit", "Quit", Shortcut{true, false, false, false, "Q"})}),
      preset_submenu("edit", "Edit",
                     {preset_spec("undo", "Undo"), preset_spec("redo", "Redo"), preset_separator(),
                      preset_spec("cut", "Cut"), preset_spec("copy", "Copy"), preset_spec("paste", "Paste"),
                      preset_separator(), preset_spec("select_all", "Select All")})};
  // Made through menu_new with an empty object, so the per-window menu bound applies. It is then
  // filled by add_items, just as menu:append fills a menu.
  auto rid = menu_new(core, table, call, json::object());
  if (!rid) return rid.error();
  auto& menu = *table.menus.at(rid->get<std::uint64_t>());
  // On a failed add, the new empty menu is released, so no half-built default menu stays in the
  // table.
  if (auto added = add_items(core, menu, items, 0, call.name); !added) {
    table.release(rid->get<std::uint64_t>());
    return added.error();
  }
  // find_place searches every level, so ids inside File and Edit are found, and each match gets
  // its preset action.
  for (const auto& [id, action] : PRESETS) {
    if (auto place = find_place(menu.root, id)) place->item().preset = action;
  }
  return rid;
}

Result<json> resources_close(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  // The rid is read first so that the error below can name it. Any failure of menu_of_call is then
  // reported as no resource with that id.
  auto rid = menu_arg_rid(args, "resources:close");
  if (!rid) return rid.error();
  auto menu = menu_of_call(table, call, args, "resources:close");
  if (!menu) return make_error("no resource with id " + std::to_string(*rid));
  table.release(*rid);
  return json(nullptr);
}

// Pops the menu up over the calling window; the page hears once it has
// closed (after the chosen item's menu event).
void menu_popup(AppCore& core, const std::shared_ptr<PageMenus>& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(*table, call, args, "menu:popup");
  if (!menu) return call.responder.reject(menu.message());
  // A menu already shown is refused. open is cleared again by the close callback, or below when
  // showing fails.
  if ((*menu)->open) return call.responder.reject("the menu is already open");
  auto record = core.find(call.window);
  if (!record || !record->native) return call.responder.reject("window not found");
  // The table is held weakly and the responder copied, so the close callback does not keep the
  // table alive. If the table is gone by then, the call still resolves.
  const std::uint64_t rid = *menu_arg_rid(args, "menu:popup");
  std::weak_ptr<PageMenus> weak = table;
  Responder responder = call.responder;
  (*menu)->open = true;
  auto shown = core.backend->popup_menu(*(*menu)->root.native, *record->native, [weak, rid, responder] {
    if (auto menus = weak.lock()) {
      // The rid is looked up again because the menu may have been released while open. The closing
      // entry for the rid is erased either way.
      if (auto it = menus->menus.find(rid); it != menus->menus.end()) it->second->open = false;
      menus->closing.erase(rid);
    }
    responder.resolve(nullptr);
  });
  // When showing fails, open is reset, so a later popup of the same menu is not refused as already
  // open.
  if (!shown) {
    (*menu)->open = false;
    call.responder.reject(shown.message());
  }
}

// Maps command names to bodies sharing the Body signature. register_menu_page_commands wraps each
// one alike.
constexpr std::pair<const char*, Body> BODIES[] = {
    {"menu:new", menu_new},
    {"menu:append", menu_add<0>},
    {"menu:prepend", menu_add<1>},
    {"menu:insert", menu_add<2>},
    {"menu:remove", menu_remove},
    {"menu:remove_at", menu_remove_at},
    {"menu:items", menu_items},
    {"menu:get", menu_get},
    {"menu:text", menu_text},
    {"menu:set_text", menu_set_text},
    {"menu:is_enabled", menu_is_enabled},
    {"menu:set_enabled", menu_set_enabled},
    {"menu:is_checked", menu_is_checked},
    {"menu:set_checked", menu_set_checked},
    {"menu:set_accelerator", menu_set_accelerator},
    {"menu:set_as_window_menu", menu_set_as_window_menu},
    {"menu:set_as_app_menu", menu_set_as_app_menu},
    {"menu:create_default", menu_create_default},
    {"resources:close", resources_close},
};

// Commands that only read; after these the bars are not redrawn.
bool reads_only(std::string_view command) {
  for (const char* name : {"menu:items", "menu:get", "menu:text", "menu:is_enabled", "menu:is_checked"}) {
    if (command == name) return true;
  }
  return false;
}

// The macOS application's window and help menus and item icons have no form here.
constexpr const char* UNAVAILABLE[] = {
    "menu:set_as_windows_menu_for_nsapp",
    "menu:set_as_help_menu_for_nsapp",
    "menu:set_icon",
};

}  // namespace

// The shared table is created once. Handlers capture it weakly, so after the core drops it each
// call is rejected with the event-loop message.
void register_menu_page_commands(AppCore& core) {
  if (!core.page_menus) core.page_menus = std::make_shared<PageMenus>();
  const std::weak_ptr<PageMenus> weak = core.page_menus;
  for (const auto& [name, body] : BODIES) {
    core.platform_commands[name] = [weak, body = body](const AppHandle& app, CommandCall& call, const Admission&) {
      auto table = weak.lock();
      if (!table) return call.responder.reject("runtime error: the event loop has ended");
      auto args = menu_args_object(std::get_if<json>(&call.args), call.name);
      if (!args) return call.responder.reject(args.message());
      // Order per call: argument object check, then body, then a redraw for changing commands,
      // then resolve. A body error rejects the call without any redraw.
      auto answer = body(app.core(), *table, call, **args);
      if (!answer) return call.responder.reject(answer.message());
      // What the call changed, the bars show.
      if (!reads_only(call.name)) refresh_bars(app.core(), table, std::nullopt);
      call.responder.resolve(*answer);
    };
  }
  // popup answers from its close callback rather than on return, so it has its own handler outside
  // the generic wrapper and its redraw.
  core.platform_commands["menu:popup"] = [weak](const AppHandle& app, CommandCall& call, const Admission&) {
    auto table = weak.lock();
    if (!table) return call.responder.reject("runtime error: the event loop has ended");
    auto args = menu_args_object(std::get_if<json>(&call.args), call.name);
    if (!args) return call.responder.reject(args.message());
    menu_popup(app.core(), table, call, **args);
  };
  // These names are registered so that callers get a rejection naming the command.
  for (const char* name : UNAVAILABLE) {
    core.platform_commands[name] = [](const AppHandle&, CommandCall& call, const Admission&) {
      call.responder.reject("`" + call.name + "` is not available on this platform");
    };
  }
}

}  // namespace platform
