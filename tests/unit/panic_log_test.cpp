// The panic log hook, called directly with a fixed clock and a recording
// previous hook; each test points TMPDIR at a folder of its own.
#include "lib/panic_log.hpp"

#include "support/files.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

using test::read_file;
using test::write_file;

// A source location recorded as file "F", line 10, column 5.
std::source_location location_f_10_5();

// Midnight of 2024-01-01 in UTC: 19723 days × 86400 s gives 1704067200, the epoch the expected
// entries carry.
system_clock::time_point at_2024() { return sys_days{2024y / January / 1}; }

// What the previous hook was handed, kept to check that the entry's caller passed the panic on
// unchanged.
struct RecordedPanic {
  std::uint_least32_t line;
  std::optional<std::string> message;
};

class PanicLogTest : public ::testing::Test {
 protected:
  // Each test gets a fresh mkdtemp folder holding tmp_, which TMPDIR names, and outside_, a
  // sibling where planted links point so writes through them can be seen.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "panic-log-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    tmp_ = base_ / "tmp";
    outside_ = base_ / "outside";
    fs::create_directories(tmp_);
    fs::create_directories(outside_);
    tmpdir_.emplace("TMPDIR", tmp_.string());
  }
  void TearDown() override {
    // The TMPDIR override is dropped before the folder it names is removed.
    tmpdir_.reset();
    fs::remove_all(base_);
  }

  // Every call gets the same source location and the recording hook; the clock defaults to the
  // fixed 2024 instant.
  void panic_at(std::optional<std::string> message, shell::SystemClock clock = at_2024) {
    shell::write_panic_log(platform::PanicInfo{location_f_10_5(), std::move(message)}, previous_, clock);
  }

  // The log sits directly under the folder TMPDIR names, so moving TMPDIR moves the log.
  fs::path log_path() const { return tmp_ / "kelvara-einvoice-desktop-panic.log"; }

  fs::path base_;
  fs::path tmp_;
  fs::path outside_;
  std::optional<test::ScopedEnv> tmpdir_;
  std::vector<RecordedPanic> previous_calls_;
  // Captures `this`, so the hook records into this fixture's own list.
  platform::PanicHook previous_ = [this](const platform::PanicInfo& info) {
    previous_calls_.push_back({info.location.line(), info.message});
  };
};

TEST_F(PanicLogTest, EntryCarriesTheSecondsSince1970AndTheDescription) {
  struct Case {
    const char* name;
    shell::SystemClock clock;
    std::optional<std::string> message;
    std::string entry;
  };
  // Fractions of a second are dropped, and instants before 1970, even by 100 ns, are written as
  // epoch 0 rather than a negative count.
  const Case cases[] = {
      {"message", at_2024, "boom", "[epoch 1704067200] PANIC: panicked at F:10:5:\nboom\n"},
      {"no message", at_2024, std::nullopt, "[epoch 1704067200] PANIC: panicked at F:10:5\n"},
      {"message with line feeds", at_2024, "first\nsecond", "[epoch 1704067200] PANIC: panicked at F:10:5:\nfirst\nsecond\n"},
      {"fraction of a second dropped", [] { return at_2024() + 999'999'900ns; }, "x",
       "[epoch 1704067200] PANIC: panicked at F:10:5:\nx\n"},
      {"1970 exactly", [] { return system_clock::time_point{}; }, "x", "[epoch 0] PANIC: panicked at F:10:5:\nx\n"},
      {"just before 1970", [] { return system_clock::time_point{} - 100ns; }, "x",
       "[epoch 0] PANIC: panicked at F:10:5:\nx\n"},
      {"clock set to 1900", [] { return system_clock::time_point{sys_days{1900y / January / 1}}; }, "x",
       "[epoch 0] PANIC: panicked at F:10:5:\nx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no log, so the file read back holds only this case's entry.
    fs::remove(log_path());
    previous_calls_.clear();
    panic_at(c.message, c.clock);
    EXPECT_EQ(read_file(log_path()), c.entry);
    ASSERT_EQ(previous_calls_.size(), 1u) << "the previous hook runs once, after the entry";
    EXPECT_EQ(previous_calls_[0].line, 10u);
    EXPECT_EQ(previous_calls_[0].message, c.message);
  }
}

TEST_F(PanicLogTest, NewEntryFollowsAnEarlierOneInAPrivateFile) {
  panic_at("first run");
  // The first write creates the file with owner read and write only.
  EXPECT_EQ(fs::status(log_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  panic_at("second run");
  EXPECT_EQ(read_file(log_path()),
            "[epoch 1704067200] PANIC: panicked at F:10:5:\nfirst run\n"
            "[epoch 1704067200] PANIC: panicked at F:10:5:\nsecond run\n");
}

TEST_F(PanicLogTest, WritesNothingThroughAPlantedPathAndStillRunsThePreviousHook) {
  struct Case {
    const char* name;
    // Plants something at the log path; returns the file that must stay as it was.
    std::function<std::optional<fs::path>(const fs::path& log, const fs::path& outside)> plant;
  };
  // Each case plants something at the log path that a plain open would follow or fail on; victims
  // hold "original\n" so any write shows.
  const Case cases[] = {
      {"symbolic link to a file",
       [](const fs::path& log, const fs::path& outside) -> std::optional<fs::path> {
         write_file(outside / "victim", "original\n");
         fs::create_symlink(outside / "victim", log);
         return outside / "victim";
       }},
      {"dangling symbolic link",
       [](const fs::path& log, const fs::path& outside) -> std::optional<fs::path> {
         fs::create_symlink(outside / "created", log);
         return std::nullopt;
       }},
      {"hard link to a file of ours",
       [](const fs::path& log, const fs::path& outside) -> std::optional<fs::path> {
         write_file(outside / "victim", "original\n");
         fs::create_hard_link(outside / "victim", log);
         return outside / "victim";
       }},
      {"fifo",
       [](const fs::path& log, const fs::path&) -> std::optional<fs::path> {
         EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
         return std::nullopt;
       }},
      {"folder",
       [](const fs::path& log, const fs::path&) -> std::optional<fs::path> {
         fs::create_directory(log);
         return std::nullopt;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // outside_ is emptied per case, so a file created through a link by an earlier case cannot
    // hide a later one.
    fs::remove_all(outside_);
    fs::create_directory(outside_);
    previous_calls_.clear();
    std::optional<fs::path> victim = c.plant(log_path(), outside_);

    panic_at("boom");

    // A linked file must keep its text, so the hook wrote neither through the symbolic nor the
    // hard link.
    if (victim) {
      EXPECT_EQ(read_file(*victim), "original\n");
    }
    EXPECT_FALSE(fs::exists(outside_ / "created")) << "nothing is created through a link";
    EXPECT_EQ(previous_calls_.size(), 1u);
    // Clears the planted entry (link, fifo or empty folder) before the next case plants its own.
    fs::remove(log_path());
  }
}

TEST_F(PanicLogTest, LogOfAnotherUserIsNotWritten) {
  // Only root can give the file to another owner with chown.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  write_file(log_path(), "theirs\n");
  ASSERT_EQ(::chown(log_path().c_str(), 65534, 65534), 0);
  panic_at("boom");
  EXPECT_EQ(read_file(log_path()), "theirs\n");
  EXPECT_EQ(previous_calls_.size(), 1u);
}

TEST_F(PanicLogTest, MissingTemporaryFolderWritesNothingAndStillRunsThePreviousHook) {
  ::setenv("TMPDIR", (base_ / "gone").c_str(), 1);
  // TMPDIR now names a folder that does not exist; the hook must not create it.
  panic_at("boom");
  EXPECT_FALSE(fs::exists(base_ / "gone"));
  EXPECT_EQ(previous_calls_.size(), 1u);
}

TEST_F(PanicLogTest, ReadOnlyLogWritesNothingAndStillRunsThePreviousHook) {
  write_file(log_path(), "kept\n");
  fs::permissions(log_path(), fs::perms::owner_read | fs::perms::others_read);
  // Root writes to read-only files, so a child run as root becomes an
  // ordinary user; the folders stay reachable, so only the file's mode stops it.
  for (fs::path p = tmp_; p != base_.parent_path(); p = p.parent_path()) {
    // Every folder from tmp_ up to base_ gains read and search for others, so the dropped child
    // can reach the file.
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  // The child drops to another user only when it runs as root, exiting with code 3 if that fails;
  // the regex demands the previous hook's line and nothing else on standard error.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
          std::_Exit(3);
        }
        shell::write_panic_log(platform::PanicInfo{location_f_10_5(), "boom"},
                               [](const platform::PanicInfo&) { (void)!::write(STDERR_FILENO, "previous ran\n", 13); });
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^previous ran\n$");
  // The read-only log keeps its text after the child's attempt.
  EXPECT_EQ(read_file(log_path()), "kept\n");
}

}  // namespace

// Last in the file: the line directive renames the rest of it.
#define HERE std::source_location::current
namespace {
std::source_location location_f_10_5() {
  return
#line 10 "F"
HERE();
}
}  // namespace
