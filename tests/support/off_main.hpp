// Runs a call on a thread of its own while the in-memory backend's main
// thread runs nothing, as a command's worker does while the main thread is
// busy.
#pragma once

#include "support/memory_app.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace test {

// True when `fn` returned within `bound` without the main thread running any
// posted work. Afterwards the main thread runs posted work until `fn` has
// returned, so a call that waits for the main thread still ends.
inline bool returns_without_the_main_thread(MemoryApp& app, const std::function<void()>& fn,
                                            std::chrono::seconds bound = std::chrono::seconds(20)) {
  std::promise<void> returned;
  auto future = returned.get_future();
  std::thread worker([&] {
    fn();
    returned.set_value();
  });
  const bool in_time = future.wait_for(bound) == std::future_status::ready;
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    app.backend->pump_for(std::chrono::milliseconds(10));
  }
  worker.join();
  return in_time;
}

}  // namespace test
