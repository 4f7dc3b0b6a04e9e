/*
 * Runs a loopback HTTP/1.1 test server, plain or over TLS, with one acceptor thread and one thread
 * per connection. Each connection thread does the TLS handshake, reads the request head, records a
 * copy in the shared list and hands the connection to the test's handler as a Peer. The shared
 * Impl carries the stop flag that the acceptor, reads, sends and pauses poll, so the destructor
 * can end every thread and join it.
 */
#include "support/local_http_server.hpp"

#include "platform/os/unique_fd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <stdexcept>

namespace test {
namespace {

// Only ASCII letters change; the cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> HttpRequestHead::header(std::string_view name) const {
  // The colon is part of the match, so asking for "Host" never matches a "Hostname:" line; for
  // "Content-Type: text/html" the result is "text/html".
  const std::string wanted = lower(name) + ":";
  for (const auto& h : headers) {
    if (lower(h.substr(0, wanted.size())) == wanted) {
      std::string value = h.substr(wanted.size());
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  return std::nullopt;
}

// The target is the text between the first and second spaces: "GET /a?b HTTP/1.1" gives "/a?b",
// and a line with fewer than two spaces gives "".
std::string HttpRequestHead::target() const {
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return "";
  return line.substr(first + 1, second - first - 1);
}

struct LocalHttpServer::Impl {
  Handler handler;
  std::string address;
  SSL_CTX* tls = nullptr;
  platform::UniqueFd listener;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable stopped;
  std::vector<HttpRequestHead> requests;
  std::vector<std::thread> connections;  // guarded by mutex
  std::thread acceptor;

  // True when stopping was set before the time ran out; the predicate also catches a stop set
  // before the wait began.
  bool wait_stop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return stopped.wait_for(lock, duration, [&] { return stopping.load(); });
  }

  void serve(platform::UniqueFd fd);
};

namespace {

int select_alpn(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
                unsigned offered_length, void*) {
  // sizeof minus one drops the literal's closing null. SSL_select_next_proto takes the first entry
  // of this list that the client also offered; with no overlap the handshake goes on without ALPN
  // and alpn stays empty.
  static const unsigned char preferred[] = "\x02h2\x08http/1.1";
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, out_length, preferred, sizeof preferred - 1, offered, offered_length) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

class Connection final : public LocalHttpServer::Peer {
 public:
  Connection(LocalHttpServer::Impl& server, platform::UniqueFd fd) : server_(server), fd_(std::move(fd)) {}
  ~Connection() override {
    if (ssl_) SSL_free(ssl_);
  }

  bool handshake() {
    // Without a TLS context the connection stays plain and ssl_ stays null, which send, readable
    // and receive test.
    if (!server_.tls) return true;
    ssl_ = SSL_new(server_.tls);
    SSL_set_fd(ssl_, fd_.get());
    if (SSL_accept(ssl_) != 1) return false;
    const unsigned char* agreed = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(ssl_, &agreed, &length);
    if (agreed != nullptr) head_.alpn.assign(reinterpret_cast<const char*>(agreed), length);
    return true;
  }

  // Reads up to the blank line that ends the head (bounded).
  bool read_head() {
    std::string data;
    while (data.find("\r\n\r\n") == std::string::npos) {
      // Polling in 100 ms steps lets a stopping server end the read; a head over 65536 bytes ends
      // it too. For "GET / HTTP/1.1\r\nHost: x\r\n\r\n" the parse below gives the request line and
      // one header, stopping at the empty line.
      if (data.size() > 65536 || !readable(100)) {
        if (server_.stopping || data.size() > 65536) return false;
        continue;
      }
      char buffer[4096];
      const int got = receive(buffer, sizeof buffer);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t at = 0;
    bool first = true;
    for (;;) {
      const auto end = data.find("\r\n", at);
      if (end == std::string::npos || end == at) break;
      std::string line = data.substr(at, end - at);
      if (first) {
        head_.line = std::move(line);
        first = false;
      } else {
        head_.headers.push_back(std::move(line));
      }
      at = end + 2;
    }
    return true;
  }

  const HttpRequestHead& request() const override { return head_; }

  bool send(std::string_view bytes) override {
    // Partial writes are looped until every byte is out. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE on plain sockets; SSL_write does not pass that flag, which is why the
    // constructor ignores SIGPIPE for the whole process.
    while (!bytes.empty()) {
      if (server_.stopping) return false;
      int sent = 0;
      if (ssl_) {
        sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      } else {
        sent = static_cast<int>(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
      }
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // True only when the whole duration passed with no stop.
  bool pause(std::chrono::milliseconds duration) override { return !server_.wait_stop(duration); }

  bool closed_within(std::chrono::milliseconds duration) override {
    const auto until = std::chrono::steady_clock::now() + duration;
    // Not cut short when the server stops: the close may already be on its way.
    while (std::chrono::steady_clock::now() < until) {
      if (!readable(50)) continue;
      char buffer[4096];
      // A read of zero or less means the client closed or the connection failed.
      if (receive(buffer, sizeof buffer) <= 0) return true;
    }
    return false;
  }

 private:
  bool readable(int ms) {
    // TLS may already hold decrypted bytes that poll on the socket would not report.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    pollfd wait{fd_.get(), POLLIN, 0};
    return ::poll(&wait, 1, ms) == 1;
  }
  int receive(char* buffer, std::size_t size) {
    if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
    return static_cast<int>(::recv(fd_.get(), buffer, size, 0));
  }

  LocalHttpServer::Impl& server_;
  platform::UniqueFd fd_;
  SSL* ssl_ = nullptr;
  HttpRequestHead head_;
};

}  // namespace

void LocalHttpServer::Impl::serve(platform::UniqueFd fd) {
  Connection connection(*this, std::move(fd));
  // A failed handshake or head is neither recorded nor passed to the handler. The head is recorded
  // before the handler runs, so requests() shows it even while the handler is still sending or
  // holding the connection.
  if (!connection.handshake() || !connection.read_head()) return;
  {
    std::lock_guard lock(mutex);
    requests.push_back(connection.request());
  }
  handler(connection);
}

LocalHttpServer::LocalHttpServer(Handler handler, std::optional<Tls> tls, std::string address)
    : impl_(std::make_unique<Impl>()) {
  ::signal(SIGPIPE, SIG_IGN);
  impl_->handler = std::move(handler);
  impl_->address = address;
  if (tls) {
    impl_->tls = SSL_CTX_new(TLS_server_method());
    if (!impl_->tls || SSL_CTX_use_certificate_chain_file(impl_->tls, tls->cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->tls, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("TLS set-up failed for " + tls->cert_file);
    }
    SSL_CTX_set_alpn_select_cb(impl_->tls, &select_alpn, nullptr);
  }
  impl_->listener = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  ::setsockopt(impl_->listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  // sin_port stays zero, so the kernel picks a free port; getsockname then reads it into port_.
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::bind(impl_->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listener.get(), 64) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  socklen_t length = sizeof addr;
  ::getsockname(impl_->listener.get(), reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);

  impl_->acceptor = std::thread([impl = impl_.get()] {
    while (!impl->stopping) {
      pollfd wait{impl->listener.get(), POLLIN, 0};
      // The 50 ms poll lets the loop see stopping without a connection arriving.
      if (::poll(&wait, 1, 50) != 1) continue;
      platform::UniqueFd peer(::accept4(impl->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      std::lock_guard lock(impl->mutex);
      impl->connections.emplace_back([impl, fd = std::make_shared<platform::UniqueFd>(std::move(peer))]() mutable {
        impl->serve(std::move(*fd));
      });
    }
  });
}

LocalHttpServer::~LocalHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Setting the flag under the mutex means a wait_stop that has checked its predicate is already
    // waiting, so notify_all cannot be missed.
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  // The acceptor is joined first so that no connection thread is added after the list is swapped
  // out.
  impl_->acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  for (auto& t : connections) t.join();
  if (impl_->tls) SSL_CTX_free(impl_->tls);
}

std::string LocalHttpServer::url(std::string_view path, std::string_view host) const {
  return std::string(impl_->tls ? "https://" : "http://") + std::string(host.empty() ? impl_->address : host) + ":" +
         std::to_string(port_) + std::string(path);
}

std::vector<HttpRequestHead> LocalHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::string LocalHttpServer::status_head(int status, std::string_view extra_headers) {
  // The reason phrase is always "Status"; each extra header must carry its own "\r\n".
  // status_head(404) gives "HTTP/1.1 404 Status\r\nContent-Length: 0\r\nConnection:
  // close\r\n\r\n".
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\n" + std::string(extra_headers) +
         "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

void make_test_certificates(const std::string& folder) {
  // KELVARA_SOURCE_DIR is joined to the literals at compile time; the script's output is
  // discarded, so only its exit status tells.
  const std::string command =
      "bash '" KELVARA_SOURCE_DIR "/tests/standin/make-certs.sh' '" + folder + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make-certs.sh failed");
}

}  // namespace test
