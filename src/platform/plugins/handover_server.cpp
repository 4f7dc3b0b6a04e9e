/*
 * Runs the running instance's hand-over listener on its own thread. start creates an eventfd for
 * wake-ups and a thread that runs serve over state shared with the object. serve polls the wake
 * fd, the listening socket and up to MAX_CONNECTIONS accepted connections, reads each framed
 * message without blocking under a per-connection deadline, and passes every message
 * parse_handover accepts to `deliver` on that thread. The destructor signals the eventfd and then
 * joins the thread, or detaches it when called from the thread itself.
 */
#include "platform/plugins/handover_server.hpp"

#include "platform/os/fatal.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace platform::plugins {

// Held by shared_ptr in both the object and the thread lambda, so a detached thread keeps the fds
// and the sink alive until serve returns.
struct HandoverServer::Shared {
  UniqueFd listening;
  UniqueFd wake;
  HandoverSink deliver;
};

// Copies of a reply share one fd, so after the first call reset makes valid() false and later
// calls do nothing. A failed send is ignored; the connection is closed regardless.
void HandoverReply::acknowledge() const {
  if (!connection_->valid()) return;
  (void)::send(connection_->get(), &HANDOVER_ACK, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  connection_->reset();
}

namespace {

using Clock = std::chrono::steady_clock;

// One connection whose message is still coming in: the 4-byte length, then
// the body, which grows only as its bytes arrive.
struct Incoming {
  UniqueFd connection;
  Clock::time_point deadline;
  std::array<unsigned char, 4> header{};
  // Header bytes received so far; the header can arrive in several pieces.
  std::size_t header_read = 0;
  // The body length from the header; stays 0 until all 4 header bytes are in.
  std::size_t size = 0;
  std::string body;
  // Set instead of erasing during the read loop, so the incoming and fds indices stay aligned; the
  // entry is removed on the next pass.
  bool finished = false;
};

enum class Progress { Waiting, Complete, Failed };

// Reads what has arrived, without waiting.
Progress read_available(Incoming& in) {
  for (;;) {
    char* target;
    std::size_t wanted;
    std::array<char, 16384> chunk;
    // Fills the header in place first; body bytes go through a 16 KiB chunk capped at what is
    // still missing, so no byte past this message is ever read.
    if (in.header_read < in.header.size()) {
      target = reinterpret_cast<char*>(in.header.data()) + in.header_read;
      wanted = in.header.size() - in.header_read;
    } else {
      target = chunk.data();
      wanted = std::min(chunk.size(), in.size - in.body.size());
    }
    const ssize_t n = ::recv(in.connection.get(), target, wanted, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // Nothing more right now: the connection stays and is polled again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
    // recv returning 0 means the sender closed before the whole message arrived.
    if (n <= 0) return Progress::Failed;
    const auto got = static_cast<std::size_t>(n);
    if (in.header_read < in.header.size()) {
      in.header_read += got;
      if (in.header_read < in.header.size()) continue;
      // Example: header bytes 00 00 01 2C give size 300; the next recv then asks for min(16384,
      // 300) bytes.
      in.size = (std::size_t{in.header[0]} << 24) | (std::size_t{in.header[1]} << 16) |
                (std::size_t{in.header[2]} << 8) | std::size_t{in.header[3]};
      // The rest of an oversized message is not read.
      if (in.size == 0 || in.size > MAX_HANDOVER_BYTES) return Progress::Failed;
      continue;
    }
    in.body.append(chunk.data(), got);
    // Because reads are capped at the missing count, the body reaches `size` exactly and never
    // passes it.
    if (in.body.size() == in.size) return Progress::Complete;
  }
}

// -1 (wait forever) when nothing is being read, since only the wake fd or a new connection can
// then end the wait. Otherwise the time to the earliest deadline, rounded up so 0.3 ms gives 1 ms
// and poll does not return just before that deadline and spin.
int poll_timeout_ms(const std::vector<Incoming>& incoming) {
  if (incoming.empty()) return -1;
  auto earliest = incoming.front().deadline;
  for (const auto& in : incoming) earliest = std::min(earliest, in.deadline);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

void HandoverServer::serve(const std::shared_ptr<Shared>& shared) {
  std::vector<Incoming> incoming;
  std::vector<pollfd> fds;
  for (;;) {
    // A connection gets its time, whoever else is connected.
    const auto now = Clock::now();
    std::erase_if(incoming, [now](const Incoming& in) { return in.finished || in.deadline <= now; });

    const bool accepting = incoming.size() < HandoverServer::MAX_CONNECTIONS;
    // Slot 0 is always the wake fd and slot 1 the listener; connection i is at slot i + 2. At the
    // limit the listener becomes -1, which poll skips, so further connections wait in the backlog.
    fds.assign({pollfd{shared->wake.get(), POLLIN, 0}, pollfd{accepting ? shared->listening.get() : -1, POLLIN, 0}});
    for (const auto& in : incoming) fds.push_back(pollfd{in.connection.get(), POLLIN, 0});
    const int n = ::poll(fds.data(), fds.size(), poll_timeout_ms(incoming));
    if (n < 0 && errno == EINTR) continue;
    // Any event on the wake fd, or a poll failure, ends the thread; the connections still being
    // read close with the vector.
    if (n < 0 || fds[0].revents != 0) return;

    for (std::size_t i = 0; i < incoming.size(); ++i) {
      if (fds[i + 2].revents == 0) continue;
      Incoming& in = incoming[i];
      switch (read_available(in)) {
        case Progress::Waiting:
          break;
        case Progress::Failed:
          in.finished = true;
          break;
        case Progress::Complete:
          in.finished = true;
          // A message that fails to parse is closed without an answer. A valid one moves its fd
          // into the reply, so the later erase does not close it.
          if (auto handover = parse_handover(in.body)) {
            // `deliver` runs on this thread, and the loop does not go on until it returns.
            shared->deliver(std::move(*handover), HandoverReply(std::move(in.connection)));
          }
          break;
      }
    }

    if (!accepting || fds[1].revents == 0) continue;
    if ((fds[1].revents & POLLIN) == 0) return;  // the socket failed
    // Non-blocking, so read_available's recv never blocks the thread.
    UniqueFd connection(::accept4(shared->listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.valid()) {
      // A connection from another user is closed at once when `connection` goes out of scope.
      if (peer_is_same_user(connection.get())) {
        incoming.push_back(Incoming{std::move(connection), Clock::now() + HandoverServer::CONNECTION_TIMEOUT});
      }
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of resources: pause instead of spinning on the pending connection.
      pollfd wake{shared->wake.get(), POLLIN, 0};
      // Waits 100 ms, yet still ends at once if the wake fd fires meanwhile.
      if (::poll(&wake, 1, 100) > 0) return;
    }
  }
}

std::unique_ptr<HandoverServer> HandoverServer::start(UniqueFd listening, HandoverSink deliver) {
  auto shared = std::make_shared<Shared>();
  shared->listening = std::move(listening);
  // The sink and the listener are stored before the eventfd check, but a failed start drops them
  // with `shared`.
  shared->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  shared->deliver = std::move(deliver);
  if (!shared->wake.valid()) return nullptr;
  try {
    // std::thread throws std::system_error when the thread cannot be started; start turns that
    // into null.
    return std::unique_ptr<HandoverServer>(new HandoverServer(std::move(shared)));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

HandoverServer::HandoverServer(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), thread_([shared = shared_] {
        const ThreadSignalStack signal_stack;
        serve(shared);
      }) {}

HandoverServer::~HandoverServer() {
  // Adds 1 to the eventfd's counter, making it readable, which is what makes serve return.
  std::uint64_t one = 1;
  (void)!::write(shared_->wake.get(), &one, sizeof one);
  // The last owner of the application can be the server thread itself,
  // inside `deliver`: it then ends on its own, holding the shared part.
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Joining its own thread would throw, so the thread is left to finish serve once `deliver`
    // returns.
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace platform::plugins
