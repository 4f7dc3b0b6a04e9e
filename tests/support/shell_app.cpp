/*
 * Sets up the shell's test applications and files. TempHome points XDG_CONFIG_HOME and
 * XDG_DATA_HOME at a fresh mkdtemp folder; its destructor puts back the earlier values, or unsets
 * them if there were none, and then deletes the folder. The text and line helpers read and write
 * whole files, and a file that cannot be opened reads as having no text. shell_context and
 * make_shell_app add the deep-link settings, a window icon, the plug-ins and the optional shared
 * states on top of minimal_context. no_core_file is meant for forked children that are expected to
 * die.
 */
#include "support/shell_app.hpp"

#include "deep_link/deep_link.hpp"
#include "network/network_state.hpp"
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "platform/plugins/launch_at_login.hpp"
#include "zoom/zoom_state.hpp"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test {
namespace {

// getenv gives null for an unset variable, and that becomes nullopt, so restoring can tell "unset"
// apart from "set to empty".
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A variable that had no value before TempHome is removed, not set to an empty string, so later
// code sees the same environment as before.
void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

// The old values are taken in the initializer list, before the constructor body overwrites them,
// so the destructor can restore the real originals.
TempHome::TempHome() : old_config_(get_env("XDG_CONFIG_HOME")), old_data_(get_env("XDG_DATA_HOME")) {
  std::string pattern = (fs::temp_directory_path() / "kelvara-shell-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so afterwards pattern
  // holds the name of the folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
}

TempHome::~TempHome() {
  restore_env("XDG_CONFIG_HOME", old_config_);
  restore_env("XDG_DATA_HOME", old_data_);
  // Removal errors are swallowed so the destructor never throws, even if the folder is already
  // gone or still in use.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// Both folders are named after minimal_context's identifier, under the "config" and "data" roots
// that the constructor exported.
fs::path TempHome::roaming_dir() const { return root_ / "config" / minimal_context().config.identifier; }
fs::path TempHome::local_dir() const { return root_ / "data" / minimal_context().config.identifier; }
std::vector<std::string> TempHome::log_lines() const { return read_lines(log_path()); }

// Opened in binary mode so bytes come back exactly as written; nullopt means the file could not be
// opened, not that it was empty.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A missing file reads as empty and gives no lines. getline drops each newline, so "a\nb" gives
// {"a","b"} and "a\n" gives {"a"}.
std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream text(read_text(path).value_or(""));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Every line gets a "\n", so read_lines returns the same vector for lines that contain no newline
// themselves.
void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  write_text(path, text);
}

platform::AppContext shell_context() {
  auto context = minimal_context();
  platform::json desktop = {{"schemes", platform::json::array({"kelvara-einvoice"})}};
  context.config.plug_in_settings["deep-link"] = {{"desktop", desktop}};
  context.default_window_icon = platform::Image{1, 1, {0x20, 0x40, 0x80, 0xff}};
  return context;
}

MemoryApp make_shell_app(const ShellAppOptions& options) {
  return make_memory_app(shell_context(), [&](platform::Builder& b) {
    b.process(options.args, "/tmp");
    b.plugin(std::make_unique<platform::plugins::DeepLinkPlugin>());
    if (options.setup_plugins) {
      b.plugin(std::make_unique<platform::plugins::GlobalShortcutPlugin>());
      b.plugin(std::make_unique<platform::plugins::LaunchAtLoginPlugin>());
    }
    if (options.zoom_state) b.manage(std::make_shared<shell::ZoomState>());
    if (options.pending_deep_link) b.manage(std::make_shared<shell::PendingDeepLink>());
    if (options.network_state) b.manage(std::make_shared<shell::NetworkState>());
    // configure runs after every default, so it can add plug-ins or states that rely on the ones
    // registered above.
    if (options.configure) options.configure(b);
  });
}

void no_core_file() {
  // Both the soft and the hard limit are zero, so a crashing child writes no core; the result of
  // setrlimit is not checked.
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace test
