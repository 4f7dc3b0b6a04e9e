/*
 * Packs and unpacks the hand-over between a second launch and the running instance, and does the
 * socket I/O both sides share. instance_file_stem turns any identifier into a short, path-safe
 * file-name stem. encode_handover and parse_handover convert between Handover and the
 * length-prefixed JSON frame. send_all and receive_exact move bytes in non-blocking steps, each
 * step waiting on poll until a shared deadline, so a slow or silent peer cannot hold either side
 * past it.
 */
#include "platform/plugins/handover.hpp"

#include "platform/base/json.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace platform::plugins {
namespace {

// Folds every byte of the text into the 64-bit value, xor then multiply, so both the bytes and
// their order change the result.
std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool safe_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// duration_cast truncates, so less than one whole millisecond left counts as 0, and wait_ready
// then treats the deadline as reached.
int remaining_ms(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Waits until fd is ready for `events`; false on timeout, error or wake-up.
bool wait_ready(int fd, short events, Deadline deadline, int wake_fd) {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{wake_fd, POLLIN, 0}};
    int ms = remaining_ms(deadline);
    if (ms == 0) return false;
    // With no wake fd, only the first pollfd is passed, so the -1 entry is never polled.
    int n = ::poll(fds.data(), wake_fd >= 0 ? 2 : 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A readable wake fd wins over a ready socket, so a wake-up stops the transfer even when data
    // is waiting.
    if (wake_fd >= 0 && fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

}  // namespace

// Example: "my app/x" gives "my_app_x-" followed by 16 hex digits. Past 32 characters the rest is
// dropped from the stem but still hashed, so long identifiers that share a prefix still get
// different stems.
std::string instance_file_stem(std::string_view identifier) {
  std::string stem;
  for (char c : identifier) {
    if (stem.size() == 32) break;
    stem.push_back(safe_char(c) ? c : '_');
  }
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(fnv1a64(identifier)));
  return stem + "-" + hex.data();
}

std::string encode_handover(const Handover& handover) {
  std::string body = write_json(json{{"args", handover.args}, {"cwd", handover.cwd}});
  auto size = static_cast<std::uint32_t>(body.size());
  // Big-endian length: a 300-byte body (0x12C) gives the bytes 0, 0, 1, 0x2C.
  std::string frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                    static_cast<char>(size)};
  return frame + body;
}

std::optional<Handover> parse_handover(std::string_view body) {
  auto value = parse_json(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto args = value->find("args");
  auto cwd = value->find("cwd");
  // Keys other than "args" and "cwd" are ignored; an empty "args" array is accepted.
  if (args == value->end() || !args->is_array() || cwd == value->end() || !cwd->is_string()) return std::nullopt;
  Handover handover;
  handover.cwd = cwd->get<std::string>();
  for (const auto& arg : *args) {
    // A single non-text argument rejects the whole message rather than skipping that argument.
    if (!arg.is_string()) return std::nullopt;
    handover.args.push_back(arg.get<std::string>());
  }
  return handover;
}

bool peer_is_same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // Compares against the effective uid; a short SO_PEERCRED result counts as a different user.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::geteuid();
}

bool send_all(int fd, std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline, -1)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT keeps a
    // blocking socket from stalling past the deadline after poll.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    // Partial sends are normal; the view advances and the rest is sent on the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool receive_exact(int fd, char* out, std::size_t size, Deadline deadline, int wake_fd) {
  std::size_t done = 0;
  while (done < size) {
    if (!wait_ready(fd, POLLIN, deadline, wake_fd)) return false;
    ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // recv returning 0 means the peer closed before `size` bytes arrived.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform::plugins
