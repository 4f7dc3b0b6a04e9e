// The background watch on the network: for the life of the process, a plain
// TCP connection attempt to the web application's host, the shared online
// flag and an event after every attempt, and the server's health checked
// while online.
#pragma once

#include "network/task_app.hpp"
#include "platform/core/app.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

using namespace std::chrono_literals;

inline constexpr platform::Duration PROBE_TIMEOUT = 3s;
inline constexpr platform::Duration ONLINE_PROBE_INTERVAL = 15s;
inline constexpr platform::Duration OFFLINE_PROBE_INTERVAL = 4s;
inline constexpr std::uint32_t HEALTH_CHECK_EVERY = 4;

inline constexpr std::string_view NETWORK_ONLINE_EVENT = "qv://network-online";
inline constexpr std::string_view NETWORK_OFFLINE_EVENT = "qv://network-offline";

enum class ProbeOutcome { Online, Offline };

// The monitor task's own state; nothing else sees it.
struct ConnectivityMonitor {
  TaskApp app;
  // Host and port joined by ":".
  std::string probe_address;
  std::string health_url;
  // Probes after the first one, online or offline; wraps at 2^32.
  std::uint32_t probe_count = 0;
  bool last_online = false;
};

// The monitor's body: the first probe at once, then one probe after every
// ONLINE_PROBE_INTERVAL or OFFLINE_PROBE_INTERVAL, each published; a health
// check, waited for, on the first online probe, on every probe that finds the
// network back and on every HEALTH_CHECK_EVERY-th probe_count while online.
// Ends only when the application is gone.
platform::Task<> run_connectivity_monitor(ConnectivityMonitor monitor);

// One turn of the monitor's loop after the first probe: the sleep, a probe,
// its publication and the health check when one is due. False once the
// application is gone.
platform::Task<bool> run_monitor_cycle(ConnectivityMonitor& monitor);

// One probe bounded by PROBE_TIMEOUT, with its log line.
platform::Task<ProbeOutcome> probe_connectivity(platform::Runtime& runtime, std::string probe_address);

// Stores the outcome in NetworkState (when registered), then sends the
// matching event to every page and listener.
void publish_network_state(const platform::AppHandle& app, ProbeOutcome outcome);

// The probe target of a base URL: its host, ":" and its port (the scheme's
// default when none is given); none without a host or a port.
std::optional<std::string> probe_target_of(std::string_view base_url);

// Starts the monitor task; nothing awaits or cancels it.
void spawn_network_monitor(const platform::AppHandle& app, std::string probe_target, std::string_view health_url);

}  // namespace shell
