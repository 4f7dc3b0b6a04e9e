/*
 * Writes a file by creating a sibling temporary exclusively, writing it in full, syncing it and
 * renaming it over the target; it also turns file URLs into local paths by percent-decoding their
 * path. write_file resolves the target before naming the sibling, and once the sibling exists
 * every later failure unlinks it.
 */
#include "platform/os/files.hpp"

#include "platform/os/unique_fd.hpp"
#include "platform/url/url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform {
namespace {

Error errno_error() { return make_error(std::strerror(errno)); }

// A fresh name beside the target, created exclusively (never an existing
// file or link).
Result<std::pair<UniqueFd, std::filesystem::path>> create_sibling(const std::filesystem::path& target) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::random_device random;
  // Up to sixty-four random twelve-hex-digit names are tried; only EEXIST moves on to the next
  // name, and any other open error ends at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string suffix(12, '0');
    for (auto& c : suffix) c = HEX[random() % 16];
    std::filesystem::path candidate = target;
    candidate.replace_filename("." + target.filename().string() + "." + suffix + ".part");
    UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd) return std::make_pair(std::move(fd), std::move(candidate));
    if (errno != EEXIST) return errno_error();
  }
  return make_error(std::strerror(EEXIST));
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno_error();
    // A write that reports zero bytes would loop forever, so it counts as an I/O error.
    if (wrote == 0) return make_error(std::strerror(EIO));
    done += static_cast<std::size_t>(wrote);
  }
  return ok();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (path.empty() || !path.has_filename()) return make_error(std::strerror(EISDIR));
  std::filesystem::path target = path;
  struct stat existing {};
  // A failed stat counts as no target, so the new file keeps the umask-reduced 0666 and the path
  // is used as given.
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return make_error(std::strerror(EISDIR));
    std::error_code ec;
    // canonical follows links, so the rename replaces the file a link names; if it fails, the path
    // as given is used.
    auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = std::move(resolved);
  }

  auto sibling = create_sibling(target);
  if (!sibling) return sibling.error();
  auto& [fd, temporary] = *sibling;
  auto discard = [&temporary = temporary](Error error) -> Result<void> {
    ::unlink(temporary.c_str());
    return error;
  };
  // Only mode bits, setuid, setgid and sticky included, are copied; if fchmod fails the file keeps
  // its default mode.
  if (exists) (void)::fchmod(fd.get(), existing.st_mode & 07777);
  if (auto written = write_all(fd.get(), bytes); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(errno_error());
  fd.reset();
  // A failed rename unlinks the temporary, so nothing is left beside the target.
  if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(errno_error());
  return ok();
}

Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::filesystem::path> file_url_to_path(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || url->scheme() != "file") return std::nullopt;
  if (url->host() && !url->host()->empty() && *url->host() != "localhost") return std::nullopt;
  const std::string& encoded = url->path();
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // "/a%20b" decodes to "/a b"; a '%' without two hex digits after it, as in "/50%", is kept as
    // it is.
    const int high = encoded[i] == '%' && i + 2 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(encoded[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  // A path that is not absolute, or that holds a NUL decoded from "%00", gives none.
  if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

}  // namespace platform
