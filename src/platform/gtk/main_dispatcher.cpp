#include "platform/gtk/main_dispatcher.hpp"

#include <utility>

namespace platform::gtk {

MainDispatcher::MainDispatcher() : main_thread_(std::this_thread::get_id()) {}

MainDispatcher::~MainDispatcher() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
}

bool MainDispatcher::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(fn));
  // One idle source at a time drains everything queued so far. The default
  // context is thread safe: attaching from another thread wakes the loop.
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainDispatcher::on_idle, this, nullptr);
  return true;
}

gboolean MainDispatcher::on_idle(gpointer self) {
  auto* dispatcher = static_cast<MainDispatcher*>(self);
  {
    std::lock_guard lock(dispatcher->mutex_);
    dispatcher->source_ = 0;
  }
  dispatcher->run_queued();
  return G_SOURCE_REMOVE;
}

void MainDispatcher::run_queued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  // Work posted by these functions goes to the next batch, so the loop gets
  // to its other sources in between.
  for (auto& fn : batch) fn();
}

void MainDispatcher::close() {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      if (queue_.empty()) {
        closed_ = true;
        return;
      }
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
  }
}

}  // namespace platform::gtk
