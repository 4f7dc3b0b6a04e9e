// The bounded reader of the files kept between runs: whatever stands at the
// path, the read ends at once, and only a regular file within the cap gives
// content.
#include "platform/os/small_file.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets its own fresh directory, removed with everything in it afterwards.
class SmallFile : public ::testing::Test {
 protected:
  SmallFile() {
    std::string pattern = (fs::temp_directory_path() / "small-file-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the buffer must be writable and the changed path read
    // back from it.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  ~SmallFile() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(SmallFile, OnlyARegularFileWithinTheCapIsRead) {
  // A small cap lets the cases sit just on, one over and far over the limit.
  constexpr std::size_t CAP = 16;
  const fs::path path = dir_ / "file";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
    std::optional<std::string> content;
  } cases[] = {
      {"missing", [](const fs::path&) {}, std::nullopt},
      {"empty", [](const fs::path& p) { test::write_file(p, ""); }, ""},
      {"text", [](const fs::path& p) { test::write_file(p, "1.25\n"); }, "1.25\n"},
      {"exactly the cap", [](const fs::path& p) { test::write_file(p, std::string(CAP, 'x')); }, std::string(CAP, 'x')},
      {"one byte over the cap", [](const fs::path& p) { test::write_file(p, std::string(CAP + 1, 'x')); },
       std::nullopt},
      {"far over the cap", [](const fs::path& p) { test::write_file(p, std::string(1 << 20, 'x')); }, std::nullopt},
      {"a FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt},
      {"a link to /dev/urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }, std::nullopt},
      {"a link to a regular file",
       [this](const fs::path& p) {
         test::write_file(dir_ / "elsewhere", "1.5");
         fs::create_symlink(dir_ / "elsewhere", p);
       },
       std::nullopt},
      {"a dangling link", [this](const fs::path& p) { fs::create_symlink(dir_ / "nowhere", p); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case planted, so that each plant starts from an empty path.
    fs::remove_all(path);
    fs::remove_all(dir_ / "elsewhere");
    c.plant(path);
    EXPECT_EQ(platform::read_small_file(path, CAP), c.content);
  }
}

TEST_F(SmallFile, AFifoWithAWriterIsNotReadEither) {
  const fs::path path = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A writer that never writes nor closes: reading would wait for ever.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // Must return at once even though a writer holds the FIFO open without writing.
  EXPECT_EQ(platform::read_small_file(path, 16), std::nullopt);
  ::close(writer);
  ::close(reader);
}

}  // namespace
