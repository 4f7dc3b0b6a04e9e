// The page API's window, web-view, deep-link and file-dialog operations in
// the real web engine: a local page of window "main", judged by the
// program's own access table, calls them through window.__KELVARA__ and
// gets their answers; the test reads what they did to the GTK window, the
// web view, the session bus and the file choosers.
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/dialog.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "support/gui_desktop_bus.hpp"
#include "support/gui_gtk_app.hpp"
#include "support/gui_toplevels.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace fs = std::filesystem;
using platform::json;
using test::gui::toplevels_of_type;
using test::gui::wait_until;

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// The script is loaded from /page.js rather than written inline, because the page's policy
// "default-src 'self'" (set in SetUp) lets only same-origin scripts run.
const char* const PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>page operations</title><script src="/page.js"></script></head>
<body>page operations</body></html>
)HTML";

// Each step runs when the test asks for it and reports what it was answered.
const char* const PAGE_SCRIPT = R"JS((function () {
  const api = window.__KELVARA__;
  const report = function (step, value) { return api.core.invoke('report', { step: step, value: value }); };
  const settle = function (promise) {
    return promise.then(function (v) { return { value: v === undefined ? null : v }; },
                        function (e) { return { error: String(e) }; });
  };
  const steps = {
    queries: async function () {
      return {
        list: await api.window.list(), visible: await api.window.isVisible(), title: await api.window.title(),
        size: await api.window.innerSize(), webviewSize: await api.webview.size(),
        theme: await api.window.theme(), engine: await api.app.platformVersion(),
        monitors: await api.window.availableMonitors(), other: await settle(api.window.isVisible({ label: 'nope' }))
      };
    },
    badge: async function () {
      return [await settle(api.window.setBadgeCount({ count: 4 })), await settle(api.window.setBadgeCount({})),
              await settle(api.window.setBadgeCount({ count: -2 }))];
    },
    zoom: async function () {
      return [await settle(api.webview.setZoom({ value: 1.5 })), await settle(api.webview.setZoom({ value: 50 }))];
    },
    deepLink: function () { return settle(api.deepLink.getCurrent()); },
    devtools: function () { return settle(api.webview.internalToggleDevtools()); },
    save: function (folder) {
      return settle(api.dialog.save({ title: 'Export', defaultPath: folder + '/report.csv',
                                      filters: [{ name: 'CSV', extensions: ['csv'] }] }));
    },
    open: function () {
      return settle(api.dialog.open({ title: 'Import', multiple: true,
                                      filters: [{ name: 'XML', extensions: ['xml'] }, { name: 'All', extensions: ['*'] }] }));
    },
    hide: function () { return settle(api.window.hide()); }
  };
  window.runStep = function (step, arg) {
    Promise.resolve().then(function () { return steps[step](arg); })
      .then(function (value) { report(step, value === undefined ? null : value); },
            function (error) { report(step, { error: String(error) }); });
  };
  window.addEventListener('DOMContentLoaded', function () { report('loaded', true); });
})();
)JS";

// Given to the program as its command-line argument in SetUp. The deepLink step expects to get it
// back unchanged.
const char* const LINK = "kelvara-einvoice://invoices/9";

// Each test starts with window "main" showing the page, and its first report already consumed.
// Further reports are read strictly in the order they arrive.
class PageOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // ProgramGate judges the page's calls by the program's own access table, so a refused call
    // here is a refusal the real program would give too.
    auto context = test::gui_context({{"/index.html", PAGE}, {"/page.js", PAGE_SCRIPT}}, "default-src 'self'",
                                     std::make_shared<test::gui::ProgramGate>());
    // Registers the scheme that LINK uses, so the deep-link plugin takes LINK from the arguments
    // given below.
    context.config.plug_in_settings["deep-link"] = {{"desktop", {{"schemes", {"kelvara-einvoice"}}}}};
    app_ = test::gui::make_gtk_app(std::move(context), {}, [](platform::Builder& b) {
      // The arguments are the program path followed by LINK. "/tmp" is the working directory.
      b.process({"/usr/bin/gui-test", LINK}, "/tmp");
      b.plugin(std::make_unique<platform::plugins::DialogPlugin>());
      b.plugin(std::make_unique<platform::plugins::DeepLinkPlugin>());
    });
    // main_toplevel finds the GTK window by this title, so the two must stay the same.
    auto window = platform::WindowBuilder(app_.handle(), "main", platform::WebviewUrl::app("index.html"))
                      .title("page operations")
                      .inner_size(640, 480)
                      .build();
    ASSERT_TRUE(window.ok()) << window.message();
    // Filled only after the build succeeded. A failed ASSERT above returns from SetUp and leaves
    // it empty.
    window_.emplace(*window);
    ASSERT_TRUE(window_->show().ok());
    // The page reports "loaded" on DOMContentLoaded. Reading it here makes seen_ 1, so the tests
    // start from the next report.
    ASSERT_EQ(next("loaded"), json(true));
  }

  void run(const std::string& step, const json& arg = nullptr) {
    // json::dump quotes and escapes both parts. For example, run("save", "/h/exports") sends
    // window.runStep("save", "/h/exports"), and no argument sends null. Nothing is awaited here:
    // the answer comes as a report that next reads.
    ASSERT_TRUE(window_->run_page_script("window.runStep(" + json(step).dump() + ", " + arg.dump() + ")").ok());
  }
  json next(const std::string& step) {
    // Reports are numbered from 1. ++seen_ asks for the next one, so every run needs exactly one
    // next, in the same order. The step name is checked so that a report read out of turn shows up
    // as a failure.
    json report = app_.report(++seen_);
    EXPECT_EQ(report["step"], step);
    return report["value"];
  }
  GtkWindow* main_toplevel() {
    for (auto* window : toplevels_of_type<GtkWindow>(GTK_TYPE_WINDOW)) {
      // The first toplevel with that title wins. Returns nullptr if there is none, for example
      // once the window is gone.
      if (g_strcmp0(gtk_window_get_title(window), "page operations") == 0) return window;
    }
    return nullptr;
  }
  WebKitWebView* main_view() { return WEBKIT_WEB_VIEW(test::gui::web_view_of(main_toplevel())); }
  GtkFileChooserDialog* wait_for_chooser() {
    std::vector<GtkFileChooserDialog*> dialogs;
    // The chooser opens asynchronously after the page's call, so the list of dialogs is polled. A
    // timeout records a failure and returns nullptr.
    EXPECT_TRUE(wait_until(
        [&] { return !(dialogs = toplevels_of_type<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)).empty(); }));
    return dialogs.empty() ? nullptr : dialogs[0];
  }

  test::gui::TempHome home_;
  test::gui::GtkApp app_;
  std::optional<platform::Window> window_;
  std::size_t seen_ = 0;
};

}  // namespace

TEST_F(PageOperations, WindowQueriesAnswerTheRealWindow) {
  run("queries");
  const json answers = next("queries");
  EXPECT_EQ(answers["list"], json::array({"main"}));
  EXPECT_EQ(answers["visible"], true);
  EXPECT_EQ(answers["title"], "page operations");
  EXPECT_GT(answers["size"].value("width", 0), 0) << answers.dump();
  EXPECT_GT(answers["size"].value("height", 0), 0) << answers.dump();
  // The web view fills the window's inner area, so the two sizes are equal.
  EXPECT_EQ(answers["webviewSize"], answers["size"]);
  EXPECT_TRUE(answers["theme"] == "light" || answers["theme"] == "dark") << answers.dump();
  EXPECT_EQ(answers["engine"], std::to_string(webkit_get_major_version()) + "." +
                                   std::to_string(webkit_get_minor_version()) + "." +
                                   std::to_string(webkit_get_micro_version()));
  ASSERT_TRUE(answers["monitors"].is_array() && !answers["monitors"].empty()) << answers.dump();
  EXPECT_GT(answers["monitors"][0]["size"].value("width", 0), 0);
  // The page's settle wraps a rejection as {error: text}, so a refused call reaches the test as
  // data rather than as an exception.
  EXPECT_EQ(answers["other"], json({{"error", "window not found"}}));

  run("hide");
  // A call that resolves with undefined is reported as {value: null}.
  EXPECT_EQ(next("hide"), json({{"value", nullptr}}));
  auto visible = window_->is_visible();
  ASSERT_TRUE(visible.ok()) << visible.message();
  EXPECT_FALSE(*visible);
}

TEST_F(PageOperations, BadgeCountBecomesALauncherEntrySignal) {
  test::gui::BadgeListener listener;
  run("badge");
  // An empty argument counts as a null count and is accepted. It clears the badge, which is the
  // second signal with count_visible false. The count -2 is refused before anything is sent.
  EXPECT_EQ(next("badge"),
            json::array({{{"value", nullptr}}, {{"value", nullptr}},
                         {{"error", "invalid args `count` for command `window:set_badge_count`: expected a "
                                    "non-negative integer or null"}}}));
  ASSERT_TRUE(wait_until([&] { return listener.received().size() >= 2; }));
  EXPECT_EQ(listener.received()[0].count, 4);
  EXPECT_TRUE(listener.received()[0].count_visible);
  EXPECT_FALSE(listener.received()[1].count_visible);
  // Exactly two signals arrive: one for 4 and one for the cleared count. The refused -2 adds none.
  EXPECT_EQ(listener.received().size(), 2u) << "the refused count sent nothing";
}

TEST_F(PageOperations, SetZoomSetsTheWebViewsZoomWithinItsRange) {
  run("zoom");
  // 1.5 lies within 0.1 to 10 and is applied. 50 is refused with the stated range.
  EXPECT_EQ(next("zoom"),
            json::array({{{"value", nullptr}},
                         {{"error", "invalid args `value` for command `webview:set_zoom`: expected a zoom factor "
                                    "from 0.1 to 10"}}}));
  EXPECT_TRUE(wait_until([&] { return webkit_web_view_get_zoom_level(main_view()) == 1.5; }));
}

TEST_F(PageOperations, DeepLinkIsTheLinkTheProgramWasStartedWith) {
  run("deepLink");
  EXPECT_EQ(next("deepLink"), json({{"value", json::array({LINK})}}));
}

TEST_F(PageOperations, DeveloperToolsOpenOnlyWhereTheBuildAllowsThem) {
  run("devtools");
  // Refused by default, and the inspector really stays closed.
  EXPECT_EQ(next("devtools"), json({{"error", "the developer tools are not available in this build"}}));
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(main_view());
  EXPECT_EQ(webkit_web_inspector_get_web_view(inspector), nullptr);

  // The configuration is read on each call, so changing it while the app runs takes effect on the
  // next call. With it on, each call toggles: the first opens the inspector and the second closes
  // it again.
  app_.handle().core().context.config.devtools = true;  // as a test or debug build
  run("devtools");
  EXPECT_EQ(next("devtools"), json({{"value", nullptr}}));
  EXPECT_TRUE(wait_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
  run("devtools");
  EXPECT_EQ(next("devtools"), json({{"value", nullptr}}));
  EXPECT_TRUE(wait_until([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));
}

TEST_F(PageOperations, FileDialogsAreOwnedByThePagesWindowAndAnswerTheChoice) {
  const fs::path folder = home_.path() / "exports";
  fs::create_directories(folder);

  run("save", folder.string());
  GtkFileChooserDialog* save = wait_for_chooser();
  ASSERT_NE(save, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(save)), "Export");
  // The dialog is transient for the window whose page asked for it.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(save)), main_toplevel());
  gchar* proposed = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(save));
  // defaultPath is split into the folder and the proposed name. Only the name shows in this field.
  EXPECT_STREQ(proposed, "report.csv");
  g_free(proposed);
  // Typing a full path into the name field gives that path as the answer, as the test's next
  // report expects.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(save), (folder / "chosen.csv").c_str());
  gtk_dialog_response(GTK_DIALOG(save), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(next("save"), json({{"value", (folder / "chosen.csv").string()}}));
  // The save dialog only answers with a path. Writing the file is left to the page.
  EXPECT_FALSE(fs::exists(folder / "chosen.csv")) << "the dialog only names the file";

  run("open");
  GtkFileChooserDialog* open = wait_for_chooser();
  ASSERT_NE(open, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open)), "Import");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(open)), main_toplevel());
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(open)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(open)));
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(open));
  // The dialog holds both filters in the order the page gave them, XML first.
  ASSERT_EQ(g_slist_length(filters), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "XML");
  g_slist_free(filters);
  gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
  // Cancelling is reported as a value of null, not as an error.
  EXPECT_EQ(next("open"), json({{"value", nullptr}}));
}
