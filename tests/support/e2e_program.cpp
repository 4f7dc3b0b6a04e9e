/*
 * Starts the program under test as a child process on a throwaway home, stops it, and supports
 * waits that wake on events. ProgramHome makes a temporary tree whose folders become HOME and the
 * XDG variables. Program uses these in place of the test's own values for those variables, spawns
 * the child in its own process group with standard error sent to a file, and holds a pidfd to wait
 * on. ended() caches the one status that waitpid can return, and stop() escalates from SIGTERM to
 * SIGKILL before it waits for the descendants found beforehand. Waiter polls an inotify descriptor
 * plus caller descriptors until a condition holds.
 */
#include "support/e2e_program.hpp"

#include "support/files.hpp"

#include "config/build_config.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// The test's own environment, copied into the child's except for the home variables.
extern char** environ;

namespace test::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads errno when called, so it must be built before any other call can change errno.
std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

const char* const HOME_VARIABLES[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                      "XDG_RUNTIME_DIR"};

// The name must be followed directly by '=': "XDG_DATA_HOME=/x" matches, while "HOMEBREW=1" and a
// bare "HOME" do not.
bool is_home_variable(std::string_view entry) {
  for (const char* name : HOME_VARIABLES) {
    const std::string_view prefix(name);
    if (entry.size() > prefix.size() && entry.starts_with(prefix) && entry[prefix.size()] == '=') return true;
  }
  return false;
}

constexpr auto STOP_PATIENCE = std::chrono::seconds(5);

// Wraps -1 on failure; callers check get() >= 0.
UniqueFd open_pidfd(pid_t pid) {
  // Through syscall(): the header of this glibc declares pidfd_open without C linkage.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// Waits until the descriptor is readable (a pidfd: its process has ended);
// false at the deadline.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  // A passed deadline gives a negative count, which poll would read as waiting forever; it is
  // clamped to 0 so the call returns at once.
  pollfd p{fd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(timeout.count(), 0)));
  while (n < 0 && errno == EINTR);
  return n > 0;
}

// Empty or unparsable stat (the process vanished mid-scan) yields no parent.
std::optional<pid_t> parent_of(const fs::path& proc_entry) {
  std::ifstream in(proc_entry / "stat");
  std::string stat;
  std::getline(in, stat);
  // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  return parent;
}

// Waits for processes that are no children of ours to end; one still there
// at the deadline gets SIGKILL (through its pidfd, so never another process
// that took over its number).
void wait_for_end(const std::vector<pid_t>& pids) {
  // Processes already gone fail pidfd_open and are skipped.
  std::vector<UniqueFd> alive;
  for (pid_t pid : pids) {
    UniqueFd fd = open_pidfd(pid);
    if (fd.get() >= 0) alive.push_back(std::move(fd));
  }
  // One deadline for all of them, so the whole wait lasts at most STOP_PATIENCE, not that much per
  // process.
  const auto deadline = Clock::now() + STOP_PATIENCE;
  for (const auto& fd : alive) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!wait_readable(fd.get(), left)) ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0);
  }
}

}  // namespace

// ---------------------------------------------------------------- home

ProgramHome::ProgramHome() {
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
  std::string pattern = (fs::temp_directory_path() / "kelvara-e2e-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw system_error("mkdtemp");
  root_ = pattern;
  for (const char* sub : {"home", "config", "data", "cache"}) fs::create_directory(root_ / sub);
  // Made with mkdir and an explicit 0700, the mode the XDG spec requires of a runtime folder.
  if (::mkdir((root_ / "runtime").c_str(), 0700) != 0) throw system_error("mkdir runtime");
}

ProgramHome::~ProgramHome() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(root_, ignored);
}

fs::path ProgramHome::app_config_dir() const { return root_ / "config" / std::string(config::APP_IDENTIFIER); }

fs::path ProgramHome::app_data_dir() const { return root_ / "data" / std::string(config::APP_IDENTIFIER); }

std::vector<std::string> ProgramHome::environment() const {
  return {"HOME=" + (root_ / "home").string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
          "XDG_DATA_HOME=" + (root_ / "data").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
          "XDG_RUNTIME_DIR=" + (root_ / "runtime").string()};
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string read_text(const fs::path& file) { return read_file(file); }

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  // A snapshot: processes that start or end during the scan may be missed.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (auto parent = parent_of(entry.path())) children.emplace(*parent, std::stoi(name));
  }
  std::vector<pid_t> tree{root};
  // Index loop because tree grows while it is walked; each appended child is visited in turn,
  // giving breadth-first order.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

// ---------------------------------------------------------------- program

Program::Program(const std::string& path, const ProgramHome& home, std::vector<std::string> args) {
  // Shared by every Program in the test process, so stderr files are program-1, program-2 and so
  // on, never reused.
  static std::atomic<int> started{0};
  stderr_file_ = home.root() / ("program-" + std::to_string(++started) + ".stderr");

  // The home's values go first and the test's copies of those names are dropped, so each home
  // variable appears exactly once.
  std::vector<std::string> env = home.environment();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!is_home_variable(*entry)) env.emplace_back(*entry);
  }
  // argv[0] is the path; argv and envp point into args and env, which live until posix_spawn
  // returns.
  args.insert(args.begin(), path);
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // A process group of its own: should the program end while processes of
  // its own are stopped (a test stops WebKit's), the kernel hangs up that
  // orphaned group, which must not be the test's.
  // The signals to end at their default actions and none blocked, whatever
  // the test was started with (a background job ignores SIGINT); a test
  // that wants one ignored starts the program through nohup or env.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Group 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t to_default, none;
  sigemptyset(&to_default);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&to_default, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &to_default);
  posix_spawnattr_setsigmask(&attributes, &none);
  const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, so it is stored there for
  // system_error.
  if (spawned != 0) {
    pid_ = -1;
    errno = spawned;
    throw system_error("starting " + path);
  }
  // The child is not reaped yet, so its pid cannot have been reused before the pidfd is opened.
  pidfd_ = open_pidfd(pid_);
  if (pidfd_.get() < 0) {
    // Captured before stop(), which may change errno.
    const auto error = system_error("pidfd_open");
    stop();
    throw error;
  }
}

Program::~Program() { stop(); }

bool Program::ended() {
  // A status can be reaped only once; later waitpid calls would fail, so the first one is kept.
  if (status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  return true;
}

std::optional<int> Program::exit_code() {
  if (!ended() || !WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

std::optional<int> Program::end_signal() {
  if (!ended() || !WIFSIGNALED(*status_)) return std::nullopt;
  return WTERMSIG(*status_);
}

void Program::stop() {
  // Descendants are gathered before any signal, since once the program dies they are reparented
  // and no longer found under its pid; the first entry, the program itself, is dropped.
  if (pid_ <= 0 || ended()) return;
  std::vector<pid_t> descendants = process_tree(pid_);
  descendants.erase(descendants.begin());
  for (int signal : {SIGTERM, SIGKILL}) {
    ::kill(pid_, signal);
    // Without a pidfd this falls straight to a blocking waitpid after SIGTERM. When the process is
    // still running after the patience, the next signal is tried; after SIGKILL the loop simply
    // ends.
    if (pidfd_.get() >= 0 && !wait_readable(pidfd_.get(), STOP_PATIENCE)) continue;
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    break;
  }
  // WebKit's processes end by themselves once the program has gone.
  wait_for_end(descendants);
}

// ---------------------------------------------------------------- waiter

Waiter::Waiter() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // Non-blocking so the drain loop in until() stops when the queue is empty instead of blocking.
  if (inotify_.get() < 0) throw system_error("inotify_init1");
}

void Waiter::watch_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  // The folder is watched, not the file, so the file's creation or a rename onto it also wakes the
  // waiter.
  if (::inotify_add_watch(inotify_.get(), file.parent_path().c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
    throw system_error("inotify_add_watch " + file.parent_path().string());
  }
}

bool Waiter::until(const std::function<bool()>& done, std::initializer_list<int> fds,
                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<pollfd> watched{{inotify_.get(), POLLIN, 0}};
  for (int fd : fds) watched.push_back({fd, POLLIN, 0});
  // The condition is checked before the first poll, so one that already holds returns true without
  // waiting.
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Remaining time is rounded down to milliseconds; once it reaches 0 the wait fails.
    if (left <= 0) return false;
    const int n = ::poll(watched.data(), watched.size(), static_cast<int>(left));
    // EINTR just leads to another check of the condition and the clock.
    if (n < 0 && errno != EINTR) throw system_error("poll");
    // What the events say does not matter: the condition looks for itself.
    char events[4096];
    // Only inotify is drained; caller descriptors stay readable until the condition itself
    // consumes them.
    while (::read(inotify_.get(), events, sizeof events) > 0) {
    }
  }
  return true;
}

}  // namespace test::e2e
