// The run time's side of a wait for an answer from outside it (the main
// thread's, once a person has answered a dialog or a menu): the waiting task
// holds no thread, so a timer of another task wakes on time, also on a pool
// of one worker; the first answer counts; a question dropped unanswered ends
// the wait with the value for that; an answer given after the run time has
// gone reaches nothing.
#include "platform/net/answer.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// What one waiting task saw: its answer once it has one.
struct Waiter {
  std::promise<int> promise;
  std::shared_future<int> future = promise.get_future().share();
  // The answer, waited for up to `bound`; none before then.
  std::optional<int> answer(std::chrono::milliseconds bound = 0ms) const {
    if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
};

// Spawns a task that waits for an answer; `ask` gets the answer to keep,
// give or drop. The task's record outlives the task.
std::shared_ptr<Waiter> spawn_waiter(platform::Runtime& runtime, std::function<void(platform::Answer<int>)> ask) {
  auto waiter = std::make_shared<Waiter>();
  runtime.spawn([](platform::Runtime& rt, std::function<void(platform::Answer<int>)> asking,
                   std::shared_ptr<Waiter> record) -> platform::Task<> {
    int answer = co_await platform::wait_for_answer<int>(rt, std::move(asking), -1);
    record->promise.set_value(answer);
  }(runtime, std::move(ask), waiter));
  return waiter;
}

// Keeps the answer where the test can give it later.
std::function<void(platform::Answer<int>)> keep_in(std::optional<platform::Answer<int>>& slot) {
  return [&slot](platform::Answer<int> answer) { slot.emplace(std::move(answer)); };
}

}  // namespace

TEST(AnswerWait, AnAnswerThatNeverComesDelaysNoTimerOfAnotherTask) {
  platform::ManualRuntime runtime;
  std::optional<platform::Answer<int>> kept;
  auto waiter = spawn_waiter(runtime, keep_in(kept));
  bool woke = false;
  runtime.spawn([](platform::Runtime& rt, bool& flag) -> platform::Task<> {
    co_await rt.sleep_for(15s);
    flag = true;
  }(runtime, woke));
  runtime.run_ready();
  ASSERT_TRUE(kept);

  runtime.advance(15s);
  EXPECT_TRUE(woke) << "the sleeper did not wake at its deadline";
  EXPECT_FALSE(waiter->answer());

  // The first answer counts; a later one is dropped.
  (*kept)(7);
  (*kept)(8);
  runtime.run_ready();
  EXPECT_EQ(waiter->answer(), 7);
}

TEST(AnswerWait, AnAnswerGivenWhileAskingOrDroppedUnansweredEndsTheWait) {
  platform::ManualRuntime runtime;
  auto at_once = spawn_waiter(runtime, [](platform::Answer<int> answer) { answer(3); });
  auto dropped = spawn_waiter(runtime, [](platform::Answer<int>) {});
  runtime.run_ready();
  EXPECT_EQ(at_once->answer(), 3);
  EXPECT_EQ(dropped->answer(), -1);
}

TEST(AnswerWait, AnAnswerGivenAfterTheRunTimeHasGoneReachesNothing) {
  std::optional<platform::Answer<int>> kept;
  std::shared_ptr<Waiter> waiter;
  {
    platform::ManualRuntime runtime;
    waiter = spawn_waiter(runtime, keep_in(kept));
    runtime.run_ready();
  }
  ASSERT_TRUE(kept);
  (*kept)(5);
  kept.reset();
  EXPECT_FALSE(waiter->answer());
}

// One worker: the waiting task does not hold it, and the pool stops at once
// with a wait still open.
TEST(AnswerWait, OnOneWorkerAWaitHoldsNoThreadAndDoesNotHoldUpTheStop) {
  std::optional<platform::Answer<int>> kept;
  std::optional<platform::Answer<int>> never;
  std::shared_ptr<Waiter> answered;
  std::shared_ptr<Waiter> unanswered;
  {
    platform::ThreadPoolRuntime runtime(1);
    std::promise<void> asked, asked_again;
    answered = spawn_waiter(runtime, [&](platform::Answer<int> answer) {
      kept.emplace(std::move(answer));
      asked.set_value();
    });
    unanswered = spawn_waiter(runtime, [&](platform::Answer<int> answer) {
      never.emplace(std::move(answer));
      asked_again.set_value();
    });
    ASSERT_EQ(asked.get_future().wait_for(30s), std::future_status::ready);
    ASSERT_EQ(asked_again.get_future().wait_for(30s), std::future_status::ready);

    std::promise<void> woke;
    runtime.spawn([](platform::Runtime& rt, std::promise<void>& done) -> platform::Task<> {
      co_await rt.sleep_for(20ms);
      done.set_value();
    }(runtime, woke));
    EXPECT_EQ(woke.get_future().wait_for(30s), std::future_status::ready) << "the only worker was held";

    (*kept)(11);
    EXPECT_EQ(answered->answer(30s), 11);
  }
  (*never)(12);
  EXPECT_FALSE(unanswered->answer());
}
