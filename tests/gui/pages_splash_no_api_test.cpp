// The splash page when its page has no page API object, or an object that
// lacks the event subscription or the command call; and the shortcuts page,
// which needs no page API object at all.
#include "support/gui_pages_harness.hpp"

#include <gtest/gtest.h>

namespace {

using platform::json;
using namespace test;

constexpr const char* STATUS = "document.getElementById('status')";
constexpr const char* RETRY = "document.getElementById('retry')";

// Stand-ins for a partial page API object, defined before the page's script
// runs; they record what the script asks of them.
constexpr const char* COMMAND_CALL_ONLY = R"JS(
  window.__calls = [];
  window.__KELVARA__ = { core: { invoke: function (cmd) { __calls.push(cmd); return Promise.resolve(null); } } };
)JS";
constexpr const char* EVENTS_WITHOUT_LISTEN = R"JS(
  window.__calls = [];
  window.__KELVARA__ = { event: {}, core: { invoke: function (cmd) { __calls.push(cmd); return Promise.resolve(null); } } };
)JS";
constexpr const char* SUBSCRIPTION_ONLY = R"JS(
  window.__calls = [];
  window.__handlers = {};
  window.__KELVARA__ = { event: { listen: function (name, handler) {
    __calls.push('listen ' + name);
    __handlers[name] = handler;
    return Promise.resolve(function () {});
  } } };
)JS";

void emit_everything() {
  const auto& app = pages_app().handle;
  ASSERT_TRUE(app.emit_event("qv://splash-progress", json{{"stage", "error"}, {"message", "Failed"}}).ok());
  ASSERT_TRUE(app.emit_event("qv://splash-progress", "A plain text").ok());
  ASSERT_TRUE(app.emit_event("qv://network-offline", nullptr).ok());
}

// Waits a little in the page: long enough for any status change to show.
void let_time_pass(PageWindow& page) {
  page.wait_for("performance.now() > " + std::to_string(page.eval("performance.now()").get<double>() + 500));
}

TEST(SplashWithoutPageApi, StaysAsLoadedForAsLongAsTheWindowExists) {
  PageWindow page("splash", "index.html", 560, 360);
  EXPECT_EQ(page.eval("typeof window.__KELVARA__"), "undefined");
  // The script loaded under the page's policy (no load error, no violation).
  EXPECT_EQ(page.eval("document.querySelector('script[src]').getAttribute('src')"), "splash.js");
  EXPECT_EQ(page.eval("__pageProbe.violations"), json::array());
  emit_everything();
  let_time_pass(page);
  EXPECT_EQ(page.eval(std::string(STATUS) + ".textContent"), "Starting\u2026");
  EXPECT_EQ(page.eval(std::string(RETRY) + ".hidden"), true);
  EXPECT_EQ(page.eval("document.body.className"), "");
  EXPECT_EQ(page.eval("__pageProbe.log"), json::array());
  EXPECT_EQ(page.eval("__pageProbe.errors"), json::array());
}

TEST(SplashWithoutPageApi, AnObjectWithoutEventSubscriptionIsNotUsedAtAll) {
  for (const char* stand_in : {COMMAND_CALL_ONLY, EVENTS_WITHOUT_LISTEN}) {
    SCOPED_TRACE(stand_in);
    PageWindow page("splash", "index.html", 560, 360, stand_in);
    // Revealed by hand, Retry has no click handler either.
    page.run(std::string(RETRY) + ".hidden = false; " + RETRY + ".click();");
    let_time_pass(page);
    EXPECT_EQ(page.eval("__calls"), json::array());
    EXPECT_EQ(page.eval(std::string(RETRY) + ".disabled"), false);
    EXPECT_EQ(page.eval(std::string(STATUS) + ".textContent"), "Starting\u2026");
    EXPECT_EQ(page.eval("__pageProbe.errors"), json::array());
  }
}

TEST(SplashWithoutPageApi, WithoutCommandCallRetryShowsButDoesNothing) {
  PageWindow page("splash", "index.html", 560, 360, SUBSCRIPTION_ONLY);
  EXPECT_EQ(page.eval("__calls"), json::array({"listen qv://splash-progress", "listen qv://network-offline"}));
  page.run("__handlers['qv://splash-progress']({ payload: { stage: 'error', message: 'Failed' } });");
  page.wait_for(std::string(STATUS) + ".textContent === 'Failed' && !" + RETRY + ".hidden");
  EXPECT_EQ(page.eval("document.body.classList.contains('qv-error')"), true);

  page.run(std::string(RETRY) + ".click();");
  let_time_pass(page);
  EXPECT_EQ(page.eval(std::string(RETRY) + ".disabled"), false);
  EXPECT_EQ(page.eval(std::string(STATUS) + ".textContent"), "Failed");
  EXPECT_EQ(page.eval("__calls").size(), 2u);
  EXPECT_EQ(page.eval("__pageProbe.errors"), json::array());
}

TEST(ShortcutsWithoutPageApi, ShowsItsFourCards) {
  PageWindow page("shortcuts", "shortcuts.html", 520, 620);
  EXPECT_EQ(page.eval("typeof window.__KELVARA__"), "undefined");
  EXPECT_EQ(page.eval("[...document.querySelectorAll('section h2')].map(h => h.textContent)"),
            json::array({"Navigation", "View", "Window", "Help"}));
  EXPECT_EQ(page.eval("getComputedStyle(document.querySelector('dl')).display"), "grid");
  EXPECT_EQ(page.eval("__pageProbe.errors"), json::array());
}

}  // namespace

int main(int argc, char** argv) { return test::run_page_tests(argc, argv, test::PagesOptions{.page_api = false}); }
