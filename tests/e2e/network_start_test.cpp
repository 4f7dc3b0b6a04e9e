// Starts of the real program on a network that fails as real ones do, the
// stand-in's HTTPS port driven through its control file: a host that comes
// and goes, one that resets every connection or serves a certificate that
// does not verify for a while, a failed load after the first page, the
// main window's web process killed once and twice, and the engine's network
// process killed, which takes the exceptions for the stand-in's certificate
// with it. Each start ends on the web application's page by itself once the
// host is good, never shows a finished load of anything else, and never
// remembers anything else. The waits follow the log file and the display;
// nothing here measures time.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/network";
const std::string BASE = "https://app.kelvara.test";
const std::string SIGN_IN = BASE + "/en/sign-in";
const std::string TITLE = "Kelvara E-Invoice";
const std::string FINISHED = "[qv-desktop] Page load event: Finished, url: ";
const std::string SWAPPING = "[qv-desktop] Page load finished, swapping splash";
const std::string TIER1 = "[qv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main to default URL";
const std::string ONLINE = "[qv-desktop] Network probe to app.kelvara.test:443: ONLINE";
const std::string ENDED = "[qv-desktop] Main window's web process ended (it crashed) — reloading the page, url: ";
const std::string ENDED_AGAIN =
    "[qv-desktop] Main window's web process ended again within a minute (it crashed) — showing an error page "
    "instead of reloading, url: ";

json plan(std::vector<std::pair<const char*, int>> cycle, int for_ms) {
  json phases = json::array();
  for (const auto& [mode, ms] : cycle) phases.push_back({mode, ms});
  return {{"cycle", phases}, {"for_ms", for_ms}, {"then", "up"}};
}

enum class After { Nothing, LoadFails, ProcessKilledOnce, ProcessKilledTwice, NetworkProcessKilled };

class NetworkStart {
 public:
  explicit NetworkStart(const json& control, const std::string& remembered)
      : standin_(StandinOptions{.pages = PAGES, .controlled = true}) {
    if (!control.is_null()) standin_.control(control);
    waiter_.watch_file(home_.log_file());
    waiter_.watch_file(home_.last_session_file());
    waiter_.watch_file(standin_.report_path());
    std::filesystem::create_directories(home_.app_data_dir());
    std::ofstream(home_.last_session_file()) << remembered;
    program_ = std::make_unique<Program>(KELVARA_PROGRAM, home_);
  }

  Standin& standin() { return standin_; }
  Program& program() { return *program_; }
  const ProgramHome& home() const { return home_; }
  std::vector<std::string> log() const { return read_lines(home_.log_file()); }
  std::string diagnosis() const { return "log:\n" + read_text(home_.log_file()) + program_->standard_error(); }

  // What `find` finds in the log, once it finds something (waited for).
  using Finder = std::function<std::optional<std::size_t>(const std::vector<std::string>&)>;
  std::optional<std::size_t> in_log(const Finder& find, std::chrono::milliseconds timeout = 120s) {
    std::optional<std::size_t> found;
    waiter_.until([&] { return (found = find(log())).has_value() || program_->ended(); }, {program_->exit_fd()},
                  timeout);
    return found;
  }
  // The first log line from `from` on that matches.
  std::optional<std::size_t> line(const std::function<bool(const std::string&)>& match, std::size_t from = 0,
                                  std::chrono::milliseconds timeout = 120s) {
    return in_log(
        [&](const std::vector<std::string>& lines) -> std::optional<std::size_t> {
          for (std::size_t i = from; i < lines.size(); ++i)
            if (match(lines[i])) return i;
          return std::nullopt;
        },
        timeout);
  }
  std::optional<std::size_t> line_is(const std::string& text, std::size_t from = 0) {
    return line([&](const std::string& l) { return l == text; }, from);
  }

  // The first line of the stand-in's report file for which `match` holds, once there is one.
  std::optional<json> report(const std::function<bool(const json&)>& match) {
    std::optional<json> found;
    waiter_.until([&] { return (found = standin_.reports().find(match)).has_value() || program_->ended(); },
                  {program_->exit_fd()}, 30s);
    return found;
  }

  // Whether the last-session file comes to hold the URL.
  bool remembers(const std::string& url) {
    return waiter_.until([&] { return read_text(home_.last_session_file()) == url; }, {}, 30s);
  }

  // The main window's X window once it has been mapped.
  std::optional<unsigned long> main_window() {
    std::optional<unsigned long> window;
    waiter_.until(
        [&] {
          windows_.refresh();
          const auto mapped = windows_.find([&](const WindowEvent& e) {
            return e.kind == WindowEvent::Kind::Mapped && e.pid == program_->pid() && e.title == TITLE &&
                   e.width == 1440 && e.height == 900;
          });
          if (mapped) window = windows_.events()[*mapped].window;
          return window && windows_.viewable(*window);
        },
        {windows_.fd()}, 60s);
    return window;
  }
  // Whether every other window of the program has gone from the screen.
  bool only_main_window_left(unsigned long main) {
    return waiter_.until(
        [&] {
          windows_.refresh();
          return !windows_.find([&](const WindowEvent& e) {
            return e.kind == WindowEvent::Kind::Mapped && e.window != main && windows_.viewable(e.window);
          });
        },
        {windows_.fd()}, 60s);
  }
  // Presses the button in the middle of the main window's error page.
  void press_error_page_button(unsigned long window) { windows_.click(window, 1440 / 2, 900 / 2); }

  // The program's web processes, newest last.
  std::vector<pid_t> web_processes() const {
    std::vector<pid_t> found;
    for (const pid_t pid : process_tree(program_->pid())) {
      std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
      if (name.starts_with("WebKitWebProces")) found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // The program's network processes: one, or none for a moment after the
  // last one ended.
  std::vector<pid_t> network_processes() const {
    std::vector<pid_t> found;
    for (const pid_t pid : process_tree(program_->pid())) {
      std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
      if (name.starts_with("WebKitNetworkPr")) found.push_back(pid);
    }
    return found;
  }
  // Kills the network process, then waits until the engine has started
  // another (the page asks the host all the time, so it needs one).
  bool kill_network_process() {
    const auto processes = network_processes();
    if (processes.size() != 1 || ::kill(processes.front(), SIGKILL) != 0) return false;
    const pid_t killed = processes.front();
    return waiter_.until(
        [&] {
          const auto now = network_processes();
          return now.size() == 1 && now.front() != killed;
        },
        {}, 30s);
  }
  // Kills the main window's web process: once the splash and its process
  // are gone, the only one left (else the newest, the main window's being
  // started after the splash's).
  bool kill_main_web_process() {
    std::vector<pid_t> processes;
    waiter_.until([&] { return (processes = web_processes()).size() == 1; }, {}, 10s);
    if (processes.empty()) return false;
    return ::kill(processes.back(), SIGKILL) == 0;
  }

 private:
  Standin standin_;
  ProgramHome home_;
  WindowWatch windows_;
  Waiter waiter_;
  std::unique_ptr<Program> program_;
};

TEST(NetworkStart, EveryStartEndsOnThePageOfTheWebApplicationAndRemembersNothingElse) {
  const std::string remembered = BASE + "/en/invoices/7";
  const std::string leaving = BASE + "/en/reports/1";
  const std::string paying = BASE + "/en/payments/1";
  const struct {
    const char* name;
    json control;
    std::string remembered;
    After after;
  } cases[] = {
      {"a host that comes and goes, then stays", plan({{"down", 2000}, {"up", 600}}, 8000), remembered,
       After::Nothing},
      {"a host that resets every connection, then serves", plan({{"reset", 1000}}, 10000), remembered,
       After::Nothing},
      {"a certificate that does not verify, then a good one", plan({{"bad-cert", 1000}}, 10000), remembered,
       After::Nothing},
      {"a load that fails after the first page", nullptr, leaving, After::LoadFails},
      {"the web process killed once", nullptr, remembered, After::ProcessKilledOnce},
      {"the web process killed twice within a minute", nullptr, remembered, After::ProcessKilledTwice},
      {"the network process killed", nullptr, paying, After::NetworkProcessKilled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkStart run(c.control, c.remembered);

    // The first finished load while online: of the remembered page, or of
    // the sign-in page when the failsafe gave up on it meanwhile.
    bool gave_up = false;
    const auto at = run.in_log([&](const std::vector<std::string>& lines) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == TIER1) gave_up = true;
        if (lines[i].starts_with(FINISHED) && lines[i + 1] == SWAPPING) return i;
      }
      return std::nullopt;
    });
    ASSERT_TRUE(at.has_value()) << run.diagnosis();
    EXPECT_EQ(run.log()[*at], FINISHED + (gave_up ? SIGN_IN : c.remembered)) << run.diagnosis();
    const auto main = run.main_window();
    ASSERT_TRUE(main.has_value()) << "the main window was not shown\n" << run.diagnosis();
    EXPECT_TRUE(run.only_main_window_left(*main)) << "the splash stayed\n" << run.diagnosis();
    if (gave_up) {
      EXPECT_FALSE(std::filesystem::exists(run.home().last_session_file()));
    } else {
      EXPECT_EQ(read_text(run.home().last_session_file()), c.remembered);
    }

    std::size_t from = *at + 2;
    switch (c.after) {
      case After::Nothing:
        break;
      case After::LoadFails: {
        const std::string next = BASE + "/en/reports/2";
        run.standin().control(plan({{"down", 1000}}, 3600000));
        const auto failed = run.line(
            [&](const std::string& l) {
              return l.starts_with("[qv-desktop] Page load failed: ") && l.ends_with(", url: " + next);
            },
            from);
        ASSERT_TRUE(failed.has_value()) << run.diagnosis();
        run.standin().control(plan({}, 0));
        // Once the shell knows it is online again, the page's own retry.
        const auto online = run.line_is(ONLINE, *failed);
        ASSERT_TRUE(online.has_value()) << run.diagnosis();
        run.press_error_page_button(*main);
        ASSERT_TRUE(run.line_is(FINISHED + next, *online).has_value()) << "the retry did nothing\n"
                                                                       << run.diagnosis();
        EXPECT_TRUE(run.remembers(next)) << read_text(run.home().last_session_file());
        break;
      }
      case After::ProcessKilledOnce:
      case After::ProcessKilledTwice: {
        ASSERT_TRUE(run.kill_main_web_process());
        const auto ended = run.line_is(ENDED + c.remembered, from);
        ASSERT_TRUE(ended.has_value()) << run.diagnosis();
        const auto back = run.line_is(FINISHED + c.remembered, *ended);
        ASSERT_TRUE(back.has_value()) << "the page did not come back\n" << run.diagnosis();
        if (c.after == After::ProcessKilledOnce) break;
        ASSERT_TRUE(run.kill_main_web_process());
        const auto again = run.line_is(ENDED_AGAIN + c.remembered, *back);
        ASSERT_TRUE(again.has_value()) << run.diagnosis();
        // No reload follows by itself; the error page's button reloads.
        EXPECT_FALSE(run.line([](const std::string& l) { return l.starts_with("[qv-desktop] Page load event"); },
                              *again, 5s)
                         .has_value())
            << run.diagnosis();
        run.press_error_page_button(*main);
        EXPECT_TRUE(run.line_is(FINISHED + c.remembered, *again).has_value()) << "the reload button did nothing\n"
                                                                             << run.diagnosis();
        break;
      }
      case After::NetworkProcessKilled: {
        // The engine's new network process has none of the exceptions given
        // to the old one; the next page of the stand-in loads there all the
        // same, and so do its images, from this host and another, and its
        // own request.
        ASSERT_TRUE(run.kill_network_process()) << run.diagnosis();
        const std::string next = BASE + "/en/payments/2";
        run.press_error_page_button(*main);  // the page goes on at a click anywhere
        const auto ended = run.line(
            [&](const std::string& l) {
              return l == FINISHED + next || (l.starts_with("[qv-desktop] Page load failed: ") && l.ends_with(next));
            },
            from);
        ASSERT_TRUE(ended.has_value()) << run.diagnosis();
        ASSERT_EQ(run.log()[*ended], FINISHED + next) << run.diagnosis();
        const auto seen = run.report([](const json& r) { return r.contains("page"); });
        ASSERT_TRUE(seen.has_value()) << "the page did not report\n" << run.diagnosis();
        EXPECT_EQ(*seen, json({{"page", "/en/payments/2"},
                               {"here", true},
                               {"other", true},
                               {"request", 200},
                               {"host", "app.kelvara.test"},
                               {"scheme", "https"}}));
        EXPECT_TRUE(run.remembers(next)) << read_text(run.home().last_session_file());
        // No failure came between, and no other page finished.
        for (std::size_t i = from; i < *ended; ++i) {
          EXPECT_FALSE(run.log()[i].starts_with("[qv-desktop] Page load failed")) << run.log()[i];
          EXPECT_FALSE(run.log()[i].starts_with(FINISHED)) << run.log()[i];
        }
        break;
      }
    }

    // Not a finished load of anything but the web application's pages.
    for (const auto& l : run.log()) {
      if (l.starts_with(FINISHED)) {
        EXPECT_TRUE(l.starts_with(FINISHED + BASE + "/")) << l;
      }
    }
    EXPECT_FALSE(run.program().ended()) << run.diagnosis();
  }
}

}  // namespace
