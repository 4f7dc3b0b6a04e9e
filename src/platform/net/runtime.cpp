/*
 * Implements both run times behind Runtime. ThreadPoolRuntime runs one io_context on a pool of
 * worker threads, kept busy by a work guard until stop_workers. Each HTTP request runs on a
 * detached thread of its own, registered in HttpRequests so that shutdown can cancel it and wait
 * for it. ManualRuntime keeps its clock as an atomic tick count and its sleepers in a multimap
 * ordered by deadline. Its handlers run only when run_ready or advance polls the io_context on the
 * calling thread. Shutdown follows a fixed order: close the lease, cancel and wait for requests,
 * drop the work guard, stop the context, join the workers.
 */
#include "platform/net/runtime.hpp"

#include "platform/os/fatal.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/tcp_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <thread>

namespace platform {

// Flipping alive under the lease mutex orders it against the lookup thread, which checks alive
// under the same mutex; the notify wakes that thread so it can return.
void Runtime::close_lease() {
  std::lock_guard lock(lease_->mutex);
  lease_->alive = false;
  lease_->wake.notify_all();
}

// Converts to an absolute deadline on this run time's own clock, so ManualRuntime's advanced clock
// governs sleep_for as well.
Task<> Runtime::sleep_for(Duration duration) { co_await sleep_to_deadline(now() + duration); }

void Runtime::spawn(Task<> task) {
  // The completion handler receives a null exception_ptr when the task finished normally.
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

// For example "8" gives 8, while null, "", "0", " 8", "8x" and "300" (above MAX_WORKER_THREADS)
// all give DEFAULT_WORKER_THREADS. from_chars rejects an empty string and leading blanks, and the
// end check rejects trailing text.
unsigned default_worker_count(const char* setting) {
  const unsigned fallback = DEFAULT_WORKER_THREADS;
  if (setting == nullptr) return fallback;
  const std::string_view text(setting);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > MAX_WORKER_THREADS) {
    return fallback;
  }
  return value;
}

namespace {

unsigned worker_count(unsigned threads) {
  // The constructor calls this twice, once for the io_context's concurrency hint and once for the
  // thread count, so the variable is read on each call.
  return threads != 0 ? threads : default_worker_count(std::getenv(WORKER_THREADS_VARIABLE));
}

}  // namespace

// Every request of the run time has a thread of its own while it runs; the
// run time ends them (each cancelled at once) before it goes.
struct HttpRequests {
  std::mutex mutex;
  std::condition_variable idle;
  // Ids start at 1 because add pre-increments this counter.
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::function<void()>> running;  // each one's canceller

  std::uint64_t add(std::function<void()> cancel) {
    std::lock_guard lock(mutex);
    running.emplace(++next, std::move(cancel));
    return next;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex);
    running.erase(id);
    idle.notify_all();
  }
  // The cancellers are copied out under the lock and called without it, so a request that finishes
  // during cancellation can still take the mutex in remove(). The wait then lasts until every
  // request thread has taken itself off the list.
  void cancel_and_wait() {
    std::vector<std::function<void()>> cancels;
    {
      std::lock_guard lock(mutex);
      for (auto& [id, cancel] : running) cancels.push_back(cancel);
    }
    for (auto& cancel : cancels) cancel();
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return running.empty(); });
  }
};

ThreadPoolRuntime::ThreadPoolRuntime(unsigned threads, NameLookupFn lookup)
    : io_(static_cast<int>(worker_count(threads))),
      work_(asio::make_work_guard(io_)),
      requests_(std::make_shared<HttpRequests>()),
      lookup_(lookup ? std::move(lookup) : NameLookupFn(&system_name_lookup)) {
  const unsigned count = worker_count(threads);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      const ThreadSignalStack signal_stack;
      // The alternate signal stack lives for the worker's whole life, until io_.run() returns.
      io_.run();
    });
  }
}

ThreadPoolRuntime::~ThreadPoolRuntime() { stop_workers(); }

void ThreadPoolRuntime::stop_workers() {
  // The empty check makes a second call, such as the one from the destructor, do nothing.
  if (workers_.empty()) return;
  // A name lookup still running, or an answer given to a waiting task, hands
  // nothing to the run time from now on.
  close_lease();
  // Their answers are handed to the pool, which is still there.
  requests_->cancel_and_wait();
  // Dropping the guard lets run() return once no work is left. stop() then makes every worker
  // return without running queued handlers, so join cannot block on pending work.
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

asio::any_io_executor ThreadPoolRuntime::executor() { return io_.get_executor(); }

Instant ThreadPoolRuntime::now() const { return Clock::now(); }

Task<> ThreadPoolRuntime::sleep_to_deadline(Instant deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // as_tuple turns a cancelled or failed wait into a value rather than an exception, so the sleep
  // ends quietly either way.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

Task<Result<void>> ThreadPoolRuntime::connect_tcp_with_deadline(std::string address, Instant deadline) {
  // The lease goes with the attempt so that a lookup answer arriving after close_lease is dropped.
  return connect_tcp(executor(), std::move(address), deadline, lookup_, lease());
}

namespace {

// Runs a blocking HTTP request on a thread of its own; the awaiting task
// resumes on its own executor.
template <class Token>
auto async_get_status(std::shared_ptr<HttpRequests> requests, HttpClient client, std::string url, Token&& token) {
  return asio::async_initiate<Token, void(Result<std::uint16_t>)>(
      [requests](auto handler, HttpClient request_client, std::string request_url) {
        // The request is registered before its thread starts, so cancel_and_wait sees it from the
        // start.
        const std::uint64_t id = requests->add(request_client.canceller());
        auto answer = [requests, id](auto done, Result<std::uint16_t> status) {
          auto executor = asio::get_associated_executor(done);
          // The handler is posted to its associated executor, so the awaiting coroutine resumes
          // there rather than on the request thread.
          asio::post(executor, [done = std::move(done), status = std::move(status)]() mutable {
            std::move(done)(std::move(status));
          });
          // Last: the run time may go once every request is off its list.
          requests->remove(id);
        };
        // The handler sits in a shared optional so that both the thread and the catch path can
        // reach it; the catch path checks that the optional still holds it before answering.
        auto start = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
        try {
          std::thread([start, answer, request_client = std::move(request_client),
                       request_url = std::move(request_url)]() mutable {
            const ThreadSignalStack signal_stack;
            Result<std::uint16_t> status = request_client.get_status(request_url);
            answer(std::move(**start), std::move(status));
          }).detach();
        } catch (const std::system_error& e) {
          // A thread that cannot be created becomes an error result, delivered and deregistered
          // through the same answer path.
          if (*start) answer(std::move(**start), make_error(std::string("the request could not start: ") + e.what()));
        }
      },
      token, std::move(client), std::move(url));
}

}  // namespace

Task<Result<std::uint16_t>> ThreadPoolRuntime::http_get_status(HttpClient client, std::string url) {
  co_return co_await async_get_status(requests_, std::move(client), std::move(url), asio::use_awaitable);
}

struct ManualRuntime::Sleeper {
  asio::steady_timer timer;
};

// The clock starts one hour past the steady clock's epoch, stored as a raw tick count.
ManualRuntime::ManualRuntime() : now_(Instant{std::chrono::hours(1)}.time_since_epoch().count()) {}

// An answer given from now on finds the run time gone; what still waits goes
// with the tasks' context.
ManualRuntime::~ManualRuntime() { close_lease(); }

asio::any_io_executor ManualRuntime::executor() { return io_.get_executor(); }

Instant ManualRuntime::now() const { return Instant{Instant::duration{now_.load()}}; }

Task<> ManualRuntime::sleep_to_deadline(Instant deadline) {
  // A deadline at or before now returns without registering a sleeper.
  if (deadline <= now()) co_return;
  // This timer never expires on its own; only advance() cancelling it wakes the sleeper. The
  // Sleeper lives in the coroutine frame while the multimap holds its address.
  Sleeper sleeper{asio::steady_timer(io_, asio::steady_timer::time_point::max())};
  {
    std::lock_guard lock(mutex_);
    sleepers_.emplace(deadline, &sleeper);
  }
  co_await sleeper.timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

std::size_t ManualRuntime::run_ready() {
  std::size_t total = 0;
  for (;;) {
    // restart() is needed because poll() leaves the context stopped once it runs out of work. The
    // loop repeats because handlers may post further handlers.
    io_.restart();
    const std::size_t ran = io_.poll();
    if (ran == 0) return total;
    total += ran;
  }
}

// Example: with now T and sleepers at T+5s, T+5s and T+8s, advance(10s) sets the clock to T+5s and
// wakes both T+5s sleepers, then sets T+8s and wakes the last one, then ends at T+10s.
void ManualRuntime::advance(Duration duration) {
  const Instant target = now() + duration;
  run_ready();
  for (;;) {
    std::vector<Sleeper*> due;
    {
      std::lock_guard lock(mutex_);
      if (sleepers_.empty() || sleepers_.begin()->first > target) break;
      const Instant at = sleepers_.begin()->first;
      // After a stall the clock may already be past the deadline.
      if (at > now()) now_.store(at.time_since_epoch().count());
      while (!sleepers_.empty() && sleepers_.begin()->first <= at) {
        due.push_back(sleepers_.begin()->second);
        sleepers_.erase(sleepers_.begin());
      }
    }
    // Timers are cancelled outside the lock because the woken tasks may register new sleepers,
    // which take mutex_; a new sleeper due by target is handled by a later round.
    for (Sleeper* sleeper : due) sleeper->timer.cancel();
    run_ready();
  }
  now_.store(target.time_since_epoch().count());
  run_ready();
}

void ManualRuntime::script_connect(ConnectScript script) { connect_script_ = std::move(script); }
void ManualRuntime::script_http(HttpScript script) { http_script_ = std::move(script); }

Task<> ManualRuntime::park() {
  // Nothing cancels this timer, so the task stays suspended for good.
  asio::steady_timer never(io_, asio::steady_timer::time_point::max());
  (void)co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
}

Task<Result<void>> ManualRuntime::connect_tcp_with_deadline(std::string address, Instant deadline) {
  if (!connect_script_) {
    co_await park();
    co_return make_error("no network");
  }
  co_return co_await connect_script_(std::move(address), deadline);
}

Task<Result<std::uint16_t>> ManualRuntime::http_get_status(HttpClient client, std::string url) {
  if (!http_script_) {
    co_await park();
    co_return make_error("no network");
  }
  co_return co_await http_script_(client, std::move(url));
}
// Only the tick count moves; no handler runs and no sleeper is woken.
void ManualRuntime::stall(Duration duration) { now_.store((now() + duration).time_since_epoch().count()); }

std::size_t ManualRuntime::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

}  // namespace platform
