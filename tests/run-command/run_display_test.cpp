// The run command (scripts/run.sh, from the point where it has built) on a
// display of the desktop's, started outside the private namespace in which
// the shell meets the stand-in: an X server that asks for the X authority
// file's cookie, and a Wayland compositor (Weston, headless). The splash and
// then the main window appear on that display, and the shell ends with exit
// code 0 on SIGTERM, as at a logout, and on Ctrl+C (SIGINT to the run
// command's process group), having saved its window state. A display that cannot be reached from
// inside the namespace gets one line that says so, and the shell a virtual
// display of its own with the screenshot command.
//
// Weston's windows are seen through its debug streams: the timeline names
// each surface it paints ("top-level window 'TITLE' of APP-ID") and the scene
// graph lists the views on its output, with their process and their extent.
#include "support/e2e_program.hpp"
#include "support/e2e_windows.hpp"
#include "support/scoped_env.hpp"

#include "platform/base/json.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test::e2e::Program;
using test::e2e::ProgramHome;
using test::e2e::read_text;
using test::e2e::Waiter;
using test::e2e::WindowEvent;
using test::e2e::WindowWatch;
namespace fs = std::filesystem;

const std::string TITLE = "Kelvara E-Invoice";
constexpr int SPLASH_WIDTH = 560, SPLASH_HEIGHT = 360;
constexpr int MAIN_WIDTH = 1440, MAIN_HEIGHT = 900;
// Start-up of the shell and its web engine in the namespace, on a loaded machine.
constexpr auto START_PATIENCE = 120s;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Unsets an environment variable for the object's lifetime.
class ScopedUnset {
 public:
  explicit ScopedUnset(std::string name) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::unsetenv(name_.c_str());
  }
  ~ScopedUnset() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  }
  ScopedUnset(const ScopedUnset&) = delete;
  ScopedUnset& operator=(const ScopedUnset&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The arguments of /bin/sh for the script, which gets `args` as $0, $1, ...
std::vector<std::string> script_args(const std::string& script, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"-c", script});
  if (args.size() == 2) args.push_back("sh");
  return args;
}

// A command through the shell, with the test's environment and the home's.
Program shell_command(const ProgramHome& home, const std::string& script, std::vector<std::string> args = {}) {
  return Program("/bin/sh", home, script_args(script, std::move(args)));
}

// Runs the command to its end; its exit code (-1 after a signal or the deadline).
int run_to_end(const ProgramHome& home, const std::string& script, std::vector<std::string> args = {}) {
  Program program = shell_command(home, script, std::move(args));
  Waiter waiter;
  if (!waiter.until([&] { return program.ended(); }, {program.exit_fd()}, 60s)) return -1;
  return program.exit_code().value_or(-1);
}

// scripts/run.sh --launch on this build: what the run command does once it
// has built. Both its output streams go to its standard error file.
class RunCommand {
 public:
  explicit RunCommand(const ProgramHome& home)
      : program_(shell_command(home, "exec bash \"$0\" --launch \"$1\" 1>&2",
                               {std::string(KELVARA_SOURCE_DIR) + "/scripts/run.sh", KELVARA_BINARY_DIR})) {
    waiter_.watch_file(program_.standard_error_file());
  }

  std::string output() const { return program_.standard_error(); }
  Program& program() { return program_; }

  // Waits for the output to hold the text; false when the run command ended
  // first or the time ran out.
  bool wait_for_output(const std::string& part, std::chrono::milliseconds timeout = START_PATIENCE) {
    return waiter_.until([&] { return contains(output(), part) || program_.ended(); }, {program_.exit_fd()},
                         timeout) &&
           contains(output(), part);
  }

  // The shell's own process: the build's program among the run command's descendants.
  std::optional<pid_t> shell() const {
    const fs::path program = fs::canonical(KELVARA_PROGRAM);
    for (const pid_t pid : test::e2e::process_tree(program_.pid())) {
      std::error_code error;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program) return pid;
    }
    return std::nullopt;
  }

  // Ends the shell as a logout does and waits for the run command's end;
  // its exit code, or none when it did not end in time or ended by a signal.
  std::optional<int> end_shell() {
    const auto pid = shell();
    if (!pid) return std::nullopt;
    ::kill(*pid, SIGTERM);
    return wait_for_end();
  }

  // Ctrl+C, as a terminal sends it to its foreground job: SIGINT to the run
  // command's whole process group. Waits for the run command's end; its exit
  // code, or none when it did not end in time or ended by a signal.
  std::optional<int> interrupt() {
    ::kill(-program_.pid(), SIGINT);
    return wait_for_end();
  }

 private:
  std::optional<int> wait_for_end() {
    if (!waiter_.until([&] { return program_.ended(); }, {program_.exit_fd()}, 60s)) return std::nullopt;
    return program_.exit_code();
  }

  Program program_;
  Waiter waiter_;
};

// What a quit leaves: the window state saved (no write of it cut short
// beside it), the instance's lock and socket gone from the runtime folder
// (where the desktop's libraries keep folders of their own: dconf, dbus-1).
void expect_quit_cleanly(const ProgramHome& home) {
  const fs::path state = home.app_config_dir() / ".window-state.json";
  EXPECT_TRUE(fs::is_regular_file(state) && fs::file_size(state) > 0) << "no window state at " << state;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(home.app_config_dir(), error)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".window-state.json."))
        << "a write of the window state cut short: " << entry.path();
  }
  for (const auto& entry : fs::directory_iterator(home.root() / "runtime", error)) {
    const std::string name = entry.path().filename();
    EXPECT_FALSE(name.ends_with(".lock") || name.ends_with(".sock")) << "left in the runtime folder: " << name;
  }
}

// A random MIT-MAGIC-COOKIE-1, as hex.
std::string new_cookie() {
  std::random_device random;
  std::ostringstream hex;
  for (int i = 0; i < 4; ++i) hex << std::hex << std::setw(8) << std::setfill('0') << random();
  return hex.str();
}

// The name of the desktop's Wayland socket in the runtime folder.
constexpr const char* WAYLAND_SOCKET = "kelvara-desktop";

// ---------------------------------------------------------------- X

// An X server (Xvfb) of the desktop's, started here, outside any namespace;
// it lets in only clients with the cookie, which the X authority file holds
// for its display.
class DesktopXServer {
 public:
  explicit DesktopXServer(const ProgramHome& home)
      : cookie_(new_cookie()), authority_(home.root() / "Xauthority"), server_authority_(home.root() / "server-auth") {
    if (run_to_end(home, "exec xauth -q -f \"$0\" add :0 MIT-MAGIC-COOKIE-1 \"$1\"",
                   {server_authority_.string(), cookie_}) != 0) {
      throw std::runtime_error("xauth failed to write the server's cookie");
    }
    const fs::path number_file = home.root() / "display-number";
    server_.emplace("/bin/sh", home,
                    script_args("exec Xvfb -displayfd 3 -auth \"$0\" -screen 0 1920x1080x24 -nolisten tcp -noreset "
                                "3>\"$1\"",
                                {server_authority_.string(), number_file.string()}));
    Waiter waiter;
    waiter.watch_file(number_file);
    const bool started = waiter.until(
        [&] { return contains(read_text(number_file), "\n") || server_->ended(); }, {server_->exit_fd()}, 60s);
    const std::string number = read_text(number_file);
    if (!started || !contains(number, "\n")) {
      throw std::runtime_error("Xvfb did not start: " + server_->standard_error());
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    // The entry a client looks up: this host's name, the local family, the number.
    if (run_to_end(home, "exec xauth -q -f \"$0\" add \"$1\" MIT-MAGIC-COOKIE-1 \"$2\"",
                   {authority_.string(), display_, cookie_}) != 0) {
      throw std::runtime_error("xauth failed to write the X authority file");
    }
  }

  const std::string& display() const { return display_; }
  const fs::path& authority() const { return authority_; }

 private:
  std::string cookie_;
  fs::path authority_;
  fs::path server_authority_;
  std::optional<Program> server_;
  std::string display_;
};

std::optional<std::size_t> wait_for_window(WindowWatch& windows, RunCommand& run, int width, int height,
                                           std::size_t from = 0) {
  std::optional<std::size_t> found;
  Waiter waiter;
  waiter.until(
      [&] {
        windows.refresh();
        found = windows.find(
            [&](const WindowEvent& e) {
              return e.kind == WindowEvent::Kind::Mapped && e.title == TITLE && e.width == width && e.height == height;
            },
            from);
        return found.has_value() || run.program().ended();
      },
      {windows.fd(), run.program().exit_fd()}, START_PATIENCE);
  return found;
}

// The desktop's X display alone, or beside a Wayland display (a listening
// socket that nothing answers on) behind it in GDK_BACKEND's order.
struct XDesktop {
  const char* case_name;
  const char* gdk_backend;  // GDK_BACKEND, or null for none
  bool wayland_socket;      // WAYLAND_DISPLAY names a socket in the runtime folder
};

class RunCommandOnX : public testing::TestWithParam<XDesktop> {};

TEST_P(RunCommandOnX, TheShellIsOnTheDesktopsXDisplayThroughItsAuthorityFile) {
  const XDesktop& row = GetParam();
  ProgramHome home;
  DesktopXServer server(home);
  const test::ScopedEnv display("DISPLAY", server.display());
  std::optional<test::ScopedEnv> backend, wayland;
  std::optional<ScopedUnset> no_backend, no_wayland;
  if (row.gdk_backend) {
    backend.emplace("GDK_BACKEND", row.gdk_backend);
  } else {
    no_backend.emplace("GDK_BACKEND");
  }
  test::e2e::UniqueFd wayland_listener;
  if (row.wayland_socket) {
    const fs::path path = home.root() / "runtime" / WAYLAND_SOCKET;
    wayland_listener = test::e2e::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(wayland_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(wayland_listener.get(), 16), 0);
    wayland.emplace("WAYLAND_DISPLAY", WAYLAND_SOCKET);
  } else {
    no_wayland.emplace("WAYLAND_DISPLAY");
  }
  {
    // The server turns away a client without the cookie: what lets the
    // shell in is the authority file.
    const test::ScopedEnv no_authority("XAUTHORITY", (home.root() / "no-such-file").string());
    EXPECT_THROW(WindowWatch(), std::runtime_error) << "the X server lets in clients without its cookie";
  }
  const test::ScopedEnv authority("XAUTHORITY", server.authority().string());
  WindowWatch windows;

  RunCommand run(home);
  const auto splash = wait_for_window(windows, run, SPLASH_WIDTH, SPLASH_HEIGHT);
  ASSERT_TRUE(splash.has_value()) << "no splash on " << server.display() << "; the run command printed:\n"
                                  << run.output();
  const auto main = wait_for_window(windows, run, MAIN_WIDTH, MAIN_HEIGHT, *splash + 1);
  ASSERT_TRUE(main.has_value()) << "no main window on " << server.display() << "; the run command printed:\n"
                                << run.output();
  const auto shell = run.shell();
  ASSERT_TRUE(shell.has_value()) << run.output();
  EXPECT_EQ(windows.events()[*splash].pid, *shell);
  EXPECT_EQ(windows.events()[*main].pid, *shell);

  const std::string output = run.output();
  EXPECT_TRUE(contains(output, "the shell is on display " + server.display() + "\n")) << output;
  EXPECT_FALSE(contains(output, "virtual")) << output;
  EXPECT_FALSE(contains(output, "screenshot")) << output;
  // Ctrl+C: the shell quits while its D-Bus session is still there.
  EXPECT_EQ(run.interrupt(), 0) << run.output();
  expect_quit_cleanly(home);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, RunCommandOnX,
    testing::Values(XDesktop{"Alone", nullptr, false}, XDesktop{"AheadOfWaylandInGdkBackend", "x11,*", true}),
    [](const testing::TestParamInfo<XDesktop>& row) { return std::string(row.param.case_name); });

// ---------------------------------------------------------------- Wayland

// A headless Weston of the desktop's, its socket in the home's runtime
// folder, started here; ready once it says so through the service manager's
// notification socket (its systemd-notify module), which this test plays.
class DesktopWeston {
 public:
  explicit DesktopWeston(const ProgramHome& home) : notify_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const fs::path notify_path = home.root() / "notify";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    notify_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (notify_.get() < 0 || ::bind(notify_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("no notification socket");
    }
    const test::ScopedEnv notify("NOTIFY_SOCKET", notify_path.string());
    weston_.emplace("/bin/sh", home,
                    script_args("exec weston --no-config --backend=headless-backend.so --use-pixman "
                                "--width=1920 --height=1080 --idle-time=0 --debug --modules=systemd-notify.so "
                                "--socket=\"$0\"",
                                {WAYLAND_SOCKET}));
    Waiter waiter;
    std::string said;
    waiter.until(
        [&] {
          char message[256];
          const ssize_t n = ::recv(notify_.get(), message, sizeof message, MSG_DONTWAIT);
          if (n > 0) said.append(message, static_cast<std::size_t>(n));
          return contains(said, "READY=1") || weston_->ended();
        },
        {notify_.get(), weston_->exit_fd()}, 60s);
    if (!contains(said, "READY=1")) throw std::runtime_error("Weston did not start: " + weston_->standard_error());
  }

 private:
  test::e2e::UniqueFd notify_;
  std::optional<Program> weston_;
};

// The surfaces Weston painted on its output, from its timeline: the ids, in
// the order of their first painting, of those whose name holds `name`.
std::vector<long> painted_surfaces(const fs::path& timeline, const std::string& name) {
  const auto text = [](const platform::json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto number = [](const platform::json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? it->get<long>() : -1L;
  };
  std::vector<long> named, painted;
  std::ifstream in(timeline);
  for (std::string line; std::getline(in, line);) {
    const auto entry = platform::json::parse(line, nullptr, false);
    if (!entry.is_object()) continue;  // the scene graph, or a line still being written
    if (text(entry, "type") == "weston_surface" && contains(text(entry, "desc"), name)) {
      named.push_back(number(entry, "id"));
    } else if (text(entry, "N") == "core_flush_damage") {
      const long id = number(entry, "ws");
      if (std::find(named.begin(), named.end(), id) != named.end() &&
          std::find(painted.begin(), painted.end(), id) == painted.end()) {
        painted.push_back(id);
      }
    }
  }
  return painted;
}

struct SceneView {
  std::string description;  // "top-level window 'TITLE' of APP-ID" and the like
  pid_t pid = 0;
  int width = 0;
  int height = 0;
};

// The views of Weston's scene graph, as its debug stream "scene-graph" lists them.
std::vector<SceneView> scene_views(const std::string& scene) {
  static const std::regex view(R"(View \d+ \(role [^,]*, PID (\d+), surface ID \d+, (.*), 0x[0-9a-f]+\):)");
  static const std::regex extent(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
  std::vector<SceneView> views;
  std::istringstream lines(scene);
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, view)) {
      views.push_back({match[2], static_cast<pid_t>(std::stol(match[1]))});
    } else if (!views.empty() && views.back().width == 0 && std::regex_search(line, match, extent)) {
      views.back().width = std::stoi(match[3]) - std::stoi(match[1]);
      views.back().height = std::stoi(match[4]) - std::stoi(match[2]);
    }
  }
  return views;
}

TEST(RunCommandDisplay, TheShellIsOnTheDesktopsWaylandDisplay) {
  ProgramHome home;
  const ScopedUnset display("DISPLAY");
  const ScopedUnset backend("GDK_BACKEND");
  DesktopWeston weston(home);
  const test::ScopedEnv wayland("WAYLAND_DISPLAY", WAYLAND_SOCKET);

  // The timeline from before the shell's start: the scene graph, asked for
  // in the same call, is written at once, so the timeline is subscribed then.
  const fs::path timeline = home.root() / "weston" / "timeline";
  Waiter waiter;
  waiter.watch_file(timeline);
  Program timeline_stream = shell_command(home, "exec weston-debug -o \"$0\" timeline scene-graph", {timeline});
  const auto subscribed = [&] { return contains(read_text(timeline), "Weston scene graph at"); };
  waiter.until([&] { return subscribed() || timeline_stream.ended(); }, {timeline_stream.exit_fd()}, 60s);
  ASSERT_TRUE(subscribed()) << "weston-debug printed: " << timeline_stream.standard_error();

  RunCommand run(home);
  const std::string name = "top-level window '" + TITLE + "'";
  std::vector<long> painted;
  const auto painted_count = [&](std::size_t count) {
    return waiter.until(
        [&] {
          painted = painted_surfaces(timeline, name);
          return painted.size() >= count || run.program().ended();
        },
        {run.program().exit_fd()}, START_PATIENCE) &&
           painted.size() >= count;
  };
  ASSERT_TRUE(painted_count(1)) << "Weston painted no window of the shell; the run command printed:\n"
                                << run.output();
  ASSERT_TRUE(painted_count(2)) << "Weston painted only one window of the shell; the run command printed:\n"
                                << run.output();
  ASSERT_TRUE(run.wait_for_output("[qv-desktop] Page load finished, swapping splash")) << run.output();

  // Once the splash has gone, the scene holds one window of the shell's: the main window.
  const auto shell = run.shell();
  ASSERT_TRUE(shell.has_value()) << run.output();
  // Asked for at each wake, which Weston's timeline gives at each change of
  // the scene; the answer goes outside the folder that the wait watches.
  const fs::path scene = home.root() / "scene";
  std::vector<SceneView> windows;
  const bool swapped = waiter.until(
      [&] {
        if (run_to_end(home, "exec weston-debug -o \"$0\" scene-graph", {scene}) != 0) return false;
        windows.clear();
        for (const auto& view : scene_views(read_text(scene))) {
          if (contains(view.description, name)) windows.push_back(view);
        }
        return windows.size() == 1 && windows[0].width >= MAIN_WIDTH;
      },
      {run.program().exit_fd()}, 30s);
  ASSERT_TRUE(swapped) << windows.size() << " windows of the shell in the scene, the first "
                       << (windows.empty() ? 0 : windows[0].width) << " wide; the run command printed:\n"
                       << run.output();
  EXPECT_EQ(windows[0].pid, *shell);
  EXPECT_GE(windows[0].height, MAIN_HEIGHT);

  const std::string output = run.output();
  EXPECT_TRUE(contains(output, std::string("the shell is on the Wayland display ") + WAYLAND_SOCKET + "\n"))
      << output;
  EXPECT_FALSE(contains(output, "screenshot")) << output;
  EXPECT_EQ(run.end_shell(), 0) << run.output();
}

// ---------------------------------------------------------------- out of reach

struct Unreachable {
  const char* case_name;
  const char* display;          // DISPLAY, or null for none
  const char* wayland_display;  // WAYLAND_DISPLAY, or null for none
  const char* line;             // the one line about it
};

class UnreachableDisplay : public testing::TestWithParam<Unreachable> {};

TEST_P(UnreachableDisplay, GetsOneLineAndTheVirtualDisplayWithItsScreenshot) {
  const Unreachable& row = GetParam();
  ProgramHome home;
  std::optional<test::ScopedEnv> display, wayland;
  std::optional<ScopedUnset> no_display, no_wayland;
  if (row.display) {
    display.emplace("DISPLAY", row.display);
  } else {
    no_display.emplace("DISPLAY");
  }
  if (row.wayland_display) {
    wayland.emplace("WAYLAND_DISPLAY", row.wayland_display);
  } else {
    no_wayland.emplace("WAYLAND_DISPLAY");
  }

  RunCommand run(home);
  ASSERT_TRUE(run.wait_for_output("run: a screenshot from another terminal: ")) << run.output();
  ASSERT_TRUE(run.wait_for_output("[qv-desktop] Page load finished, swapping splash")) << run.output();

  const std::string output = run.output();
  std::vector<std::string> about;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("run: ") && contains(line, "virtual display")) about.push_back(line);
  }
  ASSERT_EQ(about.size(), 1u) << output;
  EXPECT_TRUE(contains(about[0], row.line)) << about[0];
  EXPECT_TRUE(about[0].ends_with("; the shell gets a virtual display (Xvfb) instead")) << about[0];
  EXPECT_TRUE(std::regex_search(output, std::regex("the shell is on display :[0-9]+\n"))) << output;
  EXPECT_FALSE(contains(output, "cannot open the display")) << output;
  EXPECT_EQ(run.end_shell(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(
    Displays, UnreachableDisplay,
    testing::Values(Unreachable{"ForwardedOverTcp", "localhost:10", nullptr,
                                "the display localhost:10 is reached over the network"},
                    Unreachable{"WaylandWithoutSocket", nullptr, "kelvara-no-such-display",
                                "the Wayland display kelvara-no-such-display has no socket at "}),
    [](const testing::TestParamInfo<Unreachable>& row) { return std::string(row.param.case_name); });

}  // namespace
