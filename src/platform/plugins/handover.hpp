// The hand-over between a second launch and the running instance: the file
// names of the instance lock and socket, and the message on that socket.
//
// Message: a 4-byte big-endian length, then that many bytes of JSON
// {"args": [texts, program path first], "cwd": text}. The running instance
// answers with the one byte HANDOVER_ACK when its main thread takes the
// message over, and closes; anything else it closes without an answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::plugins {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const Handover&, const Handover&) = default;
};

inline constexpr std::size_t MAX_HANDOVER_BYTES = 1 << 20;
inline constexpr char HANDOVER_ACK = '\x06';

using Deadline = std::chrono::steady_clock::time_point;

// One file-name stem per identifier: its safe characters (at most 32), a dash
// and a 64-bit hash of the whole identifier, so that no identifier can name
// a path outside the folder and distinct identifiers do not share a lock.
std::string instance_file_stem(std::string_view identifier);

// The framed message (length prefix and JSON).
std::string encode_handover(const Handover& handover);
// The framed message of as many leading arguments as fit within
// MAX_HANDOVER_BYTES: the trailing arguments that do not are left out; the
// program path is always kept.
std::string encode_handover_within_cap(const Handover& handover);
// The JSON body of a message; nothing unless it is an object whose "args"
// is an array of texts and whose "cwd" is a text.
std::optional<Handover> parse_handover(std::string_view body);

// True when the process at the other end of a connected Unix socket runs
// as this process's user.
bool peer_is_same_user(int fd);

// Stream-socket I/O that gives up at the deadline, or when `wake_fd` (if not
// -1) becomes readable. False on any failure, end of stream or timeout.
bool send_all(int fd, std::string_view bytes, Deadline deadline);
bool receive_exact(int fd, char* out, std::size_t size, Deadline deadline, int wake_fd = -1);

}  // namespace platform::plugins
