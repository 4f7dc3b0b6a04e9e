#include "platform/os/small_file.hpp"

#include "platform/os/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; O_NOFOLLOW: a
  // link is not followed to a device or a file elsewhere.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::nullopt;
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size) + 1);
  char chunk[4096];
  // Read past the cap by at most one chunk, which tells a file that grew
  // while it is read.
  while (text.size() <= max_bytes) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (text.size() > max_bytes) return std::nullopt;
  return text;
}

}  // namespace platform
