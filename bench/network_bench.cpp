// One probe and one health request against local servers on the real run
// time, and the monitor's idle cost over a simulated hour on the manual clock
// with a network that answers at once (so only the monitor's own work counts).
#include "config/build_config.hpp"
#include "network/connectivity_monitor.hpp"
#include "network/health_check.hpp"
#include "platform/net/http_client.hpp"
#include "support/local_http_server.hpp"
#include "support/run_task.hpp"
#include "support/shell_app.hpp"
#include "support/tcp_listener.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Times one connectivity probe against a local listener. Arg 0 probes the listener's own target,
// and arg 1 probes "localhost" plus its port, so the by-name case also resolves the host.
void BM_Probe(benchmark::State& state) {
  test::TcpListener listener;
  ::fcntl(listener.fd(), F_SETFL, ::fcntl(listener.fd(), F_GETFL) | O_NONBLOCK);
  platform::ThreadPoolRuntime runtime(2);
  const std::string target = state.range(0) == 0 ? listener.target() : "localhost:" + std::to_string(listener.port());
  for (auto _ : state) {
    const auto outcome = test::run_task(runtime, shell::probe_connectivity(runtime, target));
    // Only an Online outcome counts as a successful probe.
    if (outcome != shell::ProbeOutcome::Online) state.SkipWithError("probe failed");
    // Nobody else accepts: empty the queue so it never fills.
    for (int fd; (fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(fd);
  }
}
BENCHMARK(BM_Probe)->Arg(0)->Arg(1)->ArgName("by_name")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HealthRequest(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  const auto certs = std::filesystem::path(config::TEST_CA_CERT_PATH).parent_path();
  std::optional<test::LocalHttpServer::Tls> files;
  // Arg 1 serves TLS with the leaf certificate and key that lie in the same directory as the test
  // CA file.
  if (tls) files = test::LocalHttpServer::Tls{(certs / "leaf.pem").string(), (certs / "leaf-key.pem").string()};
  // The server answers every request with a bare 200 status head, which the loop requires to be
  // reported as Healthy.
  test::LocalHttpServer server([](test::LocalHttpServer::Peer& peer) {
    (void)peer.send(test::LocalHttpServer::status_head(200));
  }, files);
  platform::ThreadPoolRuntime runtime(2);
  for (auto _ : state) {
    const auto outcome = test::run_task(runtime, shell::fetch_health_status(runtime, server.url("/")));
    if (outcome.kind != shell::HealthOutcome::Healthy) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_HealthRequest)->Arg(0)->Arg(1)->ArgName("tls")->UseRealTime()->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are summed separately and then combined. For example, 1 s 600000 µs
  // user plus 0 s 500000 µs system gives 2.1.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One simulated hour, online (arg 0) or offline (arg 1).
void BM_IdleHour(benchmark::State& state) {
  const bool online = state.range(0) == 0;
  double probes = 0, checks = 0, cpu = 0;
  for (auto _ : state) {
    // Building the app and scripting its network stay outside the timed part, and timing resumes
    // just before the monitor starts.
    state.PauseTiming();
    auto app = test::make_shell_app();
    // Every scripted connect counts as one probe and completes at once. Online it returns ok, and
    // offline it fails with "refused".
    app.runtime->script_connect([&, online](std::string, platform::Instant) -> platform::Task<platform::Result<void>> {
      probes += 1;
      if (online) co_return platform::ok();
      co_return platform::make_error("refused");
    });
    app.runtime->script_http([&](const platform::HttpClient&, std::string) -> platform::Task<platform::Result<std::uint16_t>> {
      checks += 1;
      co_return 200;
    });
    state.ResumeTiming();
    const double before = cpu_seconds();
    shell::spawn_network_monitor(app.handle(), "app.kelvara.test:443", config::KELVARA_WEB_URL);
    app.settle();
    // After settle lets the monitor do its start-up work, sixty 60 s steps of the manual clock
    // make one simulated hour.
    for (int minute = 0; minute < 60; ++minute) app.advance(60s);
    cpu += cpu_seconds() - before;
  }
  const double runs = static_cast<double>(state.iterations());
  // Probes per run divided by 60 minutes. For example, 120 probes in one run gives 2 per minute.
  state.counters["wakeups_per_min"] = probes / runs / 60.0;
  state.counters["checks_per_hour"] = checks / runs;
  state.counters["cpu_ms_per_hour"] = cpu / runs * 1000.0;
}
BENCHMARK(BM_IdleHour)->Arg(0)->Arg(1)->ArgName("offline")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
