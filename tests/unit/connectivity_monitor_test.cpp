// The connectivity monitor's schedule on the in-memory backend with the
// manual clock: probes, health checks, events and log lines as one timed
// trace, with a scripted network. Log lines need the process-wide handle of
// the log, so each run happens in a child that leaves its trace in a file.
#include "lib/log_file.hpp"
#include "network/connectivity_monitor.hpp"
#include "network/health_check.hpp"
#include "network/network_state.hpp"
#include "platform/net/http_client.hpp"
#include "support/shell_app.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

namespace {

using namespace std::chrono_literals;
using platform::Duration;
using platform::Result;

// The probe target in host:port form, the same text probe_target_of gives for HEALTH_URL (an https
// base gets port 443, as in ProbeTargetOfTheBaseUrl).
const std::string TARGET = "app.kelvara.test:443";
const std::string HEALTH_URL = "https://app.kelvara.test";

// One scripted connect attempt. accepts alone is not enough: the probe only succeeds if it also
// finishes before the monitor's deadline.
struct ProbeStep {
  bool accepts;
  Duration takes = 0s;
};
// One scripted GET. A status becomes the response's status code after `takes`; none makes the
// request fail with "timed out" after `takes`.
struct RequestStep {
  std::optional<std::uint16_t> status;  // none: no response head
  Duration takes = 0s;
};

// A scripted network that records, with the manual clock, when each probe and
// request started and whether two of them ever ran at once.
class World {
 public:
  // Installs the scripted connect and HTTP handlers and listeners for the four network and server
  // events, all writing into trace. Times are measured from start_, the manual clock's reading
  // here, so the World must exist before the monitor starts for its first probe to show as "0".
  World(test::MemoryApp& app, std::deque<ProbeStep> probes, std::deque<RequestStep> requests)
      : app_(app), probes_(std::move(probes)), requests_(std::move(requests)), start_(app.runtime->now()) {
    app.runtime->script_connect([this](std::string address, platform::Instant deadline) -> platform::Task<Result<void>> {
      // Steps are used up front to back. Once a script runs out, every further probe accepts at
      // once and every further request answers 200 at once.
      const ProbeStep step = next(probes_, ProbeStep{true});
      begin("probe " + address);
      // Sleeping the smaller of the step's time and the time left means a probe that outlasts its
      // deadline ends at the deadline. In OfflineProbes…, the {true, 10s} probe starts at 4 and
      // its offline event shows at 7, so it slept min(10 s, 3 s) and failed because 10 s < 3 s is
      // false.
      const Duration until_deadline = deadline - app_.runtime->now();
      co_await app_.runtime->sleep_for(std::min(step.takes, until_deadline));
      // Cleared before the result goes back, so a probe or request the monitor starts afterwards
      // does not record OVERLAP.
      busy_ = false;
      // The comparison is strict: a probe taking exactly the time left counts as refused even when
      // it accepts.
      if (step.accepts && step.takes < until_deadline) co_return platform::ok();
      co_return platform::make_error("refused");
    });
    app.runtime->script_http([this](const platform::HttpClient& client, std::string url) -> platform::Task<Result<std::uint16_t>> {
      const RequestStep step = next(requests_, RequestStep{200});
      // The line carries the client's redirect limit and total timeout, so the GET constant in the
      // expectations fixes the health check's client at 5 redirects and 12 s.
      begin("get " + url + " (redirects " + std::to_string(client.options().redirect_limit) + ", timeout " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*client.options().total_timeout).count()) +
            " s)");
      // Unlike a probe, a request has no deadline cut-off here: it sleeps its full `takes`, so
      // timeouts show only through scripted durations such as 12s.
      co_await app_.runtime->sleep_for(step.takes);
      busy_ = false;
      if (step.status) co_return *step.status;
      co_return platform::make_error("timed out");
    });
    for (const auto event : {shell::NETWORK_ONLINE_EVENT, shell::NETWORK_OFFLINE_EVENT, shell::SERVER_OK_EVENT,
                             shell::SERVER_ERROR_EVENT}) {
      app.handle().listen_event(std::string(event), [this](const platform::Event& e) {
        std::string line = e.name;
        // Network events also report the NetworkState flag as the listener sees it, so ONLINE and
        // OFFLINE check that the flag was already set when the event went out.
        if (e.name.starts_with("qv://network")) {
          line += app_.handle().state<shell::NetworkState>().online.load() ? " (flag online)" : " (flag offline)";
        }
        record(line);
      });
    }
  }

  void record(const std::string& what) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(app_.runtime->now() - start_).count();
    // Whole seconds, then "." and the leftover milliseconds only when there are any, e.g. 4000 ms
    // gives "4" and 7500 ms gives "7.500".
    trace.push_back(std::to_string(ms / 1000) + (ms % 1000 ? "." + std::to_string(ms % 1000) : "") + " " + what);
  }

  // Time-stamped lines in the order they happened; run writes them to trace.txt for the parent to
  // read.
  std::vector<std::string> trace;

 private:
  // Takes the front step, or returns `otherwise` when the script is empty.
  template <class Step>
  static Step next(std::deque<Step>& steps, Step otherwise) {
    if (steps.empty()) return otherwise;
    Step step = steps.front();
    steps.pop_front();
    return step;
  }
  // probes and requests share one busy_ flag, so any start while another probe or request is still
  // running is marked OVERLAP just before the new start line.
  void begin(const std::string& what) {
    if (busy_) record("OVERLAP");
    busy_ = true;
    record(what);
  }

  test::MemoryApp& app_;
  std::deque<ProbeStep> probes_;
  std::deque<RequestStep> requests_;
  platform::Instant start_;
  bool busy_ = false;
};

// Each run happens in a child, and the parent checks the child's trace file and the log file in
// the shared temporary home.
class Monitor : public ::testing::Test {
 protected:
  // Runs the monitor for `span` of manual time in a child; its trace and the
  // log file's lines are what the test checks afterwards.
  void run(std::deque<ProbeStep> probes, std::deque<RequestStep> requests, Duration span,
           const std::function<void(const platform::AppHandle&)>& start = {}) {
    // Everything the test checks leaves the child only through files under home_: trace.txt and
    // the log file.
    test::in_child([&] {
      auto app = test::make_shell_app();
      (void)shell::GLOBAL_APP_HANDLE.set(app.handle());
      // Built before the monitor is spawned, so the scripts and listeners are in place for the
      // probe at time 0.
      World world(app, std::move(probes), std::move(requests));
      // A test-supplied start replaces the default monitor, e.g. to run a bare health check or a
      // monitor with a chosen probe count.
      if (start) {
        start(app.handle());
      } else {
        shell::spawn_network_monitor(app.handle(), TARGET, HEALTH_URL);
      }
      // settle runs everything already due at time 0, so the first probe and its check land at "0"
      // before advance moves the manual clock by span.
      app.settle();
      app.advance(span);
      test::write_lines(home_.root() / "trace.txt", world.trace);
    });
  }
  std::vector<std::string> trace() const { return test::read_lines(home_.root() / "trace.txt"); }
  std::vector<std::string> log() const { return home_.log_lines(); }

  // Shared by parent and child: the child writes trace.txt and the log here, and the parent reads
  // both after in_child returns.
  test::TempHome home_;
};

const std::string PROBE = "probe " + TARGET;
// The text World's HTTP handler records for a health-check GET, with the client options it is
// expected to use.
const std::string GET = "get " + HEALTH_URL + " (redirects 5, timeout 12 s)";
const std::string ONLINE = "qv://network-online (flag online)";
const std::string OFFLINE = "qv://network-offline (flag offline)";
const std::string ONLINE_LINE = "[qv-desktop] Network probe to " + TARGET + ": ONLINE";
const std::string OFFLINE_LINE = "[qv-desktop] Network probe to " + TARGET + ": OFFLINE";

// Online, probes come every 15 s. The first successful probe runs a health check, and after that
// every fourth probe does (the fourth at 60). A 76 s span takes in the probe at 75 but not the one
// at 90.
TEST_F(Monitor, SteadyOnlineChecksAtOnceThenOnEveryFourthProbe) {
  run({}, {}, 76s);
  EXPECT_EQ(trace(), (std::vector<std::string>{
                         "0 " + PROBE, "0 " + ONLINE, "0 " + GET, "0 qv://server-ok",  //
                         "15 " + PROBE, "15 " + ONLINE,                                 // 1
                         "30 " + PROBE, "30 " + ONLINE,                                 // 2
                         "45 " + PROBE, "45 " + ONLINE,                                 // 3
                         "60 " + PROBE, "60 " + ONLINE, "60 " + GET, "60 qv://server-ok",  // 4
                         "75 " + PROBE, "75 " + ONLINE,
                     }));
  // One log line per probe and none for a check answered 200.
  EXPECT_EQ(log(), std::vector<std::string>(6, ONLINE_LINE));
}

// Offline probes start 4 s after the previous one ended: 0 fails at once, so the next is at 4; it
// runs to its deadline at 7, so the third is at 11, inside the 12 s span.
TEST_F(Monitor, OfflineProbesFollowEveryFourSecondsPlusTheProbeTimeWithoutChecks) {
  // The second probe runs into its deadline: the next follows 4 s after it.
  run({{false}, {true, 10s}, {false}}, {}, 12s);
  EXPECT_EQ(trace(), (std::vector<std::string>{"0 " + PROBE, "0 " + OFFLINE, "4 " + PROBE, "7 " + OFFLINE,
                                               "11 " + PROBE, "11 " + OFFLINE}));
  EXPECT_EQ(log(), std::vector<std::string>(3, OFFLINE_LINE));
}

// Coming back online at 8 forces a check, but the count of probes goes on: counting from the probe
// at 4 as 1, the checks still fall on the 4th (38) and 8th (98).
TEST_F(Monitor, ComingBackOnlineForcesACheckWithoutMovingTheEveryFourthRhythm) {
  run({{false}, {false}, {true}, {true}, {true}, {true}, {true}, {true}, {true}}, {}, 99s);
  EXPECT_EQ(trace(), (std::vector<std::string>{
                         "0 " + PROBE, "0 " + OFFLINE,                                  // first
                         "4 " + PROBE, "4 " + OFFLINE,                                  // 1
                         "8 " + PROBE, "8 " + ONLINE, "8 " + GET, "8 qv://server-ok",   // 2: back online
                         "23 " + PROBE, "23 " + ONLINE,                                 // 3
                         "38 " + PROBE, "38 " + ONLINE, "38 " + GET, "38 qv://server-ok",  // 4
                         "53 " + PROBE, "53 " + ONLINE,                                 // 5
                         "68 " + PROBE, "68 " + ONLINE,                                 // 6
                         "83 " + PROBE, "83 " + ONLINE,                                 // 7
                         "98 " + PROBE, "98 " + ONLINE, "98 " + GET, "98 qv://server-ok",  // 8
                     }));
}

// Each case runs check_server_health alone. Statuses below 500 and a missing response head count
// as ok. A first 5xx is logged and checked again 5 s after its answer, and only a second 5xx sends
// server-error. Worst case: 503 takes 12 s and ends at 12, the re-check starts at 17, and 502 ends
// it at 29.
TEST_F(Monitor, HealthCheckOutcomesAndTheirLogLines) {
  const std::string first_500 = "[qv-desktop] HTTP health check: server error 500 from " + HEALTH_URL +
                                " \u2014 confirming before surfacing";
  const std::string first_503 = "[qv-desktop] HTTP health check: server error 503 from " + HEALTH_URL +
                                " \u2014 confirming before surfacing";
  const struct {
    const char* name;
    std::deque<RequestStep> requests;
    std::vector<std::string> trace;
    std::vector<std::string> log;
  } cases[] = {
      {"200", {{200}}, {"0 " + GET, "0 qv://server-ok"}, {}},
      {"401", {{401}}, {"0 " + GET, "0 qv://server-ok"}, {}},
      {"404", {{404}}, {"0 " + GET, "0 qv://server-ok"}, {}},
      {"499", {{499}}, {"0 " + GET, "0 qv://server-ok"}, {}},
      {"a redirect chain whose final status is 500, then 500 again",
       {{500}, {500}},
       {"0 " + GET, "5 " + GET, "5 qv://server-error"},
       {first_500, "[qv-desktop] HTTP health check: server error 500 confirmed on re-check"}},
      {"no response head", {{std::nullopt, 12s}}, {"0 " + GET, "12 qv://server-ok"}, {}},
      {"500 then 200", {{500}, {200}}, {"0 " + GET, "5 " + GET, "5 qv://server-ok"}, {first_500}},
      {"500 then nothing", {{500}, {std::nullopt, 12s}}, {"0 " + GET, "5 " + GET, "17 qv://server-ok"}, {first_500}},
      {"503 then 502, the worst case",
       {{503, 12s}, {502, 12s}},
       {"0 " + GET, "17 " + GET, "29 qv://server-error"},
       {first_503, "[qv-desktop] HTTP health check: server error 502 confirmed on re-check"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the config directory the previous case's run left under the same home, so each case
    // starts without it.
    std::filesystem::remove_all(home_.root() / "config");
    run({}, c.requests, 60s, [](const platform::AppHandle& app) {
      app.spawn_task(shell::check_server_health(shell::TaskApp(app), HEALTH_URL));
    });
    EXPECT_EQ(trace(), c.trace);
    EXPECT_EQ(log(), c.log);
  }
}

// The confirmed error ends at 29, and the next probe comes 15 s after that, at 44, instead of at
// 15. No OVERLAP line appears.
TEST_F(Monitor, AConfirmedServerErrorDelaysTheNextProbeWithoutOverlap) {
  run({}, {{503, 12s}, {502, 12s}}, 45s);
  EXPECT_EQ(trace(), (std::vector<std::string>{"0 " + PROBE, "0 " + ONLINE, "0 " + GET, "17 " + GET,
                                               "29 qv://server-error", "44 " + PROBE, "44 " + ONLINE}));
  // The run has two probes (at 0 and 44) and one confirmed error that logs a first line and a
  // re-check line.
  EXPECT_EQ(log().size(), 4u);  // two probe lines, two health-check lines
}

// Starting three below the uint32 maximum, the count wraps to 0 on the fourth probe, and that
// probe still gets a check. The monitor built here makes its first probe at 15, not 0.
TEST_F(Monitor, ProbeCountWrapsAndKeepsTheRhythm) {
  const auto count_file = home_.root() / "count.txt";
  run({}, {}, 91s, [&](const platform::AppHandle& app) {
    app.spawn_task([](platform::AppHandle task_app, std::filesystem::path out) -> platform::Task<> {
      shell::ConnectivityMonitor monitor{shell::TaskApp(task_app), TARGET, HEALTH_URL,
                                         std::numeric_limits<std::uint32_t>::max() - 3, true};
      for (int i = 0; i < 6; ++i) {
        // If a cycle reports false, the task ends without writing count.txt, and the check on its
        // contents fails.
        if (!co_await shell::run_monitor_cycle(monitor)) co_return;
      }
      // The final count goes to a file, because the monitor's state lives only in the child.
      std::vector<std::string> end = {"probe_count " + std::to_string(monitor.probe_count)};
      test::write_lines(out, end);
    }(app, count_file));
  });
  // probe_count 2^32-3, 2^32-2, 2^32-1, 0 (a check), 1, 2
  EXPECT_EQ(trace(), (std::vector<std::string>{"15 " + PROBE, "15 " + ONLINE, "30 " + PROBE, "30 " + ONLINE,
                                               "45 " + PROBE, "45 " + ONLINE, "60 " + PROBE, "60 " + ONLINE,
                                               "60 " + GET, "60 qv://server-ok", "75 " + PROBE, "75 " + ONLINE,
                                               "90 " + PROBE, "90 " + ONLINE}));
  EXPECT_EQ(test::read_lines(count_file), std::vector<std::string>{"probe_count 2"});
}

// Runs directly on the app, without a child, since no log line is checked.
TEST(MonitorState, WithoutNetworkStateTheEventIsStillSent) {
  auto app = test::make_shell_app({.network_state = false});
  std::vector<std::string> seen;
  app.handle().listen_event(std::string(shell::NETWORK_OFFLINE_EVENT), [&](const platform::Event& e) {
    seen.push_back(e.name + " " + e.payload.dump());
  });
  shell::publish_network_state(app.handle(), shell::ProbeOutcome::Offline);
  // The offline event is still emitted, and its payload is null.
  EXPECT_EQ(seen, std::vector<std::string>{"qv://network-offline null"});
}

// The host is lowercased and the port is given or taken from the scheme's default (443 for https,
// 80 for http). IPv6 hosts keep their brackets. Text that is not a URL, and schemes with no
// default port, give nullopt.
TEST(MonitorState, ProbeTargetOfTheBaseUrl) {
  const struct {
    const char* base;
    std::optional<std::string> target;
  } cases[] = {
      {"https://app.kelvara.test", "app.kelvara.test:443"},
      {"https://APP.Kelvara.test:8443/", "app.kelvara.test:8443"},
      {"https://127.0.0.1", "127.0.0.1:443"},
      {"https://[::1]:9", "[::1]:9"},
      {"http://app.kelvara.test", "app.kelvara.test:80"},
      {"not a url", std::nullopt},
      {"mailto:someone@kelvara.test", std::nullopt},
      {"custom://host", std::nullopt},  // no default port
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::probe_target_of(c.base), c.target) << c.base;
  }
}

}  // namespace
