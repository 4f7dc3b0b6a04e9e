/*
 * Carries out the page API's menu commands: each call is checked for an argument object, routed
 * through a table of command bodies and answered through its responder. Menus live in a PageMenus
 * table keyed by resource id and tagged with the window that made them, so a lookup from another
 * window fails as if the id were unknown. Each PageMenu pairs the page's copy of every item spec
 * with the native item; the native side changes first and the copy follows only on success. A
 * popped-up menu is marked open, and releasing it then moves it into the closing map until its
 * popup's close callback runs.
 */
#include "platform/menu_page_commands.hpp"

#include "platform/app_core.hpp"
#include "platform/menu_page_args.hpp"
#include "platform/page_args.hpp"

#include <algorithm>
#include <map>

namespace platform {

// spec holds what the page last set successfully; native is the handle the backend acts on.
struct PageMenuItem {
  MenuItemSpec spec;
  std::unique_ptr<NativeMenuItem> native;
};

struct PageMenu {
  std::string window;
  std::vector<PageMenuItem> items;
  std::unique_ptr<NativeMenu> native;
  // True from popup until the close callback; it refuses a second popup of the same menu and tells
  // release to keep the menu alive.
  bool open = false;
  PageMenu() = default;
  // Copying is deleted: a menu owns unique native handles and is shared through shared_ptr only.
  PageMenu(const PageMenu&) = delete;
  PageMenu& operator=(const PageMenu&) = delete;
  // The menu before its items, as when a menu is taken down on screen.
  ~PageMenu() {
    native.reset();
    items.clear();
  }
};

// The page menus of the application (main thread only).
struct PageMenus {
  std::map<std::uint64_t, std::shared_ptr<PageMenu>> menus;
  // Menus whose document or page let go of them while they were popped up:
  // kept until the popup has closed.
  std::map<std::uint64_t, std::shared_ptr<PageMenu>> closing;

  // Counts linearly over every document's menus; checked against MAX_PAGE_MENUS for one window.
  std::size_t count_of(const std::string& window) const {
    return static_cast<std::size_t>(std::count_if(menus.begin(), menus.end(),
                                                  [&](const auto& entry) { return entry.second->window == window; }));
  }
  void release(std::uint64_t rid) {
    auto it = menus.find(rid);
    if (it == menus.end()) return;
    // An open menu moves to closing so its native menu outlives the popup; assigning by rid
    // replaces any earlier entry with that id.
    if (it->second->open) closing[rid] = it->second;
    menus.erase(it);
  }
};

namespace {

using Body = Result<json> (*)(AppCore&, PageMenus&, const CommandCall&, const json&);

Result<std::shared_ptr<PageMenu>> menu_of_call(PageMenus& table, const CommandCall& call, const json& args,
                                               std::string_view command) {
  // A malformed rid gives the argument error; a well-formed rid that is missing or owned by
  // another window gives the same "no menu" message.
  auto rid = menu_arg_rid(args, command);
  if (!rid) return rid.error();
  auto it = table.menus.find(*rid);
  // Another document's menu is as unknown to this one as a menu never made.
  if (it == table.menus.end() || it->second->window != call.window) {
    return make_error("no menu with resource id " + std::to_string(*rid));
  }
  return it->second;
}

// Linear search by id. An empty id would match the first separator, since separators carry none,
// which is why add_items skips empty ids.
Result<std::size_t> item_index(const PageMenu& menu, const std::string& id) {
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    if (menu.items[i].spec.id == id) return i;
  }
  return make_error("no item with id `" + id + "` in the menu");
}

json record_of(const PageMenuItem& item) {
  bool checked = false;
  if (item.spec.kind == MenuItemKind::Check) {
    // The native item is asked first; when that read fails, the last value the page set stands.
    auto tick = item.native->checked();
    checked = tick ? *tick : item.spec.checked;
  }
  return json{{"kind", menu_item_kind_name(item.spec.kind)},
              {"id", item.spec.id},
              {"text", item.spec.label},
              {"enabled", item.spec.enabled},
              {"checked", checked}};
}

// Items are made in order; on the first failure the error is returned and the items already made
// are destroyed with `made`.
Result<std::vector<PageMenuItem>> make_items(AppCore& core, const std::vector<MenuItemSpec>& specs) {
  std::vector<PageMenuItem> made;
  made.reserve(specs.size());
  for (const auto& spec : specs) {
    auto native = core.backend->create_menu_item(spec);
    if (!native) return native.error();
    made.push_back(PageMenuItem{spec, std::move(native.value())});
  }
  return made;
}

// Adds items at the position: all of them or, on a failure, none.
Result<void> add_items(AppCore& core, PageMenu& menu, const std::vector<MenuItemSpec>& specs, std::size_t position,
                       std::string_view command) {
  // Bounds are checked before anything native is made: a menu of 250 items takes at most 6 more.
  if (menu.items.size() + specs.size() > MAX_PAGE_MENU_ITEMS) {
    return make_error(page_args::invalid_text(
        command, "items", "a menu holds at most " + std::to_string(MAX_PAGE_MENU_ITEMS) + " items"));
  }
  for (const auto& spec : specs) {
    // Only clashes with the menu's current items are checked here; menu_arg_items already refuses
    // duplicates within the list, and separators with empty ids are skipped.
    if (!spec.id.empty() && item_index(menu, spec.id)) {
      return make_error(page_args::invalid_text(command, "id", "the menu already has an item `" + spec.id + "`"));
    }
  }
  auto made = make_items(core, specs);
  if (!made) return made.error();
  for (std::size_t i = 0; i < made->size(); ++i) {
    // Natives go to consecutive positions: with position 2 and three items they land at 2, 3 and
    // 4, in list order.
    auto inserted = menu.native->insert(*(*made)[i].native, position + i);
    if (!inserted) {
      // Rollback removes the items already inserted; its own errors are ignored so the page hears
      // the original failure.
      for (std::size_t j = 0; j < i; ++j) (void)menu.native->remove(*(*made)[j].native);
      return inserted.error();
    }
  }
  // The page's list changes only after every native insert has succeeded, so it stays in step with
  // the native menu.
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(position),
                    std::make_move_iterator(made->begin()), std::make_move_iterator(made->end()));
  return ok();
}

// ---------------------------------------------------------------- bodies

Result<json> menu_new(AppCore& core, PageMenus& table, const CommandCall& call, const json& args) {
  // Items are parsed and bounded before the menu count is checked; natives are made only once both
  // pass.
  auto specs = menu_arg_items(args, false, "menu:new");
  if (!specs) return specs.error();
  if (table.count_of(call.window) >= MAX_PAGE_MENUS) {
    return make_error("a page holds at most " + std::to_string(MAX_PAGE_MENUS) + " menus");
  }
  auto made = make_items(core, *specs);
  if (!made) return made.error();
  std::vector<NativeMenuItem*> natives;
  for (auto& item : *made) natives.push_back(item.native.get());
  auto native = core.backend->create_menu(natives);
  // On failure the made items are destroyed with `made`, and nothing is registered.
  if (!native) return native.error();
  auto menu = std::make_shared<PageMenu>();
  menu->window = call.window;
  menu->items = std::move(*made);
  menu->native = std::move(native.value());
  // The id is drawn only after everything has succeeded, so a failed call draws none.
  const std::uint64_t rid = core.next_id();
  table.menus[rid] = std::move(menu);
  return json(rid);
}

// Where picks the position: append uses the item count, prepend 0, insert reads `position` bounded
// by the count, so with 3 items insert accepts 0 to 3, and 3 appends.
template <int Where>  // 0: append, 1: prepend, 2: insert
Result<json> menu_add(AppCore& core, PageMenus& table, const CommandCall& call, const json& args) {
  // Taken from call.name so errors name whichever of the three commands was called.
  const std::string command = call.name;
  auto menu = menu_of_call(table, call, args, command);
  if (!menu) return menu.error();
  auto specs = menu_arg_items(args, true, command);
  if (!specs) return specs.error();
  std::size_t position = Where == 1 ? 0 : (*menu)->items.size();
  if constexpr (Where == 2) {
    auto at = menu_arg_position(args, "position", (*menu)->items.size(), command);
    if (!at) return at.error();
    position = *at;
  }
  if (auto added = add_items(core, **menu, *specs, position, command); !added) return added.error();
  return json(nullptr);
}

Result<json> remove_index(PageMenu& menu, std::size_t index) {
  // The native removal comes first and nothing changes when it fails; the record is taken before
  // the erase, and the item's native handle goes with the erased element.
  auto removed = menu.native->remove(*menu.items[index].native);
  if (!removed) return removed.error();
  json record = record_of(menu.items[index]);
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(index));
  return record;
}

Result<json> menu_remove(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:remove");
  if (!menu) return menu.error();
  auto id = menu_arg_item_id(args, "menu:remove");
  if (!id) return id.error();
  auto index = item_index(**menu, *id);
  if (!index) return index.error();
  auto removed = remove_index(**menu, *index);
  if (!removed) return removed.error();
  return json(nullptr);
}

Result<json> menu_remove_at(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:remove_at");
  if (!menu) return menu.error();
  // Must precede the bound, since size() - 1 on an empty menu wraps to the largest size_t; with 3
  // items positions 0 to 2 are accepted.
  if ((*menu)->items.empty()) return make_error("the menu has no items");
  auto index = menu_arg_position(args, "position", (*menu)->items.size() - 1, "menu:remove_at");
  if (!index) return index.error();
  return remove_index(**menu, *index);
}

Result<json> menu_items(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:items");
  if (!menu) return menu.error();
  json records = json::array();
  for (const auto& item : (*menu)->items) records.push_back(record_of(item));
  return records;
}

Result<json> menu_get(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto menu = menu_of_call(table, call, args, "menu:get");
  if (!menu) return menu.error();
  auto id = menu_arg_item_id(args, "menu:get");
  if (!id) return id.error();
  auto index = item_index(**menu, *id);
  // An unknown id is no error here: menu:get answers null.
  if (!index) return json(nullptr);
  return record_of((*menu)->items[*index]);
}

// The item that a call addresses by menu and item id.
Result<PageMenuItem*> item_of_call(PageMenus& table, const CommandCall& call, const json& args) {
  // The command name comes from call.name, so one helper serves the text, enabled and checked
  // bodies; the returned pointer into items is used at once, before the list can change.
  auto menu = menu_of_call(table, call, args, call.name);
  if (!menu) return menu.error();
  auto id = menu_arg_item_id(args, call.name);
  if (!id) return id.error();
  auto index = item_index(**menu, *id);
  if (!index) return index.error();
  return &(*menu)->items[*index];
}

Result<json> menu_text(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  // Answered from the page's copy, without a native call.
  return json((*item)->spec.label);
}

Result<json> menu_set_text(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  auto text = menu_arg_text(args, "text", call.name);
  if (!text) return text.error();
  // Native first, page copy only on success, so a failed set leaves both as they were.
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
  if (auto set = (*item)->native->set_enabled(*enabled); !set) return set.error();
  (*item)->spec.enabled = *enabled;
  return json(nullptr);
}

Error not_a_check_item() { return make_error("the menu item is not a check item"); }

Result<json> menu_is_checked(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto item = item_of_call(table, call, args);
  if (!item) return item.error();
  if ((*item)->spec.kind != MenuItemKind::Check) return not_a_check_item();
  // Unlike record_of, a failed native read is an error here, not a fallback to the page's copy.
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
  if (auto set = (*item)->native->set_checked(*checked); !set) return set.error();
  (*item)->spec.checked = *checked;
  return json(nullptr);
}

Result<json> resources_close(AppCore&, PageMenus& table, const CommandCall& call, const json& args) {
  auto rid = menu_arg_rid(args, "resources:close");
  if (!rid) return rid.error();
  // The rid is parsed first so a malformed one keeps its own error; any failed lookup, another
  // window's menu included, becomes "no resource".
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
  // A menu can be up only once at a time.
  if ((*menu)->open) return call.responder.reject("the menu is already open");
  auto record = core.find(call.window);
  if (!record || !record->native) return call.responder.reject("window not found");
  // Cannot fail: menu_of_call above parsed the same rid.
  const std::uint64_t rid = *menu_arg_rid(args, "menu:popup");
  // Captured weakly: a callback after the table is gone still resolves the page's call but touches
  // no table.
  std::weak_ptr<PageMenus> weak = table;
  Responder responder = call.responder;
  (*menu)->open = true;
  auto shown = core.backend->popup_menu(*(*menu)->native, *record->native, [weak, rid, responder] {
    if (auto menus = weak.lock()) {
      // The menu may have been released meanwhile; then only its closing entry, which kept it
      // alive, is dropped.
      if (auto it = menus->menus.find(rid); it != menus->menus.end()) it->second->open = false;
      menus->closing.erase(rid);
    }
    responder.resolve(nullptr);
  });
  if (!shown) {
    (*menu)->open = false;
    call.responder.reject(shown.message());
  }
}

// Each body answers synchronously: its value is what resolve sends and its error what reject
// sends.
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
    {"resources:close", resources_close},
};

// Menu bars, application menus, accelerators and icons have no form here.
constexpr const char* UNAVAILABLE[] = {
    "menu:create_default",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:set_as_windows_menu_for_nsapp",
    "menu:set_as_help_menu_for_nsapp",
    "menu:set_accelerator",
    "menu:set_icon",
};

}  // namespace

void register_menu_page_commands(AppCore& core) {
  // The table is made once and reused if registration runs again; commands hold it weakly, so they
  // reject once the core has let go of it.
  if (!core.page_menus) core.page_menus = std::make_shared<PageMenus>();
  const std::weak_ptr<PageMenus> weak = core.page_menus;
  for (const auto& [name, body] : BODIES) {
    // Shared wrapper: require the argument object, run the body, then pass its value or error to
    // the responder.
    core.platform_commands[name] = [weak, body = body](const AppHandle& app, CommandCall& call, const Admission&) {
      auto table = weak.lock();
      if (!table) return call.responder.reject("runtime error: the event loop has ended");
      auto args = menu_args_object(std::get_if<json>(&call.args), call.name);
      if (!args) return call.responder.reject(args.message());
      auto answer = body(app.core(), *table, call, **args);
      if (!answer) return call.responder.reject(answer.message());
      call.responder.resolve(*answer);
    };
  }
  // Registered apart because it answers later, from the popup's close callback, instead of
  // returning a value.
  core.platform_commands["menu:popup"] = [weak](const AppHandle& app, CommandCall& call, const Admission&) {
    auto table = weak.lock();
    if (!table) return call.responder.reject("runtime error: the event loop has ended");
    auto args = menu_args_object(std::get_if<json>(&call.args), call.name);
    if (!args) return call.responder.reject(args.message());
    menu_popup(app.core(), table, call, **args);
  };
  for (const char* name : UNAVAILABLE) {
    core.platform_commands[name] = [](const AppHandle&, CommandCall& call, const Admission&) {
      call.responder.reject("`" + call.name + "` is not available on this platform");
    };
  }
}

void drop_page_menus(AppCore& core, const std::string& window) {
  if (!core.page_menus) return;
  // Ids are collected first because release erases from the map being walked.
  std::vector<std::uint64_t> gone;
  for (const auto& [rid, menu] : core.page_menus->menus) {
    if (menu->window == window) gone.push_back(rid);
  }
  for (auto rid : gone) core.page_menus->release(rid);
}

}  // namespace platform
