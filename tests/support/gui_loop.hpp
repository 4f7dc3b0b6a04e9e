// Waiting in GUI tests: the default GLib main context runs until a condition
// holds or a generous deadline passes. Also a private data folder per test.
#pragma once

#include "platform/base/result.hpp"
#include "support/scratch_home.hpp"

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


// Waits until read() gives the expected value.
template <class T>
bool settles_at(const std::function<platform::Result<T>()>& read, const T& expected) {
  return wait_until([&] {
    auto value = read();
    return value.ok() && *value == expected;
  });
}

// The application's and the web view's data in a folder of the test's own.
using TempHome = test::ScratchHome;

}  // namespace test::gui
