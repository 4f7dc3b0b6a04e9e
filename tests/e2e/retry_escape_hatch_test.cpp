// Retry on the splash page, in the real web engine with the shell's real
// context and commands: the splash page's own button calls qv_reload_main
// through the gate; when the main window's page never finishes loading, the
// escape hatch reveals the main window and closes the splash six seconds
// later; when the reload finishes in time (the page's first load is held), the splash swap closes the splash
// and the hatch stays silent.
#include "commands/reload_main.hpp"
#include "lib/log_file.hpp"
#include "lib/setup.hpp"
#include "support/e2e_app.hpp"
#include "support/e2e_loop.hpp"
#include "support/e2e_standin.hpp"
#include "support/gui_loop.hpp"
#include "windows/main_window.hpp"
#include "windows/splash_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using test::gui::wait_until;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/retry";
const std::string BASE = "https://app.kelvara.test";

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RetryEscapeHatch : public ::testing::Test {
 protected:
  // The log's process-wide cell keeps a handle of the application for good,
  // so the application is never idle here: it is let go all the same.
  ~RetryEscapeHatch() override { (void)release_app(app_, 1s); }

  platform::AppHandle handle() const { return app_.handle(); }
  std::size_t hatch_lines() const {
    const auto lines = lines_of(home_.path() / "config" / config::APP_IDENTIFIER / "qv-desktop.log");
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), shell::RETRY_ESCAPE_HATCH_LINE));
  }
  bool visible(std::string_view label) const {
    auto window = handle().find_window(label);
    if (!window) return false;
    auto shown = window->is_visible();
    return shown.ok() && *shown;
  }

  // The splash on its embedded page and the hidden main window on the page,
  // as setup builds them; back once the page's document is in place and its
  // load is held (Retry is offered only after that, too).
  void open_windows(const std::string& path) {
    const auto held = [&] {
      standin_.reports().refresh();
      return standin_.reports().select([](const platform::json& l) { return l.value("request", "") == "/__slow/60000"; })
          .size();
    };
    const std::size_t held_before = held();
    auto splash = shell::build_splash_window(handle());
    ASSERT_TRUE(splash.ok()) << splash.message();
    shell::manage_splash_shown_at(handle(), handle().runtime().now());
    auto main = shell::build_main_window(handle(), *platform::Url::parse(BASE + path),
                                         std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(main.ok()) << main.message();
    ASSERT_TRUE(wait_until([&] { return held() > held_before; }, 30s)) << "the page's load was not held";
  }

  // Presses Retry on the splash page, once its script is in place.
  void press_retry() {
    const std::size_t before = reload_calls();
    ASSERT_TRUE(wait_until([&] {
      if (auto splash = handle().find_window(shell::SPLASH_LABEL)) {
        (void)splash->run_page_script(
            "if (!window.__pressed && document.readyState === 'complete') {"
            " window.__pressed = true; document.getElementById('retry').click(); }");
      }
      return reload_calls() > before;
    }, 30s)) << "Retry did not call the command";
  }
  std::size_t reload_calls() const {
    std::size_t admitted = 0;
    for (const auto& d : app_.gate->decisions()) admitted += d.command == "qv_reload_main" && d.admitted;
    return admitted;
  }

  test::gui::TempHome home_;
  Standin standin_{StandinOptions{PAGES}};
  E2eApp app_ = make_e2e_app({.observe_gate = true});
};

TEST_F(RetryEscapeHatch, APageThatNeverLoadsIsRevealedAfterSixSecondsAndOneThatLoadsInTimeIsNot) {
  (void)shell::GLOBAL_APP_HANDLE.set(handle());

  open_windows("/en/held/");
  press_retry();
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return !handle().find_window(shell::SPLASH_LABEL).has_value(); }, 60s))
      << "the splash stayed";
  // `pressed` is read once the loop has seen the call, which a loaded machine
  // can delay past the moment the hatch started its wait.
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, shell::RETRY_ESCAPE_HATCH_DELAY - 500ms);
  EXPECT_EQ(hatch_lines(), 1u) << [&] {
    std::string all;
    for (const auto& l : standin_.reports().refresh()) all += l.dump() + "\n";
    return all;
  }();
  EXPECT_TRUE(wait_until([&] { return visible(shell::MAIN_LABEL); }));

  // Again, with a page whose reload finishes within the grace.
  ASSERT_TRUE(handle().find_window(shell::MAIN_LABEL)->destroy().ok());
  ASSERT_TRUE(wait_until([&] { return !handle().find_window(shell::MAIN_LABEL).has_value(); }));
  open_windows("/en/brief/");
  press_retry();
  const auto again = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return !handle().find_window(shell::SPLASH_LABEL).has_value(); }, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - again, shell::RETRY_ESCAPE_HATCH_DELAY)
      << "the splash swap came after the hatch";
  EXPECT_TRUE(visible(shell::MAIN_LABEL));
  // The hatch wakes after its delay and finds no splash: nothing more is
  // logged. Nothing marks that moment, so the loop runs until just past it.
  const auto past = again + shell::RETRY_ESCAPE_HATCH_DELAY + 1s;
  wait_until([&] { return std::chrono::steady_clock::now() >= past; }, 30s);
  EXPECT_EQ(hatch_lines(), 1u);
}

}  // namespace
