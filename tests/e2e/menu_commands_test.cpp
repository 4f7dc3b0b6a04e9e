// Menu ids acting on the main window's page in the real engine: window
// "main" on stand-in pages with the main-window script, and
// shell::handle_menu_command called as the platform calls it for a chosen
// item. The clear-cache id runs the clear-cache script, whose dialog and
// command the test answers (support/e2e_script_pages.hpp).
#include "lib/menu_events.hpp"
#include "support/e2e_script_pages.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::json;
using test::e2e::ScriptPage;
using test::e2e::ScriptPages;

const std::string APP = "https://app.kelvara.test";
const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/main-init";

class MenuCommands : public testing::Test {
 protected:
  static void SetUpTestSuite() { pages_ = std::make_unique<ScriptPages>(PAGES); }
  static void TearDownTestSuite() { pages_.reset(); }

  static test::e2e::ScriptRecorder& recorder() { return pages_->recorder(); }
  static void choose(const std::string& id) { shell::handle_menu_command(pages_->app(), id); }

  // Chooses the id and waits for the next document at `path`.
  static void choose_and_land(ScriptPage& page, const std::string& id, const std::string& path) {
    const int loads = page.loads();
    page.run("window.__old = true;");
    choose(id);
    ASSERT_TRUE(page.wait_loads(loads + 1)) << id;
    EXPECT_TRUE(page.wait_for("window.__old === undefined && location.pathname === '" + path + "'"))
        << id << " landed on " << page.eval("location.pathname");
  }

  static std::unique_ptr<ScriptPages> pages_;
};

std::unique_ptr<ScriptPages> MenuCommands::pages_;

}  // namespace

// Reload, back, forward and home act in the page's top-level document; back
// and forward without history in that direction do nothing.
TEST_F(MenuCommands, NavigationIdsMoveThePage) {
  ScriptPage page(*pages_, APP + "/en/invoices/");
  for (const char* id : {"qv_ctx_back", "qv_back", "qv_ctx_forward", "qv_forward"}) {
    SCOPED_TRACE(id);
    const int loads = page.loads();
    page.run("window.__stays = true;");
    choose(id);
    ScriptPage::idle(500ms);
    EXPECT_EQ(page.loads(), loads);
    EXPECT_EQ(page.eval("window.__stays === true && location.pathname"), "/en/invoices/");
  }
  for (const char* id : {"qv_ctx_reload", "qv_reload", "qv_force_reload"}) {
    SCOPED_TRACE(id);
    choose_and_land(page, id, "/en/invoices/");
  }
  page.run("location.assign('/en/invoices/42')");
  ASSERT_TRUE(page.wait_for("location.pathname === '/en/invoices/42'"));
  choose_and_land(page, "qv_ctx_back", "/en/invoices/");
  choose_and_land(page, "qv_ctx_forward", "/en/invoices/42");
  choose_and_land(page, "qv_back", "/en/invoices/");
  choose_and_land(page, "qv_forward", "/en/invoices/42");
  choose_and_land(page, "qv_home", "/");
  EXPECT_EQ(page.eval("location.origin"), APP);
}

// The clear-cache id asks before offline sales that are not uploaded would
// be lost, with the count in the message; Cancel keeps everything, and a
// failing queue or dialog lets the clearing go ahead without asking.
TEST_F(MenuCommands, ClearCacheConfirmsUnsyncedSales) {
  const std::string one =
      "There is 1 unsynced offline sale that have not been uploaded to the server yet. Clearing the cache will "
      "permanently delete it. Continue anyway?";
  const std::string three =
      "There are 3 unsynced offline sales that have not been uploaded to the server yet. Clearing the cache will "
      "permanently delete them. Continue anyway?";
  struct Case {
    const char* what;
    std::string queue;  // a statement run in the page first
    bool answer;        // the user's answer, when asked
    std::string asked;  // the dialog's message; empty: no dialog
    bool cleared;
  };
  const std::vector<Case> cases = {
      {"no queue", "", true, "", true},
      {"nothing pending",
       "window.__QV_OFFLINE_POS__ = { pending: function () { return Promise.resolve(0); },"
       " listFailed: function () { return Promise.resolve([]); } };",
       true, "", true},
      {"one pending, OK", "window.__QV_OFFLINE_POS__ = { pending: function () { return Promise.resolve(1); } };", true,
       one, true},
      {"one pending, Cancel", "window.__QV_OFFLINE_POS__ = { pending: function () { return Promise.resolve(1); } };",
       false, one, false},
      {"two pending and one failed",
       "window.__QV_OFFLINE_POS__ = { pending: function () { return Promise.resolve(2); },"
       " listFailed: function () { return Promise.resolve([{ id: 'a' }]); } };",
       true, three, true},
      {"one failed only, Cancel",
       "window.__QV_OFFLINE_POS__ = { pending: function () { return 0; },"
       " listFailed: function () { return [{ id: 'a' }]; } };",
       false, one, false},
      {"pending rejects", "window.__QV_OFFLINE_POS__ = { pending: function () { return Promise.reject('down'); } };",
       true, "", true},
      {"listFailed throws",
       "window.__QV_OFFLINE_POS__ = { pending: function () { return 2; },"
       " listFailed: function () { throw new Error('down'); } };",
       true, "", true},
      {"pending is no function", "window.__QV_OFFLINE_POS__ = { pending: 3 };", true, "", true},
      {"the dialog throws",
       "window.__QV_OFFLINE_POS__ = { pending: function () { return 4; } };"
       "window.confirm = function () { throw new Error('no dialog'); };",
       true, "", true},
  };
  ScriptPage page(*pages_, APP + "/en/invoices/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page.run("window.__shellConfirm = window.__shellConfirm || window.confirm;"
             "delete window.__QV_OFFLINE_POS__;" + c.queue);
    const std::size_t mark = recorder().calls.size();
    recorder().dialog_answers = {c.answer};
    choose("qv_clear_cache");
    if (c.cleared) {
      ASSERT_TRUE(test::gui::wait_until([&] { return !recorder().of("qv_clear_cache", mark).empty(); }, 10s));
    } else {
      ASSERT_TRUE(test::gui::wait_until([&] { return !recorder().of("dialog:message", mark).empty(); }, 10s));
    }
    ScriptPage::idle(300ms);
    EXPECT_EQ(recorder().of("qv_clear_cache", mark).size(), c.cleared ? 1u : 0u);
    const auto dialogs = recorder().of("dialog:message", mark);
    if (c.asked.empty()) {
      EXPECT_TRUE(dialogs.empty());
    } else {
      ASSERT_EQ(dialogs.size(), 1u);
      EXPECT_EQ(dialogs[0].args, (json{{"message", c.asked}, {"title", "Kelvara E-Invoice"}, {"kind", "warning"},
                                       {"buttons", "ok-cancel"}}));
    }
    if (c.cleared) {
      EXPECT_EQ(recorder().of("qv_clear_cache", mark)[0].args, json::object());
    }
    page.run("window.confirm = window.__shellConfirm;");
  }
}

// Without window "main" the clear-cache and navigation ids do nothing.
TEST_F(MenuCommands, NoMainWindowNoAction) {
  ScriptPage page(*pages_, APP + "/en/invoices/", "", "main2");
  const std::size_t mark = recorder().calls.size();
  const int loads = page.loads();
  for (const char* id : {"qv_ctx_reload", "qv_reload", "qv_home", "qv_clear_cache"}) choose(id);
  ScriptPage::idle(800ms);
  EXPECT_EQ(page.loads(), loads);
  EXPECT_TRUE(recorder().of("qv_clear_cache", mark).empty());
}
