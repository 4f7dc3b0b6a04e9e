// The desktop side of the page tests: GTK settings that the web view follows
// (colour scheme, reduced motion), the pointer, and screenshots of a window.
// Header only: GTK is available to the GUI test programs alone.
#pragma once

#include "support/gui_pages_harness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace test {

// Runs fn on the main thread and waits for its result.
template <class F>
auto on_main_thread(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto result = task->get_future();
  if (!pages_app().handle.run_on_main_thread([task] { (*task)(); })) throw std::runtime_error("the loop has ended");
  return result.get();
}

enum class Scheme { Light, Dark };

inline const char* scheme_name(Scheme scheme) { return scheme == Scheme::Dark ? "dark" : "light"; }

// WebKitGTK answers prefers-color-scheme from GTK's dark-variant preference.
inline void set_desktop_scheme(Scheme scheme) {
  on_main_thread([scheme] {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 scheme == Scheme::Dark ? TRUE : FALSE, nullptr);
  });
}

// WebKitGTK answers prefers-reduced-motion from GTK's animation setting.
inline void set_reduced_motion(bool reduced) {
  on_main_thread([reduced] {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", reduced ? FALSE : TRUE, nullptr);
  });
}

// Moves the pointer to the screen's bottom right corner, off every test window.
inline void park_pointer() {
  on_main_thread([] {
    GdkDisplay* display = gdk_display_get_default();
    GdkScreen* screen = gdk_display_get_default_screen(display);
    GdkWindow* root = gdk_screen_get_root_window(screen);
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), screen,
                    gdk_window_get_width(root) - 1, gdk_window_get_height(root) - 1);
    gdk_display_flush(display);
  });
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Rgb rgb_hex(unsigned value) {
  return Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
             static_cast<int>(value & 0xff)};
}

inline testing::AssertionResult near_colour(const Rgb& seen, const Rgb& want, int tolerance) {
  const bool close = std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance &&
                     std::abs(seen.b - want.b) <= tolerance;
  if (close) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "saw " << seen << ", want " << want << " (±" << tolerance << ")";
}

// The screen's pixels under one window, as the X server shows them.
class Screenshot {
 public:
  explicit Screenshot(const platform::Window& window) {
    auto position = window.outer_position();
    auto size = window.outer_size();
    if (!position || !size) throw std::runtime_error("the window's geometry is unknown");
    const int x = position->x, y = position->y;
    const int width = static_cast<int>(size->width), height = static_cast<int>(size->height);
    pixbuf_.reset(on_main_thread([x, y, width, height] {
      GdkWindow* root = gdk_get_default_root_window();
      return gdk_pixbuf_get_from_window(root, x, y, width, height);
    }));
    if (!pixbuf_) throw std::runtime_error("the screen could not be read");
  }

  int width() const { return gdk_pixbuf_get_width(pixbuf_.get()); }
  int height() const { return gdk_pixbuf_get_height(pixbuf_.get()); }

  // The pixel at a point of the window (CSS pixels at scale 1).
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) throw std::out_of_range("pixel outside the window");
    const guchar* row = gdk_pixbuf_get_pixels(pixbuf_.get()) + y * gdk_pixbuf_get_rowstride(pixbuf_.get());
    const guchar* p = row + x * gdk_pixbuf_get_n_channels(pixbuf_.get());
    return Rgb{p[0], p[1], p[2]};
  }

  // Kept for a person to look at: <build>/artifacts/screenshots/<name>.png.
  void save(const std::string& name) const {
    const auto dir = std::filesystem::path(KELVARA_BINARY_DIR) / "artifacts" / "screenshots";
    std::filesystem::create_directories(dir);
    GError* error = nullptr;
    const std::string file = (dir / (name + ".png")).string();
    if (!gdk_pixbuf_save(pixbuf_.get(), file.c_str(), "png", &error, nullptr)) {
      ADD_FAILURE() << "saving " << file << ": " << (error ? error->message : "unknown error");
      if (error) g_error_free(error);
    }
  }

 private:
  struct Unref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
  };
  std::unique_ptr<GdkPixbuf, Unref> pixbuf_;
};

// A screenshot of the window once `drawn` holds of it. The page's last frame
// reaches the screen some time after the page drew it, later on a loaded
// machine: the screen is read again until it shows what the test looks for
// (the last reading after the timeout, for the test's checks to report on).
inline Screenshot screenshot_when(const platform::Window& window, const std::function<bool(const Screenshot&)>& drawn,
                                  std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Screenshot shot(window);
  while (!drawn(shot) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    shot = Screenshot(window);
  }
  return shot;
}

}  // namespace test
