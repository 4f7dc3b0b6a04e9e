// The platform's HTTP client (libsoup 3, the web view's own HTTP stack): one
// client per request, so no connection, session or state is shared between
// two requests. It speaks HTTP/1.1 only, sends "Accept: */*" and neither a
// user agent nor an Accept-Encoding header, follows redirects over http and
// https, verifies the server's certificate and host name, and takes its
// proxy as http_proxy.hpp says: the desktop's settings, else the
// environment's variables, none under REQUEST_METHOD.
//
// A request runs on the calling thread in a main context of its own, which
// exists only while the request does: nothing else runs there, so the
// whole-request time-out fires on time whatever the program's main loop is
// doing, and nothing of the client is left to wake once it has answered.
#pragma once

#include "platform/base/result.hpp"
#include "platform/net/runtime.hpp"

#include <cstdint>
#include <functional>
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

  // Ends the request that get_status runs, at once and as a failure; from
  // any thread, before or while it runs.
  std::function<void()> canceller() const;

 private:
  friend Result<HttpClient> build_http_client(const HttpClientOptions& options);
  struct Handle;
  HttpClient(HttpClientOptions options, std::unique_ptr<Handle> handle);
  HttpClientOptions options_;
  std::unique_ptr<Handle> handle_;
};

// build_http_client: a fresh client with the options.
Result<HttpClient> build_http_client(const HttpClientOptions& options = {});

// http_get_status: the request runs off the task, on a thread of its own
// that ends with it; the task resumes with its outcome.
inline Task<Result<std::uint16_t>> http_get_status(Runtime& runtime, HttpClient client, std::string url) {
  return runtime.http_get_status(std::move(client), std::move(url));
}

}  // namespace platform
