// Hands functions to the main thread: the thread that created the
// dispatcher, whose default GLib main context runs them in order.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::gtk {

class MainDispatcher {
 public:
  MainDispatcher();
  // Drops whatever is still queued without running it.
  ~MainDispatcher();
  MainDispatcher(const MainDispatcher&) = delete;
  MainDispatcher& operator=(const MainDispatcher&) = delete;

  // Thread safe. False once close() has run; the function is dropped then.
  bool post(std::function<void()> fn);
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Main thread, when the loop has ended: runs what is still queued, and
  // what that queues, until nothing is left; from then on post() fails.
  void close();

 private:
  static gboolean on_idle(gpointer self);
  void run_queued();

  const std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;  // the idle source that drains the queue, while one is pending
  bool closed_ = false;
};

}  // namespace platform::gtk
