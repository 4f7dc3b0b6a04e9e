// The main window's script in the real engine: window "main" on pages of the
// local stand-in, the script attached as the program attaches it, the real
// access table, and the commands and dialog and opener operations that the
// script calls answered by the test (support/e2e_script_pages.hpp).
//
// Pages: tests/standin/pages/main-init/_any. Every page of the web
// application there carries the marker on its root element; /plain/ and
// /late-marker.html do not (the latter gets it 1.8 s after its load event).
#include "support/e2e_script_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::json;
using test::e2e::ScriptPage;
using test::e2e::ScriptPages;

const std::string APP = "https://app.kelvara.test";
const std::string OTHER = "https://other.kelvara.test";
const std::string FOREIGN = "https://foreign.test";
const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/main-init";

const std::string CONSENT_VALUE =
    "%7B%22analytics_storage%22%3A%22denied%22%2C%22ad_storage%22%3A%22denied%22%2C%22ad_user_data%22%3A%22denied%"
    "22%2C%22ad_personalization%22%3A%22denied%22%2C%22functionality_storage%22%3A%22denied%22%2C%22personalization_"
    "storage%22%3A%22denied%22%2C%22security_storage%22%3A%22granted%22%7D";

class MainInitScript : public testing::Test {
 protected:
  static void SetUpTestSuite() { pages_ = std::make_unique<ScriptPages>(PAGES); }
  static void TearDownTestSuite() { pages_.reset(); }

  static ScriptPages& pages() { return *pages_; }
  static test::e2e::ScriptRecorder& recorder() { return pages_->recorder(); }
  static platform::AppHandle app() { return pages_->app(); }

  // Waits until the page's script has subscribed to every shell event it uses.
  static void wait_subscribed(ScriptPage& page) {
    ASSERT_TRUE(page.wait_for("['qv://deep-link', 'qv://theme-change', 'qv://file-drop', 'qv://network-online', "
                              "'qv://network-offline', 'qv://server-error', 'qv://server-ok'].every(function (n) { "
                              "return __probe.listening.indexOf(n) >= 0; })"))
        << page.eval("__probe.listening").dump();
  }

  static void emit(const std::string& event, const json& payload = nullptr) {
    ASSERT_TRUE(app().emit_event(event, payload).ok()) << event;
  }

  // The guard's console messages in this document: [prefix, text, path].
  static json guard_messages(ScriptPage& page) {
    return page.eval(
        "__probe.console.filter(function (m) { return m.args[0] === '[qv-shell-guard]'; })"
        ".map(function (m) { return [m.level].concat(m.args); })");
  }

  static std::unique_ptr<ScriptPages> pages_;
};

std::unique_ptr<ScriptPages> MainInitScript::pages_;

bool is_visible(ScriptPage& page, const std::string& id) {
  return page.eval("!!document.getElementById('" + id + "') && document.getElementById('" + id +
                   "').classList.contains('qv-visible')")
      .get<bool>();
}

}  // namespace

// ---------------------------------------------------------------- top level

// The script runs once per document: a second run changes nothing (one
// banner of each kind, one native menu call per right-click, no second poll).
// Without the page API object's command call a page gets only the flag.
TEST_F(MainInitScript, RunsOncePerDocumentAndNeedsTheCommandCall) {
  {
    ScriptPage page(pages(), APP + "/en/invoices/");
    wait_subscribed(page);
    ASSERT_TRUE(page.wait_for("__probe.calls.filter(function (c) { return c.cmd === 'qv_take_pending_deep_link'; })"
                              ".length === 12"));
    page.run(std::string(shell::MAIN_INIT_SCRIPT));
    const std::size_t mark = recorder().calls.size();
    page.run("document.getElementById('plain').dispatchEvent(new MouseEvent('contextmenu', "
             "{ bubbles: true, cancelable: true }))");
    ASSERT_TRUE(test::gui::wait_until([&] { return !recorder().of("qv_show_context_menu", mark).empty(); }, 10s));
    ScriptPage::idle(300ms);
    EXPECT_EQ(recorder().of("qv_show_context_menu", mark).size(), 1u);
    EXPECT_EQ(recorder().of("qv_take_pending_deep_link", mark).size(), 0u);
    EXPECT_EQ(page.eval("document.querySelectorAll('#qv-offline-banner, #qv-server-error-banner, "
                        "#qv-connectivity-overlay-style').length"),
              3);
  }
  {
    const std::size_t mark = recorder().calls.size();
    ScriptPage page(pages(), "https://kelvara.test/en/invoices/", "delete window.__KELVARA__.core;");
    EXPECT_EQ(page.eval("window.__QV_SHELL_INIT__"), true);
    EXPECT_EQ(page.eval("window.alert === __probe.native.alert && window.confirm === __probe.native.confirm && "
                        "window.prompt === __probe.native.prompt"),
              true);
    EXPECT_EQ(page.eval("document.cookie.indexOf('kelvara.consent=')"), -1);
    EXPECT_EQ(page.eval("history.pushState === __probe.native.pushState"), true);
    ScriptPage::idle(3500ms);  // past the crash check of a page without the marker
    EXPECT_EQ(page.eval("document.querySelectorAll('[id^=\"qv-\"]').length"), 0);
    EXPECT_TRUE(recorder().of("qv_take_pending_deep_link", mark).empty());
  }
}

// A step that throws stops no other: here the dialog part and the event
// subscription throw, and the cookie, the context menu and the guard are
// still installed.
TEST_F(MainInitScript, AStepThatThrowsStopsNoOther) {
  const std::size_t mark = recorder().calls.size();
  ScriptPage page(pages(), APP + "/en/sign-in/",
                  "document.cookie = 'kelvara.consent=; Max-Age=0; Path=/';"
                  "Object.defineProperty(window.__KELVARA__, 'dialog', { get: function () { throw new Error('x'); } });"
                  "window.__KELVARA__.event.listen = function () { throw new Error('x'); };");
  EXPECT_EQ(page.eval("window.alert === __probe.native.alert"), true);
  EXPECT_NE(page.eval("document.cookie.indexOf('kelvara.consent=')"), -1);
  page.run("document.getElementById('plain').dispatchEvent(new MouseEvent('contextmenu', "
           "{ bubbles: true, cancelable: true }))");
  EXPECT_TRUE(test::gui::wait_until([&] { return !recorder().of("qv_show_context_menu", mark).empty(); }, 10s));
  EXPECT_EQ(page.eval("history.pushState(null, '', '/en/pricing'), location.pathname"), "/en/sign-in/");
  // The deep-link step ended at its subscription: no poll.
  EXPECT_TRUE(recorder().of("qv_take_pending_deep_link", mark).empty());
}

// ---------------------------------------------------------------- dialogs

// alert and confirm go to the native dialog with the shell's title and
// their kinds and return its promise; confirm tested directly is truthy,
// awaited it gives the user's choice; prompt returns null and warns once.
TEST_F(MainInitScript, DialogsAreNative) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  std::size_t mark = recorder().calls.size();

  EXPECT_EQ(page.eval("window.alert('Saved') instanceof Promise"), true);
  EXPECT_EQ(page.eval("window.alert(null)"), nullptr);  // settles when the box is closed
  EXPECT_EQ(page.eval("window.alert(42)"), nullptr);
  auto alerts = recorder().of("dialog:message", mark);
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].args, (json{{"message", "Saved"}, {"title", "Kelvara E-Invoice"}, {"kind", "info"},
                                  {"buttons", "ok"}}));
  EXPECT_EQ(alerts[1].args["message"], "");
  EXPECT_EQ(alerts[2].args["message"], "42");

  mark = recorder().calls.size();
  recorder().dialog_answers = {false, false, true};
  EXPECT_EQ(page.eval("window.confirm('Delete?') ? 'positive' : 'negative'"), "positive");
  EXPECT_EQ(page.eval("window.confirm('Delete?')"), false);
  EXPECT_EQ(page.eval("window.confirm('Delete?')"), true);
  auto confirms = recorder().of("dialog:message", mark);
  ASSERT_EQ(confirms.size(), 3u);
  EXPECT_EQ(confirms[0].args, (json{{"message", "Delete?"}, {"title", "Kelvara E-Invoice"}, {"kind", "warning"},
                                    {"buttons", "ok-cancel"}}));

  mark = recorder().calls.size();
  EXPECT_EQ(page.eval("[window.prompt('Name?'), window.prompt(), window.prompt('a', 'b')]"),
            (json{nullptr, nullptr, nullptr}));
  EXPECT_EQ(page.eval("__probe.console.filter(function (m) { return m.level === 'warn'; }).map(function (m) { "
                      "return m.args.join(' '); })"),
            (json{"[kelvara-einvoice] window.prompt() is not supported inside the desktop shell \u2014 build an "
                  "in-page input instead."}));
  EXPECT_TRUE(recorder().of("dialog:message", mark).empty());
}

// Without the dialog part all three stay the browser's; when the native
// dialog throws at once, the browser's dialog answers instead.
TEST_F(MainInitScript, DialogsFallBackToTheBrowser) {
  {
    ScriptPage page(pages(), APP + "/en/invoices/", "delete window.__KELVARA__.dialog;");
    EXPECT_EQ(page.eval("window.alert === __probe.native.alert && window.confirm === __probe.native.confirm && "
                        "window.prompt === __probe.native.prompt"),
              true);
  }
  {
    const std::size_t mark = recorder().calls.size();
    // The browser's own dialogs would block the page: stand-ins that answer.
    ScriptPage page(pages(), APP + "/en/invoices/",
                    "window.__seen = [];"
                    "window.alert = function (m) { __seen.push(['alert', m]); return 'browser'; };"
                    "window.confirm = function (m) { __seen.push(['confirm', m]); return false; };"
                    "Object.defineProperty(window.__KELVARA__, 'dialog', { value: {"
                    "  message: function () { throw new Error('no dialog'); },"
                    "  confirm: function () { throw new Error('no dialog'); } } });");
    EXPECT_EQ(page.eval("[window.alert(undefined), window.confirm('Sure?')]"), (json{"browser", false}));
    EXPECT_EQ(page.eval("__seen"), json::array({json::array({"alert", nullptr}), json::array({"confirm", "Sure?"})}));
    EXPECT_TRUE(recorder().of("dialog:message", mark).empty());
  }
}

// ---------------------------------------------------------------- cookie

// A page without the consent cookie gets the denied-by-default state; one
// that has it keeps it unchanged.
TEST_F(MainInitScript, ConsentCookieIsSeededButNeverOverwritten) {
  {
    ScriptPage page(pages(), APP + "/en/invoices/");
    EXPECT_EQ(page.eval("document.cookie.split('; ').filter(function (c) { return c.indexOf('kelvara.consent=') === "
                        "0; })"),
              (json{"kelvara.consent=" + CONSENT_VALUE}));
    EXPECT_EQ(page.eval("JSON.parse(decodeURIComponent(document.cookie.split('kelvara.consent=')[1].split(';')[0]))"),
              json::parse(R"({"analytics_storage":"denied","ad_storage":"denied","ad_user_data":"denied",
                              "ad_personalization":"denied","functionality_storage":"denied",
                              "personalization_storage":"denied","security_storage":"granted"})"));
  }
  {
    ScriptPage page(pages(), OTHER + "/en/invoices/", "document.cookie = 'kelvara.consent=granted-by-user; Path=/';");
    EXPECT_EQ(page.eval("document.cookie.split('; ').filter(function (c) { return c.indexOf('kelvara.consent=') === "
                        "0; })"),
              (json{"kelvara.consent=granted-by-user"}));
  }
}

// ---------------------------------------------------------------- deep links

// No route pending: exactly twelve polls, each at least 50 ms after the
// previous answer, then none.
TEST_F(MainInitScript, DeepLinkPollStopsAfterTwelveCalls) {
  const std::size_t gate_mark = recorder().gate.size();
  ScriptPage page(pages(), APP + "/deep-start/");
  ASSERT_TRUE(page.wait_for("__probe.calls.filter(function (c) { return c.cmd === 'qv_take_pending_deep_link' && "
                            "c.answered !== null; }).length >= 12"));
  ScriptPage::idle(600ms);
  const json polls = page.eval("__probe.calls.filter(function (c) { return c.cmd === 'qv_take_pending_deep_link'; })");
  ASSERT_EQ(polls.size(), 12u) << polls.dump();
  for (std::size_t i = 1; i < polls.size(); ++i) {
    EXPECT_GE(polls[i]["at"].get<double>() - polls[i - 1]["answered"].get<double>(), 49.0) << "poll " << i;
  }
  EXPECT_EQ(recorder().seen("qv_take_pending_deep_link", gate_mark).size(), 12u);
}

// A route on the third answer: three calls from that document, then the
// route opens on the page's own origin (and the new document polls afresh).
// A refused call ends the poll at once.
TEST_F(MainInitScript, DeepLinkPollNavigatesToTheFirstRoute) {
  {
    const std::size_t gate_mark = recorder().gate.size();
    recorder().deep_links = {nullptr, "", "/en/invoices/42?tab=lines"};
    ScriptPage page(pages(), APP + "/deep-start/");
    ASSERT_TRUE(page.wait_for("location.pathname === '/en/invoices/42/' || location.pathname === '/en/invoices/42'"));
    EXPECT_EQ(page.eval("location.href"), APP + "/en/invoices/42?tab=lines");
    std::size_t from_start = 0;
    for (const auto& seen : recorder().seen("qv_take_pending_deep_link", gate_mark)) {
      if (seen.url == APP + "/deep-start/") ++from_start;
    }
    EXPECT_EQ(from_start, 3u);
  }
  {
    const std::size_t gate_mark = recorder().gate.size();
    ScriptPage page(pages(), FOREIGN + "/deep-start/");
    ASSERT_TRUE(test::gui::wait_until([&] { return !recorder().seen("qv_take_pending_deep_link", gate_mark).empty(); },
                                      10s));
    ScriptPage::idle(800ms);  // time for a second call, were one made
    const auto seen = recorder().seen("qv_take_pending_deep_link", gate_mark);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].admitted);
  }
}

// "qv://deep-link" events: the route opens on the page's origin, with the
// leading slash added when missing; a route of another origin or an empty
// or non-text payload does nothing.
TEST_F(MainInitScript, DeepLinkEventsStayOnThePageOrigin) {
  struct Case {
    json payload;
    std::string lands_on;  // empty: the page stays
  };
  const std::vector<Case> cases = {
      {"/en/invoices/42", "/en/invoices/42"},
      {"en/invoices/42", "/en/invoices/42"},
      {"//foreign.test/en/invoices/42", ""},
      {"https://foreign.test/x", ""},  // becomes the path "/https://foreign.test/x" of the page's origin
      {"", ""},
      {42, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    ScriptPage page(pages(), APP + "/en/invoices/");
    wait_subscribed(page);
    page.run("window.__stays = true;");
    emit("qv://deep-link", c.payload);
    if (!c.lands_on.empty()) {
      ASSERT_TRUE(page.wait_for("location.pathname.replace(/\\/$/, '') === '" + c.lands_on + "'"));
      EXPECT_EQ(page.eval("location.origin"), APP);
    } else if (c.payload == "https://foreign.test/x") {
      // Same origin, so it navigates, to a path of the page's own host.
      ASSERT_TRUE(page.wait_for("location.pathname === '/https://foreign.test/x'"));
      EXPECT_EQ(page.eval("location.origin"), APP);
    } else {
      ScriptPage::idle(500ms);
      EXPECT_EQ(page.eval("window.__stays === true && location.pathname"), "/en/invoices/");
    }
  }
}

// ---------------------------------------------------------------- events and menu

// Each shell event of the bridge becomes a window event with its payload
// as detail, neither bubbling nor cancelable; repeats are not filtered.
TEST_F(MainInitScript, ShellEventsAreRedispatchedOnTheWindow) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  wait_subscribed(page);
  page.run("window.__got = [];"
           "['qv:theme', 'qv:file-drop', 'qv:network-online', 'qv:network-offline'].forEach(function (n) {"
           "  window.addEventListener(n, function (e) {"
           "    __got.push({ type: e.type, detail: e.detail, bubbles: e.bubbles, cancelable: e.cancelable,"
           "                 custom: e instanceof CustomEvent });"
           "  });"
           "});");
  emit("qv://theme-change", "dark");
  emit("qv://file-drop", json{"/home/user/a.pdf", "/home/user/b c.png"});
  emit("qv://network-online");
  emit("qv://network-offline");
  emit("qv://network-offline");
  ASSERT_TRUE(page.wait_for("__got.length >= 5"));
  ScriptPage::idle(200ms);
  auto event = [](const std::string& type, const json& detail) {
    return json{{"type", type}, {"detail", detail}, {"bubbles", false}, {"cancelable", false}, {"custom", true}};
  };
  EXPECT_EQ(page.eval("__got"), (json{event("qv:theme", "dark"),
                                      event("qv:file-drop", json{"/home/user/a.pdf", "/home/user/b c.png"}),
                                      event("qv:network-online", nullptr), event("qv:network-offline", nullptr),
                                      event("qv:network-offline", nullptr)}));
}

// A right-click anywhere shows the native menu instead of the web view's;
// inside an element marked data-qv-context-menu="off" (or its descendants)
// the web view's own menu stays.
TEST_F(MainInitScript, ContextMenuIsNativeUnlessTheElementOptsOut) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  struct Case {
    const char* target;
    bool native;
  };
  for (const Case& c : {Case{"plain", true}, Case{"link-text", true}, Case{"menu-off", false},
                        Case{"inside-off", false}}) {
    SCOPED_TRACE(c.target);
    const std::size_t mark = recorder().calls.size();
    const json prevented = page.eval(std::string("(function () { var e = new MouseEvent('contextmenu', "
                                                 "{ bubbles: true, cancelable: true }); document.getElementById('") +
                                     c.target + "').dispatchEvent(e); return e.defaultPrevented; })()");
    EXPECT_EQ(prevented, c.native);
    if (c.native) {
      EXPECT_TRUE(test::gui::wait_until([&] { return !recorder().of("qv_show_context_menu", mark).empty(); }, 10s));
    } else {
      ScriptPage::idle(300ms);
      EXPECT_TRUE(recorder().of("qv_show_context_menu", mark).empty());
    }
  }
}

// Every document registers "/desktop-sw.js" as its origin's worker.
TEST_F(MainInitScript, AssetCacheWorkerIsRegistered) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  EXPECT_TRUE(test::e2e::wait_for_line(pages().standin().reports(), [](const json& line) {
    return line.value("request", "") == "/desktop-sw.js" && line.value("host", "") == "app.kelvara.test";
  }).has_value());
  EXPECT_EQ(page.eval("navigator.serviceWorker.getRegistration().then(function (r) { "
                      "return r ? new URL((r.active || r.waiting || r.installing).scriptURL).pathname : null; })"),
            "/desktop-sw.js");
}

// ---------------------------------------------------------------- connectivity overlay

// Both banners exist hidden once the document is parsed, with their texts
// and buttons; the shell's and the browser's events slide them in and out,
// repeats change nothing, and the server-error banner lies over the offline
// banner.
TEST_F(MainInitScript, BannersFollowTheEvents) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  wait_subscribed(page);
  EXPECT_EQ(page.eval("['qv-offline-banner', 'qv-server-error-banner'].map(function (id) {"
                      "  var b = document.getElementById(id);"
                      "  return [b.parentNode === document.body, b.tagName, b.className, b.children.length,"
                      "          b.children[0].tagName, b.children[0].textContent,"
                      "          b.children[1].tagName, b.children[1].type, b.children[1].textContent];"
                      "})"),
            (json{{true, "DIV", "", 2, "SPAN", "You\u2019re offline \u2014 reconnecting\u2026", "BUTTON", "button",
                   "Retry now"},
                  {true, "DIV", "", 2, "SPAN",
                   "Can\u2019t reach Kelvara \u2014 our servers are having trouble right now", "BUTTON", "button",
                   "Retry"}}));
  EXPECT_EQ(page.eval("document.getElementById('qv-connectivity-overlay-style').parentNode === document.head"), true);
  // Hidden: moved up by its own height.
  EXPECT_EQ(page.eval("document.getElementById('qv-offline-banner').getBoundingClientRect().bottom <= 0.5"), true);

  struct Step {
    std::string event;
    bool browser;  // a window event rather than a shell event
    bool offline_shown;
    bool error_shown;
  };
  const std::vector<Step> steps = {
      {"qv://network-offline", false, true, false}, {"qv://network-offline", false, true, false},
      {"qv://network-online", false, false, false}, {"offline", true, true, false},
      {"online", true, false, false},               {"qv://server-error", false, false, true},
      {"qv://network-offline", false, true, true},  {"qv://server-ok", false, true, false},
      {"qv://server-ok", false, true, false},       {"qv://server-error", false, true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.event);
    if (step.browser) {
      page.run("window.dispatchEvent(new Event('" + step.event + "'))");
    } else {
      emit(step.event);
    }
    const std::string want = std::string("document.getElementById('qv-offline-banner').classList.contains('qv-visible')"
                                         " === ") +
                             (step.offline_shown ? "true" : "false") +
                             " && document.getElementById('qv-server-error-banner').classList.contains('qv-visible')"
                             " === " +
                             (step.error_shown ? "true" : "false");
    EXPECT_TRUE(page.wait_for(want, 10s));
  }
  // Both shown: slid in, the top strip shows the server-error banner. The
  // slides are run to their end rather than waited for: a transition moves
  // on only as the engine renders, which a loaded machine holds back.
  page.run("document.getAnimations().forEach(function (a) { a.finish(); })");
  EXPECT_TRUE(page.wait_for("document.getElementById('qv-offline-banner').getBoundingClientRect().top >= -0.5 && "
                            "document.getElementById('qv-server-error-banner').getBoundingClientRect().top >= -0.5"));
  EXPECT_EQ(page.eval("document.getElementById('qv-server-error-banner').contains("
                      "document.elementFromPoint(innerWidth / 2, 5))"),
            true);
  EXPECT_EQ(page.eval("getComputedStyle(document.getElementById('qv-offline-banner')).backgroundColor"),
            "rgb(180, 83, 9)");
  EXPECT_EQ(page.eval("getComputedStyle(document.getElementById('qv-server-error-banner')).position"), "fixed");
}

// A banner that the page removed is made again the next time one is needed;
// each Retry button reloads the page, and the new document starts hidden.
TEST_F(MainInitScript, RemovedBannersReturnAndRetryReloads) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  wait_subscribed(page);
  page.run("document.getElementById('qv-offline-banner').remove(); "
           "document.getElementById('qv-connectivity-overlay-style').remove();");
  emit("qv://network-offline");
  ASSERT_TRUE(page.wait_for("!!document.getElementById('qv-offline-banner') && "
                            "document.getElementById('qv-offline-banner').classList.contains('qv-visible') && "
                            "document.querySelectorAll('#qv-connectivity-overlay-style').length === 1"));
  for (const char* id : {"qv-offline-banner", "qv-server-error-banner"}) {
    SCOPED_TRACE(id);
    const int loads = page.loads();
    page.run("window.__before = true; document.querySelector('#" + std::string(id) + " button').click();");
    ASSERT_TRUE(page.wait_loads(loads + 1));
    ASSERT_TRUE(page.wait_for("window.__before === undefined && !!document.getElementById('qv-offline-banner')"));
    EXPECT_FALSE(is_visible(page, "qv-offline-banner"));
    EXPECT_FALSE(is_visible(page, "qv-server-error-banner"));
    wait_subscribed(page);
    emit("qv://network-offline");
    emit("qv://server-error");
    ASSERT_TRUE(page.wait_for("document.querySelectorAll('.qv-visible').length === 2"));
  }
}

// ---------------------------------------------------------------- crash detector

// Without the marker the server-error banner shows about 2.7 s after the
// load event; with it (or once it arrives before the second look) it stays
// hidden, and a server error reported before the check is hidden again by
// the check. A page of another scheme gets no check.
TEST_F(MainInitScript, CrashDetectorLooksForTheMarker) {
  {
    ScriptPage page(pages(), APP + "/plain/");
    page.run("window.__shownAt = null; new MutationObserver(function () {"
             "  var b = document.getElementById('qv-server-error-banner');"
             "  if (b && b.classList.contains('qv-visible') && __shownAt === null) __shownAt = performance.now();"
             "}).observe(document.body, { subtree: true, attributes: true, childList: true });");
    ASSERT_TRUE(page.wait_for("window.__shownAt !== null", 15s));
    const double after_load =
        page.eval("__shownAt - performance.getEntriesByType('navigation')[0].loadEventStart").get<double>();
    EXPECT_GE(after_load, 2690.0);
  }
  {
    ScriptPage page(pages(), APP + "/late-marker.html");
    // The marker comes after the first look, which set the second one off
    // then: a timer of the second look's length set once the marker is there
    // runs after it, however late the page's timers run.
    ASSERT_TRUE(page.wait_for("document.documentElement.getAttribute('data-kelvara-shell') === '1'", 30s));
    page.run("setTimeout(function () { window.__pastSecondLook = true; }, 1500);");
    ASSERT_TRUE(page.wait_for("window.__pastSecondLook === true", 30s));
    EXPECT_EQ(page.eval("!!document.getElementById('qv-server-error-banner') && "
                        "document.getElementById('qv-server-error-banner').classList.contains('qv-visible')"),
              false);
  }
  {
    // The page's load event waits for a slow image, so the report comes
    // before the check.
    ScriptPage page(pages(), APP + "/en/slow-load/", "", "main", /*wait_load=*/false);
    wait_subscribed(page);
    emit("qv://server-error");
    ASSERT_TRUE(page.wait_for("document.getElementById('qv-server-error-banner').classList.contains('qv-visible')"));
    EXPECT_EQ(page.eval("document.readyState"), "interactive");
    EXPECT_TRUE(page.wait_for("!document.getElementById('qv-server-error-banner').classList.contains('qv-visible')",
                              10s));
  }
  {
    ScriptPage page(pages(), "kelvara-app://localhost/index.html");
    ScriptPage::idle(3500ms);
    EXPECT_EQ(page.eval("location.protocol"), "kelvara-app:");
    EXPECT_EQ(page.eval("!!document.getElementById('qv-server-error-banner') && "
                        "document.getElementById('qv-server-error-banner').classList.contains('qv-visible')"),
              false);
  }
}

// ---------------------------------------------------------------- navigation guard

// The marketing routes, tried through history.pushState: a denied path
// leaves the address as it was and writes the console line; every other
// path of the origin is pushed.
TEST_F(MainInitScript, GuardDeniesTheMarketingRoutes) {
  const std::vector<std::string> denied = {
      "/en", "/en/", "/ar", "/ar/", "/en/marketing", "/ar/marketing/spring", "/en/e-invoicing-guide",
      "/en/uae-e-invoicing-2026", "/en/pint-ae-guide", "/en/pint-ae-guide/fields", "/en/accredited-asp-partners",
      "/en/free-zone-e-invoicing-uae", "/en/white-label-e-invoicing-uae/", "/en/consultancies", "/en/download",
      "/en/blog", "/en/blog/post-1", "/en/contact", "/en/pricing", "/ar/pricing", "/en/vs/", "/en/tools/",
      "/ar/integrations/", "/en/erp", "/en/documentation/api", "/en/privacy", "/en/terms", "/en/support",
      "/en/pricing?plan=pro",
  };
  const std::vector<std::string> allowed = {
      "/", "/EN/pricing", "/fr/pricing", "/en/vs", "/en/vs/compare", "/en/tools", "/en/integrations/sap",
      "/en/pricingx", "/en/marketingx", "/en/invoices/42", "/en/sign-in", "/english", "/en/e-invoicing",
  };
  ScriptPage page(pages(), APP + "/en/invoices/");
  const std::string start = "/en/invoices/";
  for (const auto& path : denied) {
    SCOPED_TRACE(path);
    EXPECT_EQ(page.eval("history.pushState({}, '', " + platform::json(path).dump() + "), location.pathname"), start);
  }
  json messages = guard_messages(page);
  ASSERT_EQ(messages.size(), denied.size());
  EXPECT_EQ(messages[0], (json{"info", "[qv-shell-guard]", "blocked desktop history.pushState to", "/en"}));
  EXPECT_EQ(messages.back(), (json{"info", "[qv-shell-guard]", "blocked desktop history.pushState to", "/en/pricing"}));
  for (const auto& path : allowed) {
    SCOPED_TRACE(path);
    EXPECT_EQ(page.eval("history.pushState({}, '', " + platform::json(path).dump() +
                        "), location.pathname + location.search"),
              path);
    page.run("__probe.native.replaceState.call(history, null, '', '" + start + "')");
  }
  EXPECT_EQ(guard_messages(page).size(), denied.size());
}

// History calls: a denied replaceState is dropped without a message; both
// to another origin hand the URL to the opener and change nothing; a null
// URL passes untouched.
TEST_F(MainInitScript, GuardCoversTheHistoryCalls) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  const std::size_t mark = recorder().calls.size();
  EXPECT_EQ(page.eval("history.length"), 1);
  EXPECT_EQ(page.eval("history.replaceState(null, '', '/en/blog'), location.pathname"), "/en/invoices/");
  EXPECT_EQ(page.eval("history.pushState(null, '', 'https://foreign.test/a'), location.href"), APP + "/en/invoices/");
  EXPECT_EQ(page.eval("history.replaceState(null, '', 'https://other.kelvara.test/b'), location.href"),
            APP + "/en/invoices/");
  EXPECT_EQ(page.eval("history.pushState({ n: 1 }, ''), [history.state.n, history.length, location.pathname]"),
            (json{1, 2, "/en/invoices/"}));
  EXPECT_EQ(page.eval("history.replaceState(null, '', '42'), location.pathname"), "/en/invoices/42");
  EXPECT_TRUE(guard_messages(page).empty());
  const auto opened = recorder().of("opener:open_url", mark);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].args, (json{{"url", "https://foreign.test/a"}}));
  EXPECT_EQ(opened[1].args, (json{{"url", "https://other.kelvara.test/b"}}));
}

// Link clicks: another origin, mail and phone links
// and script URLs are cancelled and go to the opener; a denied path is
// cancelled and logged; other links of the origin, links without a target
// and clicks outside links are left to the page.
TEST_F(MainInitScript, GuardHandlesLinkClicks) {
  struct Case {
    std::string href;  // no attribute when null
    bool has_href;
    bool cancelled;
    std::string opened;  // the URL handed to the opener; empty: none
    std::string logged;  // the path logged; empty: none
  };
  const std::vector<Case> cases = {
      {"https://foreign.test/terms", true, true, "https://foreign.test/terms", ""},
      {"https://other.kelvara.test/x?y=1", true, true, "https://other.kelvara.test/x?y=1", ""},
      {"http://app.kelvara.test/en/invoices", true, true, "http://app.kelvara.test/en/invoices", ""},
      {"mailto:billing@example.test?subject=Hi", true, true, "mailto:billing@example.test?subject=Hi", ""},
      {"tel:+97140000000", true, true, "tel:+97140000000", ""},
      {"javascript:window.__ran = true", true, true, "javascript:window.__ran = true", ""},
      {"/en/pricing", true, true, "", "/en/pricing"},
      {"../../ar/blog/x", true, true, "", "/ar/blog/x"},
      {"/en/invoices/7", true, false, "", ""},
      {"#lines", true, false, "", ""},
      {"", true, false, "", ""},
      {"", false, false, "", ""},
  };
  ScriptPage page(pages(), APP + "/en/invoices/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href + (c.has_href ? "" : " (no attribute)"));
    const std::size_t mark = recorder().calls.size();
    const std::size_t logged_before = guard_messages(page).size();
    // A listener on the link itself sees what the guard let through, and
    // keeps the test page where it is.
    const json result = page.eval(
        "(function () { var a = document.createElement('a');" +
        (c.has_href ? "a.setAttribute('href', " + platform::json(c.href).dump() + ");" : std::string()) +
        "  var inner = document.createElement('b'); inner.textContent = 'x'; a.appendChild(inner);"
        "  document.body.appendChild(a); var reached = false;"
        "  a.addEventListener('click', function (e) { reached = true; e.preventDefault(); });"
        "  var e = new MouseEvent('click', { bubbles: true, cancelable: true });"
        "  inner.dispatchEvent(e); a.remove();"
        "  return { prevented: e.defaultPrevented, reached: reached }; })()");
    EXPECT_EQ(result["reached"], !c.cancelled) << result.dump();
    EXPECT_EQ(result["prevented"], true) << result.dump();  // by the guard or by the link's own listener
    // The opener's call comes in through the page's command call, after the
    // click: waited for when one is due; when none is, a little time for a
    // wrong one to show.
    if (c.opened.empty()) {
      ScriptPage::idle(100ms);
    } else {
      EXPECT_TRUE(test::gui::wait_until([&] { return !recorder().of("opener:open_url", mark).empty(); }, 10s));
    }
    const auto opened = recorder().of("opener:open_url", mark);
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].args["url"], c.opened);
    }
    const json messages = guard_messages(page);
    if (c.logged.empty()) {
      EXPECT_EQ(messages.size(), logged_before);
    } else {
      ASSERT_EQ(messages.size(), logged_before + 1);
      EXPECT_EQ(messages.back(), (json{"info", "[qv-shell-guard]", "blocked desktop navigation to", c.logged}));
    }
  }
  EXPECT_EQ(page.eval("window.__ran === undefined && location.pathname"), "/en/invoices/");
}

// On a denied page itself, a click on a link to it moves to the sign-in page
// of the locale; the locale comes from the root element when the root
// exists while the script runs, else it is "en".
TEST_F(MainInitScript, ClickOnTheDeniedPageItselfFallsBackToSignIn) {
  for (const std::string locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    ScriptPage page(pages(), APP + "/" + locale + "/pricing");
    const bool root_at_start = page.eval("__probe.rootAtStart").get<bool>();
    const std::string expected = "/" + std::string(root_at_start ? locale : "en") + "/sign-in";
    const int loads = page.loads();
    page.run("document.getElementById('link').setAttribute('href', '/" + locale + "/pricing');"
             "document.getElementById('link').click();");
    ASSERT_TRUE(page.wait_loads(loads + 1));
    EXPECT_TRUE(page.wait_for("location.pathname === '" + expected + "'")) << page.eval("location.pathname");
  }
}

// Which navigation overrides WebKitGTK takes: the location object's own
// assign and replace stay native (the engine keeps them read-only), href is
// the location object's own accessor so plain assignments are not
// intercepted, and both history methods are guarded. A denied location call
// therefore navigates natively, while a deep link still opens its route.
TEST_F(MainInitScript, OverridesThatTheEngineRefusesStayNative) {
  ScriptPage page(pages(), APP + "/en/invoices/");
  EXPECT_EQ(page.eval("[location.assign === __probe.native.assign, location.replace === __probe.native.replace,"
                      " Object.getOwnPropertyDescriptor(Object.getPrototypeOf(location), 'href') === undefined,"
                      " history.pushState !== __probe.native.pushState,"
                      " history.replaceState !== __probe.native.replaceState]"),
            (json{true, true, true, true, true}));
  const int loads = page.loads();
  page.run("location.assign('/en/pricing')");
  ASSERT_TRUE(page.wait_loads(loads + 1));
  EXPECT_TRUE(page.wait_for("location.pathname === '/en/pricing/' || location.pathname === '/en/pricing'"));
  wait_subscribed(page);
  emit("qv://deep-link", "/en/invoices/42");
  EXPECT_TRUE(page.wait_for("location.pathname === '/en/invoices/42/' || location.pathname === '/en/invoices/42'"));
}
