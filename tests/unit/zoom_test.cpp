// Zoom persistence: apply_zoom's clamp, the page zoom, ZoomState and the
// zoom file's exact bytes, and the failures that leave them alone.
#include "lib/setup.hpp"
#include "support/shell_app.hpp"
#include "zoom/zoom.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Test fixture that gives each test its own home folder and an in-memory shell app. By default it
// also builds the "main" window. Its constructor throws when that build fails, because gtest
// assertions can only be used in functions that return void.
struct ZoomApp {
  // Passing main_window = false leaves the app without a "main" window, which lets a test reach
  // apply_zoom's "main window not available" failure.
  explicit ZoomApp(test::ShellAppOptions options = {}, bool main_window = true) : app(test::make_shell_app(options)) {
    if (main_window &&
        !platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("index.html")).build()) {
      throw std::runtime_error("main window not built");
    }
  }
  // Dereferences the optional path without a check, so every test here relies on zoom_file_path
  // returning a path.
  fs::path file() const { return *shell::zoom_file_path(app.handle()); }
  double page_zoom() const { return app.backend->window("main")->zoom; }

  // Members are constructed in declaration order, so the temporary home exists before the app is
  // made. In reverse order, the app is destroyed before the home is removed.
  test::TempHome home;
  test::MemoryApp app;
};

}  // namespace

// format_zoom must give the shortest text that std::stod reads back as exactly the same double,
// and it must never use an exponent. For example, 1e-7 is written as "0.0000001".
TEST(ZoomFormat, ShortestRoundTripDecimalWithoutExponent) {
  const struct {
    double factor;
    const char* text;
  } cases[] = {
      {1.0, "1"}, {0.5, "0.5"}, {1.1, "1.1"}, {2.5, "2.5"}, {1.2000000000000002, "1.2000000000000002"},
      {0.7000000000000001, "0.7000000000000001"}, {2.000000000000001, "2.000000000000001"}, {1e-7, "0.0000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::format_zoom(c.factor), c.text);
    EXPECT_EQ(std::stod(shell::format_zoom(c.factor)), c.factor);
  }
}

TEST(ApplyZoom, StepSequencesClampAtTheBoundsAndWriteEveryValue) {
  const struct {
    const char* name;
    double step;
    std::vector<const char*> answers;
  } sequences[] = {
      {"zoom in from 1.0", shell::ZOOM_STEP,
       {"1.1", "1.2000000000000002", "1.3000000000000003", "1.4000000000000004", "1.5000000000000004",
        "1.6000000000000005", "1.7000000000000006", "1.8000000000000007", "1.9000000000000008", "2.000000000000001",
        "2.100000000000001", "2.200000000000001", "2.300000000000001", "2.4000000000000012", "2.5", "2.5"}},
      {"zoom out from 1.0", -shell::ZOOM_STEP,
       {"0.9", "0.8", "0.7000000000000001", "0.6000000000000001", "0.5000000000000001", "0.5", "0.5"}},
  };
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    ZoomApp t;
    for (const char* expected : sequence.answers) {
      SCOPED_TRACE(expected);
      // The next factor is read back through current_zoom, so each step depends on the value the
      // previous call stored.
      auto applied = shell::apply_zoom(t.app.handle(), shell::current_zoom(t.app.handle()) + sequence.step);
      ASSERT_TRUE(applied.ok()) << applied.message();
      EXPECT_EQ(*applied, std::stod(expected));
      EXPECT_EQ(t.page_zoom(), *applied);
      EXPECT_EQ(shell::current_zoom(t.app.handle()), *applied);
      EXPECT_EQ(test::read_text(t.file()), std::optional<std::string>(expected));
    }
  }
}

// Wanted factors are clamped to 0.5–2.5. A negative factor lands on 0.5, and values inside the
// range, such as 1.25, pass through unchanged.
TEST(ApplyZoom, ClampsTheWantedFactor) {
  const struct {
    double wanted, applied;
    const char* file;
  } cases[] = {{3.0, 2.5, "2.5"}, {0.4, 0.5, "0.5"}, {1.0, 1.0, "1"}, {-7.0, 0.5, "0.5"}, {1.25, 1.25, "1.25"}};
  for (const auto& c : cases) {
    ZoomApp t;
    auto applied = shell::apply_zoom(t.app.handle(), c.wanted);
    ASSERT_TRUE(applied.ok());
    EXPECT_EQ(*applied, c.applied);
    EXPECT_EQ(t.page_zoom(), c.applied);
    EXPECT_EQ(test::read_text(t.file()), std::optional<std::string>(c.file));
  }
}

TEST(ApplyZoom, FailuresBeforeThePageTookTheFactorChangeNothing) {
  {
    SCOPED_TRACE("no main window");
    ZoomApp t({}, false);
    auto applied = shell::apply_zoom(t.app.handle(), 1.5);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.message(), "main window not available");
    EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.0);
    EXPECT_FALSE(fs::exists(t.file()));
  }
  {
    SCOPED_TRACE("the page refuses");
    ZoomApp t;
    // The state and the file are seeded with 1.3 rather than the default 1.0, so an unwanted reset
    // or rewrite would show up.
    test::write_text(t.file(), "1.3");
    shell::store_zoom(*t.app.handle().find_state<shell::ZoomState>(), 1.3);
    // The backend is told to fail set_zoom, so the page refuses the factor before anything is
    // stored.
    t.app.backend->fail("set_zoom");
    auto applied = shell::apply_zoom(t.app.handle(), 1.5);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.message(), "simulated failure: set_zoom");
    EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.3);
    EXPECT_EQ(test::read_text(t.file()), std::optional<std::string>("1.3"));
  }
}

// Without ZoomState, current_zoom reports 1.0 and keeps reporting it. The page and the file still
// receive the new factor.
TEST(ApplyZoom, WithoutZoomStateTheFactorIsStillAppliedAndWritten) {
  ZoomApp t({.zoom_state = false});
  EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.0);
  auto applied = shell::apply_zoom(t.app.handle(), 1.7);
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(t.page_zoom(), 1.7);
  EXPECT_EQ(test::read_text(t.file()), std::optional<std::string>("1.7"));
  EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.0);
}

// The first call creates the missing parent folder. Afterwards, a folder placed at the file's path
// makes the write fail. apply_zoom still succeeds and updates the stored factor anyway.
TEST(ApplyZoom, CreatesTheMissingFolderAndIgnoresAFileItCannotWrite) {
  ZoomApp t;
  ASSERT_FALSE(fs::exists(t.file().parent_path()));
  ASSERT_TRUE(shell::apply_zoom(t.app.handle(), 1.1).ok());
  EXPECT_EQ(test::read_text(t.file()), std::optional<std::string>("1.1"));

  fs::remove(t.file());
  fs::create_directories(t.file());  // a folder where the file should be
  auto applied = shell::apply_zoom(t.app.handle(), 1.4);
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(*applied, 1.4);
  EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.4);
  EXPECT_TRUE(fs::is_directory(t.file()));
}

// The TempHome outlives both apps, so the file written by the first app is still there when the
// second app starts. restore_zoom then applies that file's factor to the new page.
TEST(ApplyZoom, TheWrittenFactorIsRestoredAtTheNextStart) {
  test::TempHome home;
  {
    auto first = test::make_shell_app();
    ASSERT_TRUE(platform::WindowBuilder(first.handle(), "main", platform::WebviewUrl::app("index.html")).build());
    ASSERT_TRUE(shell::apply_zoom(first.handle(), 1.2000000000000002).ok());
  }
  auto second = test::make_shell_app();
  ASSERT_TRUE(platform::WindowBuilder(second.handle(), "main", platform::WebviewUrl::app("index.html")).build());
  shell::restore_zoom(second.handle());
  EXPECT_EQ(shell::current_zoom(second.handle()), 1.2000000000000002);
  EXPECT_EQ(second.backend->window("main")->zoom, 1.2000000000000002);
}
