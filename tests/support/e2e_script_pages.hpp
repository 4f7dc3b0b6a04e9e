// End-to-end test pieces for the scripts that the shell runs in the main
// window's pages: the local stand-in with a folder of pages, the application
// on the GTK backend with the real context (its access table, its page API
// scripts), and window "main" on a stand-in page with the main-window script
// attached exactly as the program attaches it.
//
// The commands that the scripts call are answered by the test: every call is
// recorded, `qv_take_pending_deep_link` answers from a queue, the message
// dialog operation answers from a queue and the opener operation only
// records its URL. A probe runs in the page's own world before the shell's
// script: it reports expressions back through a test command that the gate
// admits beside the real table, and it keeps a per-document log of the page
// API calls, subscriptions and console messages.
//
// Header only: it needs GLib (e2e_loop.hpp). Everything runs on the calling
// thread, which is the application's main thread.
#pragma once

#include "platform/core/app.hpp"
#include "support/e2e_app.hpp"
#include "support/e2e_loop.hpp"
#include "support/e2e_standin.hpp"
#include "windows/main_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test::e2e {

// Runs at document start in the page's own world, after the page API
// scripts and before the shell's script. Reports travel as raw calls of the
// platform's channel, so the probe works with and without the page API
// object.
inline constexpr std::string_view SCRIPT_PROBE = R"JS((function () {
  'use strict';
  var sent = 0;
  function send(args) {
    var call = { id: 'probe-' + (++sent), cmd: 'test_report', args: args };
    window.dispatchEvent(new CustomEvent('__kelvara:call', { detail: JSON.stringify(call) }));
  }
  var probe = { calls: [], listening: [], console: [], rejections: [], rootAtStart: !!document.documentElement,
                native: { assign: location.assign, replace: location.replace,
                          pushState: history.pushState, replaceState: history.replaceState,
                          alert: window.alert, confirm: window.confirm, prompt: window.prompt } };
  probe.answer = function (tag, fn) {
    var value;
    try { value = fn(); } catch (e) { send({ tag: tag, error: String(e) }); return; }
    if (value && typeof value.then === 'function') {
      value.then(function (v) { send({ tag: tag, value: v === undefined ? null : v }); },
                 function (e) { send({ tag: tag, error: 'rejected: ' + String(e) }); });
      return;
    }
    send({ tag: tag, value: value === undefined ? null : value });
  };
  ['info', 'warn', 'log', 'error'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      probe.console.push({ level: level, args: Array.prototype.map.call(arguments, String) });
      return original.apply(console, arguments);
    };
  });
  window.addEventListener('unhandledrejection', function (e) { probe.rejections.push(String(e.reason)); });
  var api = window.__KELVARA__;
  if (api && api.core && api.event) {
    var invoke = api.core.invoke;
    api.core.invoke = function (cmd, args) {
      var entry = { cmd: cmd, at: performance.now(), answered: null };
      probe.calls.push(entry);
      var answer = invoke(cmd, args);
      answer.then(function () { entry.answered = performance.now(); },
                  function () { entry.answered = performance.now(); entry.rejected = true; });
      return answer;
    };
    var listen = api.event.listen;
    api.event.listen = function (name, handler) {
      var subscribed = listen(name, handler);
      subscribed.then(function () { probe.listening.push(name); }, function () {});
      return subscribed;
    };
  }
  Object.defineProperty(window, '__probe', { value: probe });
})();
)JS";

// One call that a page made, as the test's command handler saw it.
struct RecordedCall {
  std::string name;
  platform::json args;
  std::chrono::steady_clock::time_point at;
};

// One decision of the gate: the command and the calling page.
struct GateSeen {
  std::string command;
  std::string url;
  bool admitted = false;
};

// What the pages reached, and how the test answers them. Main thread only.
struct ScriptRecorder {
  std::vector<RecordedCall> calls;
  std::vector<GateSeen> gate;
  std::map<std::string, platform::json> reports;
  // qv_take_pending_deep_link: the next answers; null once empty.
  std::deque<platform::json> deep_links;
  // The message dialog: the next answers (true: OK); true once empty.
  std::deque<bool> dialog_answers;

  void record(const platform::CommandCall& call) {
    const platform::json* args = std::get_if<platform::json>(&call.args);
    calls.push_back({call.name, args ? *args : platform::json(), std::chrono::steady_clock::now()});
  }
  std::vector<RecordedCall> of(const std::string& name, std::size_t from = 0) const {
    std::vector<RecordedCall> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].name == name) out.push_back(calls[i]);
    }
    return out;
  }
  std::vector<GateSeen> seen(const std::string& command, std::size_t from = 0) const {
    std::vector<GateSeen> out;
    for (std::size_t i = from; i < gate.size(); ++i) {
      if (gate[i].command == command) out.push_back(gate[i]);
    }
    return out;
  }
};

// The real gate, with the probe's report command admitted beside it.
class ScriptGate final : public platform::CommandGate {
 public:
  ScriptGate(std::shared_ptr<const platform::CommandGate> inner, std::shared_ptr<ScriptRecorder> recorder)
      : inner_(std::move(inner)), recorder_(std::move(recorder)) {}
  std::optional<platform::Admission> check_command_access(const platform::CallOrigin& origin) const override {
    if (origin.command == "test_report") return platform::Admission{};
    auto admission = inner_->check_command_access(origin);
    recorder_->gate.push_back({std::string(origin.command), origin.url.str(), admission.has_value()});
    return admission;
  }

 private:
  std::shared_ptr<const platform::CommandGate> inner_;
  std::shared_ptr<ScriptRecorder> recorder_;
};

// The stand-in, the application and the recorder that a test suite shares.
class ScriptPages {
 public:
  explicit ScriptPages(std::filesystem::path pages, bool page_api = true)
      : standin_(StandinOptions{std::move(pages)}), recorder_(std::make_shared<ScriptRecorder>()) {
    E2eAppOptions options;
    options.page_api = page_api;
    auto recorder = recorder_;
    options.wrap_gate = [recorder](std::shared_ptr<const platform::CommandGate> inner) {
      return std::make_shared<ScriptGate>(std::move(inner), recorder);
    };
    options.invoke_handler = [recorder](const platform::AppHandle&, platform::CommandCall& call) {
      if (call.name == "test_report") {
        const platform::json* args = std::get_if<platform::json>(&call.args);
        if (args && args->is_object() && args->contains("tag")) recorder->reports[(*args)["tag"]] = *args;
        call.responder.resolve(nullptr);
        return true;
      }
      recorder->record(call);
      if (call.name == "qv_take_pending_deep_link") {
        platform::json answer = nullptr;
        if (!recorder->deep_links.empty()) {
          answer = recorder->deep_links.front();
          recorder->deep_links.pop_front();
        }
        call.responder.resolve(answer);
        return true;
      }
      call.responder.resolve(nullptr);
      return true;
    };
    app_ = make_e2e_app(std::move(options));
    const platform::AppHandle app = app_.handle();
    // Stand-ins of the dialog and opener operations: the test decides the
    // user's answer and sees every URL handed to the system.
    app.register_platform_command("dialog:message",
                                  [recorder](const platform::AppHandle&, platform::CommandCall& call,
                                             const platform::Admission&) {
                                    recorder->record(call);
                                    bool answer = true;
                                    if (!recorder->dialog_answers.empty()) {
                                      answer = recorder->dialog_answers.front();
                                      recorder->dialog_answers.pop_front();
                                    }
                                    call.responder.resolve(answer);
                                  });
    app.register_platform_command("opener:open_url",
                                  [recorder](const platform::AppHandle&, platform::CommandCall& call,
                                             const platform::Admission&) {
                                    recorder->record(call);
                                    call.responder.resolve(nullptr);
                                  });
  }
  ~ScriptPages() { EXPECT_TRUE(release_app(app_)); }
  ScriptPages(const ScriptPages&) = delete;
  ScriptPages& operator=(const ScriptPages&) = delete;

  platform::AppHandle app() const { return app_.handle(); }
  ScriptRecorder& recorder() { return *recorder_; }
  Standin& standin() { return standin_; }

 private:
  test::gui::TempHome home_;
  Standin standin_;
  std::shared_ptr<ScriptRecorder> recorder_;
  E2eApp app_;
};

// Window "main" on a stand-in page, with the probe, an optional script of
// the test's own after it, and the shell's script as the program attaches it.
// Built once its page has loaded (or, without `wait_load`, once the probe
// answers). Closed (and waited for) when it goes.
class ScriptPage {
 public:
  ScriptPage(ScriptPages& pages, const std::string& url, const std::string& before_shell_script = "",
             const std::string& label = "main", bool wait_load = true)
      : pages_(pages), loads_(std::make_shared<int>(0)) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) throw std::runtime_error("not a URL: " + url);
    platform::WindowBuilder builder(pages.app(), label, platform::WebviewUrl::external(*parsed));
    builder.inner_size(800, 600).initialization_script(std::string(SCRIPT_PROBE), true);
    if (!before_shell_script.empty()) builder.initialization_script(before_shell_script, true);
    shell::attach_main_init_script(builder);
    auto loads = loads_;
    builder.on_page_load([loads](const platform::Window&, platform::PageLoadKind kind, const platform::Url&) {
      if (kind == platform::PageLoadKind::Finished) ++*loads;
    });
    auto built = builder.build();
    if (!built) throw std::runtime_error("window " + label + ": " + built.message());
    window_.emplace(std::move(*built));
    if (wait_load ? !wait_loads(1) : !wait_for("true")) throw std::runtime_error("the page " + url + " did not load");
  }
  ~ScriptPage() { close_window(*window_); }
  ScriptPage(const ScriptPage&) = delete;
  ScriptPage& operator=(const ScriptPage&) = delete;

  const platform::Window& window() const { return *window_; }
  // Finished loads so far (the first page included).
  int loads() const { return *loads_; }
  bool wait_loads(int count, std::chrono::milliseconds timeout = 20s) {
    return test::gui::wait_until([&] { return *loads_ >= count; }, timeout);
  }

  // The JSON value of a page expression (a promise is awaited); a failed
  // test and null when the page does not answer or throws.
  platform::json eval(const std::string& expression, std::chrono::milliseconds timeout = 10s) {
    auto answer = ask(expression, timeout);
    if (!answer) {
      ADD_FAILURE() << "no answer from the page for " << expression;
      return nullptr;
    }
    if (answer->contains("error")) {
      ADD_FAILURE() << "the page threw " << (*answer)["error"] << " for " << expression;
      return nullptr;
    }
    return answer->value("value", platform::json());
  }
  // Asks again until the expression is true in whatever document the window
  // shows (across navigations); false at the deadline.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = ask("!!(" + condition + ")", 2s);
      if (answer && answer->value("value", false)) return true;
      test::gui::wait_until([] { return false; }, 50ms);
    }
    return false;
  }
  void run(const std::string& statement) {
    if (auto r = window_->run_page_script(statement); !r) ADD_FAILURE() << "running " << statement << ": " << r.message();
  }
  // Lets the page run for a while: for what must not happen.
  static void idle(std::chrono::milliseconds time) { test::gui::wait_until([] { return false; }, time); }

 private:
  std::optional<platform::json> ask(const std::string& expression, std::chrono::milliseconds timeout) {
    static int next_tag = 0;  // one sequence for every page of the program
    const std::string tag = "t" + std::to_string(++next_tag);
    const std::string script = "window.__probe && __probe.answer(" + platform::json(tag).dump() +
                               ", function () { return (" + expression + "); });";
    if (!window_->run_page_script(script)) return std::nullopt;
    auto& reports = pages_.recorder().reports;
    if (!test::gui::wait_until([&] { return reports.count(tag) > 0; }, timeout)) return std::nullopt;
    platform::json answer = reports[tag];
    reports.erase(tag);
    return answer;
  }

  ScriptPages& pages_;
  std::shared_ptr<int> loads_;
  std::optional<platform::Window> window_;
};

}  // namespace test::e2e
