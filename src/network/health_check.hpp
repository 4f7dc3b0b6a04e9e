// The server's health: one GET of the web application's base URL, and when it
// answers with a server error a second one a little later before the pages
// are told about it.
#pragma once

#include "network/task_app.hpp"
#include "platform/net/runtime.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

using namespace std::chrono_literals;

inline constexpr platform::Duration HEALTH_RECHECK_DELAY = 5s;
inline constexpr platform::Duration HEALTH_REQUEST_TIMEOUT = 12s;
inline constexpr unsigned HEALTH_REDIRECT_LIMIT = 5;
inline constexpr std::uint16_t SERVER_ERROR_STATUS = 500;

inline constexpr std::string_view SERVER_OK_EVENT = "qv://server-ok";
inline constexpr std::string_view SERVER_ERROR_EVENT = "qv://server-error";

// The result of one request.
struct HealthOutcome {
  enum Kind {
    Healthy,      // a response head with a status below SERVER_ERROR_STATUS
    ServerError,  // a response head with SERVER_ERROR_STATUS or above
    Unreachable,  // no response head at all
  };
  Kind kind = Unreachable;
  std::uint16_t status = 0;  // ServerError only

  friend bool operator==(const HealthOutcome&, const HealthOutcome&) = default;
};

// One request with a fresh client: redirects up to HEALTH_REDIRECT_LIMIT,
// HEALTH_REQUEST_TIMEOUT over the whole request, every other setting the
// client's default.
platform::Task<HealthOutcome> fetch_health_status(platform::Runtime& runtime, std::string health_url);

// One check to its end, with exactly one event: SERVER_ERROR_EVENT when a
// server error is confirmed by a second request HEALTH_RECHECK_DELAY later,
// SERVER_OK_EVENT otherwise. Nothing happens once the application is gone.
platform::Task<> check_server_health(TaskApp app, std::string health_url);

}  // namespace shell
