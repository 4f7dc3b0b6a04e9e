// The shell's log file. GLOBAL_APP_HANDLE is process-wide and filled once, so
// every run of the shell here is a child process (a death-test fork) that
// fills the cell, logs and exits; the test process itself never fills it, and
// its checks read the files the children left.
#include "lib/log_file.hpp"
#include "support/memory_app.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test::read_file;
using test::write_file;

platform::AppContext context_named(const std::string& identifier) {
  platform::AppContext context = test::minimal_context();
  context.config.identifier = identifier;
  return context;
}

// One run of the shell: fills the cell with an app's handle and logs.
void run_shell(const std::vector<std::string>& lines) {
  auto app = test::make_memory_app(test::minimal_context());
  shell::GLOBAL_APP_HANDLE.set(app.handle());
  for (const auto& line : lines) shell::log_to_file(line);
}

// Root writes to read-only files; a child run as root gives up that right by
// becoming an ordinary user.
void become_ordinary_user() {
  if (::geteuid() != 0) return;
  constexpr uid_t NOBODY = 65534;
  if (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0) std::_Exit(3);
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "log-file-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    config_home_ = base_ / "config" / "home";
    ::setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(base_);
  }

  // Runs `body` in a child process that must exit with 0.
  static void in_child(const std::function<void()>& body) {
    EXPECT_EXIT(
        {
          body();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }

  fs::path log_folder() const { return config_home_ / test::minimal_context().config.identifier; }
  fs::path log_path() const { return log_folder() / "qv-desktop.log"; }

  fs::path base_;
  fs::path config_home_;
};

TEST_F(LogFileTest, LinesBeforeTheCellIsFilledAreDropped) {
  in_child([] { shell::log_to_file("[qv-desktop] before setup"); });
  EXPECT_FALSE(fs::exists(base_ / "config")) << "no folder and no file before the fill";

  in_child([] {
    shell::log_to_file("[qv-desktop] dropped");
    run_shell({"[qv-desktop] after the fill"});
  });
  EXPECT_EQ(read_file(log_path()), "[qv-desktop] after the fill\n");
}

TEST_F(LogFileTest, FirstLineCreatesTheFoldersAndEachMessageGetsExactlyOneLineFeed) {
  const std::vector<std::string> messages = {
      "[qv-desktop] Shell starting up",
      "[qv-desktop] two\nlines",
      "",
      "[qv-desktop] Main window builder returned Ok — webview controller creation queued",
      "trailing line feed\n",
  };
  ASSERT_FALSE(fs::exists(base_ / "config"));
  in_child([&] { run_shell(messages); });

  std::string expected;
  for (const auto& m : messages) expected += m + "\n";
  EXPECT_EQ(read_file(log_path()), expected);
  // The log names the user's pages: every folder made for it is owner-only.
  for (const fs::path& folder : {base_ / "config", config_home_, log_folder()}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}

TEST_F(LogFileTest, SecondFillKeepsTheFirstHandle) {
  in_child([] {
    auto first = test::make_memory_app(context_named("test.kelvara.first"));
    auto second = test::make_memory_app(context_named("test.kelvara.second"));
    if (shell::GLOBAL_APP_HANDLE.get() != nullptr) std::_Exit(1);
    if (!shell::GLOBAL_APP_HANDLE.set(first.handle())) std::_Exit(2);
    if (shell::GLOBAL_APP_HANDLE.set(second.handle())) std::_Exit(3);
    shell::log_to_file("line");
  });
  EXPECT_EQ(read_file(config_home_ / "test.kelvara.first" / "qv-desktop.log"), "line\n");
  EXPECT_FALSE(fs::exists(config_home_ / "test.kelvara.second"));
}

TEST_F(LogFileTest, ReadOnlyLogFileLosesLinesSilently) {
  fs::create_directories(log_folder());
  write_file(log_path(), "kept\n");
  fs::permissions(log_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folders stay reachable, so only the file's mode stops the write.
  for (fs::path p = log_folder(); p != base_.parent_path(); p = p.parent_path()) {
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }

  in_child([] {
    auto app = test::make_memory_app(test::minimal_context());
    shell::GLOBAL_APP_HANDLE.set(app.handle());
    become_ordinary_user();
    shell::log_to_file("[qv-desktop] lost");
    shell::log_to_file("[qv-desktop] lost too");
  });
  EXPECT_EQ(read_file(log_path()), "kept\n");
}

TEST_F(LogFileTest, SecondRunAppendsAfterTheFirst) {
  in_child([] { run_shell({"run 1: a", "run 1: b"}); });
  in_child([] { run_shell({"run 2: a"}); });
  EXPECT_EQ(read_file(log_path()), "run 1: a\nrun 1: b\nrun 2: a\n");
}

TEST_F(LogFileTest, LinesOfConcurrentWritersStayWhole) {
  constexpr int WRITERS = 8;
  constexpr int LINES = 400;
  const std::string padding(300, 'x');
  auto line_of = [&](int writer, int n) {
    return "[qv-desktop] writer " + std::to_string(writer) + " line " + std::to_string(n) + " " + padding;
  };

  in_child([&] {
    auto app = test::make_memory_app(test::minimal_context());
    shell::GLOBAL_APP_HANDLE.set(app.handle());
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w) {
      writers.emplace_back([&, w] {
        for (int n = 0; n < LINES; ++n) shell::log_to_file(line_of(w, n));
      });
    }
    for (auto& t : writers) t.join();
  });

  // Every line whole, each writer's lines all there and in the order written.
  std::istringstream file(read_file(log_path()));
  std::map<int, int> next_line_of_writer;
  int lines = 0;
  for (std::string line; std::getline(file, line); ++lines) {
    int writer = -1;
    int n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "[qv-desktop] writer %d line %d", &writer, &n), 2) << line.substr(0, 80);
    ASSERT_EQ(line, line_of(writer, n)) << "broken line";
    ASSERT_EQ(n, next_line_of_writer[writer]++) << "writer " << writer;
  }
  EXPECT_EQ(lines, WRITERS * LINES);
}

TEST(PrintStderr, WritesTheLineAndALineFeedAndIgnoresAClosedStream) {
  EXPECT_EXIT(
      {
        shell::print_stderr("[qv-desktop] Page load finished, swapping splash");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[qv-desktop\\] Page load finished, swapping splash\n$");
  EXPECT_EXIT(
      {
        ::close(STDERR_FILENO);
        shell::print_stderr("nowhere to go");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
