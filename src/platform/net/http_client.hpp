// The platform's HTTP client (libcurl): one client per request, so no
// connection, session or state is shared between two requests. It speaks
// HTTP/1.1 only, sends "Accept: */*" and neither a user agent nor an
// Accept-Encoding header, follows redirects over http and https, verifies the
// server's certificate and host name, and takes its proxy from the
// environment: HTTPS_PROXY / https_proxy for https URLs, HTTP_PROXY /
// http_proxy for http URLs, else ALL_PROXY / all_proxy, with NO_PROXY /
// no_proxy, upper case first; none at all when REQUEST_METHOD is set (a CGI
// environment, where HTTP_PROXY may come from a request header).
#pragma once

#include "platform/base/result.hpp"
#include "platform/net/runtime.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct HttpClientOptions {
  // Most redirects one request follows; one more fails the request.
  unsigned redirect_limit = 10;
  // Bound on the whole request up to the final response head; none by default.
  std::optional<Duration> total_timeout;
  // Trust anchors (PEM) in place of the system's; empty: the system's store.
  std::string ca_file;
};

class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  const HttpClientOptions& options() const { return options_; }

  // Blocking: sends one GET of the URL, follows redirects within the limit
  // and gives the status of the final response head. The body is never read:
  // the transfer stops at the end of that head and the connection is closed.
  Result<std::uint16_t> get_status(std::string_view url);

 private:
  friend Result<HttpClient> build_http_client(const HttpClientOptions& options);
  struct Handle;
  HttpClient(HttpClientOptions options, std::unique_ptr<Handle> handle);
  HttpClientOptions options_;
  std::unique_ptr<Handle> handle_;
};

// build_http_client: a fresh client with the options.
Result<HttpClient> build_http_client(const HttpClientOptions& options = {});

// The proxy a request of the URL takes from the environment; "" for none.
std::string proxy_from_environment(std::string_view url);

// http_get_status: the request runs off the task, on the run time's threads
// for blocking work; the task resumes with its outcome.
inline Task<Result<std::uint16_t>> http_get_status(Runtime& runtime, HttpClient client, std::string url) {
  return runtime.http_get_status(std::move(client), std::move(url));
}

}  // namespace platform
