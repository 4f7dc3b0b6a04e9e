#include "platform/plugins/handover_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform::plugins {

struct HandoverServer::Shared {
  UniqueFd listening;
  UniqueFd wake;
  HandoverSink deliver;
};

void HandoverReply::acknowledge() const {
  if (!connection_->valid()) return;
  (void)::send(connection_->get(), &HANDOVER_ACK, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  connection_->reset();
}

namespace {

void serve_connection(UniqueFd connection, const HandoverSink& deliver, int wake_fd) {
  if (!peer_is_same_user(connection.get())) return;
  auto deadline = std::chrono::steady_clock::now() + HandoverServer::CONNECTION_TIMEOUT;
  auto handover = receive_handover(connection.get(), deadline, wake_fd);
  if (handover) deliver(std::move(*handover), HandoverReply(std::move(connection)));
}

}  // namespace

void HandoverServer::serve(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{shared->listening.get(), POLLIN, 0}, pollfd{shared->wake.get(), POLLIN, 0}};
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) return;  // the socket failed
    UniqueFd connection(::accept4(shared->listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.valid()) {
      serve_connection(std::move(connection), shared->deliver, shared->wake.get());
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of resources: pause instead of spinning on the pending connection.
      pollfd wake{shared->wake.get(), POLLIN, 0};
      if (::poll(&wake, 1, 100) > 0) return;
    }
  }
}

std::unique_ptr<HandoverServer> HandoverServer::start(UniqueFd listening, HandoverSink deliver) {
  auto shared = std::make_shared<Shared>();
  shared->listening = std::move(listening);
  shared->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  shared->deliver = std::move(deliver);
  if (!shared->wake.valid()) return nullptr;
  try {
    return std::unique_ptr<HandoverServer>(new HandoverServer(std::move(shared)));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

HandoverServer::HandoverServer(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), thread_([shared = shared_] { serve(shared); }) {}

HandoverServer::~HandoverServer() {
  std::uint64_t one = 1;
  (void)!::write(shared_->wake.get(), &one, sizeof one);
  // The last owner of the application can be the server thread itself,
  // inside `deliver`: it then ends on its own, holding the shared part.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace platform::plugins
