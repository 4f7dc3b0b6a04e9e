/*
 * Opens a TCP connection to "host:port" by a deadline and closes it at once, with every step
 * serialised on a strand. A literal address skips the lookup. A host name goes to the lease's
 * single lookup thread, which runs one lookup at a time and posts the answer to the strand, where
 * it cancels a timer armed for the deadline. Each lease allows one lookup at a time, so an attempt
 * that finds another lookup running waits out its deadline and then fails. The lease's alive flag
 * and a weak pointer to the wait drop any answer that arrives after the run time has gone.
 */
#include "platform/net/tcp_connect.hpp"

#include "platform/os/fatal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {
namespace {

using asio::ip::tcp;

// The lookup's answer, handed from its thread to the strand of the attempt.
struct LookupWait {
  // The timer is armed for the deadline: it expires then, unless the lookup's answer cancels it
  // first.
  explicit LookupWait(const asio::any_io_executor& strand, Instant deadline) : timer(strand, deadline) {}
  asio::steady_timer timer;             // strand only
  std::optional<Result<TcpEndpoints>> answer;  // strand only
  // Set once the deadline wins, so that an answer posted late is ignored.
  bool abandoned = false;               // strand only
};

// True when no lookup was running: this attempt's lookup is the one now.
bool claim_lookup(RuntimeLease& lease) {
  std::lock_guard lock(lease.mutex);
  // exchange returns the previous flag, so only the first caller sees false and claims the lookup.
  return !std::exchange(lease.lookup_running, true);
}

void release_lookup(RuntimeLease& lease) {
  std::lock_guard lock(lease.mutex);
  lease.lookup_running = false;
}

// One loop serves each lease for its whole life, waiting until a lookup is handed over or the
// lease dies.
void run_lookups(const std::shared_ptr<RuntimeLease>& lease) {
  const ThreadSignalStack signal_stack;
  std::unique_lock lock(lease->mutex);
  for (;;) {
    lease->wake.wait(lock, [&] { return lease->next_lookup || !lease->alive; });
    // Death wins even over a pending lookup.
    if (!lease->alive) return;
    auto lookup = std::exchange(lease->next_lookup, {});
    lock.unlock();
    // The lookup runs unlocked because it blocks, and it takes the mutex itself to report its
    // result.
    lookup(*lease);
    lookup = {};  // what it holds goes outside the lock
    lock.lock();
  }
}

// Hands the lookup to the lookup thread, which is started on the first.
void start_lookup(const std::shared_ptr<RuntimeLease>& lease, std::function<void(RuntimeLease&)> lookup) {
  std::lock_guard lock(lease->mutex);
  if (!lease->lookup_thread_started) {
    // The thread owns a shared_ptr to the lease, so the lease outlives the run time until this
    // thread returns.
    std::thread([lease] { run_lookups(lease); }).detach();
    lease->lookup_thread_started = true;
  }
  // There is a single slot, and claim_lookup keeps it from being overwritten, because
  // lookup_running stays set until the running lookup clears it.
  lease->next_lookup = std::move(lookup);
  lease->wake.notify_one();
}

Error deadline_error() { return make_error("connection attempt timed out"); }

// Runs on a strand: every access to the waits and the socket is serialised.
Task<Result<void>> connect_on_strand(std::string address, Instant deadline, NameLookup lookup,
                                     std::shared_ptr<RuntimeLease> lease) {
  const auto strand = co_await asio::this_coro::executor;
  auto target = parse_socket_target(address);
  if (!target) co_return target.error();

  TcpEndpoints endpoints;
  if (target->literal) {
    endpoints.push_back(*target->literal);
  } else {
    auto wait = std::make_shared<LookupWait>(strand, deadline);
    if (!claim_lookup(*lease)) {
      (void)co_await wait->timer.async_wait(asio::as_tuple(asio::use_awaitable));
      co_return make_error("the previous name lookup is still running");
    }
    try {
      // The thread holds the wait only weakly: the timer is never destroyed
      // there after the run time has gone.
      std::weak_ptr<LookupWait> weak = wait;
      start_lookup(lease, [weak, lookup = std::move(lookup), host = target->host,
                           port = target->port](RuntimeLease& held) {
        Result<TcpEndpoints> answer = lookup(host, port);
        std::lock_guard lock(held.mutex);
        // The flag is cleared before the alive check, so the next attempt can claim the lookup
        // even when this answer is dropped.
        held.lookup_running = false;
        if (!held.alive) return;
        auto strong = weak.lock();
        if (!strong) return;
        const auto timer_strand = strong->timer.get_executor();
        // The answer is posted to the timer's strand, so answer and abandoned are only ever
        // touched there.
        asio::post(timer_strand, [wait = std::move(strong), answer = std::move(answer)]() mutable {
          if (wait->abandoned) return;
          wait->answer.emplace(std::move(answer));
          wait->timer.cancel();
        });
      });
    } catch (const std::system_error& e) {
      // Thread creation failed inside start_lookup, so the claim is undone here.
      release_lookup(*lease);
      co_return make_error(std::string("name lookup could not start: ") + e.what());
    }
    (void)co_await wait->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    // No answer means the timer expired at the deadline rather than being cancelled.
    if (!wait->answer) {
      wait->abandoned = true;
      co_return deadline_error();
    }
    if (!*wait->answer) co_return wait->answer->error();
    endpoints = std::move(wait->answer->value());
  }
  // This happens when a lookup succeeds but yields no IPv4 or IPv6 address.
  if (endpoints.empty()) co_return make_error("the name has no address");

  using namespace asio::experimental::awaitable_operators;
  tcp::socket socket(strand);
  asio::steady_timer timer(strand, deadline);
  // The connection attempt races the timer, and the || operator cancels whichever loses;
  // async_connect tries the endpoints in order.
  auto first = co_await (asio::async_connect(socket, endpoints, asio::as_tuple(asio::use_awaitable)) ||
                         timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (first.index() == 1) co_return deadline_error();
  const auto& [error, endpoint] = std::get<0>(first);
  (void)endpoint;
  if (error) co_return make_error(error.message());
  boost::system::error_code ignored;
  // The connection only proves the host can be reached, so it is closed straight away and close
  // errors are ignored.
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  co_return ok();
}

}  // namespace

Result<TcpEndpoints> system_name_lookup(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The service is always numeric, and only IPv4 and IPv6 entries are kept, each copied as a raw
  // sockaddr into an endpoint.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  // On failure no list was allocated, so there is nothing to free.
  if (status != 0) return make_error(std::string("name lookup failed: ") + ::gai_strerror(status));
  TcpEndpoints out;
  for (const addrinfo* item = list; item != nullptr; item = item->ai_next) {
    if (item->ai_family != AF_INET && item->ai_family != AF_INET6) continue;
    tcp::endpoint endpoint;
    if (item->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), item->ai_addr, item->ai_addrlen);
    endpoint.resize(item->ai_addrlen);
    out.push_back(endpoint);
  }
  ::freeaddrinfo(list);
  return out;
}

Result<SocketTarget> parse_socket_target(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return make_error("invalid socket address");
  std::string_view host = address.substr(0, colon);
  const std::string_view port_text = address.substr(colon + 1);
  std::uint16_t port = 0;
  const auto [end, status] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || status != std::errc() || end != port_text.data() + port_text.size()) {
    return make_error("invalid port value");
  }
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  SocketTarget target{std::string(host), port, std::nullopt};
  boost::system::error_code error;
  const auto literal = asio::ip::make_address(target.host, error);
  // A literal counts only when brackets and IPv6 go together; any other bracketed or colon-bearing
  // host is an error.
  if (!error && (literal.is_v6() == bracketed)) {
    target.literal = tcp::endpoint(literal, port);
  } else if (bracketed || target.host.find(':') != std::string::npos) {
    return make_error("invalid socket address");
  }
  return target;
}

Task<Result<void>> connect_tcp(asio::any_io_executor executor, std::string address, Instant deadline,
                               NameLookup lookup, std::shared_ptr<RuntimeLease> lease) {
  // Each attempt gets a new strand, and the caller awaits its result from its own executor.
  co_return co_await asio::co_spawn(asio::make_strand(executor),
                                    connect_on_strand(std::move(address), deadline, std::move(lookup), std::move(lease)),
                                    asio::use_awaitable);
}

}  // namespace platform
