// The GTK backend on its own, with a host that records every callback: the
// main-thread hand-over, the window's end, unanswered calls and the asset
// scheme's host check.
#include "page_api_texts.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/base/json.hpp"
#include "support/gui_loop.hpp"
#include "support/tcp_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::json;
using test::gui::wait_until;

namespace {

// Stands in for the program's host and records what the backend tells it; only a "report" call
// gets an answer, so a page can send results back through the bridge and any other command is left
// hanging on purpose.
class SpyHost final : public platform::BackendHost {
 public:
  // Looked up by the path the scheme handler passes, already percent-decoded, as the last test
  // shows with "/sub dir/index.html".
  std::map<std::string, std::string> assets;
  std::vector<std::string> asset_paths;
  std::vector<std::pair<std::string, json>> reports;  // document URL, args
  std::vector<std::string> destroyed;
  std::vector<std::pair<platform::PageLoadKind, std::string>> loads;
  std::vector<platform::PageFailure> failures;
  int close_requests = 0;
  // Returned from on_close_requested, so a test can refuse a close and later allow it.
  bool allow_close = true;

  // The body is parsed as JSON and its "cmd" picks the case; a "report" is stored with the
  // document URL the backend attached, not one the page chose.
  void on_ipc(const std::string&, platform::IpcMessage message) override {
    const json body = json::parse(message.body);
    if (body["cmd"] == "report") {
      reports.emplace_back(message.document_url, body["args"]);
      message.reply(true, "null");
    }
    // Any other call is dropped without an answer.
  }
  void on_page_load(const std::string&, platform::PageLoadKind kind, const std::string& url) override {
    loads.emplace_back(kind, url);
  }
  platform::NewWindowDecision on_new_window(const std::string&, const std::string&) override {
    return platform::NewWindowDecision::Deny;
  }
  bool on_close_requested(const std::string&) override {
    ++close_requests;
    return allow_close;
  }
  void on_destroyed(const std::string& label) override { destroyed.push_back(label); }
  void on_page_failure(const std::string&, const platform::PageFailure& failure) override {
    failures.push_back(failure);
  }
  void on_theme_changed(const std::string&, platform::Theme) override {}
  void on_drag_drop(const std::string&, const platform::DragDrop&) override {}
  void on_menu_event(const std::string&) override {}
  void on_tray_event(const std::string&, const platform::TrayIconEvent&) override {}
  // Every request is logged before the lookup, so a test can tell "never asked" from "asked and
  // not found"; an unknown path gets a default-constructed response, and a known one gets 200 with
  // a type guessed from the ".js" suffix.
  platform::AssetResponse on_asset_request(const std::string& path) override {
    asset_paths.push_back(path);
    platform::AssetResponse response;
    auto it = assets.find(path);
    if (it == assets.end()) return response;
    response.status = 200;
    response.mime_type = path.ends_with(".js") ? "text/javascript" : "text/html";
    response.body.assign(it->second.begin(), it->second.end());
    return response;
  }
};

// Members are destroyed in reverse order, so the backend goes before the host it calls back into
// and before the temporary home that holds its data and cache directories.
struct Fixture {
  test::gui::TempHome home;
  SpyHost host;
  platform::gtk::GtkBackend backend;

  Fixture() {
    platform::BackendConfig config;
    config.asset_scheme = "kelvara-app";
    config.data_dir = (home.path() / "webview").string();
    config.cache_dir = (home.path() / "webview-cache").string();
    backend.init(host, config);
  }

  // Each window gets the core page API as an initialization script so pages can call
  // window.__KELVARA__.core.invoke; a failed creation throws rather than leaving a test with no
  // window.
  std::unique_ptr<platform::NativeWindow> window(const std::string& label, const std::string& url) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = url;
    spec.title = label;
    spec.init_scripts.push_back({std::string(platform::page_api_text::file_01_core_js), true});
    auto made = backend.create_window(spec);
    if (!made) throw std::runtime_error(made.message());
    return std::move(made.value());
  }
};

// Walks GTK's own list of toplevels by title, so a test sees whether the native window really
// exists regardless of what the backend's handle reports; g_list_free frees only the list, not the
// windows.
bool has_toplevel(const char* title) {
  GList* toplevels = gtk_window_list_toplevels();
  bool found = false;
  for (GList* item = toplevels; item; item = item->next) {
    if (g_strcmp0(gtk_window_get_title(static_cast<GtkWindow*>(item->data)), title) == 0) found = true;
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace

// Three closures are posted before the loop runs, one from this thread and two from a worker; they
// must run on the main thread in posting order, the last one quits, and once run has returned post
// refuses new work.
TEST(GtkBackend, PostRunsOnTheMainThreadInOrderUntilTheLoopHasEnded) {
  Fixture f;
  EXPECT_TRUE(f.backend.is_main_thread());
  std::vector<int> ran;
  std::atomic<bool> off_main{false};
  // Handed over before the loop runs, from this thread and from another.
  ASSERT_TRUE(f.backend.post([&] { ran.push_back(1); }));
  std::thread worker([&] {
    off_main = !f.backend.is_main_thread();
    EXPECT_TRUE(f.backend.post([&] { ran.push_back(2); }));
    EXPECT_TRUE(f.backend.post([&] {
      ran.push_back(3);
      EXPECT_TRUE(f.backend.is_main_thread());
      f.backend.quit();
    }));
  });
  // Joining before run makes all three posts land in the queue before the loop starts, so the
  // expected order 1, 2, 3 does not depend on thread timing.
  worker.join();
  f.backend.run();
  EXPECT_TRUE(off_main);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(f.backend.post([] {}));
}

TEST(GtkBackend, QuitBeforeRunEndsRunAtOnce) {
  Fixture f;
  f.backend.quit();
  f.backend.run();
  EXPECT_FALSE(f.backend.post([] {}));
}

// The closure holds a copy of the shared pointer; a use count back at 1 after the backend is gone
// shows the queued closure was destroyed, and ran staying false shows it was not run on the way
// out.
TEST(GtkBackend, WorkStillQueuedWhenTheBackendEndsIsDroppedNotRun) {
  auto dropped = std::make_shared<int>(0);
  bool ran = false;
  {
    Fixture f;
    ASSERT_TRUE(f.backend.post([dropped, &ran] { ran = true; }));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(dropped.use_count(), 1);
}

// The second destroy still succeeds yet the host hears of the end once; afterwards the handle
// refuses calls, and releasing it must not report the end again.
TEST(GtkBackend, DestroyTellsTheHostExactlyOnce) {
  Fixture f;
  auto window = f.window("one", "about:blank");
  ASSERT_TRUE(window->show().ok());
  ASSERT_TRUE(window->destroy().ok());
  ASSERT_TRUE(window->destroy().ok());
  // Lets pending GTK events run so the destroy callback has had its chance to arrive.
  test::gui::drain();
  EXPECT_EQ(f.host.destroyed, (std::vector<std::string>{"one"}));
  EXPECT_FALSE(window->is_visible().ok());
  EXPECT_FALSE(window->show().ok());
  EXPECT_FALSE(has_toplevel("one"));
  window.reset();
  EXPECT_EQ(f.host.destroyed.size(), 1u);
}

// The host is asked on each request; a refusal leaves the window alive and visible, and only the
// allowed request leads to on_destroyed.
TEST(GtkBackend, CloseRequestAsksTheHostAndDestroysOnlyWhenAllowed) {
  Fixture f;
  auto window = f.window("two", "about:blank");
  f.host.allow_close = false;
  ASSERT_TRUE(window->request_close().ok());
  EXPECT_EQ(f.host.close_requests, 1);
  EXPECT_TRUE(f.host.destroyed.empty());
  EXPECT_TRUE(window->is_visible().ok());

  f.host.allow_close = true;
  ASSERT_TRUE(window->request_close().ok());
  EXPECT_EQ(f.host.close_requests, 2);
  EXPECT_EQ(f.host.destroyed, (std::vector<std::string>{"two"}));
}

// Dropping the handle of a live window takes the native window down, but the host is not told,
// unlike an explicit destroy.
TEST(GtkBackend, ReleasingALiveWindowDestroysItWithoutTellingTheHost) {
  Fixture f;
  auto window = f.window("three", "about:blank");
  ASSERT_TRUE(window->show().ok());
  EXPECT_TRUE(has_toplevel("three"));
  window.reset();
  test::gui::drain();
  EXPECT_FALSE(has_toplevel("three"));
  EXPECT_TRUE(f.host.destroyed.empty());
}

// The page calls "dropped", which the spy never answers; the promise must still settle, as a
// rejection, and the report then carries the document's own URL with its query.
TEST(GtkBackend, UnansweredCallIsRejectedAndTheUrlIsTheDocumentsOwn) {
  Fixture f;
  f.host.assets["/index.html"] =
      "<!doctype html><meta charset='utf-8'><script src='/drop.js'></script>";
  f.host.assets["/drop.js"] =
      "window.__KELVARA__.core.invoke('dropped').then("
      "  function () { return window.__KELVARA__.core.invoke('report', { settled: 'resolved' }); },"
      "  function (e) { return window.__KELVARA__.core.invoke('report', { settled: String(e) }); });";
  auto window = f.window("four", "kelvara-app://localhost/index.html?x=1");
  ASSERT_TRUE(wait_until([&] { return !f.host.reports.empty(); }));
  EXPECT_EQ(f.host.reports[0].first, "kelvara-app://localhost/index.html?x=1");
  EXPECT_EQ(f.host.reports[0].second["settled"], "the call ended without an answer");
  EXPECT_EQ(window->current_url(), "kelvara-app://localhost/index.html?x=1");
}

// The port has nothing listening, so the load is refused; the failure must be reported once, with
// the window's current URL, and no page load beyond Started may be reported for the error page.
TEST(GtkBackend, AFailedLoadIsReportedAsSuchAndItsErrorPageIsNoPageLoad) {
  Fixture f;
  const std::string url = "http://127.0.0.1:" + std::to_string(test::TcpListener::closed_port()) + "/en/x?a=<b>";
  auto window = f.window("five", url);
  ASSERT_TRUE(wait_until([&] { return !f.host.failures.empty(); }));
  EXPECT_EQ(f.host.failures[0].kind, platform::PageFailure::Kind::LoadFailed);
  EXPECT_EQ(f.host.failures[0].url, window->current_url());
  EXPECT_NE(f.host.failures[0].reason.find("refused"), std::string::npos) << f.host.failures[0].reason;

  // The error page stands at the failed page's address and says what failed.
  ASSERT_TRUE(wait_until([&] {
    (void)window->eval_script(
        "var m = document.getElementById('qv-error-message');"
        "if (m && !window.__told) { window.__told = true;"
        " window.__KELVARA__.core.invoke('report', { text: m.textContent }); }");
    return !f.host.reports.empty();
  }));
  EXPECT_EQ(f.host.reports[0].first, f.host.failures[0].url);
  const std::string text = f.host.reports[0].second.value("text", "");
  EXPECT_NE(text.find(f.host.failures[0].url + " could not be loaded: " + f.host.failures[0].reason),
            std::string::npos)
      << text;
  for (const auto& [kind, loaded] : f.host.loads) EXPECT_EQ(kind, platform::PageLoadKind::Started) << loaded;
  EXPECT_EQ(f.host.failures.size(), 1u);
}

// A scheme URL naming another host must finish loading without the host being asked for any asset;
// only localhost reaches on_asset_request, with "%20" decoded to a space.
TEST(GtkBackend, AssetSchemeServesOnlyTheLocalHost) {
  Fixture f;
  f.host.assets["/index.html"] = "<!doctype html><title>local</title>";
  auto other = f.window("five", "kelvara-app://elsewhere/index.html");
  ASSERT_TRUE(wait_until([&] {
    return !f.host.loads.empty() && f.host.loads.back().first == platform::PageLoadKind::Finished;
  }));
  EXPECT_TRUE(f.host.asset_paths.empty());

  auto local = f.window("six", "kelvara-app://localhost/sub%20dir/index.html");
  ASSERT_TRUE(wait_until([&] { return !f.host.asset_paths.empty(); }));
  EXPECT_EQ(f.host.asset_paths[0], "/sub dir/index.html");
}
