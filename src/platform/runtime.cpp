/*
 * Implements the shared helpers of `Runtime` and its two run times. `ThreadPoolRuntime` runs one
 * `io_context` on several worker threads; a work guard keeps them running until destruction.
 * `ManualRuntime` runs its `io_context` only inside `run_ready` or `advance` and keeps a virtual
 * clock in an atomic tick count. Its sleepers wait on timers that never expire by themselves,
 * registered in a multimap ordered by deadline. `advance` moves the clock to each deadline and
 * cancels those timers to wake them.
 */
#include "platform/runtime.hpp"

#include "platform/fatal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <thread>

namespace platform {

Task<> Runtime::sleep_for(Duration duration) { co_await sleep_to_deadline(now() + duration); }

// The completion handler receives a null pointer on success. Any other outcome is rethrown only to
// obtain its message and ends the process through `panic`.
void Runtime::spawn(Task<> task) {
  asio::co_spawn(executor(), std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      panic(std::string("task failed: ") + e.what());
    } catch (...) {
      panic("task failed with an unknown exception");
    }
  });
}

namespace {

// `hardware_concurrency` may report 0, so the floor of 2 applies: a report of 0 gives 2 workers
// and a report of 8 gives 8.
unsigned worker_count(unsigned threads) {
  return threads != 0 ? threads : std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

ThreadPoolRuntime::ThreadPoolRuntime(unsigned threads)
    : io_(static_cast<int>(worker_count(threads))), work_(asio::make_work_guard(io_)) {
  const unsigned count = worker_count(threads);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      // The alternate signal stack lives as long as the worker's run of `io_.run()`.
      const ThreadSignalStack signal_stack;
      io_.run();
    });
  }
}

ThreadPoolRuntime::~ThreadPoolRuntime() {
  // Dropping the guard lets `run` return once it is out of work, `stop` makes it return at once
  // even with handlers pending, and the workers are then joined.
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
}

asio::any_io_executor ThreadPoolRuntime::executor() { return io_.get_executor(); }

Instant ThreadPoolRuntime::now() const { return Clock::now(); }

Task<> ThreadPoolRuntime::sleep_to_deadline(Instant deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // `as_tuple` returns the wait's error instead of throwing it, so a cancelled timer ends the
  // sleep without failing the task.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

struct ManualRuntime::Sleeper {
  asio::steady_timer timer;
};

// The clock starts one hour past the clock's epoch. It is held as a tick count in an atomic, so
// `now` reads it without taking the mutex.
ManualRuntime::ManualRuntime() : now_(Instant{std::chrono::hours(1)}.time_since_epoch().count()) {}

ManualRuntime::~ManualRuntime() = default;

asio::any_io_executor ManualRuntime::executor() { return io_.get_executor(); }

Instant ManualRuntime::now() const { return Instant{Instant::duration{now_.load()}}; }

Task<> ManualRuntime::sleep_to_deadline(Instant deadline) {
  // A deadline at or before now returns without registering a sleeper. Otherwise the timer is set
  // to the largest time point, so only a cancel from `advance` wakes it. The sleeper lives in the
  // coroutine frame, so the pointer stored in the map stays valid while the task waits.
  if (deadline <= now()) co_return;
  Sleeper sleeper{asio::steady_timer(io_, asio::steady_timer::time_point::max())};
  {
    std::lock_guard lock(mutex_);
    sleepers_.emplace(deadline, &sleeper);
  }
  co_await sleeper.timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// `poll` leaves the context stopped once it runs out of work, so `restart` precedes every pass.
// The loop repeats because ready handlers may queue more; it ends on the first pass that runs
// nothing.
std::size_t ManualRuntime::run_ready() {
  std::size_t total = 0;
  for (;;) {
    io_.restart();
    const std::size_t ran = io_.poll();
    if (ran == 0) return total;
    total += ran;
  }
}

// With sleepers at +5 s, +5 s and +12 s, advancing by 10 s sets the clock to +5 s, wakes both +5 s
// sleepers and runs them. It then finds +12 s beyond the target and sets the clock to +10 s. A
// woken task that sleeps again until a deadline within the target is woken during the same call.
void ManualRuntime::advance(Duration duration) {
  const Instant target = now() + duration;
  run_ready();
  for (;;) {
    std::vector<Sleeper*> due;
    {
      std::lock_guard lock(mutex_);
      if (sleepers_.empty() || sleepers_.begin()->first > target) break;
      const Instant at = sleepers_.begin()->first;
      now_.store(at.time_since_epoch().count());
      while (!sleepers_.empty() && sleepers_.begin()->first <= at) {
        due.push_back(sleepers_.begin()->second);
        sleepers_.erase(sleepers_.begin());
      }
    }
    for (Sleeper* sleeper : due) sleeper->timer.cancel();
    // The woken tasks run outside the lock, because a task that sleeps again takes `mutex_` to
    // register.
    run_ready();
  }
  now_.store(target.time_since_epoch().count());
  run_ready();
}

std::size_t ManualRuntime::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

}  // namespace platform
