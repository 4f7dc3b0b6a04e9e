// Window operations on the GTK backend through the real core: visibility,
// sizes in physical pixels, size limits, centring, zoom, page scripts, close
// requests, theme, monitors, browsing data and the scripts of frames.
#include "platform/gtk/gtk_casts.hpp"
#include "support/gui_app.hpp"
#include "support/gui_gtk_app.hpp"
#include "support/gui_toplevels.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::json;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::WebviewUrl;
using platform::WindowBuilder;
using test::gui::settles_at;
using test::gui::wait_until;

namespace {

// Xvfb's screen (tests/run-gui); no window manager, so outer = inner.
constexpr PhysicalSize SCREEN{1920, 1080};

// The page loads one script from its own origin. The "default-src 'self'" policy used by make_app
// allows that script but refuses inline ones.
const char* const PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>window</title><script src="/page.js"></script></head>
<body style="margin:0">window</body></html>
)HTML";

// Runs at every load of the page, so each window built from it adds one report carrying the user
// agent and the stored item. The first such report is app.report(1).
const char* const PAGE_SCRIPT = R"JS(localStorage.setItem('kept', 'yes');
window.addEventListener('DOMContentLoaded', function () {
  window.__KELVARA__.core.invoke('report', { agent: navigator.userAgent, stored: localStorage.getItem('kept') });
});
)JS";

// Each test builds its own app, so report numbering starts again from 1 and no window carries
// over.
test::gui::GtkApp make_app() {
  return test::gui::make_gtk_app(test::gui_context({{"/index.html", PAGE}, {"/page.js", PAGE_SCRIPT}},
                                                   "default-src 'self'", std::make_shared<test::RecordingGate>()));
}

// The page's viewport width, asked through a page-world script.
int viewport_width(test::gui::GtkApp& app, const platform::Window& window) {
  // The index is taken before the script runs, so the answer is the next report: with 3 reports so
  // far, n is 4. Each call adds a report, including the repeated calls inside wait_until.
  const std::size_t n = app.reports->size() + 1;
  EXPECT_TRUE(window.run_page_script("window.__KELVARA__.core.invoke('report', { width: window.innerWidth });").ok());
  // innerWidth is in CSS pixels: 640 at zoom 1.0 and 320 at zoom 2.0 for a 640-pixel-wide view.
  return app.report(n)["width"].get<int>();
}

// Keeps the last matching toplevel. The list does not reference its windows, so only the list
// itself is freed.
GtkWindow* toplevel_titled(const char* title) {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* candidate = static_cast<GtkWindow*>(item->data);
    if (g_strcmp0(gtk_window_get_title(candidate), title) == 0) found = candidate;
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace

// The page of a window built without compositing is painted without the
// engine's accelerated compositing; others keep the engine's own policy.
TEST(GtkWindow, CompositingOffTurnsTheWebViewsAccelerationOff) {
  test::gui::TempHome home;
  // The GUI tests turn compositing off, which would hide the default; WebKit
  // reads the variable once, for the process's first web view, so this test
  // comes first.
  test::ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", "0");
  // The two windows differ only in compositing(false), so any difference in policy comes from that
  // flag.
  auto app = make_app();
  ASSERT_TRUE(WindowBuilder(app.handle(), "composited", WebviewUrl::app("index.html")).title("composited").build().ok());
  ASSERT_TRUE(WindowBuilder(app.handle(), "painted", WebviewUrl::app("index.html"))
                  .title("painted")
                  .compositing(false)
                  .build()
                  .ok());
  // A missing window throws, which gtest reports as a failure instead of dereferencing nullptr.
  auto policy = [](const char* title) {
    GtkWindow* window = toplevel_titled(title);
    if (window == nullptr) throw std::runtime_error(std::string("no window ") + title);
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(platform::gtk::as_web_view(test::gui::web_view_of(window))));
  };
  EXPECT_EQ(policy("composited"), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  EXPECT_EQ(policy("painted"), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

TEST(GtkWindow, VisibilitySizesZoomAndPageScripts) {
  test::gui::TempHome home;
  auto app = make_app();
  std::vector<std::pair<platform::PageLoadKind, std::string>> loads;
  // Hidden at build, the page still loads and reports, and page-load callbacks still arrive.
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html"))
                    .inner_size(640, 480)
                    .user_agent("KelvaraGuiTest/1.0")
                    .visible(false)
                    .on_page_load([&](const platform::Window&, platform::PageLoadKind kind, const platform::Url& url) {
                      loads.emplace_back(kind, url.str());
                    })
                    .build();
  ASSERT_TRUE(window.ok()) << window.message();
  EXPECT_FALSE(*window->is_visible());

  // Report 1 comes from the page's DOMContentLoaded; its agent is the builder's user_agent.
  const json loaded = app.report(1);
  EXPECT_EQ(loaded["agent"], "KelvaraGuiTest/1.0");
  // Load events are recorded in order: Started, then Finished, both for the app URL under the
  // kelvara-app scheme.
  ASSERT_TRUE(wait_until([&] { return loads.size() >= 2; }));
  EXPECT_EQ(loads[0], std::make_pair(platform::PageLoadKind::Started, std::string("kelvara-app://localhost/index.html")));
  EXPECT_EQ(loads[1], std::make_pair(platform::PageLoadKind::Finished, std::string("kelvara-app://localhost/index.html")));

  ASSERT_TRUE(window->show().ok());
  EXPECT_TRUE(*window->is_visible());
  auto& native = app.native("main");
  // With no window manager there is no frame, so outer and inner sizes are both the requested
  // 640x480.
  EXPECT_TRUE(settles_at<PhysicalSize>([&] { return window->outer_size(); }, PhysicalSize{640, 480}));
  EXPECT_TRUE(settles_at<PhysicalSize>([&] { return native.inner_size(); }, PhysicalSize{640, 480}));
  EXPECT_EQ(native.scale_factor(), 1.0);

  // Zoom scales the page's CSS pixels; the script runs in the page's world,
  // where the page API object lives.
  ASSERT_TRUE(wait_until([&] { return viewport_width(app, *window) == 640; }));
  ASSERT_TRUE(window->set_page_zoom(2.0).ok());
  EXPECT_TRUE(wait_until([&] { return viewport_width(app, *window) == 320; }));
  // A zoom of 0 is refused with an error.
  EXPECT_FALSE(window->set_page_zoom(0).ok());

  ASSERT_TRUE(window->hide().ok());
  EXPECT_FALSE(*window->is_visible());
  EXPECT_EQ(*window->url(), "kelvara-app://localhost/index.html");
}

TEST(GtkWindow, SizeLimitsDecorationsAndStateBeforeShowing) {
  test::gui::TempHome home;
  auto app = make_app();
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html"))
                    .inner_size(500, 400)
                    .min_inner_size(300, 200)
                    .max_inner_size(900, 700)
                    .decorations(false)
                    .title("limits")
                    .background_color(platform::Rgba{10, 15, 30, 128})
                    .build();
  ASSERT_TRUE(window.ok());
  auto& native = app.native("main");

  // The window's own background and the web view's.
  GtkWindow* gtk_window = toplevel_titled("limits");
  ASSERT_NE(gtk_window, nullptr);
  GdkRGBA* painted = nullptr;
  // Reads the background the window's style context paints; alpha 128/255 is about 0.502.
  gtk_style_context_get(gtk_widget_get_style_context(platform::gtk::as_widget(gtk_window)), GTK_STATE_FLAG_NORMAL,
                        "background-color", &painted, nullptr);
  ASSERT_NE(painted, nullptr);
  EXPECT_NEAR(painted->red, 10 / 255.0, 1e-3);
  EXPECT_NEAR(painted->blue, 30 / 255.0, 1e-3);
  EXPECT_NEAR(painted->alpha, 0.502, 1e-3);
  gdk_rgba_free(painted);
  GdkRGBA behind{};
  // The web view also takes the builder's colour; green 15/255 is checked.
  webkit_web_view_get_background_color(
      platform::gtk::as_web_view(test::gui::web_view_of(gtk_window)), &behind);
  EXPECT_NEAR(behind.green, 15 / 255.0, 1e-3);
  EXPECT_FALSE(*native.is_decorated());
  ASSERT_TRUE(native.set_decorated(true).ok());
  EXPECT_TRUE(*native.is_decorated());

  struct Case {
    PhysicalSize asked;
    PhysicalSize got;
  };
  // Requests are clamped to the limits: 100x100 becomes the minimum 300x200, 5000x5000 becomes the
  // maximum 900x700, and 640x360 is kept.
  for (const Case& c : {Case{{100, 100}, {300, 200}}, Case{{5000, 5000}, {900, 700}}, Case{{640, 360}, {640, 360}}}) {
    ASSERT_TRUE(native.set_inner_size(c.asked).ok());
    EXPECT_TRUE(settles_at<PhysicalSize>([&] { return native.inner_size(); }, c.got))
        << c.asked.width << "x" << c.asked.height << " gave " << native.inner_size()->width << "x"
        << native.inner_size()->height;
  }

  // A window not yet shown reports the state asked for.
  auto hidden = WindowBuilder(app.handle(), "hidden", WebviewUrl::app("index.html")).visible(false).build();
  ASSERT_TRUE(hidden.ok());
  auto& unseen = app.native("hidden");
  // Before the window is shown, the maximised state read back is the one last asked for.
  ASSERT_TRUE(unseen.set_maximized(true).ok());
  EXPECT_TRUE(*unseen.is_maximized());
  ASSERT_TRUE(unseen.set_maximized(false).ok());
  EXPECT_FALSE(*unseen.is_maximized());
  EXPECT_FALSE(*unseen.is_fullscreen());
}

TEST(GtkWindow, NonResizableWindowTakesTheSizeAskedFor) {
  test::gui::TempHome home;
  auto app = make_app();
  // A window that cannot be resized still takes the built inner size and later set_inner_size
  // calls.
  ASSERT_TRUE(WindowBuilder(app.handle(), "splash", WebviewUrl::app("index.html"))
                  .inner_size(560, 360)
                  .resizable(false)
                  .build()
                  .ok());
  auto& native = app.native("splash");
  EXPECT_TRUE(settles_at<PhysicalSize>([&] { return native.inner_size(); }, PhysicalSize{560, 360}));
  ASSERT_TRUE(native.set_inner_size({420, 300}).ok());
  EXPECT_TRUE(settles_at<PhysicalSize>([&] { return native.inner_size(); }, PhysicalSize{420, 300}))
      << native.inner_size()->width << "x" << native.inner_size()->height;
}

TEST(GtkWindow, CentringBeforeAndAfterShowing) {
  test::gui::TempHome home;
  auto app = make_app();
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).inner_size(600, 400).center().build();
  ASSERT_TRUE(window.ok());
  // On the 1920x1080 screen this gives (1920 - 600) / 2 = 660 and (1080 - 400) / 2 = 340.
  const PhysicalPosition centre{static_cast<std::int32_t>((SCREEN.width - 600) / 2),
                                static_cast<std::int32_t>((SCREEN.height - 400) / 2)};
  EXPECT_TRUE(settles_at<PhysicalPosition>([&] { return window->outer_position(); }, centre))
      << window->outer_position()->x << "," << window->outer_position()->y;

  auto& native = app.native("main");
  ASSERT_TRUE(native.set_outer_position({10, 20}).ok());
  EXPECT_TRUE(settles_at<PhysicalPosition>([&] { return window->outer_position(); }, PhysicalPosition{10, 20}));
  ASSERT_TRUE(window->center().ok());
  EXPECT_TRUE(settles_at<PhysicalPosition>([&] { return window->outer_position(); }, centre));

  // Hidden and centred: the position it will take is readable before it is
  // shown, and a position set afterwards (a restored one) wins.
  auto hidden =
      WindowBuilder(app.handle(), "hidden", WebviewUrl::app("index.html")).inner_size(600, 400).center().visible(false).build();
  ASSERT_TRUE(hidden.ok());
  // The centred position is readable while the window is still hidden.
  EXPECT_EQ(*hidden->outer_position(), centre);
  // A position set after the builder's center() but before showing wins when shown.
  ASSERT_TRUE(app.native("hidden").set_outer_position({30, 40}).ok());
  ASSERT_TRUE(hidden->show().ok());
  EXPECT_TRUE(settles_at<PhysicalPosition>([&] { return hidden->outer_position(); }, PhysicalPosition{30, 40}))
      << hidden->outer_position()->x << "," << hidden->outer_position()->y;

  // Hidden, moved off screen (a restored position) and centred again before
  // it is first shown: the centring holds when it is shown.
  auto restored =
      WindowBuilder(app.handle(), "restored", WebviewUrl::app("index.html")).inner_size(600, 400).center().visible(false).build();
  ASSERT_TRUE(restored.ok());
  // The screen's last pixel: a 600x400 window placed here lies almost wholly off screen.
  const PhysicalPosition corner{static_cast<std::int32_t>(SCREEN.width - 1), static_cast<std::int32_t>(SCREEN.height - 1)};
  ASSERT_TRUE(app.native("restored").set_outer_position(corner).ok());
  // Centring after the move, still before the first show, replaces the restored position.
  ASSERT_TRUE(restored->center().ok());
  ASSERT_TRUE(restored->show().ok());
  EXPECT_TRUE(settles_at<PhysicalPosition>([&] { return restored->outer_position(); }, centre))
      << restored->outer_position()->x << "," << restored->outer_position()->y;
}

TEST(GtkWindow, RefusedCloseKeepsTheWindowAndAllowedCloseDestroysIt) {
  test::gui::TempHome home;
  auto app = make_app();
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).title("closing").build();
  ASSERT_TRUE(window.ok());
  bool allow = false;
  int asked = 0;
  // Every close request is counted and, until allow is set, prevented.
  window->on_event([&](const platform::WindowEvent& event) {
    if (const auto* close = std::get_if<platform::CloseRequest>(&event)) {
      ++asked;
      if (!allow) close->prevent_close();
    }
  });

  // close() goes through the same request: one ask, and the window stays shown.
  ASSERT_TRUE(window->close().ok());
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(app.handle().find_window("main"));
  EXPECT_TRUE(*window->is_visible());

  // The window manager's close button: a delete event on the shown window.
  GtkWindow* shown = toplevel_titled("closing");
  ASSERT_NE(shown, nullptr);
  // gtk_window_close acts only on a realised window, so the test waits for realisation before it
  // sends the delete event.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_realized(platform::gtk::as_widget(shown)) != FALSE; }));
  gtk_window_close(shown);
  ASSERT_TRUE(wait_until([&] { return asked == 2; }));
  ASSERT_TRUE(app.handle().find_window("main"));

  allow = true;
  gtk_window_close(shown);
  // An allowed close destroys the window, and find_window no longer finds it.
  ASSERT_TRUE(wait_until([&] { return !app.handle().find_window("main"); }));
  EXPECT_EQ(asked, 3);
  // Queries on the destroyed window's handle now fail.
  EXPECT_FALSE(window->is_visible().ok());
}

TEST(GtkWindow, ThemeFollowsTheGtkSettings) {
  test::gui::TempHome home;
  auto app = make_app();
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).build();
  ASSERT_TRUE(window.ok());
  std::vector<platform::Theme> changes;
  window->on_event([&](const platform::WindowEvent& event) {
    if (const auto* theme = std::get_if<platform::ThemeChanged>(&event)) changes.push_back(theme->theme);
  });
  GtkSettings* settings = gtk_settings_get_default();
  gchar* original = nullptr;
  // The current theme name is saved so it can be restored below and freed after.
  g_object_get(settings, "gtk-theme-name", &original, nullptr);
  // Neither dark setting is on, so the theme reads Light.
  ASSERT_EQ(*window->theme(), platform::Theme::Light);

  // Either the prefer-dark flag or a theme name such as Adwaita-dark makes the theme read Dark.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_EQ(*window->theme(), platform::Theme::Dark);
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
  EXPECT_EQ(*window->theme(), platform::Theme::Dark);
  g_object_set(settings, "gtk-theme-name", original, nullptr);
  g_free(original);
  EXPECT_EQ(*window->theme(), platform::Theme::Light);

  using platform::Theme;
  // One event for each of the four changes that flipped the theme. Clearing prefer-dark gives a
  // Light event even though the next line turns the theme dark again.
  EXPECT_EQ(changes, (std::vector<Theme>{Theme::Dark, Theme::Light, Theme::Dark, Theme::Light}));
}

TEST(GtkWindow, MonitorsIconDataFoldersAndClearingBrowsingData) {
  test::gui::TempHome home;
  auto context = test::gui_context({{"/index.html", PAGE}, {"/page.js", PAGE_SCRIPT}}, "default-src 'self'",
                                   std::make_shared<test::RecordingGate>());
  // A 2x2 RGBA image needs 2 * 2 * 4 = 16 bytes.
  context.default_window_icon = platform::Image{2, 2, std::vector<std::uint8_t>(16, 0x80)};
  auto app = test::gui::make_gtk_app(std::move(context));
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).build();
  ASSERT_TRUE(window.ok());
  // The page's localStorage item is stored and read back within the same load.
  EXPECT_EQ(app.report(1)["stored"], "yes");

  auto monitors = app.handle().monitors();
  ASSERT_TRUE(monitors.ok());
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].position, (PhysicalPosition{0, 0}));
  EXPECT_EQ((*monitors)[0].size, SCREEN);
  EXPECT_EQ((*monitors)[0].scale_factor, 1.0);

  // The list is a copy freed with g_list_free; its pixbufs are not referenced, so they are not
  // released here.
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(icons), 1u);
  EXPECT_EQ(gdk_pixbuf_get_width(static_cast<GdkPixbuf*>(icons->data)), 2);
  g_list_free(icons);

  // The app's data folder is named by its identifier under the temporary home's "data", and the
  // engine's storage and cache sit inside it.
  const auto data_dir = home.path() / "data" / "test.kelvara.gui";
  EXPECT_TRUE(std::filesystem::is_directory(data_dir / "webview"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir / "webview-cache"));

  // From a worker the call only hands the clearing to the main thread; the
  // page's stored item is gone once the main thread has run it.
  std::atomic<bool> done{false};
  // Starts as an error, so a worker that never assigns it leaves a failing result.
  platform::Result<void> cleared = platform::make_error("not run");
  std::thread worker([&] {
    cleared = window->clear_web_data();
    done = true;
  });
  // The worker is joined even when the wait fails, since destroying a joinable std::thread ends
  // the program.
  const bool finished = wait_until([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(cleared.ok()) << cleared.message();
  std::size_t asked = 0;
  const bool gone = wait_until([&] {
    // The load report is left out, so answered counts only the replies to queries sent from this
    // loop.
    const std::size_t answered = app.reports->size() - 1;
    // A null stored value means localStorage.getItem found nothing, so the item was cleared.
    if (answered > 0 && app.reports->back()["stored"].is_null()) return true;
    // A new query is sent only once the last one has been answered, so at most one is in flight;
    // asked counts queries sent.
    if (answered == asked) {
      ++asked;
      EXPECT_TRUE(window->run_page_script(
                          "window.__KELVARA__.core.invoke('report', { stored: localStorage.getItem('kept') });")
                      .ok());
    }
    return false;
  });
  EXPECT_TRUE(gone) << "the stored item outlived the clearing";
}

namespace {

// The frame's document comes from srcdoc and loads frame.js, which reports through the parent's
// API object.
const char* const FRAMED_PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script src="/top.js"></script></head>
<body><iframe srcdoc="<script src='/frame.js'></script>"></iframe></body></html>
)HTML";

const char* const TOP_SCRIPT = R"JS(window.__KELVARA__.core.invoke('report',
  { where: 'top', topOnly: !!window.topOnly, everyFrame: !!window.everyFrame });
)JS";

const char* const FRAME_SCRIPT = R"JS(parent.__KELVARA__.core.invoke('report',
  { where: 'frame', topOnly: !!window.topOnly, everyFrame: !!window.everyFrame });
)JS";

}  // namespace

TEST(GtkWindow, InitScriptsRunInTheTopDocumentOrInEveryFrame) {
  test::gui::TempHome home;
  auto app = test::gui::make_gtk_app(test::gui_context(
      {{"/index.html", FRAMED_PAGE}, {"/top.js", TOP_SCRIPT}, {"/frame.js", FRAME_SCRIPT}}, "default-src 'self'",
      std::make_shared<test::RecordingGate>()));
  // The second argument true limits a script to the top document; false runs it in every frame.
  ASSERT_TRUE(WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html"))
                  .initialization_script("window.topOnly = true;", true)
                  .initialization_script("window.everyFrame = true;", false)
                  .build()
                  .ok());
  std::map<std::string, json> by_place;
  // The two reports may arrive in either order, so they are keyed by where they came from.
  for (std::size_t n = 1; n <= 2; ++n) {
    const json r = app.report(n);
    by_place[r["where"].get<std::string>()] = r;
  }
  EXPECT_EQ(by_place["top"]["topOnly"], true);
  EXPECT_EQ(by_place["top"]["everyFrame"], true);
  // The frame sees only the script meant for every frame.
  EXPECT_EQ(by_place["frame"]["topOnly"], false);
  EXPECT_EQ(by_place["frame"]["everyFrame"], true);
}

TEST(GtkWindow, PrintOpensThePrintDialogOverTheWindow) {
  test::gui::TempHome home;
  auto app = make_app();
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).title("printing").build();
  ASSERT_TRUE(window.ok());
  app.report(1);
  GtkWindow* parent = toplevel_titled("printing");
  ASSERT_NE(parent, nullptr);

  // The dialog runs a loop of its own; a timer inside that loop closes it.
  struct Watch {
    // The timer destroys any visible window that is transient for this parent, which here can only
    // be the print dialog.
    GtkWindow* parent;
    bool seen = false;
  } watch{parent};
  // The print dialog runs its own loop; this 20 ms timer fires inside that loop and closes the
  // dialog.
  const guint timer = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
          auto* candidate = static_cast<GtkWindow*>(item->data);
          if (gtk_window_get_transient_for(candidate) == w->parent && gtk_widget_get_visible(platform::gtk::as_widget(candidate))) {
            w->seen = true;
            gtk_widget_destroy(platform::gtk::as_widget(candidate));
          }
        }
        g_list_free(toplevels);
        return G_SOURCE_CONTINUE;
      },
      &watch);
  // print_page runs the dialog's loop, which the timer ends, so seen is set during the call.
  ASSERT_TRUE(window->print_page().ok());
  EXPECT_TRUE(wait_until([&] { return watch.seen; }));
  g_source_remove(timer);
  // Destroying the dialog leaves the page window shown.
  EXPECT_TRUE(*window->is_visible());
}
