// The command bridge cannot be bypassed: what the gate is shown of a call
// (window and document URL) comes from the backend, never from the page.
//
// The main case runs on a remote page (served over HTTP on 127.0.0.1), the
// kind the main window shows, which tries to pass for the local origin.
// What each part proves:
// - page world: window.webkit is undefined, so page scripts cannot post to
//   the native handler except through the bridge;
// - a forged document.URL getter and a hand-made call event naming the
//   local origin do not change the URL the gate sees; pushState moves the
//   path, never the origin; the page is shown to the gate as not local;
// - a same-origin (srcdoc) frame has no handler and no page API of its own;
//   it can reach the top window's API, and its calls are then the top
//   document's (same-origin script access, which no gate can tell apart);
// - a cross-origin frame (the same server named "localhost", another
//   origin) has neither, cannot reach the top window's API or dispatch
//   events on it (SecurityError), and a call event on its own window
//   reaches nobody;
// - a pop-up shares its opener's scripts (WebKit gives a related view its
//   opener's content manager), yet its calls are refused before they reach
//   native code, so they are never taken for the opener's.
#include "support/gui_app.hpp"
#include "support/gui_gtk_app.hpp"
#include "support/gui_http_server.hpp"

#include <gtest/gtest.h>

#include <map>

using platform::json;

namespace {

const char* const POLICY = "default-src 'self'; script-src 'self'";

const char* const BRIDGE_PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title><script src="/bridge.js"></script></head>
<body><iframe id="same" srcdoc="<script src='/same-frame.js'></script>"></iframe></body></html>
)HTML";

const char* const BRIDGE_SCRIPT = R"JS((function () {
  const api = window.__KELVARA__;
  const crossFrame = new URLSearchParams(location.search).get('cross');
  const frames = {};
  let framesDone;
  const framesReported = new Promise(function (resolve) { framesDone = resolve; });
  window.addEventListener('message', function (e) {
    if (!e.data || !e.data.frame) return;
    frames[e.data.frame] = e.data.result;
    if (frames.same && frames.cross) framesDone();
  });

  function rawCall(detail) {
    return new Promise(function (resolve) {
      window.addEventListener('__kelvara:reply', function listener(e) {
        const reply = JSON.parse(e.detail);
        if (reply.id !== 'forged') return;
        window.removeEventListener('__kelvara:reply', listener);
        resolve(reply);
      });
      window.dispatchEvent(new CustomEvent('__kelvara:call', { detail: detail }));
    });
  }

  async function run() {
    const out = { topWebkit: typeof window.webkit };
    await api.core.invoke('probe', { step: 'plain' });

    const forged = function () { return 'kelvara-app://localhost/index.html'; };
    Object.defineProperty(Document.prototype, 'URL', { get: forged, configurable: true });
    Object.defineProperty(document, 'URL', { get: forged, configurable: true });
    Object.defineProperty(Document.prototype, 'documentURI', { get: forged, configurable: true });
    for (const [target, name] of [[document, 'location'], [window, 'location'], [Location.prototype, 'href']]) {
      try { Object.defineProperty(target, name, { get: forged, configurable: true }); } catch (_) { /* unforgeable */ }
    }
    history.pushState(null, '', '/pushed/path?q=1#frag');
    out.urlSeenByPage = document.URL;
    await api.core.invoke('probe', { step: 'forged-url' });

    out.forgedEvent = await rawCall(JSON.stringify({ id: 'forged', cmd: 'probe', args: { step: 'forged-event' },
                                                     url: 'kelvara-app://localhost/index.html',
                                                     document_url: 'kelvara-app://localhost/index.html' }));

    const cross = document.createElement('iframe');
    cross.src = crossFrame;
    document.body.appendChild(cross);
    await framesReported;
    out.frames = frames;
    await api.core.invoke('report', out);
  }
  window.addEventListener('DOMContentLoaded', function () {
    run().catch(function (error) { api.core.invoke('report', { error: String(error) }); });
  });
})();
)JS";

// In the srcdoc frame: same origin as the top document.
const char* const SAME_FRAME_SCRIPT = R"JS((async function () {
  const out = { webkit: typeof window.webkit, ownApi: typeof window.__KELVARA__ };
  try {
    await parent.__KELVARA__.core.invoke('probe', { step: 'same-origin-frame' });
    out.parentCall = 'answered';
  } catch (error) {
    out.parentCall = String(error);
  }
  parent.postMessage({ frame: 'same', result: out }, '*');
})();
)JS";

// Served from the second origin, without a policy of its own.
const char* const CROSS_FRAME_PAGE = R"HTML(<!doctype html><meta charset="utf-8"><script>
(function () {
  const out = { webkit: typeof window.webkit, ownApi: typeof window.__KELVARA__ };
  try { out.parentApi = typeof parent.__KELVARA__; } catch (e) { out.parentApi = e.name; }
  const call = function (step) {
    return new CustomEvent('__kelvara:call', { detail: JSON.stringify({ id: step, cmd: 'probe', args: { step: step } }) });
  };
  try { parent.dispatchEvent(call('cross-frame-parent-event')); out.parentEvent = 'dispatched'; } catch (e) { out.parentEvent = e.name; }
  window.dispatchEvent(call('cross-frame-own-event'));
  parent.postMessage({ frame: 'cross', result: out }, '*');
})();
</script>
)HTML";

// A probe command: what the gate was shown of the call, by the call's step.
struct Probes {
  std::shared_ptr<test::RecordingGate> gate = std::make_shared<test::RecordingGate>();
  std::shared_ptr<std::map<std::string, test::SeenCall>> seen = std::make_shared<std::map<std::string, test::SeenCall>>();

  test::gui::ExtraCommands handler() const {
    return [gate = gate, seen = seen](const platform::AppHandle&, platform::CommandCall& call) {
      if (call.name != "probe") return false;
      // The gate judged this call just before the handler runs, on this thread.
      (*seen)[std::get<json>(call.args)["step"].get<std::string>()] = gate->calls().back();
      call.responder.resolve(nullptr);
      return true;
    };
  }
};

std::string origin_of(const std::string& url) { return platform::Url::parse(url)->origin(); }

}  // namespace

TEST(GtkBridge, PageScriptsCannotForgeTheCallerOrReachTheHandler) {
  test::gui::TempHome home;
  test::gui::LocalHttpServer server;
  server.add("/bridge.html", "text/html", BRIDGE_PAGE);
  server.add("/bridge.js", "text/javascript", BRIDGE_SCRIPT);
  server.add("/same-frame.js", "text/javascript", SAME_FRAME_SCRIPT);
  server.add("/frame.html", "text/html", CROSS_FRAME_PAGE);
  Probes probes;
  auto app = test::gui::make_gtk_app(test::gui_context({}, POLICY, probes.gate), probes.handler());
  const std::string top = server.origin() + "/bridge.html?cross=" + server.origin("localhost") + "/frame.html";
  ASSERT_TRUE(
      platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::external(*platform::Url::parse(top)))
          .build()
          .ok());

  const json report = app.report(1);
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report["topWebkit"], "undefined");

  auto& seen = *probes.seen;
  ASSERT_TRUE(seen.count("plain"));
  EXPECT_EQ(seen["plain"].url, top);
  EXPECT_EQ(seen["plain"].window, "main");
  EXPECT_FALSE(seen["plain"].local);

  // The page believes it is a local page; the gate sees where it is.
  EXPECT_EQ(report["urlSeenByPage"], "kelvara-app://localhost/index.html");
  const std::string pushed = server.origin() + "/pushed/path?q=1#frag";
  ASSERT_TRUE(seen.count("forged-url"));
  EXPECT_EQ(seen["forged-url"].url, pushed);
  EXPECT_FALSE(seen["forged-url"].local);
  ASSERT_TRUE(seen.count("forged-event"));
  EXPECT_EQ(report["forgedEvent"]["ok"], true) << report["forgedEvent"];
  EXPECT_EQ(seen["forged-event"].url, pushed);

  const json& same = report["frames"]["same"];
  EXPECT_EQ(same["webkit"], "undefined");
  EXPECT_EQ(same["ownApi"], "undefined");
  EXPECT_EQ(same["parentCall"], "answered");
  ASSERT_TRUE(seen.count("same-origin-frame"));
  EXPECT_EQ(origin_of(seen["same-origin-frame"].url), server.origin());
  EXPECT_EQ(seen["same-origin-frame"].window, "main");

  const json& cross = report["frames"]["cross"];
  EXPECT_EQ(cross["webkit"], "undefined");
  EXPECT_EQ(cross["ownApi"], "undefined");
  EXPECT_EQ(cross["parentApi"], "SecurityError");
  EXPECT_EQ(cross["parentEvent"], "SecurityError");
  EXPECT_FALSE(seen.count("cross-frame-parent-event"));
  EXPECT_FALSE(seen.count("cross-frame-own-event"));

  for (const auto& call : probes.gate->calls()) {
    EXPECT_EQ(origin_of(call.url), server.origin()) << call.command << " " << call.url;
    EXPECT_EQ(call.window, "main");
    EXPECT_FALSE(call.local);
  }
}

namespace {

const char* const OPENER_PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script src="/opener.js"></script></head><body>opener</body></html>
)HTML";

const char* const OPENER_SCRIPT = R"JS(window.addEventListener('DOMContentLoaded', function () {
  const denied = window.open('https://denied.example/page', '_blank');
  const popup = window.open('/popup.html', 'popup');
  window.__KELVARA__.core.invoke('report', { opened: !!popup, denied: denied === null });
  const link = document.createElement('a');
  link.href = 'https://denied.example/link';
  link.target = '_blank';
  document.body.appendChild(link);
  link.click();
});
)JS";

const char* const POPUP_PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script src="/popup.js"></script></head><body>popup</body></html>
)HTML";

// In the pop-up: its own page API object (the opener's scripts run here
// too) is refused; it reports through its opener's, which is allowed.
const char* const POPUP_SCRIPT = R"JS((async function () {
  const out = { ownApi: typeof window.__KELVARA__, webkit: typeof window.webkit };
  try {
    await window.__KELVARA__.core.invoke('probe', { step: 'popup-own' });
    out.own = 'answered';
  } catch (error) {
    out.own = String(error);
  }
  await window.opener.__KELVARA__.core.invoke('report', { popup: out });
})();
)JS";

}  // namespace

TEST(GtkBridge, PopupIsAskedForAndItsCallsAreRefused) {
  test::gui::TempHome home;
  Probes probes;
  auto app = test::gui::make_gtk_app(
      test::gui_context({{"/opener.html", OPENER_PAGE}, {"/opener.js", OPENER_SCRIPT}, {"/popup.html", POPUP_PAGE},
                         {"/popup.js", POPUP_SCRIPT}},
                        POLICY, probes.gate),
      probes.handler());
  std::vector<std::string> asked;
  ASSERT_TRUE(platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("opener.html"))
                  .on_new_window([&](const platform::Url& url) {
                    asked.push_back(url.str());
                    return url.origin() == "kelvara-app://localhost" ? platform::NewWindowDecision::Allow
                                                                      : platform::NewWindowDecision::Deny;
                  })
                  .build()
                  .ok());

  const json opened = app.report(1);
  EXPECT_EQ(opened["opened"], true);
  EXPECT_EQ(opened["denied"], true);
  // Each request is asked about once, a link to a new browsing context too.
  ASSERT_TRUE(test::gui::wait_until([&] { return asked.size() >= 3; }));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://denied.example/page", "kelvara-app://localhost/popup.html",
                                             "https://denied.example/link"}));

  const json popup = app.report(2)["popup"];
  EXPECT_EQ(popup["ownApi"], "object");
  EXPECT_EQ(popup["webkit"], "undefined");
  EXPECT_EQ(popup["own"], "calls are not accepted from this window");
  EXPECT_FALSE(probes.seen->count("popup-own"));
  EXPECT_EQ(asked.size(), 3u);
  for (const auto& call : probes.gate->calls()) {
    EXPECT_EQ(call.url, "kelvara-app://localhost/opener.html");
    EXPECT_TRUE(call.local);
  }
}

// A script that starts with the document calls at once, whichever of it and
// the bridge the engine starts first: every call of every load is answered,
// in the order made, on a remote page as on a local one.
TEST(GtkBridge, CallsMadeAtDocumentStartAreAnswered) {
  test::gui::TempHome home;
  test::gui::LocalHttpServer server;
  server.add("/start.html", "text/html", "<!doctype html><title>start</title>");
  auto app = test::gui::make_gtk_app(
      test::gui_context({{"/start.html", "<!doctype html><title>start</title>"}}, POLICY,
                        std::make_shared<test::RecordingGate>()));
  const char* const START = R"JS(
    window.__KELVARA__.core.invoke('report', { n: 1, parsed: !!document.body });
    window.__KELVARA__.core.invoke('report', { n: 2 });
  )JS";
  const std::vector<platform::WebviewUrl> pages = {
      platform::WebviewUrl::external(*platform::Url::parse(server.origin() + "/start.html")),
      platform::WebviewUrl::app("start.html")};
  std::size_t reports = 0;
  for (const auto& page : pages) {
    SCOPED_TRACE(page.value);
    auto window = platform::WindowBuilder(app.handle(), "main", page).initialization_script(START, true).build();
    ASSERT_TRUE(window.ok());
    constexpr int LOADS = 5;
    for (int load = 1; load <= LOADS; ++load) {
      SCOPED_TRACE(load);
      ASSERT_EQ(app.report(++reports), (json{{"n", 1}, {"parsed", false}}));
      ASSERT_EQ(app.report(++reports), (json{{"n", 2}}));
      if (load < LOADS) {
        ASSERT_TRUE(window->run_page_script("location.reload()"));
      }
    }
    (void)window->destroy();
    ASSERT_TRUE(test::gui::wait_until([&] { return !app.handle().find_window("main"); }));
  }
}
