/*
 * Resolves the per-user folders from XDG-style environment variables, falling back to fixed places
 * below HOME or to /tmp, and creates or checks owner-only folders. xdg_dir feeds the two
 * data-folder functions. runtime_dir uses temp_dir as its fallback base and uses
 * private_dir_of_ours to accept either the environment's folder or its own. An environment value
 * is taken only when it is an absolute path.
 */
#include "platform/os/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace fs = std::filesystem;

namespace {

// An empty or relative value counts as unset. For example, XDG_CONFIG_HOME=cfg with HOME=/home/a
// resolves to /home/a/.config.
Result<fs::path> xdg_dir(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return fs::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return make_error(std::string("cannot resolve ") + variable + ": HOME is not set");
  return fs::path(home) / fallback_below_home;
}

// True only for a real folder owned by the effective user with no group or other permission bits.
// lstat means a symbolic link to a folder does not count, and a failed lstat gives false.
bool private_dir_of_ours(const fs::path& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<fs::path> roaming_data_dir(std::string_view identifier) {
  auto base = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return base.error();
  return *base / std::string(identifier);
}

Result<fs::path> local_data_dir(std::string_view identifier) {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base.error();
  return *base / std::string(identifier);
}

fs::path temp_dir() {
  if (const char* value = std::getenv("TMPDIR"); value != nullptr && value[0] == '/') return fs::path(value);
  return fs::path("/tmp");
}

Result<void> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return make_error("cannot create a folder without a name");
  // Outermost first: each missing component is made 0700.
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // EEXIST is let through, so components already present pass unchanged whatever their mode. The
    // stat below then rejects a final name that exists but is not a folder.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error("cannot create " + partial.string() + ": " + std::strerror(errno));
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return make_error(dir.string() + " is not a folder");
  return ok();
}

Result<fs::path> runtime_dir() {
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && value[0] == '/') {
    fs::path dir(value);
    if (private_dir_of_ours(dir)) return dir;
  }
  // The fallback name ends with the effective uid, so uid 1000 gives a name ending in -1000. Users
  // sharing the temporary folder therefore get distinct names.
  fs::path dir = temp_dir() / ("kelvara-runtime-" + std::to_string(geteuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error(std::string("cannot create runtime folder: ") + std::strerror(errno));
  }
  // A folder that mkdir let through via EEXIST is accepted only when private_dir_of_ours holds.
  // One owned by another user, or open to group or others, is refused.
  if (!private_dir_of_ours(dir)) return make_error("runtime folder " + dir.string() + " is not private to this user");
  return dir;
}

}  // namespace platform
