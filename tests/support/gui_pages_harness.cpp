/*
 * Runs a googletest suite on a thread of its own while the application's main loop runs on the
 * calling thread, with test page windows that report back through the platform's command channel.
 * Each page window gets PROBE_SCRIPT, which sends tagged answers as `test_report` calls.
 * handle_command passes those to the shared PageChannel and also answers the page's
 * `qv_reload_main` calls. PageChannel stores reports and held reload responders under one mutex,
 * and test threads wait on its condition variable. PageWindow builds a window, waits for it to
 * load and for the probe to be ready, then asks questions by running scripts that carry a fresh
 * tag. pages_app() works only between the builder's setup callback and the end of the main loop.
 */
#include "support/gui_pages_harness.hpp"

#include "config/app_context.hpp"
#include "support/scratch_home.hpp"
#include "platform/gtk/default_builder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace test {
namespace {

using platform::json;

// Runs at document start in the page's own world, after the page API
// scripts. Reports travel as raw calls of the platform's channel, so the
// probe works with and without the page API object; it wraps the object's
// listen and invoke only to learn when the page's script has subscribed and
// when its Retry call has settled.
constexpr std::string_view PROBE_SCRIPT = R"JS((function () {
  'use strict';
  var sent = 0;
  function send(args) {
    var call = { id: 'probe-' + (++sent), cmd: 'test_report', args: args };
    window.dispatchEvent(new CustomEvent('__kelvara:call', { detail: JSON.stringify(call) }));
  }
  var probe = { log: [], listening: [], violations: [], errors: [], ready: false };
  function note(what, value) { probe.log.push({ at: performance.now(), what: what, value: value }); }
  probe.answer = function (tag, fn) {
    var reply = { tag: tag };
    try { reply.value = fn(); } catch (e) { reply.error = String(e); }
    if (reply.value === undefined) reply.value = null;
    send(reply);
  };
  probe.when = function (tag, condition, value, timeoutMs) {
    var start = performance.now();
    (function poll() {
      var met = false;
      try { met = !!condition(); } catch (_) { met = false; }
      if (met) { probe.answer(tag, value); return; }
      if (performance.now() - start > timeoutMs) { send({ tag: tag, timeout: true }); return; }
      setTimeout(poll, 10);
    })();
  };
  // Captured, so that a script, style sheet or image that fails to load counts too.
  window.addEventListener('error', function (e) {
    var failed = e.target && e.target !== window;
    probe.errors.push(failed ? 'failed to load ' + (e.target.src || e.target.href) : String(e.message));
  }, true);
  window.addEventListener('unhandledrejection', function (e) { probe.errors.push('rejected: ' + String(e.reason)); });
  document.addEventListener('securitypolicyviolation', function (e) {
    probe.violations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
  });
  var api = window.__KELVARA__;
  if (api) {
    var listen = api.event.listen;
    api.event.listen = function (name, handler) {
      var subscribed = listen(name, handler);
      subscribed.then(function () { probe.listening.push(name); });
      return subscribed;
    };
    var invoke = api.core.invoke;
    api.core.invoke = function (cmd, args) {
      var answer = invoke(cmd, args);
      if (cmd === 'qv_reload_main') {
        // Noted as the call settles, ahead of the page's own handlers; and
        // again 2 s later, by a timer set off then: a mark that the page's
        // timers reach in their own order, however late they all run.
        var settled = function (value) {
          note('reload-settled', value);
          setTimeout(function () { note('reload-settled-2s', null); }, 2000);
        };
        answer.then(function () { settled({ ok: true }); },
                    function (e) { settled({ ok: false, error: String(e) }); });
      }
      return answer;
    };
  }
  document.addEventListener('DOMContentLoaded', function () {
    var status = document.getElementById('status');
    var retry = document.getElementById('retry');
    if (status || retry) {
      new MutationObserver(function (records) {
        records.forEach(function (r) {
          if (status && (r.target === status || r.target.parentNode === status)) {
            if (r.type === 'attributes') {
              note('status-class', status.className);
              // A text change's fade as the engine runs it: the opacity its
              // transition takes the line to and how long it takes; without
              // one, the line's opacity as it stays. Read from the transition
              // itself, not sampled at a moment, so a slow machine reads the same.
              if (status.classList.contains('updating')) {
                var fade = status.getAnimations().filter(function (a) {
                  return a.transitionProperty === 'opacity';
                })[0];
                var frames = fade ? fade.effect.getKeyframes() : [];
                note('fade-sample', frames.length
                  ? { to: Number(frames[frames.length - 1].opacity), ms: Number(fade.effect.getTiming().duration) }
                  : { to: Number(getComputedStyle(status).opacity), ms: 0 });
              }
            } else {
              note('text', status.textContent);
            }
          } else if (retry && r.target === retry) {
            note('retry', { hidden: retry.hidden, disabled: retry.disabled });
          } else if (r.target === document.body) {
            note('body-class', document.body.className);
          }
        });
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true,
                                  attributeFilter: ['class', 'hidden', 'disabled'] });
    }
    probe.ready = true;
  });
  Object.defineProperty(window, '__pageProbe', { value: probe });
})();
)JS";

// Points into the `shared` optional local to run_page_tests. It is set in the setup callback and
// cleared once the loop has returned, so pages_app() throws outside that span.
PagesApp* running_app = nullptr;


// Handles the two commands the harness owns and returns false for any other name. A report whose
// args are not JSON is stored as a null value, and each report is resolved at once so the page's
// call settles.
bool handle_command(PageChannel& channel, platform::CommandCall& call) {
  if (call.name == "test_report") {
    const json* args = std::get_if<json>(&call.args);
    channel.on_report(call.window, args ? *args : json());
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.name == "qv_reload_main") {
    // The responder moves into the channel, which either resolves it now or holds it, depending on
    // the channel's current answer mode.
    channel.on_reload(call.responder);
    return true;
  }
  return false;
}

}  // namespace

// Gives no admission to `qv_reload_main` while refuse_reload is set, and an admission to every
// other call. The flag is atomic because tests flip it from their own thread while calls are
// checked elsewhere.
std::optional<platform::Admission> PagesGate::check_command_access(const platform::CallOrigin& origin) const {
  if (origin.command == "qv_reload_main" && refuse_reload.load()) return std::nullopt;
  return platform::Admission{};
}

void PageChannel::on_report(const std::string& window, const json& report) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back({window, report});
  }
  // Notifies after the lock is released, so woken waiters do not block on the mutex straight away.
  changed_.notify_all();
}

void PageChannel::on_reload(platform::Responder responder) {
  {
    std::lock_guard lock(mutex_);
    // Every call is counted whatever the answer. With Hold the page's promise stays pending until
    // a test takes the responder from wait_held_reload.
    ++reload_calls_;
    switch (answer_) {
      case ReloadAnswer::Resolve:
        responder.resolve(nullptr);
        break;
      case ReloadAnswer::Hold:
        held_.push_back(std::move(responder));
        break;
    }
  }
  changed_.notify_all();
}

// The predicate runs before any wait, so a report that arrived earlier is found at once. It takes
// the first queued report for this window whose object has a matching `tag` and removes it.
// Reports from other windows and other tags stay queued. The result is empty at the timeout.
std::optional<json> PageChannel::wait_report(const std::string& window, const std::string& tag,
                                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<json> found;
  changed_.wait_for(lock, timeout, [&] {
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      if (it->window == window && it->body.is_object() && it->body.value("tag", "") == tag) {
        found = std::move(it->body);
        reports_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

// Held responders come out in the order the calls arrived, one per call. An empty result means
// none arrived within the timeout.
std::optional<platform::Responder> PageChannel::wait_held_reload(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return !held_.empty(); })) return std::nullopt;
  platform::Responder responder = std::move(held_.front());
  held_.pop_front();
  return responder;
}

void PageChannel::set_reload_answer(ReloadAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

int PageChannel::reload_calls() const {
  std::lock_guard lock(mutex_);
  return reload_calls_;
}

void PageChannel::reset_reload_calls() {
  std::lock_guard lock(mutex_);
  reload_calls_ = 0;
}

PagesApp& pages_app() {
  if (!running_app) throw std::logic_error("the pages application is not running");
  return *running_app;
}

// `result` starts at 1, so a build failure, or a loop that ends before the tests finish, reports
// failure. The tests thread captures `result` by reference. This is sound only because the thread
// is joined after run_return returns.
int run_page_tests(int argc, char** argv, PagesOptions options) {
  testing::InitGoogleTest(&argc, argv);
  test::ScratchHome home;
  auto gate = std::make_shared<PagesGate>();
  auto channel = std::make_shared<PageChannel>();

  platform::Builder builder = platform::default_builder();
  builder.invoke_handler(
      [channel](const platform::AppHandle&, platform::CommandCall& call) { return handle_command(*channel, call); });
  int result = 1;
  std::thread tests;
  std::optional<PagesApp> shared;
  // The tests start from setup, so the application handle exists before any test runs. The tests
  // thread ends the loop with the suite's result through app.exit.
  builder.setup([&](const platform::AppHandle& app) {
    shared.emplace(PagesApp{app, gate, channel});
    running_app = &*shared;
    tests = std::thread([&result, app] {
      result = RUN_ALL_TESTS();
      app.exit(result);
    });
    return platform::ok();
  });

  platform::AppContext context = shell::build_app_context();
  context.access = gate;
  // Without the page API scripts the probe still reports, because it sends raw channel events
  // rather than calling the API object.
  if (!options.page_api) context.page_api_scripts.reset();
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "building the application failed: %s\n", app.message().c_str());
    return 1;
  }
  app->run_return();
  if (tests.joinable()) tests.join();
  running_app = nullptr;
  return result;
}

// Gives a double-quoted, ASCII-only literal that can be pasted into a script. For example, a"b
// becomes "a\"b", and invalid UTF-8 is replaced rather than throwing.
std::string js_string(const std::string& text) {
  return json(text).dump(-1, ' ', true, json::error_handler_t::replace);
}

PageWindow::PageWindow(std::string label, std::string page, double width, double height, std::string extra_script,
                       bool drag_region)
    : label_(std::move(label)) {
  struct Loaded {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
  };
  // This is shared with the load callback, so the flag and condition variable outlive the
  // constructor even if it throws before the page finishes loading.
  auto loaded = std::make_shared<Loaded>();
  platform::WindowBuilder builder(pages_app().handle, label_, platform::WebviewUrl::app(std::move(page)));
  // The probe script is added before extra_script, so a test's own script runs with __pageProbe
  // already defined.
  builder.inner_size(width, height).decorations(false).drag_region(drag_region).initialization_script(
      std::string(PROBE_SCRIPT), true);
  if (!extra_script.empty()) builder.initialization_script(std::move(extra_script), true);
  auto built = builder.on_page_load([loaded](const platform::Window&, platform::PageLoadKind kind, const platform::Url&) {
                     // Only finished loads wake the constructor, not started ones.
                     if (kind != platform::PageLoadKind::Finished) return;
                     std::lock_guard lock(loaded->mutex);
                     loaded->finished = true;
                     loaded->changed.notify_all();
                   })
                   .build();
  if (!built) throw std::runtime_error("window " + label_ + ": " + built.message());
  window_.emplace(std::move(*built));
  {
    std::unique_lock lock(loaded->mutex);
    if (!loaded->changed.wait_for(lock, 30s, [&] { return loaded->finished; })) {
      throw std::runtime_error("window " + label_ + ": the page did not load");
    }
  }
  // Waits until the probe's DOMContentLoaded handler has run, so its MutationObserver exists
  // before any test acts on the page.
  wait_for("__pageProbe.ready");
}

PageWindow::~PageWindow() {
  if (!window_) return;
  (void)window_->destroy();
  // Polls up to 500 times at 10 ms, about 5 s, until the label is gone. After that it returns
  // quietly.
  for (int i = 0; i < 500 && pages_app().handle.find_window(label_); ++i) std::this_thread::sleep_for(10ms);
}

// Every failure is recorded as a non-fatal test failure and returns null, so the calling test
// keeps running.
json PageWindow::ask(const std::string& script_for_tag, const std::string& tag, std::chrono::milliseconds timeout) {
  if (auto r = window_->run_page_script(script_for_tag); !r) {
    ADD_FAILURE() << "running a script in " << label_ << " failed: " << r.message();
    return nullptr;
  }
  // The extra 2 s covers the time a page-side timeout report takes to travel back after the page
  // gives up at `timeout`.
  auto report = pages_app().channel->wait_report(label_, tag, timeout + 2s);
  if (!report) {
    ADD_FAILURE() << "no answer from the page for " << script_for_tag;
    return nullptr;
  }
  // `timeout` comes from probe.when giving up, and `error` from probe.answer catching an
  // exception.
  if (report->value("timeout", false)) {
    ADD_FAILURE() << "the page never met: " << script_for_tag;
    return nullptr;
  }
  if (report->contains("error")) {
    ADD_FAILURE() << "the page threw " << (*report)["error"] << " for " << script_for_tag;
    return nullptr;
  }
  return report->value("value", json());
}

json PageWindow::eval(const std::string& expression) {
  // The prefix and counter keep tags unique within this window. For example, with next_tag_ at 0,
  // eval("1+1") sends the tag "q1" and the script __pageProbe.answer("q1", function () { return
  // (1+1); });.
  const std::string tag = "q" + std::to_string(++next_tag_);
  return ask("__pageProbe.answer(" + js_string(tag) + ", function () { return (" + expression + "); });", tag, 15s);
}

json PageWindow::wait_for(const std::string& condition, const std::string& expression,
                          std::chrono::milliseconds timeout) {
  // The page polls the condition every 10 ms for timeout.count() milliseconds. The native wait
  // uses the same timeout, plus the margin that ask adds.
  const std::string tag = "w" + std::to_string(++next_tag_);
  const std::string script = "__pageProbe.when(" + js_string(tag) + ", function () { return (" + condition +
                             "); }, function () { return (" + expression + "); }, " +
                             std::to_string(timeout.count()) + ");";
  return ask(script, tag, timeout);
}

// Nothing is awaited here; only a failure to start the script is reported.
void PageWindow::run(const std::string& statement) {
  if (auto r = window_->run_page_script(statement); !r) ADD_FAILURE() << "running " << statement << ": " << r.message();
}

void PageWindow::settle_paint() {
  const std::string tag = "p" + std::to_string(++next_tag_);
  // Nesting two animation frames means the answer comes only after the page has gone through a
  // frame since the call.
  ask("requestAnimationFrame(function () { requestAnimationFrame(function () { __pageProbe.answer(" + js_string(tag) +
          ", function () { return true; }); }); });",
      tag, 15s);
  // The frame reaches the X server a little after the page has drawn it.
  std::this_thread::sleep_for(150ms);
}

// The size serves as a mark for log_since.
std::size_t log_size(PageWindow& page) { return page.eval("__pageProbe.log.length").get<std::size_t>(); }

// This returns the entries from `mark` on, filtered by `what` unless it is empty. For example,
// with mark 3 and a log of 5 entries, it returns entries 3 and 4 when they match.
std::vector<json> log_since(PageWindow& page, std::size_t mark, const std::string& what) {
  json entries = page.eval("__pageProbe.log.slice(" + std::to_string(mark) + ")");
  std::vector<json> out;
  for (auto& entry : entries) {
    if (what.empty() || entry.value("what", "") == what) out.push_back(entry);
  }
  return out;
}

}  // namespace test
