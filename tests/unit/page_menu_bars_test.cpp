// Page menus as window menu bars, application menus, submenus, accelerators
// and the default menu on the in-memory backend; the web view's own keys;
// tray callbacks that hear only their own items; and the answer of an
// admitted operation that has no body here.
#include "platform/base/keys.hpp"
#include "platform/page_ops/menu_page_args.hpp"
#include "platform/menus/tray.hpp"
#include "support/page_menu_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::json;
using platform::Shortcut;

namespace {

class PageMenuBars : public test::PageMenuFixture {
 protected:
  // The window's bar as "label [child, child]" entries; "none" without a bar.
  std::string bar(const std::string& window) {
    // The window's record holds its bar as an optional list, so an empty optional means no bar at
    // all, while an empty list would give an empty string.
    const auto& shown = app_.backend->window(window)->menu_bar;
    if (!shown) return "none";
    return entries(*shown);
  }
  // Flattens one level of the bar, recursing into each submenu's children, so the bracket nesting
  // in the string follows the menu's nesting.
  static std::string entries(const std::vector<platform::MenuBarItem>& items) {
    std::string out;
    for (const auto& item : items) {
      if (!out.empty()) out += ", ";
      const auto& spec = item.spec;
      out += spec.kind == platform::MenuItemKind::Separator ? "---" : spec.label;
      if (!spec.accelerator.empty()) out += " (" + spec.accelerator + ")";
      if (spec.kind == platform::MenuItemKind::Check) out += spec.checked ? " [x]" : " [ ]";
      if (!spec.enabled) out += " (disabled)";
      if (spec.kind == platform::MenuItemKind::Submenu) out += " [" + entries(item.children) + "]";
    }
    return out;
  }
  // The accelerator text is parsed and dereferenced unchecked, so only strings that parse may be
  // passed; settle() runs the queued work so menu events and edits are recorded before the caller
  // checks them.
  bool press(const std::string& window, const std::string& accelerator, bool page_cancels = false) {
    const bool taken = app_.backend->press_key(window, *platform::parse_accelerator(accelerator), page_cancels);
    app_.settle();
    return taken;
  }

  // Builds the JSON a page sends for a submenu entry; items may themselves be submenus, which
  // app_items uses for a second level.
  static json submenu(const std::string& id, const std::string& text, const json& items) {
    return {{"kind", "submenu"}, {"id", id}, {"text", text}, {"items", items}};
  }
  // A window menu like the web application's: the application-menu ids with
  // the keyboard-shortcuts page's accelerators.
  static json app_items() {
    // Three top-level submenus, one holding a nested submenu with a check item, so reads, removals
    // and bounds can be tried one and two levels down.
    return json::array(
        {submenu("nav", "Navigate",
                 {{{"id", "qv_back"}, {"text", "Back"}, {"accelerator", "CmdOrCtrl+["}},
                  {{"id", "qv_home"}, {"text", "Home"}, {"accelerator", "Alt+Home"}}}),
         submenu("view", "View",
                 {{{"id", "qv_zoom_in"}, {"text", "Zoom In"}, {"accelerator", "CmdOrCtrl+="}},
                  submenu("more", "More", {{{"kind", "check"}, {"id", "qv_dark"}, {"text", "Dark"}}})}),
         submenu("help", "Help", {{{"id", "qv_shortcuts"}, {"text", "Shortcuts"}, {"accelerator", "CmdOrCtrl+/"}}})});
  }

};

}  // namespace

TEST_F(PageMenuBars, SubmenusAreBuiltReadAndChosenAndTheirNestingIsBounded) {
  const auto rid = make_menu(app_items());
  // The answer fills in defaults the page never sent (enabled true, checked false) and gives
  // "CmdOrCtrl+=" back as "Ctrl+=" on this backend.
  const json view = value("menu:get", {{"rid", rid}, {"id", "view"}});
  EXPECT_EQ(view, json::parse(R"({"kind":"submenu","id":"view","text":"View","enabled":true,"checked":false,
    "items":[{"kind":"normal","id":"qv_zoom_in","text":"Zoom In","enabled":true,"checked":false,"accelerator":"Ctrl+="},
      {"kind":"submenu","id":"more","text":"More","enabled":true,"checked":false,
       "items":[{"kind":"check","id":"qv_dark","text":"Dark","enabled":true,"checked":false}]}]})"));
  // Items deep down are reached by id, and chosen in a popup.
  EXPECT_EQ(call("menu:set_text", {{"rid", rid}, {"id", "qv_dark"}, {"text", "Dark mode"}}), "ok null");
  // Ids are unique across the whole tree, so an id already used two levels down still blocks an
  // append at the top.
  EXPECT_EQ(call("menu:append", {{"rid", rid}, {"items", json::array({item("qv_dark", "Again")})}}),
            "error invalid args `id` for command `menu:append`: the menu already has an item `qv_dark`");
  auto popup = test::send_page_call(app_, "main", {{"cmd", "menu:popup"}, {"args", {{"rid", rid}}}});
  app_.settle();
  ASSERT_TRUE(app_.backend->close_popup("qv_dark"));
  app_.settle();
  EXPECT_EQ(events_, std::vector<std::string>{"qv_dark"});
  EXPECT_EQ(value("menu:is_checked", {{"rid", rid}, {"id", "qv_dark"}}), true);
  // Removing a submenu takes its children with it, so the nested check item is no longer found and
  // menu:get answers null rather than an error.
  EXPECT_EQ(call("menu:remove", {{"rid", rid}, {"id", "more"}}), "ok null");
  EXPECT_EQ(value("menu:get", {{"rid", rid}, {"id", "qv_dark"}}), json(nullptr));

  json deep = json::array({item("leaf", "Leaf")});
  for (std::size_t depth = 1; depth < platform::MAX_PAGE_MENU_DEPTH; ++depth) {
    deep = json::array({submenu("s" + std::to_string(depth), "S", deep)});
  }
  EXPECT_TRUE(value("menu:new", {{"items", deep}}).is_number_unsigned()) << "as deep as allowed";
  deep = json::array({submenu("top", "S", deep)});
  EXPECT_EQ(call("menu:new", {{"items", deep}}),
            "error invalid args `items` for command `menu:new`: submenus nest at most 8 deep");
  // Items in submenus count against the menu's bound.
  json wide = json::array();
  // MAX_PAGE_MENU_ITEMS leaves plus the holder submenu itself make one more item than the bound,
  // so the count includes submenu entries and their children alike.
  for (std::size_t i = 0; i < platform::MAX_PAGE_MENU_ITEMS; ++i) wide.push_back(item("w" + std::to_string(i), "W"));
  EXPECT_EQ(call("menu:new", {{"items", json::array({submenu("holder", "H", wide)})}}),
            "error invalid args `items` for command `menu:new`: a menu holds at most 256 items");
}

TEST_F(PageMenuBars, AWindowMenuIsTheWindowsBarUntilItsDocumentGoes) {
  const auto rid = make_menu(app_items());
  EXPECT_EQ(bar("main"), "none");
  EXPECT_EQ(call("menu:set_as_window_menu", {{"rid", rid}}), "ok null");
  const std::string shown =
      "Navigate [Back (Ctrl+[), Home (Alt+Home)], View [Zoom In (Ctrl+=), More [Dark [ ]]], "
      "Help [Shortcuts (Ctrl+/)]";
  EXPECT_EQ(bar("main"), shown);
  // Setting a window menu from the main page touches only the main window's bar.
  EXPECT_EQ(bar("splash"), "none") << "another window's bar is its own";

  // Changes show at once; a choice in the bar is a menu event, a check
  // item's tick is the page's.
  EXPECT_EQ(call("menu:set_enabled", {{"rid", rid}, {"id", "qv_back"}, {"enabled", false}}), "ok null");
  // A null accelerator removes it, so Home is shown without one in the expected bar below.
  EXPECT_EQ(call("menu:set_accelerator", {{"rid", rid}, {"id", "qv_home"}, {"accelerator", nullptr}}), "ok null");
  EXPECT_EQ(bar("main"),
            "Navigate [Back (Ctrl+[) (disabled), Home], View [Zoom In (Ctrl+=), More [Dark [ ]]], "
            "Help [Shortcuts (Ctrl+/)]");
  // A disabled item cannot be chosen from the bar, and choosing it emits no event.
  EXPECT_FALSE(app_.backend->choose_bar_item("main", "qv_back"));
  ASSERT_TRUE(app_.backend->choose_bar_item("main", "qv_zoom_in"));
  // Choosing a check item both reports a menu event and flips the tick, so the bar string below
  // changes from "Dark [ ]" to "Dark [x]".
  ASSERT_TRUE(app_.backend->choose_bar_item("main", "qv_dark"));
  app_.settle();
  EXPECT_EQ(events_, (std::vector<std::string>{"qv_zoom_in", "qv_dark"}));
  EXPECT_EQ(value("menu:is_checked", {{"rid", rid}, {"id", "qv_dark"}}), true);
  EXPECT_NE(bar("main").find("Dark [x]"), std::string::npos);

  // A new document takes the bar away, and its menu's items with it.
  app_.backend->commit_document("main", test::LOCAL_PAGE);
  EXPECT_EQ(bar("main"), "none");
  EXPECT_FALSE(app_.backend->choose_menu_item("qv_zoom_in"));
  // Closing the menu does the same.
  const auto again = make_menu(json::array({item("a", "A")}));
  EXPECT_EQ(call("menu:set_as_window_menu", {{"rid", again}}), "ok null");
  EXPECT_EQ(bar("main"), "A");
  // Closing the resource clears the bar at once and frees the id, so the same rid is then unknown.
  EXPECT_EQ(call("resources:close", {{"rid", again}}), "ok null");
  EXPECT_EQ(bar("main"), "none");
  EXPECT_EQ(call("menu:set_as_window_menu", {{"rid", again}}), "error no menu with resource id " + std::to_string(again));
}

TEST_F(PageMenuBars, TheApplicationMenuIsTheBarOfEveryWindowWithoutItsOwn) {
  // The application menu fills every bar left empty by a window menu: the windows open now and
  // those built later.
  const auto app_menu = make_menu(json::array({item("qv_reload", "Reload")}));
  EXPECT_EQ(call("menu:set_as_app_menu", {{"rid", app_menu}}), "ok null");
  EXPECT_EQ(bar("main"), "Reload");
  EXPECT_EQ(bar("splash"), "Reload");
  build("shortcuts");
  EXPECT_EQ(bar("shortcuts"), "Reload") << "a window built later";

  // A menu built by the splash page and set as splash's window menu overrides the application menu
  // there only.
  const auto own = make_menu(json::array({item("s", "Own")}), "splash");
  EXPECT_EQ(call("menu:set_as_window_menu", {{"rid", own}}, "splash"), "ok null");
  EXPECT_EQ(bar("splash"), "Own");
  // The application menu's items report to the menu events from any window showing it, here one
  // built after it was set.
  ASSERT_TRUE(app_.backend->choose_bar_item("shortcuts", "qv_reload"));
  app_.settle();
  EXPECT_EQ(events_, std::vector<std::string>{"qv_reload"});

  // The application menu goes with the document that built it.
  app_.backend->commit_document("main", test::LOCAL_PAGE);
  EXPECT_EQ(bar("main"), "none");
  EXPECT_EQ(bar("shortcuts"), "none");
  EXPECT_EQ(bar("splash"), "Own");
}

TEST_F(PageMenuBars, AnAcceleratorActsBeforeThePageWhileItsItemCanBeChosen) {
  const auto rid = make_menu(app_items());
  // A menu that is no window's menu has no keys.
  EXPECT_FALSE(press("main", "Ctrl+/"));
  EXPECT_EQ(call("menu:set_as_window_menu", {{"rid", rid}}), "ok null");
  EXPECT_TRUE(press("main", "Ctrl+/"));
  EXPECT_TRUE(press("main", "Alt+Home"));
  // Even when the page would cancel the key, the accelerator has already taken it and its item's
  // event is recorded.
  EXPECT_TRUE(press("main", "Ctrl+[", /*page_cancels=*/true)) << "the page never sees it";
  EXPECT_FALSE(press("splash", "Ctrl+/")) << "the keys are the window's";
  EXPECT_EQ(events_, (std::vector<std::string>{"qv_shortcuts", "qv_home", "qv_back"}));

  events_.clear();
  EXPECT_EQ(call("menu:set_enabled", {{"rid", rid}, {"id", "help"}, {"enabled", false}}), "ok null");
  EXPECT_EQ(call("menu:set_accelerator", {{"rid", rid}, {"id", "qv_back"}, {"accelerator", "Ctrl+R"}}), "ok null");
  // A disabled submenu disables its children's accelerators too; the key is then not taken.
  EXPECT_FALSE(press("main", "Ctrl+/")) << "its submenu is disabled";
  EXPECT_TRUE(press("main", "Ctrl+R"));
  EXPECT_EQ(events_, std::vector<std::string>{"qv_back"});
  // Ctrl+R is otherwise one of the web view's reload keys (see the last test), so an empty reload
  // list shows the accelerator kept it from the view.
  EXPECT_TRUE(app_.backend->window("main")->reloads.empty()) << "the accelerator took the key";

  // Each row pairs a malformed set_accelerator call with its exact answer: a submenu target, an
  // unknown key name, a non-string value, and a missing field.
  for (const auto& [args, answer] : std::vector<std::pair<json, std::string>>{
           {{{"rid", rid}, {"id", "view"}, {"accelerator", "Ctrl+V"}}, "error a submenu takes no accelerator"},
           {{{"rid", rid}, {"id", "qv_back"}, {"accelerator", "Ctrl+Nope"}},
            "error invalid args `accelerator` for command `menu:set_accelerator`: invalid accelerator `Ctrl+Nope`: "
            "unknown key `Nope`"},
           {{{"rid", rid}, {"id", "qv_back"}, {"accelerator", 5}},
            "error invalid args `accelerator` for command `menu:set_accelerator`: expected a string or null"},
           {{{"rid", rid}, {"id", "qv_back"}},
            "error invalid args `accelerator` for command `menu:set_accelerator`: missing"}}) {
    EXPECT_EQ(call("menu:set_accelerator", args), answer);
  }
}

TEST_F(PageMenuBars, TheDefaultMenuEditsThePageAndQuits) {
  // The default menu needs no items from the page; its rid is used like any other menu's.
  const json rid = value("menu:create_default", json::object());
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(call("menu:set_as_window_menu", {{"rid", rid}}), "ok null");
  EXPECT_EQ(bar("main"), "File [Quit (Ctrl+Q)], Edit [Undo, Redo, ---, Cut, Copy, Paste, ---, Select All]");
  // Default edit items act on the web view themselves, recorded in the window's edits list by
  // action name, rather than raising menu events.
  for (const char* id : {"copy", "paste", "select_all", "undo"}) ASSERT_TRUE(app_.backend->choose_bar_item("main", id));
  app_.settle();
  EXPECT_EQ(app_.backend->window("main")->edits, (std::vector<std::string>{"Copy", "Paste", "SelectAll", "Undo"}));
  EXPECT_TRUE(events_.empty()) << "the default items act themselves";
  // The default Edit items carry no accelerators, so editing keys such as Ctrl+C are left for the
  // web view.
  EXPECT_FALSE(press("main", "Ctrl+C")) << "the web view keeps its own editing keys";
  EXPECT_FALSE(app_.backend->quit_requested());
  // Quit carries Ctrl+Q, so the key alone asks the backend to quit.
  EXPECT_TRUE(press("main", "Ctrl+Q"));
  EXPECT_TRUE(app_.backend->quit_requested());
}

TEST_F(PageMenuBars, TheWebViewsOwnKeysActOnceThePageLetThemPass) {
  // The "plain" window is built with view_keys off, for the comparison at the end of the test.
  build("plain", /*view_keys=*/false);
  auto main = app_.backend->window("main");
  EXPECT_TRUE(press("main", "Ctrl+R"));
  EXPECT_TRUE(press("main", "F5"));
  EXPECT_TRUE(press("main", "Ctrl+Shift+R"));
  EXPECT_TRUE(press("main", "Ctrl+F5"));
  // A key the page cancels never reaches the view, so the reload list keeps four entries.
  EXPECT_FALSE(press("main", "Ctrl+R", /*page_cancels=*/true));
  EXPECT_EQ(main->reloads, (std::vector<std::string>{"reload", "reload", "reload bypassing the cache",
                                                     "reload bypassing the cache"}));
  EXPECT_TRUE(press("main", "Alt+Left"));
  EXPECT_TRUE(press("main", "Alt+Left"));
  EXPECT_TRUE(press("main", "Alt+Right"));
  // Two steps back and one forward leave a net history step of -1.
  EXPECT_EQ(main->history_steps, -1);
  EXPECT_TRUE(press("main", "Ctrl+P"));
  EXPECT_TRUE(press("main", "Ctrl+="));
  // Ctrl+= zooms 1.0 to 1.1; Ctrl+0 then resets to 1.0 and Ctrl+- lowers it to 0.9.
  EXPECT_DOUBLE_EQ(main->zoom, 1.1);
  EXPECT_TRUE(press("main", "Ctrl+0"));
  EXPECT_TRUE(press("main", "Ctrl+-"));
  EXPECT_DOUBLE_EQ(main->zoom, 0.9);
  const auto ops = app_.backend->operations();
  // The print key is recorded as one backend operation named after the window.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "main.print"), 1);

  // A window without them lets every key pass.
  for (const char* key : {"Ctrl+R", "F5", "Ctrl+P", "Ctrl+=", "Alt+Left"}) EXPECT_FALSE(press("plain", key)) << key;
  EXPECT_TRUE(app_.backend->window("plain")->reloads.empty());
  EXPECT_DOUBLE_EQ(app_.backend->window("plain")->zoom, 1.0);
}

TEST_F(PageMenuBars, ATraysCallbackHearsOnlyItsOwnItems) {
  std::vector<std::string> tray_events;
  // A tray menu built in the process, not by a page, with an id the page below reuses.
  auto quit = platform::new_menu_item(app_.handle(), "qv_tray_quit", "Quit", true);
  ASSERT_TRUE(quit);
  auto menu = platform::new_menu(app_.handle(), {*quit});
  ASSERT_TRUE(menu);
  ASSERT_TRUE(platform::TrayIconBuilder("tray")
                  .menu(std::move(*menu))
                  .on_menu_event([&](const platform::AppHandle&, const std::string& id) { tray_events.push_back(id); })
                  .build(app_.handle()));
  ASSERT_TRUE(app_.backend->choose_menu_item("qv_tray_quit"));
  app_.settle();
  EXPECT_EQ(tray_events, std::vector<std::string>{"qv_tray_quit"});
  // The application-wide menu event list hears tray items as well as the tray's own callback.
  EXPECT_EQ(events_, std::vector<std::string>{"qv_tray_quit"});

  // A page's item labelled "Save draft" with the tray's id.
  tray_events.clear();
  events_.clear();
  // A page item with the tray item's id: choices from its bar and popup must not reach the tray
  // callback, though the ids match.
  const auto rid = make_menu(json::array({item("qv_tray_quit", "Save draft")}));
  EXPECT_EQ(call("menu:set_as_window_menu", {{"rid", rid}}), "ok null");
  ASSERT_TRUE(app_.backend->choose_bar_item("main", "qv_tray_quit"));
  auto popup = test::send_page_call(app_, "main", {{"cmd", "menu:popup"}, {"args", {{"rid", rid}}}});
  app_.settle();
  ASSERT_TRUE(app_.backend->close_popup("qv_tray_quit"));
  app_.settle();
  EXPECT_TRUE(tray_events.empty());
  // Both choices reach the application's menu events, the bar's then the popup's, while the tray
  // callback stays silent.
  EXPECT_EQ(events_, (std::vector<std::string>{"qv_tray_quit", "qv_tray_quit"})) << "the application hears all";
}

TEST_F(PageMenuBars, AnAdmittedOperationWithoutABodyIsNotAvailable) {
  // These commands pass the gate but have no implementation on this backend, so each gets "not
  // available" rather than "not found".
  for (const char* command : {"path:join", "image:new", "tray:new", "window:cursor_position",
                              "menu:set_as_help_menu_for_nsapp", "menu:set_icon"}) {
    EXPECT_EQ(call(command, json::object()), std::string("error `") + command + "` is not available on this platform");
  }
  // An unknown command is answered by the command path's "not found" instead.
  EXPECT_EQ(call("qv_nothing", json::object()), "error Command qv_nothing not found");
}
