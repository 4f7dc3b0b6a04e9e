// GUI tests of the embedded pages: the real application on the GTK backend,
// its pages served through the asset protocol with their policy, and a probe
// script in each test window's page that reports the page's state back
// through a test command.
#pragma once

#include "platform/core/app.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test {

using namespace std::chrono_literals;

// Admits every call, except `qv_reload_main` while refusing is switched on.
class PagesGate final : public platform::CommandGate {
 public:
  std::optional<platform::Admission> check_command_access(const platform::CallOrigin& origin) const override;
  std::atomic<bool> refuse_reload{false};
};

// How the test's `qv_reload_main` answers: at once with null, or never until
// the test answers the held call itself.
enum class ReloadAnswer { Resolve, Hold };

// What the test's command handler receives from the pages.
class PageChannel {
 public:
  // From the command handler (main thread).
  void on_report(const std::string& window, const platform::json& report);
  void on_reload(platform::Responder responder);

  // The first report of `tag` from `window`; nothing after the timeout.
  std::optional<platform::json> wait_report(const std::string& window, const std::string& tag,
                                            std::chrono::milliseconds timeout);
  // The next held `qv_reload_main` call; nothing after the timeout.
  std::optional<platform::Responder> wait_held_reload(std::chrono::milliseconds timeout);

  void set_reload_answer(ReloadAnswer answer);
  int reload_calls() const;
  void reset_reload_calls();

 private:
  struct Report {
    std::string window;
    platform::json body;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Report> reports_;
  std::deque<platform::Responder> held_;
  ReloadAnswer answer_ = ReloadAnswer::Resolve;
  int reload_calls_ = 0;
};

struct PagesOptions {
  // False: pages get no page API scripts (no page API object at all).
  bool page_api = true;
};

// The running application that the tests share; valid while tests run.
struct PagesApp {
  platform::AppHandle handle;
  std::shared_ptr<PagesGate> gate;
  std::shared_ptr<PageChannel> channel;
};
PagesApp& pages_app();

// Builds the application, runs every test on a worker thread while the main
// thread runs the event loop, and returns the tests' result. For main().
int run_page_tests(int argc, char** argv, PagesOptions options = {});

// A JavaScript string literal of the text.
std::string js_string(const std::string& text);

// A test window showing one application page, with the probe in its page.
// Destroyed (and waited for) when it goes out of scope.
class PageWindow {
 public:
  // `extra_script` runs at document start after the probe (empty: none);
  // with `drag_region` the page drags its window, as the splash window's does.
  PageWindow(std::string label, std::string page, double width, double height, std::string extra_script = "",
             bool drag_region = false);
  ~PageWindow();
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  const platform::Window& window() const { return *window_; }

  // The JSON value of a page expression, evaluated in the page's own world.
  platform::json eval(const std::string& expression);
  // Waits in the page until `condition` holds, then evaluates `expression`;
  // a failed test and null when the condition never holds. The timeouts here
  // guard against a hang, with room for a loaded machine; they limit no speed.
  platform::json wait_for(const std::string& condition, const std::string& expression = "true",
                          std::chrono::milliseconds timeout = 20s);
  // Runs a statement in the page.
  void run(const std::string& statement);
  // Waits until the page has drawn two more frames.
  void settle_paint();

 private:
  platform::json ask(const std::string& script_for_tag, const std::string& tag, std::chrono::milliseconds timeout);

  std::string label_;
  std::optional<platform::Window> window_;
  int next_tag_ = 0;
};

// The probe's log of changes to the splash page since `mark` (an index into
// the log taken earlier with `log_size`): entries {at, what, value}.
std::size_t log_size(PageWindow& page);
std::vector<platform::json> log_since(PageWindow& page, std::size_t mark, const std::string& what = "");

}  // namespace test
