/*
 * Carries out the connectivity watch. run_connectivity_monitor makes one probe at once, publishes
 * it and checks health when online. It then loops over run_monitor_cycle until the application is
 * gone. Each probe is a TCP connect bounded by a deadline. publish_network_state writes
 * NetworkState and emits the online or offline event. The monitor holds the application only
 * through TaskApp, so each step first checks that the application still exists.
 */
#include "network/connectivity_monitor.hpp"

#include "lib/log_file.hpp"
#include "network/health_check.hpp"
#include "network/network_state.hpp"

namespace shell {

platform::Task<ProbeOutcome> probe_connectivity(platform::Runtime& runtime, std::string probe_address) {
  // The deadline is absolute: the connect must finish within PROBE_TIMEOUT (3 s) of this moment.
  const platform::Instant deadline = runtime.now() + PROBE_TIMEOUT;
  const auto connected = co_await runtime.connect_tcp_with_deadline(probe_address, deadline);
  const ProbeOutcome outcome = connected ? ProbeOutcome::Online : ProbeOutcome::Offline;
  const std::string line = "[qv-desktop] Network probe to " + probe_address + ": " +
                           (outcome == ProbeOutcome::Online ? "ONLINE" : "OFFLINE");
  print_and_log(line);
  co_return outcome;
}

void publish_network_state(const platform::AppHandle& app, ProbeOutcome outcome) {
  const bool online = outcome == ProbeOutcome::Online;
  // The previous flag returned by exchange is not used; the event is sent whether or not the state
  // changed.
  if (auto state = app.find_state<NetworkState>()) (void)state->online.exchange(online);
  (void)app.emit_event(online ? NETWORK_ONLINE_EVENT : NETWORK_OFFLINE_EVENT, platform::json());
}

namespace {

// Publishes the outcome; false once the application is gone.
bool publish(const ConnectivityMonitor& monitor, ProbeOutcome outcome) {
  // A single lock of the weak reference both publishes the outcome and tells the caller whether
  // the application still exists.
  auto app = monitor.app.get();
  if (app) publish_network_state(*app, outcome);
  return app.has_value();
}

platform::Runtime* runtime_of(const ConnectivityMonitor& monitor) {
  if (auto app = monitor.app.get()) return &app->runtime();
  return nullptr;
}

}  // namespace

platform::Task<bool> run_monitor_cycle(ConnectivityMonitor& monitor) {
  platform::Runtime* runtime = runtime_of(monitor);
  if (runtime == nullptr) co_return false;
  // The wait follows the previous outcome: 15 s after an online probe and 4 s after an offline
  // one, so a lost network is retried sooner.
  co_await runtime->sleep_for(monitor.last_online ? ONLINE_PROBE_INTERVAL : OFFLINE_PROBE_INTERVAL);
  const ProbeOutcome outcome = co_await probe_connectivity(*runtime, monitor.probe_address);
  const bool previous = monitor.last_online;
  // last_online is updated before publishing, so the next cycle's interval follows this probe.
  monitor.last_online = outcome == ProbeOutcome::Online;
  if (!publish(monitor, outcome)) co_return false;
  monitor.probe_count += 1;  // unsigned: wraps
  // Suppose HEALTH_CHECK_EVERY is 4 and the network stays online. Health is then checked at
  // probe_count 4, 8, 12 and so on, roughly once a minute. A probe that turns offline into online
  // checks at once, whatever the count.
  if (monitor.last_online && (!previous || monitor.probe_count % HEALTH_CHECK_EVERY == 0)) {
    co_await check_server_health(monitor.app, monitor.health_url);
  }
  co_return true;
}

platform::Task<> run_connectivity_monitor(ConnectivityMonitor monitor) {
  platform::Runtime* runtime = runtime_of(monitor);
  if (runtime == nullptr) co_return;
  // The first probe does not wait for an interval.
  const ProbeOutcome outcome = co_await probe_connectivity(*runtime, monitor.probe_address);
  if (!publish(monitor, outcome)) co_return;
  if (outcome == ProbeOutcome::Online) co_await check_server_health(monitor.app, monitor.health_url);
  // The cycle counts start afresh only after the first probe and its health check.
  monitor.last_online = outcome == ProbeOutcome::Online;
  monitor.probe_count = 0;
  while (co_await run_monitor_cycle(monitor)) {
  }
}

std::optional<std::string> probe_target_of(std::string_view base_url) {
  const auto url = platform::Url::parse(base_url);
  // There is no target when the URL does not parse, has no host or has an empty host, nor when the
  // URL gives no port.
  if (!url || !url->host() || url->host()->empty()) return std::nullopt;
  const auto port = url->port();
  if (!port) return std::nullopt;
  return *url->host() + ":" + std::to_string(*port);
}

void spawn_network_monitor(const platform::AppHandle& app, std::string probe_target, std::string_view health_url) {
  // The task gets a TaskApp rather than the handle, so the running monitor does not keep the
  // application alive.
  app.spawn_task(run_connectivity_monitor(ConnectivityMonitor{TaskApp(app), std::move(probe_target), std::string(health_url)}));
}

}  // namespace shell
