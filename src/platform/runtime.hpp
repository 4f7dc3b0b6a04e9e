// The shared asynchronous run time: one pool for every task, its timers and
// the monotonic clock. Tests inject ManualRuntime so a 20 s wait takes no time.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace asio = boost::asio;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;
template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  virtual ~Runtime() = default;

  virtual asio::any_io_executor executor() = 0;
  // monotonic_now
  virtual Instant now() const = 0;
  // sleep_to_deadline: a deadline already past wakes at once.
  virtual Task<> sleep_to_deadline(Instant deadline) = 0;
  // sleep_for: measured from the moment of the call.
  Task<> sleep_for(Duration duration);
  Duration elapsed_since(Instant instant) const { return now() - instant; }

  // spawn_task: starts the task and drops its handle. An exception that
  // escapes a task is a violated internal rule and ends the process.
  void spawn(Task<> task);
};

// The product's run time: a multi-threaded pool, real timers. Each worker
// holds an alternate signal stack of its own (fatal.hpp).
class ThreadPoolRuntime final : public Runtime {
 public:
  // threads == 0: one per hardware thread, at least two.
  explicit ThreadPoolRuntime(unsigned threads = 0);
  ~ThreadPoolRuntime() override;

  asio::any_io_executor executor() override;
  Instant now() const override;
  Task<> sleep_to_deadline(Instant deadline) override;

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

// A deterministic run time for tests: tasks run only inside run_ready() or
// advance(), on the calling thread, and the clock moves only when advanced.
class ManualRuntime final : public Runtime {
 public:
  ManualRuntime();
  ~ManualRuntime() override;

  asio::any_io_executor executor() override;
  Instant now() const override;
  Task<> sleep_to_deadline(Instant deadline) override;

  // Runs every handler that is ready; returns how many ran.
  std::size_t run_ready();
  // Moves the clock forward, waking each sleeper at its own deadline in order.
  void advance(Duration duration);
  // Number of tasks currently asleep.
  std::size_t sleepers() const;

 private:
  struct Sleeper;
  asio::io_context io_;
  std::atomic<Instant::rep> now_;
  mutable std::mutex mutex_;
  std::multimap<Instant, Sleeper*> sleepers_;
};

}  // namespace platform
