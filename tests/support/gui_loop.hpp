// Waiting in GUI tests: the default GLib main context runs until a condition
// holds or a generous deadline passes. Also a private data folder per test.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace test::gui {

// Runs the default main context until done() holds; false at the deadline.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A periodic wake-up, so that the deadline is seen while nothing happens.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

// Runs what is ready now, without waiting.
inline void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// XDG_DATA_HOME and XDG_CONFIG_HOME in a fresh folder, removed afterwards.
class TempHome {
 public:
  TempHome() {
    char* dir = g_dir_make_tmp("kelvara-gui-XXXXXX", nullptr);
    path_ = dir ? dir : "";
    g_free(dir);
    setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test::gui
