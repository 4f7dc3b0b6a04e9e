// The splash and main windows as the backend receives them, SplashShownAt,
// and the off-screen check of the main window.
#include "lib/log_file.hpp"
#include "support/shell_app.hpp"
#include "windows/main_window.hpp"
#include "windows/splash_window.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace fs = std::filesystem;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

namespace {

// Both passed to the builder and expected back unchanged as the window spec's URL.
const char* const MAIN_URL = "https://app.kelvara-einvoice.com/en/sign-in";

// Compares the four channels as int vectors so a failure prints them all; ASSERT returns early
// when no colour is set.
void expect_colour(const std::optional<platform::Rgba>& colour, platform::Rgba expected) {
  ASSERT_TRUE(colour);
  EXPECT_EQ(std::vector<int>({colour->r, colour->g, colour->b, colour->a}),
            std::vector<int>({expected.r, expected.g, expected.b, expected.a}));
}

// Each call builds main on the fixed URL with a fresh flag that starts false.
platform::Result<platform::Window> build_main(const test::MemoryApp& app) {
  return shell::build_main_window(app.handle(), *platform::Url::parse(MAIN_URL),
                                  std::make_shared<std::atomic<bool>>(false));
}

TEST(SplashWindow, IsAVisibleFramelessFixedWindowOnTheSplashPage) {
  auto app = test::make_shell_app();
  ASSERT_TRUE(shell::build_splash_window(app.handle()));
  const auto splash = app.backend->window("splash");
  ASSERT_TRUE(splash);
  const platform::WindowSpec& spec = splash->spec;
  EXPECT_EQ(spec.label, "splash");
  EXPECT_EQ(spec.url, "kelvara-app://localhost/index.html");
  EXPECT_EQ(spec.title, "Kelvara E-Invoice");
  EXPECT_EQ(spec.inner_size.width, 560);
  EXPECT_EQ(spec.inner_size.height, 360);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.skip_taskbar);
  EXPECT_TRUE(spec.centered);
  expect_colour(spec.background, {10, 15, 30, 255});
  // No agent is set, so the platform's default one is used.
  EXPECT_FALSE(spec.user_agent) << "the platform's default agent";
  EXPECT_TRUE(spec.init_scripts.empty());
  EXPECT_FALSE(spec.compositing) << "the page is painted where it changes";
  EXPECT_TRUE(splash->visible);
}

TEST(MainWindow, IsAHiddenBoundedWindowOnTheInitialUrlWithTheShellsAgentAndScript) {
  auto app = test::make_shell_app();
  ASSERT_TRUE(build_main(app));
  const auto main = app.backend->window("main");
  ASSERT_TRUE(main);
  const platform::WindowSpec& spec = main->spec;
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.url, MAIN_URL);
  EXPECT_EQ(spec.title, "Kelvara E-Invoice");
  EXPECT_EQ(spec.inner_size.width, 1440);
  EXPECT_EQ(spec.inner_size.height, 900);
  ASSERT_TRUE(spec.min_inner_size);
  EXPECT_EQ(spec.min_inner_size->width, 1024);
  EXPECT_EQ(spec.min_inner_size->height, 640);
  ASSERT_TRUE(spec.max_inner_size);
  EXPECT_EQ(spec.max_inner_size->width, 2560);
  EXPECT_EQ(spec.max_inner_size->height, 1600);
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.maximizable);
  EXPECT_TRUE(spec.decorations);
  EXPECT_FALSE(spec.skip_taskbar);
  EXPECT_TRUE(spec.centered);
  expect_colour(spec.background, {252, 252, 253, 255});
  EXPECT_FALSE(main->visible);
  EXPECT_TRUE(spec.compositing);

  // Pinning the base agent's length at 111 bytes makes any edit to it fail here; the full agent is
  // that base, a space and the version token.
  EXPECT_EQ(shell::USER_AGENT_BASE.size(), 111u);
  EXPECT_EQ(spec.user_agent, std::string(shell::USER_AGENT_BASE) + " KelvaraEinvoiceDesktop/1.0.10");

  ASSERT_EQ(spec.init_scripts.size(), 1u);
  // The init script must match the file in the source tree byte for byte when the test runs.
  EXPECT_EQ(spec.init_scripts[0].source, test::read_text(fs::path(KELVARA_SOURCE_DIR) / "src/scripts/main-init.js"));
  EXPECT_TRUE(spec.init_scripts[0].top_frame_only);
}

// An agent set earlier on the builder is replaced, not extended, by set_main_user_agent.
TEST(MainWindow, TheUserAgentStepReplacesAnEarlierAgent) {
  auto app = test::make_shell_app();
  platform::WindowBuilder builder(app.handle(), "main", platform::WebviewUrl::app("index.html"));
  builder.user_agent("Earlier/1");
  shell::set_main_user_agent(builder, shell::main_user_agent());
  EXPECT_EQ(builder.spec().user_agent, std::string(shell::USER_AGENT_BASE) + " " + std::string(shell::USER_AGENT_TOKEN));
}

TEST(MainWindow, ASecondWindowWithTheLabelIsTheBuildError) {
  auto app = test::make_shell_app();
  ASSERT_TRUE(build_main(app));
  // The second build with label "main" fails, and its message names the label.
  const auto second = build_main(app);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.message(), "a window with label `main` already exists");
}

TEST(SplashShownAt, TheFirstInstantStays) {
  auto app = test::make_shell_app();
  const platform::Instant first = app.runtime->now();
  // A later instant does not overwrite the first one stored in the app state.
  shell::manage_splash_shown_at(app.handle(), first);
  shell::manage_splash_shown_at(app.handle(), first + std::chrono::seconds(5));
  EXPECT_EQ(app.handle().state<shell::SplashShownAt>().at, first);
}

// ---------------------------------------------------------------- off-screen check

constexpr std::int32_t INT_MAX32 = std::numeric_limits<std::int32_t>::max();
// The two limits feed the cases whose far edges pass the 32-bit range.
constexpr std::uint32_t UINT_MAX32 = std::numeric_limits<std::uint32_t>::max();

// One placement of main: position and size written straight into the backend's window state, the
// monitor list, and optionally the name of a backend read to fail.
struct Placement {
  PhysicalPosition position;
  PhysicalSize size;
  std::vector<Monitor> monitors;
  const char* failing = nullptr;  // a read that fails
};

// The main window placed as given, then checked; true when it was centred.
bool recentred(const Placement& placement) {
  // Each call uses a fresh app, so failures and monitors never carry over between cases.
  auto app = test::make_shell_app();
  auto main = build_main(app);
  // Throwing makes the calling test fail instead of carrying on with no window.
  if (!main) throw std::runtime_error("main window not built");
  auto state = app.backend->window("main");
  state->position = placement.position;
  state->size = placement.size;
  app.backend->set_monitors(placement.monitors);
  // The failure is armed after the build so that building itself still succeeds.
  if (placement.failing) app.backend->fail(placement.failing);
  // Clearing drops the build's own operations, so only the check's operations are counted.
  app.backend->clear_operations();
  shell::recenter_if_offscreen(*main);
  const auto ops = app.backend->operations();
  // Any operation other than exactly one "main.center" is reported as a failure instead of as a
  // recentring.
  if (!ops.empty() && ops != std::vector<std::string>{"main.center"}) throw std::runtime_error("unexpected operation");
  return !ops.empty();
}

// A monitor named "m" with scale factor 1.0 at the given position and size.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return Monitor{"m", {x, y}, {width, height}, 1.0};
}

// A window stays when a single monitor holds at least 120 by 40 of it: at (1800, 1040), size 800 x
// 600, on 1920 x 1080 the overlap is 1920 - 1800 = 120 wide and 1080 - 1040 = 40 high; moving one
// pixel right or down recentres it.
TEST(OffscreenCheck, OneMonitorMustHoldAtLeast120By40Pixels) {
  const Monitor screen = monitor(0, 0, 1920, 1080);
  const struct {
    const char* name;
    Placement placement;
    bool recentred;
  } cases[] = {
      {"inside", {{100, 100}, {1440, 900}, {screen}}, false},
      {"exactly 120 x 40 at the bottom right", {{1800, 1040}, {800, 600}, {screen}}, false},
      {"119 x 40", {{1801, 1040}, {800, 600}, {screen}}, true},
      {"120 x 39", {{1800, 1041}, {800, 600}, {screen}}, true},
      {"exactly 120 x 40 at the top left", {{-680, -560}, {800, 600}, {screen}}, false},
      {"119 x 40 at the top left", {{-681, -560}, {800, 600}, {screen}}, true},
      {"100 on each of two monitors", {{900, 100}, {200, 600}, {monitor(0, 0, 1000, 1080), monitor(1000, 0, 1000, 1080)}},
       true},
      {"the second monitor holds it", {{2100, 100}, {800, 600}, {screen, monitor(1920, 0, 2560, 1440)}}, false},
      {"a monitor left of the first", {{-1500, 200}, {800, 600}, {monitor(-1920, 0, 1920, 1080), screen}}, false},
      {"on no monitor", {{5000, 5000}, {800, 600}, {screen}}, true},
      {"no monitor at all", {{100, 100}, {800, 600}, {}}, true},
      // A far edge past the 32-bit range is held at its limit, not wrapped.
      {"huge width", {{0, 0}, {UINT_MAX32, 600}, {screen}}, false},
      {"far edges at the limit, 200 wide", {{INT_MAX32 - 200, 0}, {800, 600}, {monitor(INT_MAX32 - 300, 0, 1000, 1080)}},
       false},
      {"far edges at the limit, 119 wide", {{INT_MAX32 - 119, 0}, {800, 600}, {monitor(INT_MAX32 - 999, 0, 1000, 1080)}},
       true},
  };
  // Each case builds its own app through recentred.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recentred(c.placement), c.recentred);
  }
}

TEST(OffscreenCheck, AValueThatCannotBeReadSkipsTheCheck) {
  for (const char* failing : {"outer_position", "outer_size", "monitors"}) {
    SCOPED_TRACE(failing);
    // Every placement here is off all monitors, yet a failing read of position, size or monitors
    // means no recentring.
    EXPECT_FALSE(recentred({{5000, 5000}, {800, 600}, {}, failing}));
  }
}

// Each body runs under test::in_child, and _Exit leaves a body at once if main cannot be built;
// the log lines are read from the temporary home afterwards.
TEST(OffscreenCheck, OnlyAMoveIsLoggedAndAFailingMoveIsIgnored) {
  test::TempHome home;
  test::in_child([] {
    auto app = test::make_shell_app();
    shell::GLOBAL_APP_HANDLE.set(app.handle());
    auto main = build_main(app);
    if (!main) std::_Exit(1);
    app.backend->set_monitors({});
    app.backend->fail("outer_position");
    // The read fails before any move, so nothing is logged.
    shell::recenter_if_offscreen(*main);  // skipped: no line
  });
  EXPECT_TRUE(home.log_lines().empty());

  test::in_child([] {
    auto app = test::make_shell_app();
    shell::GLOBAL_APP_HANDLE.set(app.handle());
    auto main = build_main(app);
    if (!main) std::_Exit(1);
    app.backend->set_monitors({});
    app.backend->fail("center");
    // No monitors means a move is due, so the line is logged, and the failing centre is ignored.
    shell::recenter_if_offscreen(*main);
  });
  // Exactly one line from the two bodies together: the second body's move.
  EXPECT_EQ(home.log_lines(),
            std::vector<std::string>{
                "[qv-desktop] Restored window position is off-screen (monitor likely disconnected) — recentering"});
}

}  // namespace
