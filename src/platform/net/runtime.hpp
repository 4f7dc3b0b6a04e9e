// The shared asynchronous run time: one pool for every task, its timers and
// the monotonic clock. Tests inject ManualRuntime so a 20 s wait takes no time.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/base/result.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace asio = boost::asio;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;
template <class T = void>
using Task = asio::awaitable<T>;

class HttpClient;
struct HttpRequests;

// Whether a thread outside the run time may still hand work to it (an
// answer that a task waits for, a name lookup's result), whether a name
// lookup of its attempts is still running, and the lookup thread's next
// lookup, which is given the lease it runs under (it holds none). `alive`
// turns false, under the mutex, before the run time stops: what is handed
// over from then on is dropped. The lookup thread ends once the run time is
// gone (`alive` false and `wake` notified), after the lookup it may still be in.
struct RuntimeLease {
  std::mutex mutex;
  bool alive = true;
  bool lookup_running = false;
  bool lookup_thread_started = false;
  std::function<void(RuntimeLease&)> next_lookup;
  std::condition_variable wake;
};

class Runtime {
 public:
  Runtime() = default;
  virtual ~Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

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

  // connect_tcp_with_deadline: a TCP connection to "host:port" (or a literal
  // socket address), opened and closed at once; every address of the host
  // tried in order; the name lookup and all attempts end by the deadline.
  virtual Task<Result<void>> connect_tcp_with_deadline(std::string address, Instant deadline) = 0;
  // The request of an HTTP client, run off the task (see http_client.hpp).
  virtual Task<Result<std::uint16_t>> http_get_status(HttpClient client, std::string url) = 0;

  // Ends the run time's threads once the event loop has ended: what runs on
  // them finishes first, and nothing runs afterwards. Called on the main
  // thread, so the last handle of the application, whichever thread drops
  // it, never has a worker wait for itself.
  virtual void stop_workers() {}

  // What threads outside the run time hand work to it under.
  const std::shared_ptr<RuntimeLease>& lease() const { return lease_; }

 protected:
  // Nothing handed over from outside reaches the run time from now on.
  void close_lease();

 private:
  std::shared_ptr<RuntimeLease> lease_ = std::make_shared<RuntimeLease>();
};

// A blocking name lookup: the host's addresses in the resolver's order.
using NameLookupFn = std::function<Result<std::vector<asio::ip::tcp::endpoint>>(const std::string&, std::uint16_t)>;

// The environment variable that sets the run time's worker count.
inline constexpr const char* WORKER_THREADS_VARIABLE = "KELVARA_WORKER_THREADS";
inline constexpr unsigned MAX_WORKER_THREADS = 256;
// The program runs a handful of short tasks a minute: two workers serve them.
// A task that waits for a person (a dialog, a menu) holds none meanwhile
// (answer.hpp).
inline constexpr unsigned DEFAULT_WORKER_THREADS = 2;
// The worker count a run time built with no count of its own uses: the
// variable's value when it is a whole number from 1 to MAX_WORKER_THREADS,
// else DEFAULT_WORKER_THREADS.
unsigned default_worker_count(const char* setting);

// The product's run time: a multi-threaded pool, real timers. Each worker
// holds an alternate signal stack of its own (fatal.hpp).
class ThreadPoolRuntime final : public Runtime {
 public:
  // threads == 0: default_worker_count of the environment. The name lookup is
  // the system's unless given (tests give a slow or failing one).
  explicit ThreadPoolRuntime(unsigned threads = 0, NameLookupFn lookup = {});
  ~ThreadPoolRuntime() override;

  asio::any_io_executor executor() override;
  Instant now() const override;
  Task<> sleep_to_deadline(Instant deadline) override;
  Task<Result<void>> connect_tcp_with_deadline(std::string address, Instant deadline) override;
  Task<Result<std::uint16_t>> http_get_status(HttpClient client, std::string url) override;
  void stop_workers() override;

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  // The HTTP requests running, each on a thread of its own.
  std::shared_ptr<HttpRequests> requests_;
  NameLookupFn lookup_;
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
  // Moves the clock forward without waking anyone, as a pool too busy to
  // serve its timers would; sleepers then due wake at the next advance().
  void stall(Duration duration);

  // The outside world as a test scripts it. Without a script a connection
  // attempt or a request never ends (and never wakes anything), so a test of
  // other parts sees no network activity at all.
  using ConnectScript = std::function<Task<Result<void>>(std::string address, Instant deadline)>;
  using HttpScript = std::function<Task<Result<std::uint16_t>>(const HttpClient& client, std::string url)>;
  void script_connect(ConnectScript script);
  void script_http(HttpScript script);
  Task<Result<void>> connect_tcp_with_deadline(std::string address, Instant deadline) override;
  Task<Result<std::uint16_t>> http_get_status(HttpClient client, std::string url) override;

 private:
  Task<> park();
  ConnectScript connect_script_;
  HttpScript http_script_;
  struct Sleeper;
  asio::io_context io_;
  std::atomic<Instant::rep> now_;
  mutable std::mutex mutex_;
  std::multimap<Instant, Sleeper*> sleepers_;
};

}  // namespace platform
