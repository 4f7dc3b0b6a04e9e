// The connectivity probe on the real run time against loopback listeners:
// every outcome within the probe's bound, whatever the host or its name does.
#include "network/connectivity_monitor.hpp"
#include "platform/net/tcp_connect.hpp"
#include "support/run_task.hpp"
#include "support/tcp_listener.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::TcpEndpoints;
using shell::ProbeOutcome;
namespace ip = boost::asio::ip;

ip::tcp::endpoint loopback(const char* address, std::uint16_t port) {
  return ip::tcp::endpoint(ip::make_address(address), port);
}

struct Timed {
  ProbeOutcome outcome;
  std::chrono::duration<double> took;
};

Timed probe(const std::string& target, platform::NameLookupFn lookup = {}) {
  platform::ThreadPoolRuntime runtime(2, std::move(lookup));
  const auto start = std::chrono::steady_clock::now();
  const ProbeOutcome outcome = test::run_task(runtime, shell::probe_connectivity(runtime, target));
  return {outcome, std::chrono::steady_clock::now() - start};
}

TEST(TcpProbe, OutcomeAndTimeForEveryKindOfHost) {
  test::TcpListener open;
  test::TcpListener hanging("127.0.0.1", 0);
  hanging.fill();
  test::TcpListener late("127.0.0.1", 0);
  late.fill();
  const std::uint16_t closed = test::TcpListener::closed_port();
  const auto fixed = [](TcpEndpoints endpoints) {
    return [endpoints](const std::string&, std::uint16_t) -> platform::Result<TcpEndpoints> { return endpoints; };
  };

  const struct {
    const char* name;
    std::string target;
    platform::NameLookupFn lookup;
    ProbeOutcome outcome;
    bool runs_to_deadline;
  } cases[] = {
      {"a literal address that accepts", open.target(), {}, ProbeOutcome::Online, false},
      {"a name the system resolves", "localhost:" + std::to_string(open.port()), {}, ProbeOutcome::Online, false},
      {"refused", "127.0.0.1:" + std::to_string(closed), {}, ProbeOutcome::Offline, false},
      {"a host that never accepts", hanging.target(), {}, ProbeOutcome::Offline, true},
      {"a host that accepts after 3 s", late.target(), {}, ProbeOutcome::Offline, true},
      {"several addresses, only the last accepts", "app.kelvara.test:" + std::to_string(open.port()),
       fixed({loopback("127.0.0.2", open.port()), loopback("127.0.0.3", open.port()),
              loopback("127.0.0.1", open.port())}),
       ProbeOutcome::Online, false},
      {"several addresses, the first never accepts", "app.kelvara.test:443",
       fixed({loopback("127.0.0.1", hanging.port()), loopback("127.0.0.1", open.port())}), ProbeOutcome::Offline,
       true},
      {"a name with no address", "app.kelvara.test:443", fixed({}), ProbeOutcome::Offline, false},
      {"a name that does not resolve", "app.kelvara.test:443",
       [](const std::string&, std::uint16_t) -> platform::Result<TcpEndpoints> {
         return platform::make_error("name lookup failed: Name or service not known");
       },
       ProbeOutcome::Offline, false},
      {"a name that resolves after the deadline", "app.kelvara.test:" + std::to_string(open.port()),
       [port = open.port()](const std::string&, std::uint16_t) -> platform::Result<TcpEndpoints> {
         std::this_thread::sleep_for(6s);
         return TcpEndpoints{loopback("127.0.0.1", port)};
       },
       ProbeOutcome::Offline, true},
      {"no port", "app.kelvara.test", {}, ProbeOutcome::Offline, false},
      {"a port out of range", "127.0.0.1:65536", {}, ProbeOutcome::Offline, false},
      {"an unclosed IPv6 literal", "[::1:443", {}, ProbeOutcome::Offline, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread late_accept;
    if (c.target == late.target()) {
      // Accepts what waits in its queue only after the probe's bound.
      late_accept = std::thread([&late] {
        std::this_thread::sleep_for(3500ms);
        (void)::accept(late.fd(), nullptr, nullptr);
      });
    }
    const Timed seen = probe(c.target, c.lookup);
    if (late_accept.joinable()) late_accept.join();
    EXPECT_EQ(seen.outcome, c.outcome);
    if (c.runs_to_deadline) {
      EXPECT_GE(seen.took, 2900ms);
      EXPECT_LT(seen.took, 10s);  // the bound is 3 s; the rest is a loaded machine's slack
    } else {
      EXPECT_LT(seen.took, 2500ms);
    }
  }
}

TEST(TcpProbe, TheConnectionIsClosedAtOnceWithNothingSent) {
  test::TcpListener open;
  std::string received = "not accepted";
  std::thread server([&] {
    platform::UniqueFd peer(::accept(open.fd(), nullptr, nullptr));
    pollfd wait{peer.get(), POLLIN, 0};
    if (::poll(&wait, 1, 20000) != 1) {
      received = "still open";
      return;
    }
    char buffer[16];
    const ssize_t got = ::read(peer.get(), buffer, sizeof buffer);
    received = got == 0 ? "closed, nothing sent" : "got " + std::to_string(got);
  });
  EXPECT_EQ(probe(open.target()).outcome, ProbeOutcome::Online);
  server.join();
  EXPECT_EQ(received, "closed, nothing sent");
}

TEST(TcpProbe, SocketTargets) {
  const struct {
    const char* text;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    bool literal;
  } cases[] = {
      {"app.kelvara.test:443", "app.kelvara.test", 443, false},
      {"127.0.0.1:8443", "127.0.0.1", 8443, true},
      {"[::1]:443", "::1", 443, true},
      {"[app.kelvara.test]:443", std::nullopt, std::nullopt, false},
      {"::1:443", std::nullopt, std::nullopt, false},
      {"app.kelvara.test:", std::nullopt, std::nullopt, false},
      {"app.kelvara.test:https", std::nullopt, std::nullopt, false},
      {":443", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto target = platform::parse_socket_target(c.text);
    ASSERT_EQ(target.ok(), c.host.has_value());
    if (!target) continue;
    EXPECT_EQ(target->host, *c.host);
    EXPECT_EQ(target->port, *c.port);
    EXPECT_EQ(target->literal.has_value(), c.literal);
  }
}

TEST(TcpProbe, AProbeThatFindsThePreviousLookupStillRunningStartsNoOtherAndIsOfflineAtItsDeadline) {
  test::TcpListener open;
  std::mutex mutex;
  std::condition_variable answered;
  bool release = false;
  int lookups = 0;
  const auto lookup = [&](const std::string&, std::uint16_t) -> platform::Result<TcpEndpoints> {
    std::unique_lock lock(mutex);
    // The first lookup hangs, like one to a name server that never answers.
    if (++lookups == 1) answered.wait(lock, [&] { return release; });
    return TcpEndpoints{loopback("127.0.0.1", open.port())};
  };
  platform::ThreadPoolRuntime runtime(2, lookup);
  const std::string target = "app.kelvara.test:" + std::to_string(open.port());
  const auto timed = [&] {
    const auto start = std::chrono::steady_clock::now();
    const ProbeOutcome outcome = test::run_task(runtime, shell::probe_connectivity(runtime, target));
    return Timed{outcome, std::chrono::steady_clock::now() - start};
  };
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return lookups;
  };

  // The first probe's lookup hangs; the two after it find it still running.
  for (int probe = 1; probe <= 3; ++probe) {
    SCOPED_TRACE("probe " + std::to_string(probe));
    const Timed seen = timed();
    EXPECT_EQ(seen.outcome, ProbeOutcome::Offline);
    EXPECT_GE(seen.took, 2900ms);
    EXPECT_LT(seen.took, 10s);
    EXPECT_EQ(count(), 1);
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  answered.notify_all();
  // Once that lookup has ended, the next probe looks the name up again. The
  // end is not observable from here: a probe may still just find it running.
  ProbeOutcome outcome = ProbeOutcome::Offline;
  for (int i = 0; i < 5 && outcome == ProbeOutcome::Offline; ++i) outcome = timed().outcome;
  EXPECT_EQ(outcome, ProbeOutcome::Online);
  EXPECT_EQ(count(), 2);
}

TEST(TcpProbe, SuccessiveLookupsShareOneThreadOfTheirOwn) {
  test::TcpListener open;
  std::mutex mutex;
  // Kernel thread ids: the library's may be reused by the next thread.
  std::vector<pid_t> threads;
  const auto lookup = [&](const std::string&, std::uint16_t) -> platform::Result<TcpEndpoints> {
    std::lock_guard lock(mutex);
    threads.push_back(gettid());
    return TcpEndpoints{loopback("127.0.0.1", open.port())};
  };
  platform::ThreadPoolRuntime runtime(2, lookup);
  const std::string target = "app.kelvara.test:" + std::to_string(open.port());
  for (int probe = 1; probe <= 3; ++probe) {
    EXPECT_EQ(test::run_task(runtime, shell::probe_connectivity(runtime, target)), ProbeOutcome::Online);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(threads.size(), 3U);
  EXPECT_NE(threads[0], gettid());
  EXPECT_EQ(threads[1], threads[0]);
  EXPECT_EQ(threads[2], threads[0]);
}

}  // namespace
