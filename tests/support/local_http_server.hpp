// A scriptable HTTP/1.1 server on a loopback address, plain or over TLS, for
// tests of HTTP clients: each connection's request head is read and handed
// to the test's handler, which answers as a well-behaved or a hostile server
// would (slowly, never, endlessly).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test {

struct HttpRequestHead {
  std::string line;                  // "GET / HTTP/1.1"
  std::vector<std::string> headers;  // "Name: value", as sent
  // Over TLS, the protocol agreed by ALPN (the server takes "h2" whenever the
  // client offers it, as servers that speak it do); empty when none was.
  std::string alpn;
  // The value of the first header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
  std::string target() const;
};

class LocalHttpServer {
 public:
  struct Tls {
    std::string cert_file;
    std::string key_file;
  };
  class Peer {
   public:
    virtual ~Peer() = default;
    virtual const HttpRequestHead& request() const = 0;
    // False once the client has gone or the server stops.
    virtual bool send(std::string_view bytes) = 0;
    // Sleeps; false when the server stops meanwhile.
    virtual bool pause(std::chrono::milliseconds duration) = 0;
    // True when the client closes the connection within the time.
    virtual bool closed_within(std::chrono::milliseconds duration) = 0;
  };
  using Handler = std::function<void(Peer&)>;

  explicit LocalHttpServer(Handler handler, std::optional<Tls> tls = std::nullopt,
                           std::string address = "127.0.0.1");
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http(s)://ADDRESS:PORT" followed by the path.
  std::string url(std::string_view path = "/", std::string_view host = {}) const;
  std::vector<HttpRequestHead> requests() const;

  // Canned answers.
  static std::string status_head(int status, std::string_view extra_headers = {});

  struct Impl;  // the connections' shared state

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// Makes a CA and a certificate signed by it (tests/standin/make-certs.sh) in
// the folder; the client does not trust that CA unless told to.
void make_test_certificates(const std::string& folder);

}  // namespace test
