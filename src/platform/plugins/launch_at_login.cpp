/*
 * Manages the XDG autostart entry for the launch-at-login plug-in and exposes it to pages. Every
 * operation works out the entry's path from the environment at call time, then reads it to test
 * whether it is enabled, rewrites it in a way that never leaves a partial file, or unlinks it.
 * initialize builds one shared LaunchAtLogin from the settings and registers three page commands
 * on it, each of which resolves the call with the operation's value or rejects it with the
 * operation's error text.
 */
#include "platform/plugins/launch_at_login.hpp"

#include "platform/plugins/autostart_entry.hpp"
#include "platform/os/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::plugins {
namespace fs = std::filesystem;
namespace {

// An entry bigger than this is not one this plug-in wrote.
constexpr std::size_t MAX_ENTRY_SIZE = 64 * 1024;

// Produces "<what> <path>: <system error text>", for example "cannot remove the login entry
// <path>: Permission denied".
Error io_error(const std::string& what, const fs::path& path, int error) {
  return make_error(what + " " + path.string() + ": " + std::strerror(error));
}

Result<fs::path> config_home() {
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME/.config is used instead; a relative
  // HOME is an error.
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') return fs::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return make_error("cannot find the autostart folder: HOME is not set");
  return fs::path(home) / ".config";
}

Result<std::string> program_path() {
  std::error_code ec;
  // The symlink resolves to the running executable's path, so the entry points at the real file
  // rather than at however the program was invoked.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the program's path: " + ec.message());
  return program.string();
}

// The entry's text; none when there is no entry.
Result<std::optional<std::string>> read_entry(const fs::path& path) {
  // O_NONBLOCK keeps open from hanging if a FIFO sits at the path; the S_ISREG check below then
  // rejects it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    // ENOTDIR covers a path component that is a file; both cases mean there is no entry, which is
    // not an error.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return io_error("cannot read the login entry", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error("cannot read the login entry", path, errno);
  if (!S_ISREG(st.st_mode)) return make_error("the login entry " + path.string() + " is not a file");
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return io_error("cannot read the login entry", path, errno);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked after each read, so at most one buffer more than the limit is held before giving up.
    if (text.size() > MAX_ENTRY_SIZE) return make_error("the login entry " + path.string() + " is too large");
  }
  return std::optional<std::string>(std::move(text));
}

// Writes the whole text beside the entry, then renames it into place, so a
// reader never sees half an entry.
Result<void> write_entry(const fs::path& path, const std::string& text) {
  std::error_code ec;
  // An existing folder is not an error.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return make_error("cannot create the autostart folder " + path.parent_path().string() + ": " + ec.message());
  std::string temp = path.string() + ".XXXXXX";
  // mkostemp replaces the X's in `temp` in place and creates a new file. The file sits beside the
  // entry, so the rename stays within one file system.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return io_error("cannot write the login entry", path, errno);
  // Every failure after creation removes the temporary file, so nothing is left beside the entry.
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    return io_error("cannot write the login entry", path, error);
  };
  // mkostemp creates the file as 0600; the entry is made readable to others like an ordinary
  // config file.
  if (::fchmod(fd.get(), 0644) != 0) return fail(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(fd.get(), text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(errno);
    written += static_cast<std::size_t>(put);
  }
  // The data is flushed before the rename, so the name never points at a file whose contents have
  // not reached the disk.
  if (::fsync(fd.get()) != 0) return fail(errno);
  fd.reset();
  // rename replaces any existing entry in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return ok();
}

}  // namespace

Result<fs::path> LaunchAtLogin::entry_path() const {
  auto home = config_home();
  if (!home) return home.error();
  return *home / "autostart" / autostart_file_name(entry_name_);
}

Result<bool> LaunchAtLogin::query_autostart() const {
  auto path = entry_path();
  if (!path) return path.error();
  auto text = read_entry(*path);
  if (!text) return text.error();
  // No entry gives false; otherwise the text decides.
  return text->has_value() && autostart_entry_enabled(**text);
}

Result<void> LaunchAtLogin::enable_autostart() const {
  auto path = entry_path();
  if (!path) return path.error();
  auto program = program_path();
  if (!program) return program.error();
  auto text = autostart_entry_text(entry_name_, *program, args_);
  if (!text) return text.error();
  return write_entry(*path, *text);
}

Result<void> LaunchAtLogin::disable_autostart() const {
  auto path = entry_path();
  if (!path) return path.error();
  // An entry that is already absent counts as disabled, not as a failure.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return io_error("cannot remove the login entry", *path, errno);
  return ok();
}

void LaunchAtLoginPlugin::initialize(const AppHandle& app) {
  // The entry name falls back to the product name. One object is shared by the app state and all
  // three command handlers.
  auto state = std::make_shared<LaunchAtLogin>(settings_.args,
                                               settings_.entry_name.value_or(app.context().config.product_name));
  (void)app.manage(state);
  auto answer = [](const CommandCall& call, const Result<void>& result) {
    // Success resolves with null; failure rejects with the error's message.
    if (result) return call.responder.resolve(nullptr);
    call.responder.reject(result.message());
  };
  app.register_platform_command("autostart:enable", [state, answer](const AppHandle&, CommandCall& call, const Admission&) {
    answer(call, state->enable_autostart());
  });
  app.register_platform_command("autostart:disable", [state, answer](const AppHandle&, CommandCall& call, const Admission&) {
    answer(call, state->disable_autostart());
  });
  app.register_platform_command("autostart:is_enabled", [state](const AppHandle&, CommandCall& call, const Admission&) {
    auto enabled = state->query_autostart();
    // Resolves with the boolean itself.
    if (enabled) return call.responder.resolve(*enabled);
    call.responder.reject(enabled.message());
  });
}

}  // namespace platform::plugins
