// The real program started on a home where something other than the files it
// expects stands in their place: FIFOs, links to devices or to other files,
// oversized or forged content, and a saved window state off the screen. In
// every case the program starts as it would without the planted file: the
// splash, then the main window once its page has loaded.
//
// The stand-in's sign-in page holds its load for 1.5 s (main-road pages).
#include "support/e2e_mapped.hpp"
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace test::e2e;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/main-road";
const std::string BASE = "https://app.kelvara.test";
const std::string TITLE = "Kelvara E-Invoice";
constexpr int MAIN_WIDTH = 1440, MAIN_HEIGHT = 900;
// The virtual display of tests/run-gui.
constexpr int SCREEN_WIDTH = 1920, SCREEN_HEIGHT = 1080;
const std::string DEFAULT_START = "[qv-desktop] Initial URL resolved: " + BASE + "/en/sign-in";
const std::string OFFSCREEN_LINE =
    "[qv-desktop] Restored window position is off-screen (monitor likely disconnected) — recentering";

void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void make_link(const fs::path& target, const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

void make_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  test::write_file(path, content);
}

fs::path zoom_file(const ProgramHome& home) { return home.app_data_dir() / "zoom-level.txt"; }
fs::path window_state_file(const ProgramHome& home) { return home.app_config_dir() / ".window-state.json"; }

class PlantedFiles : public ::testing::Test {
 protected:
  PlantedFiles() {
    waiter.watch_file(home.log_file());
    waiter.watch_file(home.last_session_file());
  }


  // Starts the program and waits for its main window: the event, or none
  // with what went wrong reported.
  std::optional<WindowEvent> start_until_main_window(std::unique_ptr<Program>& program) {
    program = std::make_unique<Program>(KELVARA_PROGRAM, home);
    const auto main = wait_for_mapped_window(waiter, windows, *program, TITLE, MAIN_WIDTH, MAIN_HEIGHT);
    if (!main) {
      ADD_FAILURE() << "no main window; standard error:\n"
                    << program->standard_error().substr(0, 4000) << "log:\n"
                    << read_text(home.log_file()).substr(0, 4000);
      return std::nullopt;
    }
    return windows.events()[*main];
  }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  WindowWatch windows;
  Waiter waiter;
};

TEST_F(PlantedFiles, StartUpFilesThatCannotBeReadAsSmallRegularFilesCountAsNoFile) {
  const std::string huge_url = BASE + "/en/invoices/?q=" + std::string(1 << 20, 'a');
  const struct {
    const char* name;
    std::function<void(const ProgramHome&)> plant;
  } cases[] = {
      {"last session: a FIFO", [](const ProgramHome& home) { make_fifo(home.last_session_file()); }},
      {"last session: a link to /dev/zero", [](const ProgramHome& home) { make_link("/dev/zero", home.last_session_file()); }},
      {"last session: a link to /dev/urandom",
       [](const ProgramHome& home) { make_link("/dev/urandom", home.last_session_file()); }},
      {"last session: a same-origin URL of 1 MiB",
       [&](const ProgramHome& home) { make_file(home.last_session_file(), huge_url); }},
      {"last session: a URL followed by a forged log line",
       [](const ProgramHome& home) {
         make_file(home.last_session_file(), BASE + "/en/invoices/\n[qv-desktop] forged line");
       }},
      {"zoom: a FIFO", [](const ProgramHome& home) { make_fifo(zoom_file(home)); }},
      {"zoom: a link to /dev/zero", [](const ProgramHome& home) { make_link("/dev/zero", zoom_file(home)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.app_data_dir());
    fs::remove_all(home.app_config_dir());
    c.plant(home);
    std::unique_ptr<Program> program;
    if (!start_until_main_window(program)) continue;  // reported

    const auto lines = read_lines(home.log_file());
    ASSERT_FALSE(lines.empty());
    // Cut, so that a failure does not print a huge line.
    EXPECT_EQ(lines.front().substr(0, DEFAULT_START.size() + 80), DEFAULT_START);
    for (const auto& line : lines) {
      EXPECT_LT(line.size(), 4096u) << line.substr(0, 200);
      EXPECT_TRUE(line.starts_with("[qv-desktop] ")) << line;
      EXPECT_NE(line, "[qv-desktop] forged line");
    }
    program.reset();
  }
}

TEST_F(PlantedFiles, NothingInTheLogFilesPlaceHoldsStartUpOrReceivesItsLines) {
  const fs::path elsewhere = home.root() / "elsewhere.txt";
  const struct {
    const char* name;
    std::function<void(const ProgramHome&)> plant;
  } cases[] = {
      {"a FIFO", [](const ProgramHome& home) { make_fifo(home.log_file()); }},
      {"a link to another file",
       [&](const ProgramHome& home) {
         test::write_file(elsewhere, "");
         make_link(elsewhere, home.log_file());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.app_config_dir());
    c.plant(home);
    std::unique_ptr<Program> program;
    if (!start_until_main_window(program)) continue;  // reported
    program.reset();
    EXPECT_EQ(read_text(elsewhere), "");
  }
}

TEST_F(PlantedFiles, AFifoWhereTheSessionFilesTemporaryFileWasDoesNotHoldTheSwap) {
  // A page worth remembering, so that the finished load saves it before the
  // swap; the fixed temporary name that an earlier save used is a FIFO.
  make_file(home.last_session_file(), BASE + "/en/invoices/");
  const fs::path fifo = home.last_session_file().string() + ".tmp";
  make_fifo(fifo);

  std::unique_ptr<Program> program;
  ASSERT_TRUE(start_until_main_window(program).has_value());
  const auto lines = read_lines(home.log_file());
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "[qv-desktop] Page load finished, swapping splash") != lines.end());
  program.reset();

  EXPECT_EQ(read_text(home.last_session_file()), BASE + "/en/invoices/");
  EXPECT_TRUE(fs::is_fifo(fifo));
  for (const auto& entry : fs::directory_iterator(home.app_data_dir())) {
    const std::string name = entry.path().filename();
    if (name.starts_with("last-session.txt")) {
      EXPECT_TRUE(entry.path() == home.last_session_file() || entry.path() == fifo) << "left behind: " << name;
    }
  }
}

TEST_F(PlantedFiles, AMainWindowSavedAtTheScreensLastPixelIsShownOnTheScreen) {
  make_file(window_state_file(home),
            R"({"main":{"x":)" + std::to_string(SCREEN_WIDTH - 1) + R"(,"y":)" + std::to_string(SCREEN_HEIGHT - 1) +
                R"(,"width":1440,"height":900}})");

  std::unique_ptr<Program> program;
  const auto main = start_until_main_window(program);
  ASSERT_TRUE(main.has_value());
  const auto lines = read_lines(home.log_file());
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), OFFSCREEN_LINE) != lines.end());

  // Mapped where the screen holds it, not at the saved corner.
  EXPECT_GE(main->x, 0);
  EXPECT_GE(main->y, 0);
  EXPECT_LE(main->x + main->width, SCREEN_WIDTH) << main->x << "," << main->y;
  EXPECT_LE(main->y + main->height, SCREEN_HEIGHT) << main->x << "," << main->y;
}

}  // namespace
