/*
 * Keeps the last visited app URL in a file, and decides which URLs qualify. save_last_session
 * keeps only URLs with the base URL's origin that are not the root, a locale root, a sign-in route
 * or a marketing page, then replaces the file through a temporary and a rename.
 * accept_last_session checks file content on read with the same origin and marketing rules, plus
 * UTF-8, trimming and control characters. path_segments splits paths for both routines, and
 * default_start_url builds the locale sign-in URL from the base.
 */
#include "windows/session.hpp"

#include "platform/os/paths.hpp"
#include "platform/os/unique_fd.hpp"
#include "windows/utf8_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace shell {
namespace fs = std::filesystem;

namespace {

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool is_root_or_locale_root(std::string_view path) {
  const auto trimmed = without_trailing_slashes(path);
  // Trailing slashes go first, so /, // and /en/ all match here.
  return trimmed.empty() || trimmed == "/en" || trimmed == "/ar";
}

bool is_sign_in_page(const std::vector<std::string_view>& segments) {
  return segments.size() >= 2 && is_one_of(segments[0], LOCALE_SEGMENTS) && is_one_of(segments[1], SIGN_IN_ROUTES);
}

bool all_written(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; a write of zero bytes counts as failure so the loop cannot
    // spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Replaces the file's whole content: written to a temporary file of its own
// beside it (a new, owner-only file with a unique name, so nothing planted
// there can hold or redirect the write), then renamed over it, so that a
// reader never sees half a URL.
void replace_file(const fs::path& file, std::string_view content) {
  std::string temporary = file.string() + ".XXXXXX";
  bool written = false;
  {
    // The descriptor closes at the end of this block, before the rename below.
    platform::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return;
    written = all_written(fd.get(), content);
  }
  // On a failed write or rename the temporary is removed and the old file stays as it was.
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) ::unlink(temporary.c_str());
}

// Same scheme, host and port (explicit or default) as the base URL.
bool same_origin_as_base(const platform::Url& url, std::string_view base_url) {
  const auto base = platform::Url::parse(base_url);
  // Host and port compare as optionals, so a URL with no host never matches a base that has one.
  return base && url.scheme() == base->scheme() && url.host() == base->host() && url.port() == base->port();
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

std::vector<std::string_view> path_segments(std::string_view path) {
  path = without_trailing_slashes(path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string_view> segments;
  for (;;) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

bool is_marketing_url(std::string_view text) {
  const auto url = platform::Url::parse(text);
  if (!url) return false;
  const auto segments = path_segments(url->path());
  // path_segments always returns at least one segment, so the first can be indexed without a
  // check.
  if (!is_one_of(segments[0], LOCALE_SEGMENTS)) return false;
  if (segments.size() == 1) return true;
  const std::string_view slug = segments[1];
  const auto is_prefix = [slug](std::string_view prefix) { return slug.starts_with(prefix); };
  return is_one_of(slug, MARKETING_SLUGS) ||
         std::any_of(MARKETING_SLUG_PREFIXES.begin(), MARKETING_SLUG_PREFIXES.end(), is_prefix);
}

std::optional<fs::path> last_session_path(const platform::AppHandle& app) {
  auto dir = app.local_data_dir();
  if (!dir) return std::nullopt;
  return *dir / LAST_SESSION_FILE_NAME;
}

void save_last_session(const platform::AppHandle& app, std::string_view url_text, std::string_view base_url) {
  const auto url = platform::Url::parse(url_text);
  if (!url || !same_origin_as_base(*url, base_url)) return;
  if (is_root_or_locale_root(url->path()) || is_sign_in_page(path_segments(url->path()))) return;
  if (is_marketing_url(url_text)) return;
  const auto file = last_session_path(app);
  if (!file) return;
  (void)platform::create_private_dirs(file->parent_path());
  replace_file(*file, url_text);
}

std::optional<std::string> accept_last_session(std::string_view content, std::string_view base_url) {
  if (!is_utf8(content)) return std::nullopt;
  const std::string_view text = trim_unicode_white_space(content);
  // This rejects, for example, text with an embedded newline or tab left after trimming.
  if (text.empty() || has_control_character(text)) return std::nullopt;
  const auto url = platform::Url::parse(text);
  if (!url || !same_origin_as_base(*url, base_url)) return std::nullopt;
  if (is_marketing_url(text)) return std::nullopt;
  return std::string(text);
}

std::string default_start_url(std::string_view base_url) {
  // Trailing slashes of the base are dropped first, so a base ending in a slash never yields
  // //en/sign-in.
  return std::string(without_trailing_slashes(base_url)) + "/en/sign-in";
}

}  // namespace shell
