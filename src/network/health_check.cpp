/*
 * Asks the server for its health through one HTTP GET and reports the result to the pages.
 * fetch_health_status makes a new client for each request and turns the reply's status into a
 * HealthOutcome. check_server_health asks a second time after HEALTH_RECHECK_DELAY when the first
 * answer is a server error, and sends the error event only when the second answer agrees.
 */
#include "network/health_check.hpp"

#include "config/build_config.hpp"
#include "lib/log_file.hpp"
#include "platform/net/http_client.hpp"

namespace shell {
namespace {

void emit(const TaskApp& app, std::string_view event) {
  if (auto handle = app.get()) (void)handle->emit_event(event, platform::json());
}

}  // namespace

platform::Task<HealthOutcome> fetch_health_status(platform::Runtime& runtime, std::string health_url) {
  platform::HttpClientOptions options;
  options.redirect_limit = HEALTH_REDIRECT_LIMIT;
  options.total_timeout = HEALTH_REQUEST_TIMEOUT;
  // A build of the test configuration trusts the local stand-in's test CA.
  options.ca_file = std::string(config::TEST_CA_CERT_PATH);
  // When the client cannot be built, the result is Unreachable, the same as a request that gets no
  // response.
  auto client = platform::build_http_client(options);
  if (!client) co_return HealthOutcome{HealthOutcome::Unreachable};
  const auto status = co_await platform::http_get_status(runtime, std::move(*client), std::move(health_url));
  if (!status) co_return HealthOutcome{HealthOutcome::Unreachable};
  // A status of 503 gives ServerError carrying 503. A status of 404 or 301 counts as Healthy,
  // because only SERVER_ERROR_STATUS and above count as server errors.
  if (*status >= SERVER_ERROR_STATUS) co_return HealthOutcome{HealthOutcome::ServerError, *status};
  co_return HealthOutcome{HealthOutcome::Healthy};
}

platform::Task<> check_server_health(TaskApp app, std::string health_url) {
  platform::Runtime* runtime = nullptr;
  if (auto handle = app.get()) runtime = &handle->runtime();
  // Without a live application there is no runtime to run on, and no event is sent.
  if (runtime == nullptr) co_return;

  const HealthOutcome first = co_await fetch_health_status(*runtime, health_url);
  // Unreachable counts as fine here: only a server error sends anything other than
  // SERVER_OK_EVENT.
  if (first.kind != HealthOutcome::ServerError) {
    emit(app, SERVER_OK_EVENT);
    co_return;
  }
  print_and_log("[qv-desktop] HTTP health check: server error " + std::to_string(first.status) + " from " + health_url +
           " \u2014 confirming before surfacing");
  // The wait is spent on the task's runtime, not on the main thread.
  co_await runtime->sleep_for(HEALTH_RECHECK_DELAY);
  const HealthOutcome second = co_await fetch_health_status(*runtime, health_url);
  if (second.kind == HealthOutcome::ServerError) {
    print_and_log("[qv-desktop] HTTP health check: server error " + std::to_string(second.status) +
             " confirmed on re-check");
    emit(app, SERVER_ERROR_EVENT);
    co_return;
  }
  // A second answer that is healthy or unreachable overrides the first error.
  emit(app, SERVER_OK_EVENT);
}

}  // namespace shell
