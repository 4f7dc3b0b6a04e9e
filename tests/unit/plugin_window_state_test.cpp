// The window-state plug-in on the in-memory backend: what it restores when a
// window is created, what it saves at exit, and files it cannot use.
#include "platform/plugins/window_state.hpp"
#include "support/memory_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::WebviewUrl;
using platform::WindowBuilder;
using platform::plugins::SavedWindow;
using platform::plugins::WindowStatePlugin;
using platform::plugins::WindowStateSettings;
using NativeState = platform::memory::WindowState;

// Each test gets a fresh temporary XDG_CONFIG_HOME, so the plug-in's file is
// config_home_/<identifier>/.window-state.json; tests write it before start() and read it back
// after an exit.
class WindowStatePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "window-state-XXXXXX").string();
    // An ASSERT in SetUp ends the test before the body runs if the folder could not be made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    config_home_ = pattern;
    ::setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    // The identifier comes from the same minimal context that start() uses, so this is the path
    // the plug-in works with.
    file_ = config_home_ / test::minimal_context().config.identifier / ".window-state.json";
  }
  void TearDown() override { fs::remove_all(config_home_); }

  // The identifier folder does not exist yet in a fresh temporary home, so it is created first;
  // binary mode writes NUL and high bytes exactly as given.
  void write_file(const std::string& text) const {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }

  // Default-constructed settings give the plug-in's defaults: the file name checked in the
  // registration test and every kind tracked.
  static test::MemoryApp start(WindowStateSettings settings = {}) {
    return test::make_memory_app(test::minimal_context(), [&](platform::Builder& b) {
      b.plugin(std::make_unique<WindowStatePlugin>(settings));
    });
  }
  // Returns the backend's native record for the label; tests change its fields directly to stand
  // for the user moving or resizing the window. A failed build is reported, but the test goes on.
  static std::shared_ptr<NativeState> build(test::MemoryApp& app, const std::string& label, bool visible = false) {
    auto window = WindowBuilder(app.handle(), label, WebviewUrl::app("index.html")).visible(visible).build();
    EXPECT_TRUE(window.ok());
    return app.backend->window(label);
  }
  // exit(0) only asks for an exit; run_return then runs the loop until it ends and returns the
  // exit code, and the state file is written along this path.
  static int exit_through_loop(test::MemoryApp& app) {
    app.handle().exit(0);
    return app.app->run_return();
  }
  // The window operations other than its creation.
  static std::vector<std::string> operations_after_create(const test::MemoryApp& app) {
    std::vector<std::string> ops;
    // Each operation is a string such as "main.show" or "main.set_..."; only the creation entries
    // are dropped.
    for (const auto& op : app.backend->operations()) {
      if (!op.ends_with(".create")) ops.push_back(op);
    }
    return ops;
  }

  fs::path config_home_;
  fs::path file_;
};

// Each case also stores a maximised record under "other", so the check on operations shows that a
// record for a different label is never applied.
TEST_F(WindowStatePluginTest, RestoresEachKindOfAWindowsRecordAndLeavesItHidden) {
  const struct {
    const char* kind;
    const char* record;
    std::function<bool(const NativeState&)> restored;
  } cases[] = {
      {"decorations", R"({"decorated": false})", [](const NativeState& w) { return !w.decorated; }},
      {"position", R"({"x": 40, "y": 30})", [](const NativeState& w) { return w.position == PhysicalPosition{40, 30}; }},
      {"size", R"({"width": 1024, "height": 700})",
       [](const NativeState& w) { return w.size == PhysicalSize{1024, 700}; }},
      {"maximised", R"({"maximized": true})", [](const NativeState& w) { return w.maximized; }},
      {"full screen", R"({"fullscreen": true})", [](const NativeState& w) { return w.fullscreen; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // For the position case this writes {"other": {"maximized": true}, "main": {"x": 40, "y":
    // 30}}.
    write_file(std::string(R"({"other": {"maximized": true}, "main": )") + c.record + "}");
    auto app = start();
    auto main = build(app, "main");
    EXPECT_TRUE(c.restored(*main));
    // Restoring must not make a window that was built hidden visible.
    EXPECT_FALSE(main->visible);
    // Only setter calls on "main" follow its creation: no show, hide or focus, and nothing on
    // "other".
    for (const auto& op : operations_after_create(app)) {
      EXPECT_TRUE(op.starts_with("main.set_")) << op;
    }
  }
}

// Even with a full record that includes maximized, the window's only show comes from its builder.
TEST_F(WindowStatePluginTest, AVisibleWindowIsShownOnlyByItsBuilderNeverHiddenOrFocused) {
  write_file(R"({"main": {"x": 40, "y": 30, "width": 1024, "height": 700, "maximized": true, "decorated": true}})");
  auto app = start();
  auto main = build(app, "main", /*visible=*/true);
  EXPECT_TRUE(main->visible && main->maximized);
  auto ops = operations_after_create(app);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "main.show"), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "main.hide"), 0);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "main.focus"), 0);
}

// Monitor a spans x 0 to 1920 and b spans 1920 to 3200, both from y 0. So x 2000 lies on b and is
// kept, x 3500 is past both and y -40 is above both, and those two fall back to the default
// 100,100.
TEST_F(WindowStatePluginTest, APositionOnNoPresentMonitorIsNotRestored) {
  write_file(R"({"left": {"x": 2000, "y": 100, "width": 900, "height": 500},
                 "gone": {"x": 3500, "y": 100, "width": 900, "height": 500},
                 "above": {"x": 10, "y": -40}})");
  auto app = start();
  // The monitors are set after start() but before any window is built, which is when the restore
  // happens.
  app.backend->set_monitors({platform::Monitor{"a", {0, 0}, {1920, 1080}, 1.0},
                             platform::Monitor{"b", {1920, 0}, {1280, 1024}, 1.0}});
  EXPECT_EQ(build(app, "left")->position, (PhysicalPosition{2000, 100}));
  auto gone = build(app, "gone");
  EXPECT_EQ(gone->position, (PhysicalPosition{100, 100}));
  EXPECT_EQ(gone->size, (PhysicalSize{900, 500}));  // the rest of its record still applies
  EXPECT_EQ(build(app, "above")->position, (PhysicalPosition{100, 100}));

  // When the list of monitors cannot be read, no position can be checked, so none is restored.
  write_file(R"({"unknown": {"x": 40, "y": 30}})");
  auto unreadable = start();
  unreadable.backend->fail("monitors");
  EXPECT_EQ(build(unreadable, "unknown")->position, (PhysicalPosition{100, 100}));
}

TEST_F(WindowStatePluginTest, SavesEveryWindowAtExitAndTheNextRunRestoresThem) {
  // A record for a label that no window uses in this run has to survive the save at exit.
  write_file(R"({"closed-before-exit": {"width": 640, "height": 480}})");
  {
    auto first = start();
    auto main = build(first, "main");
    main->position = {300, 200};
    main->size = {1111, 777};
    main->decorated = false;
    auto splash = build(first, "splash");
    splash->fullscreen = true;
    // The exit code is passed through unchanged, and both open windows are saved on the way out.
    EXPECT_EQ(exit_through_loop(first), 0);
  }
  // Written whole, through a temporary file that is gone now.
  std::vector<fs::path> files;
  // Only the state file is left in the folder, so any temporary file used for the write has been
  // renamed or removed.
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<fs::path>{".window-state.json"});
  // Masking with perms::all keeps only the permission bits, which must come to 0600.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto saved = platform::plugins::read_window_states(file_);
  // The record of the window that was not open keeps its old size.
  EXPECT_EQ(saved["closed-before-exit"].size, (PhysicalSize{640, 480}));

  auto second = start();
  auto main = build(second, "main");
  EXPECT_EQ(main->position, (PhysicalPosition{300, 200}));
  EXPECT_EQ(main->size, (PhysicalSize{1111, 777}));
  EXPECT_FALSE(main->decorated);
  // Neither flag was set in the first run, so neither is restored.
  EXPECT_FALSE(main->maximized || main->fullscreen);
  auto splash = build(second, "splash");
  EXPECT_TRUE(splash->fullscreen);
  // The splash size was never changed, so it keeps the backend's default of 800x600.
  EXPECT_EQ(splash->size, (PhysicalSize{800, 600}));
}

// The maximised bounds 0,0 and 1920x1080 are not saved; the record keeps 10,20 and 1000x700, the
// bounds it returns to when it stops being maximised.
TEST_F(WindowStatePluginTest, AMaximisedWindowKeepsThePositionAndSizeItReturnsTo) {
  write_file(R"({"main": {"x": 10, "y": 20, "width": 1000, "height": 700}})");
  auto app = start();
  auto main = build(app, "main");
  main->maximized = true;
  main->position = {0, 0};
  main->size = {1920, 1080};
  ASSERT_EQ(exit_through_loop(app), 0);
  EXPECT_EQ(platform::plugins::read_window_states(file_)["main"],
            (SavedWindow{PhysicalPosition{10, 20}, PhysicalSize{1000, 700}, true, false, true}));
}

// With maximized and decorations untracked, the maximised flag in the record is ignored on
// restore, but the size is still applied.
TEST_F(WindowStatePluginTest, KindsNotTrackedAreNeitherRestoredNorSaved) {
  write_file(R"({"main": {"width": 1000, "height": 700, "maximized": true}})");
  WindowStateSettings settings;
  settings.tracked.maximized = false;
  settings.tracked.decorations = false;
  auto app = start(settings);
  auto main = build(app, "main");
  EXPECT_FALSE(main->maximized);
  EXPECT_EQ(main->size, (PhysicalSize{1000, 700}));
  ASSERT_EQ(exit_through_loop(app), 0);
  auto saved = platform::plugins::read_window_states(file_)["main"];
  EXPECT_EQ(saved.maximized, true);  // the old value, left as it was
  // The decorations were never tracked and the old record had none, so none is written.
  EXPECT_EQ(saved.decorated, std::nullopt);
}

// In every case the window opens with the defaults: position 100,100, size 800x600, not maximised
// or full screen, and decorated.
TEST_F(WindowStatePluginTest, AFileThatCannotBeUsedHoldsNoRecords) {
  const std::string record = R"({"main": {"x": 40, "y": 30, "width": 1024, "height": 700, "maximized": true}})";
  const struct {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"missing", [] {}},
      {"empty", [&] { write_file(""); }},
      {"truncated", [&] { write_file(record.substr(0, record.size() / 2)); }},
      {"binary", [&] { write_file(std::string("\x00\xff\xfe\x01{\"main\"", 10)); }},
      {"invalid UTF-8 in a label", [&] { write_file("{\"ma\xffin\": {\"maximized\": true}}"); }},
      {"larger than the cap", [&] {
         // Cutting the last character removes the outer closing brace, so padding becomes a
         // sibling of "main" whose value alone is MAX_WINDOW_STATE_BYTES spaces. The file is valid
         // JSON but larger than the cap.
         write_file(record.substr(0, record.size() - 1) + ", \"padding\": \"" +
                    std::string(platform::plugins::MAX_WINDOW_STATE_BYTES, ' ') + "\"}");
       }},
      {"an array", [&] { write_file("[" + record + "]"); }},
      {"a text", [&] { write_file(R"("main")"); }},
      {"a record that is an array", [&] { write_file(R"({"main": [40, 30, 1024, 700, true]})"); }},
      {"members of the wrong types", [&] {
         // Every member has the wrong JSON type (a string, a fraction, a negative value, null, a
         // number for a flag, an array), so none of them can be taken.
         write_file(R"({"main": {"x": "40", "y": 30.5, "width": -1024, "height": null, "maximized": 1,
                                 "fullscreen": "yes", "decorated": []}})");
       }},
      {"values out of range", [&] {
         // x is 2^32, one past the range of an unsigned 32-bit value, and width is 0; the position
         // and size both stay at their defaults.
         write_file(R"({"main": {"x": 4294967296, "y": 0, "width": 0, "height": 700}})");
       }},
      {"a size beyond any display", [&] { write_file(R"({"main": {"width": 100000, "height": 700}})"); }},
      {"a folder", [&] { fs::create_directories(file_); }},
      {"nested deeper than any record", [&] {
         // Even though x and y are valid, 100000 nested brackets under "main" must leave the
         // default position, so the whole record is dropped.
         write_file("{\"main\": {\"x\": 40, \"y\": 30, \"deep\": " + std::string(100000, '[') +
                    std::string(100000, ']') + "}}");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the case before left, including the folder that the "a folder" case makes in
    // the file's place.
    fs::remove_all(file_);
    c.prepare();
    auto app = start();
    auto main = build(app, "main");
    EXPECT_EQ(main->position, (PhysicalPosition{100, 100}));
    EXPECT_EQ(main->size, (PhysicalSize{800, 600}));
    EXPECT_FALSE(main->maximized || main->fullscreen);
    EXPECT_TRUE(main->decorated);
  }
}

}  // namespace

// A window that is destroyed or closed before the exit keeps the values it had when it went, and
// they are written at exit.
TEST_F(WindowStatePluginTest, AWindowDestroyedOrClosedBeforeTheExitIsSavedAsItWasThen) {
  {
    auto first = start();
    auto main = build(first, "main");
    main->position = {40, 50};
    main->size = {1300, 850};
    ASSERT_TRUE(first.handle().find_window("main")->destroy().ok());
    auto shortcuts = build(first, "shortcuts");
    shortcuts->size = {520, 400};
    ASSERT_TRUE(first.handle().find_window("shortcuts")->close().ok());
    ASSERT_FALSE(first.handle().find_window("main"));
    ASSERT_FALSE(first.handle().find_window("shortcuts"));
    // Neither window exists any more when the exit happens, so the values saved must be the ones
    // kept from when each window went.
    EXPECT_EQ(exit_through_loop(first), 0);
  }
  auto saved = platform::plugins::read_window_states(file_);
  EXPECT_EQ(saved["main"].position, (PhysicalPosition{40, 50}));
  EXPECT_EQ(saved["main"].size, (PhysicalSize{1300, 850}));
  EXPECT_EQ(saved["shortcuts"].size, (PhysicalSize{520, 400}));
}
