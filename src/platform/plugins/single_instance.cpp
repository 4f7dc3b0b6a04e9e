#include "platform/plugins/single_instance.hpp"

#include "platform/os/paths.hpp"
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

// What became of a message sent to the running instance.
enum class HandOver {
  Acknowledged,  // it took the message over
  Refused,       // it closed without an answer: it did not act on the message
  Unanswered,    // no answer by the deadline: it may still act on the message
  NoChannel,     // no socket to reach it, or its queue of connections is full
};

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
  const auto failed = [deadline] {
    return steady_clock::now() >= deadline ? HandOver::Unanswered : HandOver::Refused;
  };
  if (!send_all(fd.get(), message, deadline)) return failed();
  char ack = 0;
  if (!receive_exact(fd.get(), &ack, 1, deadline)) return failed();
  return ack == HANDOVER_ACK ? HandOver::Acknowledged : HandOver::Refused;
}

// The instance lock and socket of one slot. The first slot has the plain
// names; a later slot is used only when something other than the instance's
// own files stands at a name of every earlier slot.
struct Slot {
  std::filesystem::path lock_path;
  std::filesystem::path socket_path;
  UniqueFd lock;
};

constexpr int SLOTS = 8;

// Whether the descriptor still is the file at the path: an instance that
// ends removes its lock file while holding the lock, so a launch may lock
// the removed file after it.
bool is_file_at(int fd, const std::filesystem::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The first slot whose lock file opens as a regular file and whose socket
// path holds nothing or a socket. Every launch judges the same names the
// same way, so all of them meet at the same slot.
std::optional<Slot> usable_slot(const std::filesystem::path& dir, const std::string& stem) {
  for (int i = 0; i < SLOTS; ++i) {
    const std::string name = i == 0 ? stem : stem + "-" + std::to_string(i);
    Slot slot{dir / (name + ".lock"), dir / (name + ".sock"), UniqueFd()};
    struct stat info {};
    if (::lstat(slot.socket_path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) continue;
    slot.lock.reset(
        ::open(slot.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (!slot.lock.valid() || ::fstat(slot.lock.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    return slot;
  }
  return std::nullopt;
}

[[noreturn]] void end_launch(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace

SingleInstancePlugin::SingleInstancePlugin(SecondInstanceCallback callback)
    : state_(std::make_shared<SingleInstance>(std::move(callback))) {}

SingleInstancePlugin::~SingleInstancePlugin() {
  server_.reset();
  // Still holding the lock: no later launch can have bound its own socket.
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
}

void SingleInstancePlugin::on_exit(const AppHandle&) {
  server_.reset();
  // Removed while the lock is held, so no later launch has bound a socket or
  // locked a file of its own at either name yet.
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  socket_path_.clear();
  if (!lock_path_.empty() && lock_.valid()) ::unlink(lock_path_.c_str());
  lock_path_.clear();
  lock_.reset();
}

void SingleInstancePlugin::initialize(const AppHandle& app) {
  (void)app.manage(state_);
  auto dir = runtime_dir();
  if (!dir) return warn(dir.message());
  const std::string stem = instance_file_stem(app.context().config.identifier);

  const std::string message = encode_handover_within_cap(Handover{app.args(), app.working_dir()});
  const auto deadline = steady_clock::now() + HANDOVER_PATIENCE;
  for (;;) {
    auto slot = usable_slot(*dir, stem);
    if (!slot) return warn("no usable lock file in " + dir->string());
    // The lock dies with its holder, so a crashed instance never blocks a start.
    if (::flock(slot->lock.get(), LOCK_EX | LOCK_NB) == 0) {
      if (!is_file_at(slot->lock.get(), slot->lock_path)) continue;  // removed by an ending instance: again
      lock_ = std::move(slot->lock);
      lock_path_ = slot->lock_path;
      return serve(app, slot->socket_path);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return warn(system_error("cannot lock " + slot->lock_path.string()));
    // Another instance holds the lock: this launch never runs as a second
    // one. A refused message was not acted on and is sent again; so it is
    // while the instance sets up its socket or ends.
    const HandOver outcome = hand_over(slot->socket_path, message, deadline);
    if (outcome == HandOver::Acknowledged) end_launch(0);
    if (outcome == HandOver::Unanswered || steady_clock::now() >= deadline) {
      std::fprintf(stderr,
                   "%s is already running but did not take this launch over within %lld s; "
                   "not starting a second instance\n",
                   app.context().config.product_name.c_str(),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(HANDOVER_PATIENCE).count()));
      end_launch(1);
    }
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
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd.get(), 64) != 0) {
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
