// The health check's request on the real run time against local servers on
// loopback, plain and over TLS with the test CA: each hostile server ends
// within the request's bound with the outcome the check counts on, and the
// request itself carries only what the client's defaults put on the wire.
#include "config/build_config.hpp"
#include "network/health_check.hpp"
#include "platform/net/http_client.hpp"
#include "support/local_http_server.hpp"
#include "support/run_task.hpp"
#include "support/scoped_env.hpp"
#include "support/tcp_listener.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
using shell::HealthOutcome;
using test::LocalHttpServer;
using Peer = LocalHttpServer::Peer;

// The expected outcomes; a ServerError also carries the status the server sent, as
// server_error(503) does for a 503 answer.
const HealthOutcome HEALTHY{HealthOutcome::Healthy};
const HealthOutcome UNREACHABLE{HealthOutcome::Unreachable};
HealthOutcome server_error(std::uint16_t status) { return {HealthOutcome::ServerError, status}; }

// No proxy variable of the machine reaches these tests.
class NoProxyEnvironment {
 public:
  // Each variable that is set is saved, then all nine are unset. REQUEST_METHOD is among them
  // because the proxy test reads its presence as a CGI run, under which no proxy is used. Without
  // this, a machine's HTTP_PROXY could send these loopback requests elsewhere and change every
  // outcome.
  NoProxyEnvironment() {
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                             "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
      // Only variables that were set are saved, so the destructor puts back exactly those and
      // leaves the rest unset.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  // Overwrite is 1, so a value a test left behind is replaced by the saved one.
  ~NoProxyEnvironment() {
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

struct Timed {
  HealthOutcome outcome;
  std::chrono::duration<double> took;
};

// Each call builds its own two-thread runtime, so no connection, session or client state carries
// from one case to the next. The stopwatch starts after the runtime exists and stops when run_task
// has the outcome, so `took` covers the whole health fetch.
Timed fetch(const std::string& url) {
  platform::ThreadPoolRuntime runtime(2);
  const auto start = std::chrono::steady_clock::now();
  const HealthOutcome outcome = test::run_task(runtime, shell::fetch_health_status(runtime, url));
  return {outcome, std::chrono::steady_clock::now() - start};
}

// A handler that sends only a status head plus any extra header lines, e.g. answer(302, "Location:
// /\r\n") for a redirect loop. The send result is dropped: a client that has gone is no failure of
// the server.
LocalHttpServer::Handler answer(int status, std::string extra = {}) {
  return [status, extra](Peer& peer) { (void)peer.send(LocalHttpServer::status_head(status, extra)); };
}

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" answers `last`.
LocalHttpServer::Handler redirect_chain(int last) {
  // Trace: "/hop/2" gives left 2 and a 302 to "/hop/1", then "/hop/0", where left is 0 and `last`
  // is sent. Any other target gives 0 and answers `last` at once. "/hop/5" thus costs five
  // redirects before the answer, "/hop/6" six.
  return [last](Peer& peer) {
    const std::string target = peer.request().target();
    const int left = target.starts_with("/hop/") ? std::atoi(target.c_str() + 5) : 0;
    if (left > 0) {
      (void)peer.send(LocalHttpServer::status_head(302, "Location: /hop/" + std::to_string(left - 1) + "\r\n"));
    } else {
      (void)peer.send(LocalHttpServer::status_head(last));
    }
  };
}

// The test CA's folder, which also holds the leaf certificate and key the TLS servers use.
std::filesystem::path standin_certs() { return std::filesystem::path(config::TEST_CA_CERT_PATH).parent_path(); }

// Certificate path first, key path second.
LocalHttpServer::Tls standin_tls() {
  return {(standin_certs() / "leaf.pem").string(), (standin_certs() / "leaf-key.pem").string()};
}

// The member is built before each test body and destroyed after it, so proxy variables are cleared
// for every test of both fixtures.
class HealthFetch : public ::testing::Test {
 protected:
  NoProxyEnvironment no_proxy_;
};

// The client trusts the stand-in's CA only in a build of the test configuration.
class HealthFetchOverTls : public HealthFetch {
 protected:
  void SetUp() override {
    // An empty CA path marks a build without the test configuration; GTEST_SKIP in SetUp skips the
    // body.
    if (config::TEST_CA_CERT_PATH.empty()) GTEST_SKIP() << "needs the test configuration's stand-in certificates";
  }
};

TEST_F(HealthFetch, StatusesRedirectsAndHostileServers) {
  const std::string head_200 = LocalHttpServer::status_head(200);
  const struct {
    const char* name;
    LocalHttpServer::Handler handler;
    const char* path;
    HealthOutcome outcome;
    bool runs_to_timeout;
  } cases[] = {
      {"200", answer(200), "/", HEALTHY, false},
      {"401", answer(401), "/", HEALTHY, false},
      {"404", answer(404), "/", HEALTHY, false},
      {"499", answer(499), "/", HEALTHY, false},
      {"500", answer(500), "/", server_error(500), false},
      {"503", answer(503), "/", server_error(503), false},
      {"a redirect without a Location is a final answer", answer(302), "/", HEALTHY, false},
      {"five redirects ending in 200", redirect_chain(200), "/hop/5", HEALTHY, false},
      {"six redirects", redirect_chain(200), "/hop/6", UNREACHABLE, false},
      {"a redirect to a 500", redirect_chain(500), "/hop/1", server_error(500), false},
      {"a redirect loop", answer(302, "Location: /\r\n"), "/", UNREACHABLE, false},
      {"a redirect to another protocol", answer(302, "Location: file:///etc/passwd\r\n"), "/", UNREACHABLE, false},
      {"never answers", [](Peer& peer) { (void)peer.pause(60s); }, "/", UNREACHABLE, true},
      {"sends its head too slowly",
       [head_200](Peer& peer) {
         // One byte, then 700 ms, so a head of n bytes takes n × 0.7 s and the client must give up
         // first. A false send or pause means the client has gone and ends the handler.
         for (char c : head_200) {
           if (!peer.send(std::string(1, c)) || !peer.pause(700ms)) return;
         }
       },
       "/", UNREACHABLE, true},
      {"sends its head slowly but within the bound",
       [head_200](Peer& peer) {
         // Pieces of 16 bytes with 200 ms between, e.g. a 40-byte head goes as 16 + 16 + 8 bytes
         // in about 0.6 s, well inside the bound.
         for (std::size_t i = 0; i < head_200.size(); i += 16) {
           if (!peer.send(head_200.substr(i, 16)) || !peer.pause(200ms)) return;
         }
       },
       "/", HEALTHY, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case, so no case sees another's connection or requests.
    LocalHttpServer server(c.handler);
    const Timed seen = fetch(server.url(c.path));
    // The status is printed too, since a wrong ServerError code would otherwise show only as
    // unequal outcomes.
    EXPECT_EQ(seen.outcome, c.outcome) << "status " << seen.outcome.status;
    // A timeout case must take at least 11.5 s, proving the client waited for its bound rather
    // than failing early, and less than 40 s, under the 60 s the silent server would hold. Every
    // other case must finish under 11 s, so no answered request waits for the timeout.
    if (c.runs_to_timeout) {
      EXPECT_GE(seen.took, 11500ms);
      EXPECT_LT(seen.took, 40s);
    } else {
      EXPECT_LT(seen.took, 11s);
    }
  }
}

TEST_F(HealthFetch, RefusedConnectionIsUnreachableAtOnce) {
  // Nothing listens on closed_port, so the connection is refused and the outcome must come far
  // sooner than any timeout.
  const Timed seen = fetch("http://127.0.0.1:" + std::to_string(test::TcpListener::closed_port()) + "/");
  EXPECT_EQ(seen.outcome, UNREACHABLE);
  EXPECT_LT(seen.took, 5s);
}

TEST_F(HealthFetch, TheRequestCarriesOnlyTheDefaults) {
  LocalHttpServer server(answer(204));
  EXPECT_EQ(fetch(server.url("/")).outcome, HEALTHY);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& head = requests[0];
  EXPECT_EQ(head.line, "GET / HTTP/1.1");
  EXPECT_EQ(head.header("Accept"), "*/*");
  // Neither header is sent: the client adds nothing of its own beyond Accept and Host, and Host
  // carries the port.
  EXPECT_EQ(head.header("User-Agent"), std::nullopt);
  EXPECT_EQ(head.header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(head.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

// A server that speaks HTTP/2 takes it whenever it is offered.
TEST_F(HealthFetchOverTls, OnlyHttp11IsOffered) {
  LocalHttpServer server(answer(200), standin_tls());
  EXPECT_EQ(fetch(server.url("/")).outcome, HEALTHY);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The ALPN the server recorded; since it takes HTTP/2 whenever offered, "http/1.1" here means
  // nothing else was offered.
  EXPECT_EQ(requests[0].alpn, "http/1.1");
  EXPECT_EQ(requests[0].line, "GET / HTTP/1.1");
  EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
}

TEST_F(HealthFetch, AnEndlessBodyIsNotReadAndTheConnectionClosesAtOnce) {
  // Atomics, because the handler runs on the server's thread while the test thread reads both
  // values.
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> closed{false};
  LocalHttpServer server([&](Peer& peer) {
    if (!peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")) return;
    const std::string chunk(16384, 'x');
    // Until the client goes, and never more than 256 MiB.
    while (sent < (256u << 20) && peer.send(chunk)) sent += chunk.size();
    closed = true;
  });
  const Timed seen = fetch(server.url("/"));
  EXPECT_EQ(seen.outcome, HEALTHY);
  EXPECT_LT(seen.took, 11s);
  // Waits up to 200 × 50 ms = 10 s for the handler to notice the close.
  for (int i = 0; i < 200 && !closed; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(closed);
  // What the socket buffers held, not a download.
  EXPECT_LT(sent.load(), 32u << 20);
}

TEST_F(HealthFetch, AKeptAliveConnectionIsClosedByTheClientAtOnce) {
  std::atomic<bool> client_closed{false};
  {
    LocalHttpServer server([&](Peer& peer) {
      // Keep-alive offered: the client must close by itself.
      if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")) return;
      // The server never closes on its own; closed_within reports whether the client closed in 10
      // s.
      client_closed = peer.closed_within(10s);
    });
    EXPECT_EQ(fetch(server.url("/")).outcome, HEALTHY);
  }  // waits for the handler
  // Read only after the server's destructor has waited for the handler, so the flag is final.
  EXPECT_TRUE(client_closed);
}

TEST_F(HealthFetchOverTls, TlsIsVerifiedAgainstTheTrustedCaAndTheHostName) {
  // A folder per process under TempDir; make_test_certificates fills it with a new CA and leaf the
  // client does not trust.
  const auto own_ca = std::filesystem::path(::testing::TempDir()) / ("untrusted-ca-" + std::to_string(::getpid()));
  test::make_test_certificates(own_ca.string());
  const struct {
    const char* name;
    LocalHttpServer::Tls tls;
    const char* address;
    const char* host;
    HealthOutcome outcome;
  } cases[] = {
      {"the stand-in's certificate", standin_tls(), "127.0.0.1", "", HEALTHY},
      {"the same by a name it carries", standin_tls(), "127.0.0.1", "localhost", HEALTHY},
      {"a CA the client does not trust",
       {(own_ca / "leaf.pem").string(), (own_ca / "leaf-key.pem").string()}, "127.0.0.1", "", UNREACHABLE},
      {"a trusted certificate for other names", standin_tls(), "127.0.0.2", "", UNREACHABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(answer(200), c.tls, c.address);
    EXPECT_EQ(fetch(server.url("/", c.host)).outcome, c.outcome);
  }
  std::filesystem::remove_all(own_ca);
}

TEST_F(HealthFetch, ProxiesComeFromTheEnvironmentAndNoneUnderCgi) {
  // The origin answers 200 and the proxy 503, so the outcome alone tells which one the client
  // reached.
  LocalHttpServer origin(answer(200));
  LocalHttpServer proxy(answer(503));  // a proxy's answer tells it was used
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string http_url = origin.url("/");
  const struct {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    bool proxied;
  } cases[] = {
      {"none set", {}, false},
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy_url}}, true},
      {"http_proxy", {{"http_proxy", proxy_url}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", proxy_url}}, true},
      {"all_proxy", {{"all_proxy", proxy_url}}, true},
      {"HTTPS_PROXY is for https only", {{"HTTPS_PROXY", proxy_url}}, false},
      {"NO_PROXY names the host", {{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "127.0.0.1"}}, false},
      {"no_proxy names the host", {{"HTTP_PROXY", proxy_url}, {"no_proxy", "127.0.0.1"}}, false},
      {"REQUEST_METHOD set", {{"HTTP_PROXY", proxy_url}, {"REQUEST_METHOD", "GET"}}, false},
      {"REQUEST_METHOD set, ALL_PROXY", {{"ALL_PROXY", proxy_url}, {"REQUEST_METHOD", "GET"}}, false},
  };
  // proxy.requests() is cumulative; proxy_seen is how many it had before the case, so a proxied
  // case must add exactly one.
  std::size_t proxy_seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    // The variables live only for this iteration, held by the vector until it is destroyed at the
    // loop's end.
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<test::ScopedEnv>(name, value));
    EXPECT_EQ(fetch(http_url).outcome, c.proxied ? server_error(503) : HEALTHY);
    const auto requests = proxy.requests();
    if (c.proxied) {
      ASSERT_EQ(requests.size(), proxy_seen + 1);
      EXPECT_EQ(requests.back().line, "GET " + http_url + " HTTP/1.1");
    }
    // Updated after unproxied cases as well, so the next proxied case counts from the right total.
    proxy_seen = requests.size();
  }
  // An https URL asks the proxy for a tunnel, which it refuses: the origin is never reached.
  test::ScopedEnv https_proxy("HTTPS_PROXY", proxy_url);
  // The proxy's 503 to CONNECT ends the tunnel, so the outcome is Unreachable, not
  // server_error(503).
  EXPECT_EQ(fetch("https://127.0.0.1:" + std::to_string(origin.port()) + "/").outcome, UNREACHABLE);
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), proxy_seen + 1);
  EXPECT_EQ(requests.back().line, "CONNECT 127.0.0.1:" + std::to_string(origin.port()) + " HTTP/1.1");
}

// Without a CA file the client verifies with the system's store, which knows
// nothing of the stand-in's CA; with it, the stand-in is good, also for a
// second client (the trust is kept for the process). A server a case each:
// GIO resumes a TLS session with a server it has verified before.
TEST_F(HealthFetchOverTls, TheSystemStoreDoesNotTrustTheStandinAndTheTestCaDoes) {
  const struct {
    const char* name;
    std::string ca_file;
    bool trusted;
  } cases[] = {
      {"the test CA", std::string(config::TEST_CA_CERT_PATH), true},
      {"the system's store, after another became the default", "", false},
      {"the test CA, read before", std::string(config::TEST_CA_CERT_PATH), true},
      {"the system's store, made before", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(answer(204), standin_tls());
    platform::HttpClientOptions options;
    options.ca_file = c.ca_file;
    // Each client gets 20 s overall.
    options.total_timeout = std::chrono::seconds(20);
    auto client = platform::build_http_client(options);
    ASSERT_TRUE(client.ok());
    const auto status = client->get_status(server.url("/"));
    // On failure the client's message is printed.
    EXPECT_EQ(status.ok(), c.trusted) << (status.ok() ? "" : status.message());
    if (status.ok()) {
      EXPECT_EQ(*status, 204);
    }
  }
}

// A client serves one request; a second get_status fails with that message, which is why fetch
// builds everything anew per call.
TEST(HttpClient, OneClientServesOneRequest) {
  NoProxyEnvironment no_proxy;
  LocalHttpServer server(answer(200));
  auto client = platform::build_http_client();
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client->get_status(server.url("/")).ok(), true);
  const auto again = client->get_status(server.url("/"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "the HTTP client has been used already");
}

}  // namespace
