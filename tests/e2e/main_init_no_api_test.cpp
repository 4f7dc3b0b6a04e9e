// The main window's script on pages without the page API object (the
// platform adds no page API scripts here): the script sets its flag and
// nothing else, and the clear-cache script clears nothing and shows nothing.
#include "lib/menu_events.hpp"
#include "support/e2e_script_pages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using test::e2e::ScriptPage;
using test::e2e::ScriptPages;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/main-init";

}  // namespace

TEST(MainInitWithoutPageApi, OnlyTheFlagIsSet) {
  ScriptPages pages(PAGES, /*page_api=*/false);
  {
    // Without the marker, so that a crash check would show its banner.
    ScriptPage page(pages, "https://app.kelvara.test/plain/");
    EXPECT_EQ(page.eval("[window.__KELVARA__ === undefined, window.__QV_SHELL_INIT__]"),
              (platform::json{true, true}));
    EXPECT_EQ(page.eval("window.alert === __probe.native.alert && window.confirm === __probe.native.confirm && "
                        "window.prompt === __probe.native.prompt && history.pushState === __probe.native.pushState"),
              true);
    EXPECT_EQ(page.eval("document.cookie"), "");
    shell::handle_menu_command(pages.app(), "qv_clear_cache");
    ScriptPage::idle(3500ms);
    EXPECT_EQ(page.eval("document.querySelectorAll('[id^=\"qv-\"]').length"), 0);
    EXPECT_EQ(page.eval("__probe.rejections"), platform::json::array());
  }
  EXPECT_TRUE(pages.recorder().calls.empty());
  EXPECT_TRUE(pages.recorder().gate.empty());
}
