// A task's wait for an answer from outside the run time: from the main
// thread, which answers a dialog or a menu once a person has acted on it,
// however long that takes. The waiting task is suspended on a timer of its
// own and holds no thread of the run time meanwhile; the answer resumes it
// on the run time. Nothing of the wait outlives the run time: an answer given
// once the run time has stopped is dropped, and a wait still suspended then
// goes with the run time's tasks.
#pragma once

#include "platform/net/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

namespace answer_detail {

// The waiting side, on a strand of its own: the wait and the answer's
// arrival are serialised there, so an answer given before the task is
// suspended still wakes it.
template <class T>
struct Wait {
  explicit Wait(const asio::any_io_executor& strand) : timer(strand, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;   // strand only
  std::optional<T> answer;    // strand only
};

// The giving side, shared by every copy of an Answer. It holds the wait only
// weakly and hands the answer over only while the run time's lease is alive.
template <class T>
class Giver {
 public:
  Giver(std::weak_ptr<Wait<T>> wait, std::shared_ptr<RuntimeLease> lease, T unanswered)
      : wait_(std::move(wait)), lease_(std::move(lease)), unanswered_(std::move(unanswered)) {}
  // The last copy dropped unanswered gives the answer of a wait nobody answers.
  ~Giver() { give(std::move(unanswered_)); }
  Giver(const Giver&) = delete;
  Giver& operator=(const Giver&) = delete;

  void give(T value) {
    if (given_.exchange(true)) return;
    // Under the lease: the run time cannot stop while the answer is handed over.
    std::lock_guard lock(lease_->mutex);
    if (!lease_->alive) return;
    auto wait = wait_.lock();
    if (!wait) return;
    const auto strand = wait->timer.get_executor();
    asio::post(strand, [wait = std::move(wait), value = std::move(value)]() mutable {
      wait->answer.emplace(std::move(value));
      wait->timer.cancel();
    });
  }

 private:
  std::atomic<bool> given_{false};
  std::weak_ptr<Wait<T>> wait_;
  std::shared_ptr<RuntimeLease> lease_;
  T unanswered_;
};

}  // namespace answer_detail

// The answer to one wait: copied freely and given from any thread; the first
// answer counts and later ones are dropped. When every copy is gone without
// an answer, the wait ends with the value it was told to take then.
template <class T>
class Answer {
 public:
  explicit Answer(std::shared_ptr<answer_detail::Giver<T>> giver) : giver_(std::move(giver)) {}
  void operator()(T value) const { giver_->give(std::move(value)); }

 private:
  std::shared_ptr<answer_detail::Giver<T>> giver_;
};

namespace answer_detail {

// The answer, always there (a task's result must have a default value).
template <class T>
Task<std::optional<T>> wait_on_strand(std::shared_ptr<RuntimeLease> lease, std::function<void(Answer<T>)> ask,
                                      T unanswered) {
  const auto strand = co_await asio::this_coro::executor;
  auto wait = std::make_shared<Wait<T>>(strand);
  {
    // What `ask` holds goes now, not with the suspended task.
    auto asking = std::move(ask);
    asking(Answer<T>(std::make_shared<Giver<T>>(wait, std::move(lease), std::move(unanswered))));
  }
  // An answer given inside `ask` is queued on the strand behind this task.
  while (!wait->answer) (void)co_await wait->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return std::move(wait->answer);
}

}  // namespace answer_detail

// Runs `ask` with the answer of a new wait, then suspends the calling task
// until the answer is given (or every copy of it dropped: `unanswered`).
// `ask` runs on the run time and only hands the question on (to the main
// thread, say); it must not wait itself.
template <class T>
Task<T> wait_for_answer(Runtime& runtime, std::function<void(Answer<T>)> ask, T unanswered) {
  // Every argument is a named object: no temporary lives across the co_await.
  auto strand = asio::make_strand(runtime.executor());
  auto waiting = answer_detail::wait_on_strand<T>(runtime.lease(), std::move(ask), std::move(unanswered));
  std::optional<T> answer = co_await asio::co_spawn(strand, std::move(waiting), asio::use_awaitable);
  co_return std::move(*answer);
}

}  // namespace platform
