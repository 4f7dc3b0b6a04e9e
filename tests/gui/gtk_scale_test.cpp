// Physical pixels on a display scaled by two (GDK_SCALE=2, set before GTK
// starts): sizes and positions are logical units times the scale factor.
#include "support/gui_app.hpp"
#include "support/gui_gtk_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::PhysicalPosition;
using platform::PhysicalSize;
using test::gui::settles_at;
using test::gui::wait_until;

namespace {

// Runs during static initialisation, before any test body starts GTK, so GDK reads a scale of two
// when it opens the display. The setenv result is kept so that the test fails plainly if the
// variable could not be set.
const bool scaled_display = [] { return setenv("GDK_SCALE", "2", 1) == 0; }();

}  // namespace

TEST(GtkScale, SizesPositionsAndMonitorsAreInPhysicalPixels) {
  ASSERT_TRUE(scaled_display);
  test::gui::TempHome home;
  auto app = test::gui::make_gtk_app(test::gui_context({{"/index.html", "<!doctype html><title>scaled</title>"}},
                                                       std::nullopt, std::make_shared<test::RecordingGate>()));
  auto window =
      platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("index.html")).inner_size(400, 300).center().build();
  ASSERT_TRUE(window.ok());
  auto& native = app.native("main");
  EXPECT_EQ(native.scale_factor(), 2.0);
  // The logical 400x300 inner size times the scale of two gives 800x600 physical pixels. With no
  // window frame, the outer size is the same.
  EXPECT_TRUE(settles_at<PhysicalSize>([&] { return native.inner_size(); }, PhysicalSize{800, 600}));
  EXPECT_TRUE(settles_at<PhysicalSize>([&] { return window->outer_size(); }, PhysicalSize{800, 600}));
  // Centring on the 1920x1080 physical screen gives (1920 - 800) / 2 = 560 and (1080 - 600) / 2 =
  // 240.
  EXPECT_TRUE(settles_at<PhysicalPosition>([&] { return window->outer_position(); }, PhysicalPosition{560, 240}))
      << window->outer_position()->x << "," << window->outer_position()->y;

  // Setters also take physical pixels: {1000, 700} is 500x350 logical, so reading back the same
  // numbers shows that the conversion holds both ways.
  ASSERT_TRUE(native.set_outer_position({200, 100}).ok());
  EXPECT_TRUE(settles_at<PhysicalPosition>([&] { return window->outer_position(); }, PhysicalPosition{200, 100}));
  ASSERT_TRUE(native.set_inner_size({1000, 700}).ok());
  EXPECT_TRUE(settles_at<PhysicalSize>([&] { return native.inner_size(); }, PhysicalSize{1000, 700}));

  auto monitors = app.handle().monitors();
  ASSERT_TRUE(monitors.ok());
  ASSERT_EQ(monitors->size(), 1u);
  // The monitor reports its physical size; in logical units it would be 960x540.
  EXPECT_EQ((*monitors)[0].size, (PhysicalSize{1920, 1080}));
  EXPECT_EQ((*monitors)[0].scale_factor, 2.0);
}
