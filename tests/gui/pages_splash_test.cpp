// The splash page in the real web view: served through the asset protocol
// with its policy, driven by native events, read back from the page.
#include "config/build_config.hpp"
#include "platform/url/url.hpp"
#include "support/gui_pages_desktop.hpp"
#include "support/gui_pages_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using platform::json;
using namespace test;

constexpr const char* PROGRESS = "qv://splash-progress";
constexpr const char* OFFLINE = "qv://network-offline";
constexpr const char* STATUS = "document.getElementById('status')";
constexpr const char* RETRY = "document.getElementById('retry')";

json progress(const std::string& stage, const std::string& message) {
  return json{{"stage", stage}, {"message", message}};
}

void emit(const char* event, const json& payload) {
  auto sent = pages_app().handle.emit_event(event, payload);
  ASSERT_TRUE(sent.ok()) << sent.message();
}

std::vector<std::string> texts(const std::vector<json>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["value"].get<std::string>());
  return out;
}

int fades_started(const std::vector<json>& class_entries) {
  int count = 0;
  for (const auto& e : class_entries) count += e["value"] == "updating" ? 1 : 0;
  return count;
}

class SplashPage : public testing::Test {
 protected:
  void SetUp() override {
    pages_app().gate->refuse_reload = false;
    pages_app().channel->set_reload_answer(ReloadAnswer::Resolve);
    pages_app().channel->reset_reload_calls();
    // The page drags its window, as in the splash window.
    page.emplace("splash", "index.html", 560, 360, "", true);
    // The script's two subscriptions are in place before any event is sent,
    // and the entrance animations are over.
    page->wait_for("__pageProbe.listening.length === 2 &&"
                   " document.getAnimations().every(a => a.effect.getComputedTiming().iterations === Infinity)");
  }
  void TearDown() override {
    // Whatever the test did, the page's own script never failed.
    EXPECT_EQ(page->eval("__pageProbe.errors"), json::array());
    page.reset();
  }

  std::string status() { return page->eval(std::string(STATUS) + ".textContent").get<std::string>(); }
  void wait_status(const std::string& text) {
    page->wait_for(std::string(STATUS) + ".textContent === " + js_string(text));
  }
  bool retry_visible() { return !page->eval(std::string(RETRY) + ".hidden").get<bool>(); }
  bool error_look() { return page->eval("document.body.classList.contains('qv-error')").get<bool>(); }
  std::string style(const std::string& element, const std::string& property, const std::string& pseudo = "") {
    return page
        ->eval("getComputedStyle(" + element + ", " + (pseudo.empty() ? "null" : js_string(pseudo)) + ")[" +
               js_string(property) + "]")
        .get<std::string>();
  }

  std::optional<PageWindow> page;
};

TEST_F(SplashPage, LoadsUnderItsPolicyWithTheDocumentItDescribes) {
  const std::pair<std::string, json> facts[] = {
      {"document.title", "Kelvara E-Invoice"},
      {"document.documentElement.lang", "en"},
      {"document.characterSet", "UTF-8"},
      {"document.querySelector('meta[name=color-scheme]').content", "dark light"},
      {"document.querySelector('meta[name=viewport]').content", "width=device-width, initial-scale=1.0"},
      {"(function (l) { return [l.href, l.getAttribute('crossorigin')]; })"
       "(document.querySelector('link[rel=preconnect]'))",
       json::array({platform::Url::parse(config::KELVARA_WEB_URL)->origin() + "/", ""})},
      {"[...document.querySelector('main').children].map(e => e.tagName + (e.id ? '#' + e.id : '') +"
       " (e.className ? '.' + e.className : ''))",
       json::array({"PICTURE.mark", "H1", "DIV.progress", "P#status", "BUTTON#retry"})},
      {"document.querySelector('main').nextElementSibling.getAttribute('src')", "splash.js"},
      {"document.querySelector('.mark').getAttribute('aria-hidden')", "true"},
      {"(function (s) { return [s.getAttribute('srcset'), s.media]; })(document.querySelector('.mark source'))",
       json::array({"kelvara-logo-light.svg", "(prefers-color-scheme: light)"})},
      {"[document.querySelector('.mark img').getAttribute('src'), document.querySelector('.mark img').alt]",
       json::array({"kelvara-logo-dark.svg", "Kelvara"})},
      {"document.querySelector('h1').textContent", "Kelvara E-Invoice"},
      {"(function (p) { return [p.textContent, p.getAttribute('role'), p.getAttribute('aria-label')]; })"
       "(document.querySelector('.progress'))",
       json::array({"", "progressbar", "Loading Kelvara E-Invoice"})},
      {std::string(STATUS) + ".textContent", "Starting\u2026"},
      {"[" + std::string(RETRY) + ".type, " + RETRY + ".hidden, " + RETRY + ".disabled, " + RETRY + ".textContent]",
       json::array({"button", true, false, "Retry"})},
      {"document.querySelectorAll('style, script:not([src])').length", 0},
      {"__pageProbe.violations", json::array()},
      {"__pageProbe.errors", json::array()},
      {"__pageProbe.listening", json::array({PROGRESS, OFFLINE})},
  };
  for (const auto& [expression, expected] : facts) EXPECT_EQ(page->eval(expression), expected) << expression;

  // The policy is in force: a script written into the page is refused.
  page->run("var s = document.createElement('script'); s.textContent = 'window.inlineRan = true;';"
            " document.body.appendChild(s);");
  json violations = page->wait_for("__pageProbe.violations.length > 0", "__pageProbe.violations");
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0]["directive"].get<std::string>().rfind("script-src", 0), 0u) << violations;
  EXPECT_EQ(page->eval("window.inlineRan === undefined"), true);
}

// Each step's look holds after the step's event; the looks only accumulate.
TEST_F(SplashPage, ProgressEventsChangeTheStatusAndTheLooksAccumulate) {
  struct Step {
    json payload;
    std::string status;
    bool retry;
    bool error;
  };
  const Step steps[] = {
      {progress("starting", "Connecting to Kelvara\u2026"), "Connecting to Kelvara\u2026", false, false},
      {"Plain text from the shell", "Plain text from the shell", false, false},
      {json{{"stage", "waiting_offline"}}, "Plain text from the shell", true, false},
      {progress("waiting_offline", "Waiting for connection\u2026"), "Waiting for connection\u2026", true, false},
      {progress("loading", "Loading Kelvara E-Invoice\u2026"), "Loading Kelvara E-Invoice\u2026", true, false},
      {progress("error", "Kelvara E-Invoice could not be reached."), "Kelvara E-Invoice could not be reached.", true,
       true},
      {progress("loading", "Loading again\u2026"), "Loading again\u2026", true, true},
      {progress("waiting_offline", "Offline again"), "Offline again", true, true},
      {"A plain text after the error", "A plain text after the error", true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.payload.dump());
    // The line is back from the last change's fade: a change while it still
    // comes back reverses that transition, which the engine shortens by as
    // much as it had run (on a loaded machine, down to none).
    page->wait_for(std::string(STATUS) + ".getAnimations().length === 0");
    const std::size_t mark = log_size(*page);
    emit(PROGRESS, step.payload);
    wait_status(step.status);
    page->wait_for(std::string(RETRY) + ".hidden === " + (step.retry ? "false" : "true"));
    EXPECT_EQ(error_look(), step.error);

    const auto changes = log_since(*page, mark, "text");
    const auto classes = log_since(*page, mark, "status-class");
    if (changes.empty()) continue;  // the step changes no text
    ASSERT_EQ(texts(changes), std::vector<std::string>{step.status});
    ASSERT_FALSE(classes.empty());
    EXPECT_EQ(classes.front()["value"], "updating");
    // The old text fades out for 180 ms before the new one shows, most of
    // the way to transparent within that time; in the error look the line
    // keeps its full opacity.
    EXPECT_GE(changes.front()["at"].get<double>() - classes.front()["at"].get<double>(), 170.0);
    const auto fade = page->wait_for("__pageProbe.log.slice(" + std::to_string(mark) +
                                         ").some(e => e.what === 'fade-sample')",
                                     "__pageProbe.log.slice(" + std::to_string(mark) +
                                         ").find(e => e.what === 'fade-sample').value");
    if (step.error) {
      EXPECT_GT(fade["to"].get<double>(), 0.99) << fade;
    } else {
      EXPECT_LT(fade["to"].get<double>(), 0.3) << fade;
      EXPECT_GT(fade["ms"].get<double>(), 0.0) << fade;
      EXPECT_LE(fade["ms"].get<double>(), 200.0) << fade;
    }
    EXPECT_EQ(page->eval(std::string(STATUS) + ".className"), "");
  }
}

TEST_F(SplashPage, PayloadsWithoutAUsableMessageChangeNothing) {
  const json ignored[] = {
      nullptr,
      "",
      0,
      false,
      json::array(),
      json::object(),
      progress("loading", ""),
      json{{"stage", "loading"}, {"message", 42}},
      json{{"stage", "loading"}, {"message", nullptr}},
      json{{"stage", "ERROR"}},
      json{{"stage", "Waiting_Offline"}},
      json{{"stage", 7}, {"message", json::array({"a"})}},
  };
  const std::size_t mark = log_size(*page);
  for (const auto& payload : ignored) emit(PROGRESS, payload);
  emit(PROGRESS, "after the ignored ones");
  wait_status("after the ignored ones");

  EXPECT_EQ(texts(log_since(*page, mark, "text")), std::vector<std::string>{"after the ignored ones"});
  EXPECT_EQ(fades_started(log_since(*page, mark, "status-class")), 1);
  EXPECT_TRUE(log_since(*page, mark, "retry").empty());
  EXPECT_TRUE(log_since(*page, mark, "body-class").empty());
  EXPECT_FALSE(retry_visible());
}

TEST_F(SplashPage, TheSameMessageAgainChangesNothing) {
  emit(PROGRESS, progress("starting", "Connecting\u2026"));
  wait_status("Connecting\u2026");
  const std::size_t mark = log_size(*page);
  emit(PROGRESS, progress("loading", "Connecting\u2026"));
  emit(PROGRESS, "Connecting\u2026");
  emit(PROGRESS, "Next");
  wait_status("Next");

  EXPECT_EQ(texts(log_since(*page, mark, "text")), std::vector<std::string>{"Next"});
  EXPECT_EQ(fades_started(log_since(*page, mark, "status-class")), 1);
}

TEST_F(SplashPage, TwoQuickChangesBothShowInOrderAndTheLaterStays) {
  const std::size_t mark = log_size(*page);
  emit(PROGRESS, "First");
  emit(PROGRESS, "Second");
  wait_status("Second");
  // Nothing is pending any more: the later text stays.
  page->wait_for("performance.now() > " + std::to_string(page->eval("performance.now()").get<double>() + 400));
  EXPECT_EQ(status(), "Second");
  EXPECT_EQ(texts(log_since(*page, mark, "text")), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(SplashPage, NetworkOfflineRevealsRetryEvenBeforeAnyProgressAndRetryStays) {
  emit(OFFLINE, "the payload is ignored");
  page->wait_for("!" + std::string(RETRY) + ".hidden");
  EXPECT_EQ(status(), "Starting\u2026");
  EXPECT_FALSE(error_look());

  emit(PROGRESS, progress("loading", "Loading\u2026"));
  emit(OFFLINE, nullptr);
  wait_status("Loading\u2026");
  EXPECT_TRUE(retry_visible());
  EXPECT_NE(style(RETRY, "display"), "none");
}

TEST_F(SplashPage, ErrorLookRedStatusNoBarGreyLogoRedRetry) {
  const std::string long_message =
      "Kelvara E-Invoice could not be loaded. Check your internet connection, then press Retry to try again.";
  emit(PROGRESS, progress("error", long_message));
  wait_status(long_message);
  page->wait_for("getComputedStyle(" + std::string(RETRY) + ").display !== 'none'");

  struct Look {
    const char* element;
    const char* property;
    const char* value;
  };
  const Look looks[] = {
      {STATUS, "color", "rgb(255, 145, 153)"},
      {STATUS, "opacity", "1"},
      {STATUS, "maxWidth", "320px"},
      {"document.querySelector('.progress')", "display", "none"},
      {"document.querySelector('.mark')", "filter", "grayscale(1)"},
      {"document.querySelector('.mark')", "opacity", "0.85"},
      {RETRY, "backgroundColor", "rgb(255, 92, 114)"},
      {RETRY, "boxShadow", "rgba(255, 92, 114, 0.4) 0px 4px 20px 0px, rgba(255, 255, 255, 0.2) 0px 1px 0px 0px inset"},
  };
  for (const auto& look : looks) EXPECT_EQ(style(look.element, look.property), look.value) << look.property;
  EXPECT_NEAR(page->eval("parseFloat(getComputedStyle(" + std::string(STATUS) + ").lineHeight)").get<double>(),
              13 * 1.4, 0.01);
  // The long message wraps within 320 px.
  json box = page->eval("(function (r) { return [r.width, r.height]; })(" + std::string(STATUS) +
                        ".getBoundingClientRect())");
  EXPECT_LE(box[0].get<double>(), 320.0);
  EXPECT_GT(box[1].get<double>(), 2 * 18.2 - 1);
}

// How Retry's command call ends.
enum class Outcome { Answered, Rejected, Refused };

void PrintTo(Outcome outcome, std::ostream* out) {
  *out << (outcome == Outcome::Answered ? "answered" : outcome == Outcome::Rejected ? "rejected" : "refused");
}

class SplashRetry : public SplashPage, public testing::WithParamInterface<Outcome> {};

TEST_P(SplashRetry, DisabledDuringTheCallAndBackOneAndAHalfSecondsAfterItSettles) {
  const Outcome outcome = GetParam();
  pages_app().gate->refuse_reload = outcome == Outcome::Refused;
  pages_app().channel->set_reload_answer(ReloadAnswer::Hold);
  emit(OFFLINE, nullptr);
  page->wait_for("!" + std::string(RETRY) + ".hidden");
  const std::size_t mark = log_size(*page);

  page->run(std::string(RETRY) + ".click();");
  page->wait_for(std::string(RETRY) + ".disabled");
  wait_status("Retrying\u2026");
  // A second click while the button is disabled does nothing.
  page->run(std::string(RETRY) + ".click();");

  if (outcome == Outcome::Refused) {
    EXPECT_EQ(pages_app().channel->reload_calls(), 0);
  } else {
    auto call = pages_app().channel->wait_held_reload(20s);
    ASSERT_TRUE(call);
    // Unanswered, the call keeps the button disabled.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(page->eval(std::string(RETRY) + ".disabled"), true);
    if (outcome == Outcome::Answered) {
      call->resolve(nullptr);
    } else {
      call->reject("main window not available");
    }
  }
  page->wait_for("!" + std::string(RETRY) + ".disabled", "true", 20s);

  const auto settled = log_since(*page, mark, "reload-settled");
  ASSERT_EQ(settled.size(), 1u);
  const json expected_end = outcome == Outcome::Answered  ? json{{"ok", true}}
                            : outcome == Outcome::Rejected ? json{{"ok", false}, {"error", "main window not available"}}
                                                           : json{{"ok", false},
                                                                  {"error", "Command qv_reload_main not allowed by ACL"}};
  EXPECT_EQ(settled[0]["value"], expected_end);
  const auto retry = log_since(*page, mark, "retry");
  ASSERT_EQ(retry.size(), 2u);
  EXPECT_EQ(retry[0]["value"]["disabled"], true);
  EXPECT_EQ(retry[1]["value"]["disabled"], false);
  // Back no sooner than 1.5 s after the call settled, and before a 2 s timer
  // set off as it settled: the order of the page's own timers, which a
  // loaded machine keeps.
  EXPECT_GE(retry[1]["at"].get<double>() - settled[0]["at"].get<double>(), 1490.0);
  page->wait_for("__pageProbe.log.some(e => e.what === 'reload-settled-2s')");
  const std::vector<json> order = log_since(*page, mark);
  const auto back = std::find_if(order.begin(), order.end(), [](const json& e) {
    return e["what"] == "retry" && e["value"]["disabled"] == false;
  });
  const auto two_seconds = std::find_if(order.begin(), order.end(), [](const json& e) {
    return e["what"] == "reload-settled-2s";
  });
  EXPECT_LT(back, two_seconds) << json(order).dump();
  EXPECT_EQ(pages_app().channel->reload_calls(), outcome == Outcome::Refused ? 0 : 1);
  EXPECT_TRUE(retry_visible());
  EXPECT_EQ(status(), "Retrying\u2026");

  // Enabled again, the button calls again.
  pages_app().channel->set_reload_answer(ReloadAnswer::Resolve);
  page->run(std::string(RETRY) + ".click();");
  page->wait_for("__pageProbe.log.filter(e => e.what === 'reload-settled').length === 2");
  EXPECT_EQ(pages_app().channel->reload_calls(), outcome == Outcome::Refused ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SplashRetry,
                         testing::Values(Outcome::Answered, Outcome::Rejected, Outcome::Refused),
                         [](const testing::TestParamInfo<Outcome>& param_info) {
                           std::string name = testing::PrintToString(param_info.param);
                           name[0] = static_cast<char>(std::toupper(name[0]));
                           return name;
                         });

// ---------------------------------------------------------------- motion
//
// A running animation is never compared with a clock: each is paused and set
// to chosen moments, and what the page computes there must be the step the
// curve holds then. That it runs is shown apart, by its current time
// advancing and its element taking new positions, however long that takes.

// CSS's cubic-bezier(x1, y1, x2, y2) at time fraction u.
double cubic_bezier(double x1, double y1, double x2, double y2, double u) {
  auto at = [](double p1, double p2, double s) {
    return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (at(x1, x2, mid) < u ? lo : hi) = mid;
  }
  return at(y1, y2, (lo + hi) / 2);
}

// The time fraction at which cubic-bezier(x1, y1, x2, y2) reaches `progress`.
double cubic_bezier_time(double x1, double y1, double x2, double y2, double progress) {
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (cubic_bezier(x1, y1, x2, y2, mid) < progress ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// The translation (px) of the pseudo-element that runs the animation `name`,
// with the animation paused and set to each of the times (ms), in one script
// turn; null without the animation.
constexpr const char* HELD_AT = R"((function (name, element, pseudo, times) {
  var a = document.getAnimations().find(function (x) { return x.animationName === name; });
  if (!a) return null;
  a.pause();
  return times.map(function (t) {
    a.currentTime = t;
    var m = new DOMMatrix(getComputedStyle(element, pseudo).transform);
    return [a.currentTime, m.m41, m.m42];
  });
}))";

struct Held {
  double time_ms, x, y;
};

std::vector<Held> held_at(PageWindow& page, const std::string& name, const std::string& element,
                          const std::string& pseudo, const std::vector<double>& times_ms) {
  const json held = page.eval(std::string(HELD_AT) + "(" + js_string(name) + ", " + element + ", " +
                              js_string(pseudo) + ", " + json(times_ms).dump() + ")");
  std::vector<Held> out;
  if (!held.is_array() || held.size() != times_ms.size()) {
    ADD_FAILURE() << "no animation " << name << ": " << held;
    return out;
  }
  for (const auto& h : held) out.push_back({h[0].get<double>(), h[1].get<double>(), h[2].get<double>()});
  return out;
}

// Waits, however long the machine takes, until the animation `name` runs:
// its current time has gone `span_ms` past the first look and its element
// has been seen at `positions` different translations.
void expect_runs(PageWindow& page, const std::string& name, const std::string& element, const std::string& pseudo,
                 double span_ms, int positions) {
  const std::string condition =
      "(function (a) {"
      "  if (!a) return false;"
      "  var seen = window[" + js_string("__seen_" + name) + "] = window[" + js_string("__seen_" + name) + "] ||"
      "    { start: a.currentTime, positions: new Set() };"
      "  seen.positions.add(getComputedStyle(" + element + ", " + js_string(pseudo) + ").transform);"
      "  return a.playState === 'running' && a.currentTime > seen.start + " + std::to_string(span_ms) +
      "    && seen.positions.size >= " + std::to_string(positions) + ";"
      "})(document.getAnimations().find(function (x) { return x.animationName === " + js_string(name) + "; }))";
  EXPECT_EQ(page.wait_for(condition, "true", 60s), true) << name << " does not run";
}

constexpr double SMALL_PX = 0.02;  // a fiftieth of a pixel

constexpr const char* BODY = "document.body";
constexpr const char* TRACK = "document.querySelector('.progress')";

// The drift: 22 s, alternating, from (-4 %, -2 %) to (4 %, 2 %) of the page
// in 16 steps a way; each step is shown while the ease-in-out curve is
// within half a step of it. As the fraction of the way, per direction.
double drift_step(double time_ms) {
  const double cycle = std::fmod(time_ms, 44000.0);
  const double u = cycle < 22000 ? cycle / 22000 : (44000 - cycle) / 22000;
  return std::round(16 * cubic_bezier(0.42, 0, 0.58, 1, u)) / 16;
}

TEST_F(SplashPage, TheGlowDriftsAlongItsCurve) {
  expect_runs(*page, "drift", BODY, "::before", 3000, 2);

  // Where each step begins and ends on the way there (ms), and each moment
  // a little inside them, on the way there and back, in the first cycle and
  // in a later one.
  std::vector<double> edges{0};
  for (int k = 1; k <= 16; ++k) edges.push_back(22000 * cubic_bezier_time(0.42, 0, 0.58, 1, (k - 0.5) / 16));
  edges.push_back(22000);
  std::vector<double> times;
  for (const double cycle : {0.0, 5 * 44000.0}) {
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
      for (const double t : {edges[k] + 5, (edges[k] + edges[k + 1]) / 2, edges[k + 1] - 5}) {
        times.push_back(cycle + t);
        times.push_back(cycle + 44000 - t);
      }
    }
  }
  // The steps are fractions of the page as the page measures itself.
  const json viewport = page->eval("[innerWidth, innerHeight]");
  const double width = viewport[0].get<double>(), height = viewport[1].get<double>();
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);

  for (const Held& h : held_at(*page, "drift", BODY, "::before", times)) {
    const double p = drift_step(h.time_ms);
    EXPECT_NEAR(h.x, width * (-0.04 + 0.08 * p), SMALL_PX) << h.time_ms << " ms, step " << p;
    EXPECT_NEAR(h.y, height * (-0.02 + 0.04 * p), SMALL_PX) << h.time_ms << " ms, step " << p;
  }
}

// The segment: 1.6 s, cubic-bezier(0.6, 0, 0.4, 1) from -100 % to 160 % of
// its own width in the first half and on to 260 % in the second, shown in 48
// steps, each the curve's position at its start held for 1/30 s. In % of the
// width.
double slide_step(double time_ms) {
  const double u = std::floor(std::fmod(time_ms, 1600.0) / (1600.0 / 48)) / 48;
  if (u < 0.5) return -100 + 260 * cubic_bezier(0.6, 0, 0.4, 1, u / 0.5);
  return 160 + 100 * cubic_bezier(0.6, 0, 0.4, 1, (u - 0.5) / 0.5);
}

TEST_F(SplashPage, TheProgressSegmentSlidesAlongItsCurve) {
  expect_runs(*page, "slide", TRACK, "::before", 2000, 3);

  // Each step a millisecond after it begins, in its middle and a millisecond
  // before it ends, in the first cycle and in a later one.
  std::vector<double> times;
  for (const double cycle : {0.0, 7 * 1600.0}) {
    for (int k = 0; k < 48; ++k) {
      const double start = cycle + k * 1600.0 / 48, end = cycle + (k + 1) * 1600.0 / 48;
      for (const double t : {start + 1, (start + end) / 2, end - 1}) times.push_back(t);
    }
  }
  // The segment is 40 % of its track; its steps are fractions of its own width.
  const double track = page->eval(std::string(TRACK) + ".getBoundingClientRect().width").get<double>();
  const double width =
      page->eval("parseFloat(getComputedStyle(" + std::string(TRACK) + ", '::before').width)").get<double>();
  EXPECT_NEAR(width, 0.4 * track, SMALL_PX);

  std::vector<double> offsets;
  for (const Held& h : held_at(*page, "slide", TRACK, "::before", times)) {
    EXPECT_NEAR(h.x, width * slide_step(h.time_ms) / 100, SMALL_PX) << h.time_ms << " ms";
    EXPECT_EQ(h.y, 0.0) << h.time_ms << " ms";
    offsets.push_back(h.x);
  }
  // From wholly left of the track to wholly right of it.
  ASSERT_FALSE(offsets.empty());
  EXPECT_LE(*std::min_element(offsets.begin(), offsets.end()), -width + SMALL_PX);
  EXPECT_GE(*std::max_element(offsets.begin(), offsets.end()), track - SMALL_PX);
}

class SplashReducedMotion : public SplashPage {
 protected:
  void SetUp() override {
    set_reduced_motion(true);
    SplashPage::SetUp();
    page->wait_for("matchMedia('(prefers-reduced-motion: reduce)').matches");
  }
  void TearDown() override {
    SplashPage::TearDown();
    set_reduced_motion(false);
  }
};

TEST_F(SplashReducedMotion, NothingMovesFadesOrIsTranslucent) {
  const std::pair<std::string, std::string> elements[] = {
      {"document.querySelector('.mark')", ""}, {"document.querySelector('h1')", ""},
      {"document.querySelector('.progress')", ""}, {"document.querySelector('.progress')", "::before"},
      {STATUS, ""}, {RETRY, ""}, {"document.body", "::before"},
  };
  for (const auto& [element, pseudo] : elements) {
    SCOPED_TRACE(element + pseudo);
    EXPECT_EQ(style(element, "animationName", pseudo), "none");
    EXPECT_EQ(style(element, "transform", pseudo), "none");
    EXPECT_EQ(style(element, "opacity", pseudo), "1");
  }
  // Untranslated, the segment rests at the track's left end.
  EXPECT_EQ(style("document.querySelector('.progress')", "left", "::before"), "0px");

  // No fade on a text change, no disabled look on Retry.
  const std::size_t mark = log_size(*page);
  emit(PROGRESS, "Without motion");
  emit(OFFLINE, nullptr);
  wait_status("Without motion");
  EXPECT_EQ(page->wait_for("__pageProbe.log.slice(" + std::to_string(mark) + ").some(e => e.what === 'fade-sample')",
                           "__pageProbe.log.slice(" + std::to_string(mark) +
                               ").find(e => e.what === 'fade-sample').value"),
            (json{{"to", 1.0}, {"ms", 0}}));
  page->run(std::string(RETRY) + ".click();");
  page->wait_for(std::string(RETRY) + ".disabled");
  EXPECT_EQ(style(RETRY, "opacity"), "1");
}

TEST_F(SplashReducedMotion, TheGlowAndTheSegmentStayWhereTheyAre) {
  const std::string still = "[getComputedStyle(document.body, '::before').transform,"
                            " getComputedStyle(document.querySelector('.progress'), '::before').transform,"
                            " document.getAnimations().length]";
  EXPECT_EQ(page->eval(still), json::array({"none", "none", 0}));
  page->wait_for("performance.now() > " + std::to_string(page->eval("performance.now()").get<double>() + 3000),
                 "true", 10s);
  EXPECT_EQ(page->eval(still), json::array({"none", "none", 0}));
}

// ---------------------------------------------------------------- the look

struct SchemeLook {
  Scheme scheme;
  unsigned background_b, background_c, text, dim;
  const char* track;
  const char* logo;
  double logo_width;  // of the drawing, in its units
  unsigned wordmark;  // the first word of the logo's wordmark
};

void PrintTo(const SchemeLook& look, std::ostream* out) { *out << scheme_name(look.scheme) << " scheme"; }

class SplashLook : public SplashPage, public testing::WithParamInterface<SchemeLook> {
 protected:
  void SetUp() override {
    set_desktop_scheme(GetParam().scheme);
    park_pointer();
    SplashPage::SetUp();
  }
  void TearDown() override {
    SplashPage::TearDown();
    set_desktop_scheme(Scheme::Light);
  }

  // A point of an element, in the window: (fx, fy) as fractions of its box.
  std::pair<int, int> point_in(const std::string& element, double fx, double fy) {
    json r = page->eval("(function (r) { return [r.left, r.top, r.width, r.height]; })(" + element +
                        ".getBoundingClientRect())");
    return {static_cast<int>(r[0].get<double>() + fx * r[2].get<double>()),
            static_cast<int>(r[1].get<double>() + fy * r[3].get<double>())};
  }
  // A point of the logo drawing, in its own units.
  std::pair<int, int> logo_point(double ux, double uy) {
    json r = page->eval("(function (r) { return [r.left, r.top, r.width]; })"
                        "(document.querySelector('.mark img').getBoundingClientRect())");
    const double scale = r[2].get<double>() / GetParam().logo_width;
    return {static_cast<int>(r[0].get<double>() + ux * scale), static_cast<int>(r[1].get<double>() + uy * scale)};
  }
  // Once the entrance animations are over and the screen shows what `drawn`
  // looks for.
  Screenshot shot(const std::string& name, const std::function<bool(const Screenshot&)>& drawn) {
    page->wait_for("document.getAnimations().every(a => a.effect.getComputedTiming().iterations === Infinity)");
    page->settle_paint();
    Screenshot s = screenshot_when(page->window(), drawn);
    s.save(name);
    return s;
  }
  bool purple_shield(const Screenshot& s) {
    auto [mx, my] = logo_point(30, 60);
    const Rgb shield = s.at(mx, my);
    return shield.b - shield.g > 100;
  }
  bool retry_in(const Screenshot& s, unsigned colour) {
    auto [x, y] = point_in(RETRY, 0.12, 0.5);
    return near_colour(s.at(x, y), rgb_hex(colour), 3);
  }
};

TEST_P(SplashLook, PaletteLogoAndErrorColoursFollowTheScheme) {
  const SchemeLook& look = GetParam();
  const bool dark = look.scheme == Scheme::Dark;
  const std::string name = std::string("splash-") + scheme_name(look.scheme);
  EXPECT_EQ(page->eval("matchMedia('(prefers-color-scheme: dark)').matches"), dark);
  page->wait_for("document.querySelector('.mark img').complete");
  EXPECT_EQ(page->eval("document.querySelector('.mark img').currentSrc.split('/').pop()"), look.logo);

  auto css = [](unsigned c) {
    const Rgb v = rgb_hex(c);
    return "rgb(" + std::to_string(v.r) + ", " + std::to_string(v.g) + ", " + std::to_string(v.b) + ")";
  };
  const unsigned background_a = dark ? 0x0a0f1e : 0xf6f8fc;
  EXPECT_EQ(style("document.body", "backgroundImage"),
            "radial-gradient(120% 100% at 50% 0%, " + css(look.background_b) + " 0%, " + css(background_a) + " 55%, " +
                css(look.background_c) + " 100%)");
  EXPECT_EQ(style("document.querySelector('h1')", "color"), css(look.text));
  EXPECT_EQ(style(STATUS, "color"), css(look.dim));
  EXPECT_EQ(style("document.querySelector('.progress')", "backgroundColor"), look.track);

  {
    Screenshot s = shot(name, [&](const Screenshot& screen) { return purple_shield(screen); });
    // The bottom corners, beyond the glow: background C.
    EXPECT_TRUE(near_colour(s.at(2, s.height() - 3), rgb_hex(look.background_c), 4));
    EXPECT_TRUE(near_colour(s.at(s.width() - 3, s.height() - 3), rgb_hex(look.background_c), 4));
    // The stem of the wordmark's "K", and the shield's purple.
    auto [kx, ky] = logo_point(181, 50);
    EXPECT_TRUE(near_colour(s.at(kx, ky), rgb_hex(look.wordmark), 24));
    auto [mx, my] = logo_point(30, 60);
    const Rgb shield = s.at(mx, my);
    EXPECT_GT(shield.b - shield.g, 100) << shield;
  }

  emit(OFFLINE, nullptr);
  page->wait_for("!" + std::string(RETRY) + ".hidden");
  {
    Screenshot s = shot(name + "-offline", [&](const Screenshot& screen) { return retry_in(screen, 0x4f7cff); });
    auto [x, y] = point_in(RETRY, 0.12, 0.5);
    EXPECT_TRUE(near_colour(s.at(x, y), rgb_hex(0x4f7cff), 3));
  }

  emit(PROGRESS, progress("error", "Kelvara E-Invoice could not be reached. Press Retry to try again."));
  page->wait_for("document.body.classList.contains('qv-error') && !" + std::string(STATUS) +
                 ".classList.contains('updating')");
  {
    Screenshot s = shot(name + "-error", [&](const Screenshot& screen) { return retry_in(screen, 0xff5c72); });
    auto [bx, by] = point_in(RETRY, 0.12, 0.5);
    EXPECT_TRUE(near_colour(s.at(bx, by), rgb_hex(0xff5c72), 3));
    // The status text is drawn in red: its reddest pixel is close to #ff9199.
    json r = page->eval("(function (r) { return [r.left, r.top, r.right, r.bottom]; })(" + std::string(STATUS) +
                        ".getBoundingClientRect())");
    Rgb reddest;
    for (int y = static_cast<int>(r[1].get<double>()); y < static_cast<int>(r[3].get<double>()); ++y) {
      for (int x = static_cast<int>(r[0].get<double>()); x < static_cast<int>(r[2].get<double>()); ++x) {
        const Rgb p = s.at(x, y);
        if (p.r - p.b > reddest.r - reddest.b) reddest = p;
      }
    }
    EXPECT_TRUE(near_colour(reddest, rgb_hex(0xff9199), 40));
    // The logo is grey.
    auto [mx, my] = logo_point(30, 60);
    const Rgb shield = s.at(mx, my);
    EXPECT_LE(std::max({shield.r, shield.g, shield.b}) - std::min({shield.r, shield.g, shield.b}), 12) << shield;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SplashLook,
    testing::Values(SchemeLook{Scheme::Dark, 0x131a2d, 0x0a0f1e, 0xf5f7fb, 0x8b95a8, "rgba(255, 255, 255, 0.06)",
                               "kelvara-logo-dark.svg", 599, 0xffffff},
                    SchemeLook{Scheme::Light, 0xeef2f9, 0xe6ebf5, 0x0f172a, 0x64748b, "rgba(0, 0, 0, 0.08)",
                               "kelvara-logo-light.svg", 600, 0x343333}),
    [](const testing::TestParamInfo<SchemeLook>& param_info) {
      return std::string(param_info.param.scheme == Scheme::Dark ? "Dark" : "Light");
    });

}  // namespace

int main(int argc, char** argv) { return test::run_page_tests(argc, argv); }

namespace {

// Pointer steps through XTest; each waits for the display to have taken it.
void pointer(const std::string& steps) {
  ASSERT_EQ(std::system(("xdotool " + steps + " sleep 0.05").c_str()), 0) << steps;
}

// The tests run beside the event loop: poll what it does.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

// The page is the window's drag handle: a primary-button press on it and a
// move carry the window along; on Retry the same hand clicks instead, and the
// window stays.
TEST_F(SplashPage, DraggingThePageMovesTheWindowAndRetryClicks) {
  const platform::Window& window = page->window();
  ASSERT_TRUE(window.set_outer_position({100, 100}).ok());
  ASSERT_TRUE(poll_until([&] {
    auto now = window.outer_position();
    return now.ok() && now->x == 100 && now->y == 100;
  }));
  page->run(std::string(RETRY) + ".hidden = false;");
  page->settle_paint();
  const auto at = *window.outer_position();

  // A press on the page, away from Retry, and a move of 80 by 60. The move
  // starts once the page has answered the press, which takes its time on a
  // loaded machine: the button stays down, and the pointer keeps moving at
  // the end of its way, until the window has followed.
  const int x = at.x + 40, y = at.y + 40;
  pointer("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  for (int step = 1; step <= 4; ++step) {
    pointer("mousemove " + std::to_string(x + 20 * step) + " " + std::to_string(y + 15 * step));
  }
  int nudge = 0;
  (void)poll_until([&] {
    auto now = window.outer_position();
    if (now.ok() && now->x > at.x + 40 && now->y > at.y + 30) return true;
    nudge ^= 1;
    const std::string to = std::to_string(x + 80 + nudge) + " " + std::to_string(y + 60 + nudge);
    return std::system(("xdotool mousemove " + to).c_str()) != 0;  // a failed step ends the wait
  });
  pointer("mouseup 1");
  ASSERT_TRUE(poll_until([&] {
    auto now = window.outer_position();
    return now.ok() && now->x > at.x + 40 && now->y > at.y + 30;
  })) << "the window did not follow the pointer";
  const auto moved = *window.outer_position();
  EXPECT_EQ(pages_app().channel->reload_calls(), 0);

  // A click on Retry, in its middle.
  const json box = page->eval("(function (r) { return [r.left + r.width / 2, r.top + r.height / 2]; })(" +
                              std::string(RETRY) + ".getBoundingClientRect())");
  const int rx = moved.x + static_cast<int>(box[0].get<double>());
  const int ry = moved.y + static_cast<int>(box[1].get<double>());
  pointer("mousemove " + std::to_string(rx) + " " + std::to_string(ry) + " click 1");
  ASSERT_TRUE(poll_until([] { return pages_app().channel->reload_calls() == 1; }))
      << "Retry was not clicked";
  // A press on Retry and a move drag nothing either.
  pointer("mousedown 1 mousemove " + std::to_string(rx + 30) + " " + std::to_string(ry + 20) + " mouseup 1");
  page->settle_paint();
  EXPECT_EQ(window.outer_position()->x, moved.x);
  EXPECT_EQ(window.outer_position()->y, moved.y);
}
