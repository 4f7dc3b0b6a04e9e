// The page's menu operations on the in-memory backend: menus built and
// edited through page calls, read back as records and as the backend holds
// them, popped up over the calling window with the chosen item reaching the
// menu handlers, argument shapes and bounds, and menus that belong to the
// document that built them.
#include "platform/page_ops/menu_page_args.hpp"
#include "support/page_menu_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::json;

namespace {

// Adds two readers on top of the fixture's page-call helpers: one through the page's menu:items
// call, one through the backend's open popups.
class PageMenus : public test::PageMenuFixture {
 protected:
  // The item ids of a menu, as the page reads them.
  std::vector<std::string> ids(std::uint64_t rid) {
    std::vector<std::string> out;
    // A separator's record has an empty id, so it appears here as "".
    for (const auto& record : value("menu:items", {{"rid", rid}})) out.push_back(record["id"].get<std::string>());
    return out;
  }
  // The open popup's entries, as the backend holds them.
  std::vector<std::string> popup_entries() {
    std::vector<std::string> out;
    // Only the first open popup is read; with none open the result is empty.
    const auto popups = app_.backend->open_popups();
    if (popups.empty()) return out;
    for (const auto& item : popups.front()->menu->items) {
      // A separator is shown as "---", and a disabled item keeps its label with " (disabled)"
      // added.
      out.push_back(item->spec.kind == platform::MenuItemKind::Separator
                        ? "---"
                        : item->spec.label + (item->spec.enabled ? "" : " (disabled)"));
    }
    return out;
  }

};

// A separator needs no id or text; menu:new checks those fields only for other kinds.
const json SEPARATOR = {{"kind", "separator"}};

}  // namespace

TEST_F(PageMenus, AMenuIsBuiltAndReadBackAsRecords) {
  const auto rid = make_menu({item("qv_zoom_in", "Zoom in"), SEPARATOR,
                              {{"kind", "check"}, {"id", "qv_dark"}, {"text", "Dark"}, {"checked", true}},
                              {{"id", "qv_print"}, {"text", "Print"}, {"enabled", false}}});
  // Every record is filled out to five fields: kind defaults to "normal", enabled to true and
  // checked to false, and a separator gets an empty id and text.
  EXPECT_EQ(value("menu:items", {{"rid", rid}}),
            json::parse(R"([
              {"kind":"normal","id":"qv_zoom_in","text":"Zoom in","enabled":true,"checked":false},
              {"kind":"separator","id":"","text":"","enabled":true,"checked":false},
              {"kind":"check","id":"qv_dark","text":"Dark","enabled":true,"checked":true},
              {"kind":"normal","id":"qv_print","text":"Print","enabled":false,"checked":false}])"));
  EXPECT_EQ(value("menu:get", {{"rid", rid}, {"id", "qv_print"}})["text"], "Print");
  // An unknown id answers null, not an error.
  EXPECT_EQ(value("menu:get", {{"rid", rid}, {"id", "qv_nothing"}}), json(nullptr));
  EXPECT_EQ(value("menu:text", {{"rid", rid}, {"id", "qv_zoom_in"}}), "Zoom in");
  EXPECT_EQ(value("menu:is_enabled", {{"rid", rid}, {"id", "qv_print"}}), false);
  EXPECT_EQ(value("menu:is_checked", {{"rid", rid}, {"id", "qv_dark"}}), true);
  // Reading the tick of a non-check item is an error.
  EXPECT_EQ(call("menu:is_checked", {{"rid", rid}, {"id", "qv_zoom_in"}}), "error the menu item is not a check item");
  // An empty menu, and a second menu with an id of its own.
  const json empty = value("menu:new", json::object());
  // A menu with no items is valid, and its resource id is an unsigned number distinct from the
  // first menu's.
  ASSERT_TRUE(empty.is_number_unsigned());
  EXPECT_NE(empty.get<std::uint64_t>(), rid);
  EXPECT_EQ(value("menu:items", {{"rid", empty}}), json::array());
}

TEST_F(PageMenus, ItemsAreAddedRemovedAndChangedWhereThePageSays) {
  const auto rid = make_menu(json::array({item("b", "B")}));
  // Trace: [b], append d and e gives [b, d, e]; prepend a gives [a, b, d, e]; insert c and a
  // separator at 2 gives [a, b, c, "", d, e].
  EXPECT_EQ(call("menu:append", {{"rid", rid}, {"items", {item("d", "D"), item("e", "E")}}}), "ok null");
  EXPECT_EQ(call("menu:prepend", {{"rid", rid}, {"items", json::array({item("a", "A")})}}), "ok null");
  EXPECT_EQ(call("menu:insert", {{"rid", rid}, {"items", {item("c", "C"), SEPARATOR}}, {"position", 2}}), "ok null");
  EXPECT_EQ(ids(rid), (std::vector<std::string>{"a", "b", "c", "", "d", "e"}));
  // Position 6 equals the item count, so inserting there appends.
  EXPECT_EQ(call("menu:insert", {{"rid", rid}, {"items", json::array({item("f", "F")})}, {"position", 6}}), "ok null");

  EXPECT_EQ(call("menu:remove", {{"rid", rid}, {"id", "b"}}), "ok null");
  // Removing b leaves the separator at position 2; remove_at answers the removed item's record.
  EXPECT_EQ(value("menu:remove_at", {{"rid", rid}, {"position", 2}})["kind"], "separator");
  EXPECT_EQ(ids(rid), (std::vector<std::string>{"a", "c", "d", "e", "f"}));
  EXPECT_EQ(call("menu:set_text", {{"rid", rid}, {"id", "c"}, {"text", "See"}}), "ok null");
  EXPECT_EQ(call("menu:set_enabled", {{"rid", rid}, {"id", "d"}, {"enabled", false}}), "ok null");
  EXPECT_EQ(value("menu:text", {{"rid", rid}, {"id", "c"}}), "See");

  // The native menu holds the same, in the same order.
  ASSERT_EQ(test::send_page_call(app_, "main", {{"cmd", "menu:popup"}, {"args", {{"rid", rid}}}})->str(),
            "unanswered");
  app_.settle();
  // The native menu reflects the renamed and disabled items in the same order.
  EXPECT_EQ(popup_entries(), (std::vector<std::string>{"A", "See", "D (disabled)", "E", "F"}));
  // Closing with no choice dismisses the popup.
  ASSERT_TRUE(app_.backend->close_popup());
  app_.settle();

  // A removed item is gone from the menu event's reach too.
  EXPECT_FALSE(app_.backend->choose_menu_item("b"));
  // A failing native step adds nothing.
  app_.backend->fail("create_menu_item:h");
  // Only h's native step fails, yet g is not added either: a failing append leaves the menu
  // unchanged.
  EXPECT_EQ(call("menu:append", {{"rid", rid}, {"items", {item("g", "G"), item("h", "H")}}}),
            "error simulated failure: create_menu_item");
  EXPECT_EQ(ids(rid), (std::vector<std::string>{"a", "c", "d", "e", "f"}));
}

TEST_F(PageMenus, APopupAnswersOnceClosedAndTheChosenItemReachesTheMenuHandlers) {
  const auto rid = make_menu({item("qv_zoom_in", "Zoom in"), {{"kind", "check"}, {"id", "qv_tick"}, {"text", "Tick"}},
                              {{"id", "qv_off"}, {"text", "Off"}, {"enabled", false}}});
  struct Round {
    std::optional<std::string> chosen;
    std::vector<std::string> events;
  };
  // Choosing an enabled item, normal or check, sends its id to the menu handlers; dismissing sends
  // nothing, and so does choosing a disabled item, but every round answers "ok null".
  for (const Round& r : {Round{"qv_zoom_in", {"qv_zoom_in"}}, Round{std::nullopt, {}}, Round{"qv_tick", {"qv_tick"}},
                         Round{"qv_off", {}}}) {
    SCOPED_TRACE(r.chosen.value_or("(dismissed)"));
    events_.clear();
    // The popup call is held unanswered while the popup stays open.
    auto answer = test::send_page_call(app_, "main", {{"cmd", "menu:popup"}, {"args", {{"rid", rid}}}});
    app_.settle();
    ASSERT_EQ(app_.backend->open_popups().size(), 1u);
    EXPECT_EQ(answer->str(), "unanswered");
    // A second popup of the same menu is refused while it is open.
    EXPECT_EQ(call("menu:popup", {{"rid", rid}}), "error the menu is already open");
    ASSERT_TRUE(app_.backend->close_popup(r.chosen));
    app_.settle();
    EXPECT_EQ(answer->str(), "ok null");
    EXPECT_EQ(events_, r.events);
  }
  // The user's tick is what the page reads.
  EXPECT_EQ(value("menu:is_checked", {{"rid", rid}, {"id", "qv_tick"}}), true);
  // Setting the tick from the page sends no event to the menu handlers.
  EXPECT_EQ(call("menu:set_checked", {{"rid", rid}, {"id", "qv_tick"}, {"checked", false}}), "ok null");
  EXPECT_EQ(value("menu:get", {{"rid", rid}, {"id", "qv_tick"}})["checked"], false);
  EXPECT_TRUE(events_.empty()) << "setting the tick is no choice of the user's";

  // A failing native popup answers with an error at once.
  app_.backend->fail("popup_menu");
  EXPECT_EQ(call("menu:popup", {{"rid", rid}}), "error simulated failure: popup_menu");
}

// Each fault names the argument in backticks and the reason; item checks reach into submenu items,
// and ids must be unique across nested submenus too.
TEST_F(PageMenus, WrongShapesAreAnsweredWithTheirFault) {
  const auto rid = make_menu({item("a", "A"), {{"kind", "check"}, {"id", "c"}, {"text", "C"}}});
  // One byte past the limit is refused; exactly the limit, 1024 bytes, is accepted.
  const std::string long_text(platform::MAX_PAGE_MENU_TEXT + 1, 'x');
  const std::string longest(platform::MAX_PAGE_MENU_TEXT, 'x');
  const struct {
    std::string command;
    json args;
    std::string answer;
  } cases[] = {
      {"menu:new", json::array(), "error invalid args for command `menu:new`: expected an object"},
      {"menu:new", {{"items", "a"}}, "error invalid args `items` for command `menu:new`: expected a list"},
      {"menu:new", {{"items", {42}}}, "error invalid args `items` for command `menu:new`: each item must be an object"},
      {"menu:new", {{"items", {{{"text", "A"}}}}}, "error invalid args `id` for command `menu:new`: missing"},
      {"menu:new", {{"items", {{{"id", "a"}}}}}, "error invalid args `text` for command `menu:new`: missing"},
      {"menu:new", {{"items", json::array({item("", "A")})}}, "error invalid args `id` for command `menu:new`: must not be empty"},
      {"menu:new", {{"items", {{{"id", 7}, {"text", "A"}}}}},
       "error invalid args `id` for command `menu:new`: expected a string"},
      {"menu:new", {{"items", {{{"id", "a"}, {"text", {{"deep", {1, 2}}}}}}}},
       "error invalid args `text` for command `menu:new`: expected a string"},
      {"menu:new", {{"items", {{{"kind", "folder"}, {"id", "a"}, {"text", "A"}}}}},
       "error invalid args `kind` for command `menu:new`: expected \"normal\", \"check\", \"separator\" or \"submenu\""},
      {"menu:new", {{"items", {{{"kind", "submenu"}, {"id", "a"}, {"text", "A"}, {"items", "x"}}}}},
       "error invalid args `items` for command `menu:new`: expected a list"},
      {"menu:new", {{"items", {{{"kind", "submenu"}, {"id", "a"}, {"text", "A"}, {"items", {item("a", "A")}}}}}},
       "error invalid args `id` for command `menu:new`: `a` is given to more than one item"},
      {"menu:new", {{"items", {{{"id", "a"}, {"text", "A"}, {"accelerator", "Ctrl"}}}}},
       "error invalid args `accelerator` for command `menu:new`: invalid accelerator `Ctrl`: unknown key `Ctrl`"},
      {"menu:new", {{"items", {{{"id", "a"}, {"text", "A"}, {"enabled", "yes"}}}}},
       "error invalid args `enabled` for command `menu:new`: expected a boolean"},
      {"menu:new", {{"items", {item("a", "A"), item("a", "B")}}},
       "error invalid args `id` for command `menu:new`: `a` is given to more than one item"},
      {"menu:new", {{"items", json::array({item("a", long_text)})}},
       "error invalid args `text` for command `menu:new`: longer than 1024 bytes"},
      {"menu:new", {{"items", json::array({item(long_text, "A")})}},
       "error invalid args `id` for command `menu:new`: longer than 1024 bytes"},
      {"menu:append", {{"rid", rid}, {"items", json::array({item("a", "again")})}},
       "error invalid args `id` for command `menu:append`: the menu already has an item `a`"},
      {"menu:append", {{"rid", rid}}, "error invalid args `items` for command `menu:append`: missing"},
      {"menu:append", {{"items", json::array()}}, "error invalid args `rid` for command `menu:append`: missing"},
      {"menu:items", {{"rid", -1}}, "error invalid args `rid` for command `menu:items`: expected a resource id"},
      {"menu:items", {{"rid", "1"}}, "error invalid args `rid` for command `menu:items`: expected a resource id"},
      {"menu:items", {{"rid", rid + 1000}}, "error no menu with resource id " + std::to_string(rid + 1000)},
      {"menu:insert", {{"rid", rid}, {"items", json::array()}, {"position", 3}},
       "error invalid args `position` for command `menu:insert`: expected a position from 0 to 2"},
      {"menu:insert", {{"rid", rid}, {"items", json::array()}, {"position", 1.5}},
       "error invalid args `position` for command `menu:insert`: expected a position from 0 to 2"},
      {"menu:remove_at", {{"rid", rid}, {"position", 2}},
       "error invalid args `position` for command `menu:remove_at`: expected a position from 0 to 1"},
      {"menu:remove", {{"rid", rid}, {"id", "zz"}}, "error no item with id `zz` in the menu"},
      {"menu:set_text", {{"rid", rid}, {"id", "a"}}, "error invalid args `text` for command `menu:set_text`: missing"},
      {"menu:set_text", {{"rid", rid}, {"id", "a"}, {"text", long_text}},
       "error invalid args `text` for command `menu:set_text`: longer than 1024 bytes"},
      {"menu:set_text", {{"rid", rid}, {"id", "a"}, {"text", longest}}, "ok null"},
      {"menu:set_enabled", {{"rid", rid}, {"id", "a"}, {"enabled", 1}},
       "error invalid args `enabled` for command `menu:set_enabled`: expected a boolean"},
      {"menu:set_checked", {{"rid", rid}, {"id", "a"}, {"checked", true}}, "error the menu item is not a check item"},
      {"menu:set_checked", {{"rid", rid}, {"id", "c"}}, "error invalid args `checked` for command `menu:set_checked`: missing"},
      {"menu:text", {{"rid", rid}, {"id", ""}}, "error invalid args `id` for command `menu:text`: must not be empty"},
      {"menu:popup", {{"rid", "x"}}, "error invalid args `rid` for command `menu:popup`: expected a resource id"},
      {"resources:close", {{"rid", rid + 1000}}, "error no resource with id " + std::to_string(rid + 1000)},
  };
  // Cases run in order against the same menu, so a case that succeeds would change what later ones
  // see.
  for (const auto& c : cases) {
    // The trace is trimmed to 120 characters because some arguments hold the long texts.
    SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 120));
    EXPECT_EQ(call(c.command, c.args), c.answer);
  }
  // A call with bytes instead of an argument object.
  auto bytes = test::send_page_call(app_, "main", {{"cmd", "menu:new"}, {"bytes", {1, 2}}});
  app_.settle();
  // A call body with "bytes" in place of "args" is refused as not an object.
  EXPECT_EQ(bytes->str(), "error invalid args for command `menu:new`: expected an object");
  // After all the cases the menu still holds just a and c: refused appends added nothing, and
  // set_text changed only a's text.
  EXPECT_EQ(ids(rid), (std::vector<std::string>{"a", "c"}));
}

// A menu holds at most 256 items and a document at most 64 menus.
TEST_F(PageMenus, ADocumentHoldsBoundedMenusOfBoundedSize) {
  json full = json::array();
  for (std::size_t i = 0; i < platform::MAX_PAGE_MENU_ITEMS; ++i) full.push_back(item("i" + std::to_string(i), "I"));
  const auto rid = make_menu(full);
  // A full menu takes no more items, and menu:new refuses a list of 257.
  EXPECT_EQ(call("menu:append", {{"rid", rid}, {"items", json::array({item("one_more", "X")})}}),
            "error invalid args `items` for command `menu:append`: a menu holds at most 256 items");
  full.push_back(item("one_more", "X"));
  EXPECT_EQ(call("menu:new", {{"items", full}}),
            "error invalid args `items` for command `menu:new`: a menu holds at most 256 items");

  // Starts at 1 because rid already counts; the refused menu:new above took no place.
  for (std::size_t i = 1; i < platform::MAX_PAGE_MENUS; ++i) make_menu(json::array());
  EXPECT_EQ(call("menu:new", json::object()), "error a page holds at most 64 menus");
  // Another window's document has its own allowance; a closed menu frees a place.
  make_menu(json::array(), "splash");
  // Closing rid frees one of the 64 places; a second close of the same id is an error.
  EXPECT_EQ(call("resources:close", {{"rid", rid}}), "ok null");
  EXPECT_EQ(call("menu:items", {{"rid", rid}}), "error no menu with resource id " + std::to_string(rid));
  EXPECT_EQ(call("resources:close", {{"rid", rid}}), "error no resource with id " + std::to_string(rid));
  // Succeeds in the place freed by the close.
  make_menu(json::array());
}

TEST_F(PageMenus, MenusBelongToTheDocumentThatBuiltThem) {
  const auto rid = make_menu(json::array({item("qv_home", "Home")}));
  const std::string not_found = "error no menu with resource id " + std::to_string(rid);
  // Another window's page cannot reach it.
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"menu:items", {{"rid", rid}}},
           {"menu:popup", {{"rid", rid}}},
           {"menu:append", {{"rid", rid}, {"items", json::array({item("x", "X")})}}},
           {"menu:set_text", {{"rid", rid}, {"id", "qv_home"}, {"text", "Gone"}}}}) {
    SCOPED_TRACE(command);
    // From another window the answer is the same as for an id that never existed, so the menu's
    // existence is not shown there.
    EXPECT_EQ(call(command, args, "splash"), not_found);
  }
  EXPECT_EQ(call("resources:close", {{"rid", rid}}, "splash"), "error no resource with id " + std::to_string(rid));
  EXPECT_TRUE(app_.backend->open_popups().empty());
  // None of the refused calls opened a popup or changed the menu.
  EXPECT_EQ(ids(rid), (std::vector<std::string>{"qv_home"}));

  // The next document of the window starts with none; the splash keeps its own.
  const auto splash_menu = make_menu(json::array({item("s", "S")}), "splash");
  // A new document in main drops every menu of the old one, and their items no longer reach the
  // menu handlers.
  app_.backend->commit_document("main", test::LOCAL_PAGE);
  EXPECT_EQ(call("menu:items", {{"rid", rid}}), not_found);
  EXPECT_FALSE(app_.backend->choose_menu_item("qv_home")) << "the menu's items are freed";
  EXPECT_EQ(value("menu:items", {{"rid", splash_menu}}, "splash").size(), 1u);
  // The new document has a full allowance again: 64 menus fit.
  for (std::size_t i = 0; i < platform::MAX_PAGE_MENUS; ++i) make_menu(json::array());

  // A destroyed window's menus are freed with it.
  ASSERT_TRUE(app_.handle().find_window("splash")->destroy().ok());
  // Destroying splash frees its menus, so item "s" can no longer be chosen.
  app_.settle();
  EXPECT_FALSE(app_.backend->choose_menu_item("s"));
}

TEST_F(PageMenus, AMenuLetGoWhileOpenStillAnswersItsPopup) {
  const auto rid = make_menu(json::array({item("qv_zoom_in", "Zoom in")}));
  auto first = test::send_page_call(app_, "main", {{"cmd", "menu:popup"}, {"args", {{"rid", rid}}}});
  app_.settle();
  // Closing the resource while its popup is open ends access by rid but not the open popup.
  EXPECT_EQ(call("resources:close", {{"rid", rid}}), "ok null");
  EXPECT_EQ(call("menu:popup", {{"rid", rid}}), "error no menu with resource id " + std::to_string(rid));
  ASSERT_TRUE(app_.backend->close_popup("qv_zoom_in"));
  app_.settle();
  // The held popup call still answers, and the choice still reaches the handlers.
  EXPECT_EQ(first->str(), "ok null");
  EXPECT_EQ(events_, std::vector<std::string>{"qv_zoom_in"});

  const auto second = make_menu(json::array({item("qv_home", "Home")}));
  auto answer = test::send_page_call(app_, "main", {{"cmd", "menu:popup"}, {"args", {{"rid", second}}}});
  app_.settle();
  // A new document arriving while a popup is open does not stop that popup's call from being
  // answered.
  app_.backend->commit_document("main", test::LOCAL_PAGE);
  ASSERT_TRUE(app_.backend->close_popup());
  app_.settle();
  EXPECT_EQ(answer->str(), "ok null");
}

TEST_F(PageMenus, TheMacApplicationsMenusAndIconsAreNotAvailable) {
  const auto rid = make_menu(json::array({item("a", "A")}));
  for (const char* command : {"menu:set_as_windows_menu_for_nsapp", "menu:set_as_help_menu_for_nsapp",
                              "menu:set_icon"}) {
    // Each of these commands answers an error naming it, even for a valid menu.
    EXPECT_EQ(call(command, {{"rid", rid}}), std::string("error `") + command + "` is not available on this platform");
  }
}
