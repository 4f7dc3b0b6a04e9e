#include "platform/plugins/single_instance.hpp"

#include "platform/paths.hpp"
#include "platform/plugins/deep_link.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace platform::plugins {
namespace {

using std::chrono::steady_clock;

void warn(const std::string& text) {
  std::fprintf(stderr, "single instance: %s; running without hand-over\n", text.c_str());
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

enum class HandOver { Acknowledged, Unanswered, NoChannel };

// Sends the framed message to the running instance and waits for its
// acknowledgement until the deadline.
HandOver hand_over(const std::filesystem::path& socket_path, const std::string& message, Deadline deadline) {
  auto address = socket_address(socket_path);
  if (!address) return HandOver::NoChannel;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return HandOver::NoChannel;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return HandOver::NoChannel;
  }
  if (!peer_is_same_user(fd.get())) return HandOver::NoChannel;
  if (!send_all(fd.get(), message, deadline)) return HandOver::Unanswered;
  char ack = 0;
  if (receive_exact(fd.get(), &ack, 1, deadline) && ack == HANDOVER_ACK) return HandOver::Acknowledged;
  return HandOver::Unanswered;
}

}  // namespace

SingleInstancePlugin::SingleInstancePlugin(SecondInstanceCallback callback)
    : state_(std::make_shared<SingleInstance>(std::move(callback))) {}

SingleInstancePlugin::~SingleInstancePlugin() {
  server_.reset();
  // Still holding the lock: no later launch can have bound its own socket.
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
}

void SingleInstancePlugin::initialize(const AppHandle& app) {
  (void)app.manage(state_);
  auto dir = runtime_dir();
  if (!dir) return warn(dir.message());
  const std::string stem = instance_file_stem(app.context().config.identifier);
  const auto lock_path = *dir / (stem + ".lock");
  const auto socket_path = *dir / (stem + ".sock");

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return warn(system_error("cannot open " + lock_path.string()));

  const std::string message = encode_handover(Handover{app.args(), app.working_dir()});
  const auto deadline = steady_clock::now() + HANDOVER_TIMEOUT;
  bool sent = message.size() > MAX_HANDOVER_BYTES + 4;  // one the running instance would refuse
  for (;;) {
    // The lock dies with its holder, so a crashed instance never blocks a start.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      lock_ = std::move(lock);
      return serve(app, socket_path);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return warn(system_error("cannot lock " + lock_path.string()));
    // The message goes out once: a running instance that took it but did not
    // answer in time may still act on it.
    if (!sent) {
      switch (hand_over(socket_path, message, deadline)) {
        case HandOver::Acknowledged:
          std::fflush(nullptr);
          ::_exit(0);
        case HandOver::Unanswered:
          sent = true;
          break;
        case HandOver::NoChannel:  // not set up yet, or gone
          break;
      }
    }
    // Until the deadline the lock may still come free (an instance that ends).
    if (steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SingleInstancePlugin::serve(const AppHandle& app, const std::filesystem::path& socket_path) {
  auto address = socket_address(socket_path);
  if (!address) return warn("socket path too long: " + socket_path.string());
  // A socket left by an instance that died; only the lock holder removes it.
  ::unlink(socket_path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return warn(system_error("cannot create socket"));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return warn(system_error("cannot bind " + socket_path.string()));
  }
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
    warn(system_error("cannot listen on " + socket_path.string()));
    ::unlink(socket_path.c_str());
    return;
  }

  std::weak_ptr<AppCore> weak = app.core_ptr();
  auto state = state_;
  // The sender is acknowledged by the main thread, as it takes the message:
  // a message still queued when the loop ends leaves the sender to carry on.
  server_ = HandoverServer::start(std::move(fd), [weak, state](Handover handover, HandoverReply reply) {
    auto core = weak.lock();
    if (!core) return;
    (void)AppHandle(core).run_on_main_thread([weak, state, handover = std::move(handover), reply]() mutable {
      auto live = weak.lock();
      if (!live) return;
      reply.acknowledge();
      AppHandle main(live);
      if (auto deep_link = main.find_state<DeepLink>()) deep_link->forward_deep_link_args(main, handover.args);
      if (state->callback()) state->callback()(main, std::move(handover.args), std::move(handover.cwd));
    });
  });
  if (!server_) {
    warn("cannot start the hand-over thread");
    ::unlink(socket_path.c_str());
    return;
  }
  socket_path_ = socket_path;
}

}  // namespace platform::plugins
