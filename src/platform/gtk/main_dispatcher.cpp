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
  std::size_t batch = 0;
  {
    std::lock_guard lock(mutex_);
    batch = queue_.size();
  }
  // Work posted by these functions goes to the next batch, so the loop gets
  // to its other sources in between. They are taken one at a time, and an
  // idle source stays for the rest of the batch: a function that runs a
  // nested loop until a person answers (the print dialog's) leaves what was
  // queued behind it to that loop instead of holding it until the answer.
  for (std::size_t i = 0; i < batch; ++i) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
      if (!queue_.empty() && source_ == 0 && !closed_) {
        source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainDispatcher::on_idle, this, nullptr);
      }
    }
    fn();
  }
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
