// The single-instance hand-over between real processes of the test program:
// later launches, a first instance killed with SIGKILL, a hung one, foreign
// messages and a peer of another user on the instance socket. Every process
// gets a private runtime folder.
#include "platform/base/json.hpp"
#include "platform/plugins/handover.hpp"
#include "platform/os/unique_fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::json;
using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// Path given to execv for every child and used as its argv[0], so the expected hand-overs include
// it as the first argument.
const std::string PROGRAM = SINGLE_INSTANCE_PROGRAM;
// A guard against a hang, not a limit on speed.
constexpr auto PATIENCE = std::chrono::seconds(15);
// User and group id that the peer test's child switches to before it connects, so the instance
// sees a peer with another uid.
constexpr uid_t NOBODY = 65534;

// Milliseconds left until the deadline, clamped at zero. With 0, poll returns at once; a negative
// timeout would make poll wait forever.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// A child process with its standard output on a pipe.
class Process {
 public:
  // Forks and runs PROGRAM in cwd with args as its argv and env added to the inherited
  // environment. Standard output and standard error go to two pipes whose read ends the parent
  // keeps. Throws if a pipe or the fork fails.
  Process(const std::vector<std::string>& args, const fs::path& cwd,
          const std::vector<std::pair<std::string, std::string>>& env) {
    int pipe_fds[2];
    // O_CLOEXEC keeps every pipe end out of the exec'd program. dup2 does not copy the flag, so in
    // the child only descriptors 1 and 2 survive the exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    UniqueFd read_end(pipe_fds[0]);
    UniqueFd write_end(pipe_fds[1]);
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    UniqueFd error_read_end(pipe_fds[0]);
    UniqueFd error_write_end(pipe_fds[1]);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A process group of its own. The tests stop the running instance
      // with SIGSTOP; in the test's own group, the kernel would hang it up
      // (SIGHUP, then SIGCONT) the moment that group is orphaned while it is
      // stopped, as when the shell that started the test run ends.
      (void)::setpgid(0, 0);
      // execv takes mutable char pointers ending in a null pointer. The strings stay owned by
      // args, which lives until execv runs.
      std::vector<char*> argv;
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      // 126 marks a failed redirect or chdir and 127 a failed execv, so a test sees either one as
      // the exit code rather than as output.
      if (::dup2(write_end.get(), STDOUT_FILENO) < 0 || ::dup2(error_write_end.get(), STDERR_FILENO) < 0 ||
          ::chdir(cwd.c_str()) != 0) {
        ::_exit(126);
      }
      ::execv(PROGRAM.c_str(), argv.data());
      ::_exit(127);
    }
    out_ = std::move(read_end);
    err_ = std::move(error_read_end);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // If the child was not reaped yet, it is killed and waited for, so no test leaves a running
  // child or a zombie behind.
  ~Process() {
    if (status_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  // Sends the signal to this pid only, not to its process group.
  void signal(int number) const { ::kill(pid_, number); }

  // The next line of output; nothing at the end of the output or on timeout.
  std::optional<std::string> read_line() {
    // One deadline for the whole line, so a line that arrives in pieces cannot stretch the wait
    // past PATIENCE.
    auto deadline = Clock::now() + PATIENCE;
    for (;;) {
      // Lines already buffered are returned before anything more is read. Bytes after the newline
      // stay for the next call.
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      // On timeout or end of output, a trailing piece without a newline stays in buffer_ and is
      // left for read_rest.
      if (!fill(deadline)) return std::nullopt;
    }
  }
  // Everything up to the end of the output.
  std::string read_rest() {
    auto deadline = Clock::now() + PATIENCE;
    // Reads until end of output or timeout, then returns the whole buffer and empties it,
    // including any partial line.
    while (fill(deadline)) {
    }
    return std::exchange(buffer_, {});
  }

  // The standard error stream up to its end (the process has ended).
  std::string read_error_rest() {
    std::string text;
    char chunk[4096];
    for (;;) {
      pollfd ready{err_.get(), POLLIN, 0};
      // The deadline is made afresh on each round, so each poll may wait the full PATIENCE. The
      // loop ends on end of file, an error or a silent stretch that long.
      if (::poll(&ready, 1, remaining_ms(Clock::now() + PATIENCE)) <= 0) return text;
      const ssize_t n = ::read(err_.get(), chunk, sizeof chunk);
      if (n <= 0) return text;
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Never blocks. Once waitpid has collected the child, its status is kept in status_, because a
  // reaped pid cannot be waited on again.
  bool running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = status;
    return false;
  }
  // The exit code; -1 for a death by signal or a process that does not end.
  int exit_code(std::chrono::milliseconds patience = PATIENCE) {
    // Checks every 5 ms until the child ends or patience runs out. In the second case status_
    // stays empty and the result is -1.
    auto deadline = Clock::now() + patience;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!status_) return -1;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }
  // Blocking wait, used after SIGKILL so the child is surely gone before the next start.
  void reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
  }

 private:
  // Waits for output until the deadline, then appends one read of up to 4096 bytes. Returns false
  // on timeout, poll error, end of file or read error.
  bool fill(Clock::time_point deadline) {
    pollfd ready{out_.get(), POLLIN, 0};
    if (::poll(&ready, 1, remaining_ms(deadline)) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  UniqueFd out_;
  UniqueFd err_;
  std::string buffer_;
  // Raw wait status, set once the child has been reaped.
  std::optional<int> status_;
};

// mkdtemp makes a fresh folder with mode 0700. canonical resolves symbolic links in the temp path,
// so the path compares equal to the resolved working folder a child reports.
fs::path make_private_dir(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return fs::canonical(pattern);
}

// A four-byte big-endian length followed by the body. claimed lets a test state a length other
// than the body's: with a 26-byte body and claimed 100, the header is 00 00 00 64.
std::string frame(const std::string& body, std::size_t claimed) {
  std::string header{static_cast<char>(claimed >> 24), static_cast<char>(claimed >> 16),
                     static_cast<char>(claimed >> 8), static_cast<char>(claimed)};
  return header + body;
}
std::string frame(const std::string& body) { return frame(body, body.size()); }

UniqueFd connect_to(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most the size of sun_path minus one byte, so the zeroed last byte stays as the
  // terminator.
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // On failure the descriptor is reset, and callers test valid() to tell a refused connection or a
  // full queue.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.reset();
  return fd;
}

// Acknowledged means one byte equal to HANDOVER_ACK came back. ClosedWithoutAnswer covers end of
// file, an error or any other byte. Silence means nothing came within PATIENCE. NoConnection means
// connect failed.
enum class Answer { Acknowledged, ClosedWithoutAnswer, Silence, NoConnection };

// Sends the bytes as the whole of one connection and reads what comes back.
Answer exchange(const fs::path& socket, const std::string& bytes) {
  UniqueFd fd = connect_to(socket);
  if (!fd.valid()) return Answer::NoConnection;
  (void)::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd.get(), SHUT_WR);
  // The write side is shut first, so the instance sees end of file right after these bytes. The
  // test then waits up to PATIENCE for a reply or a close.
  pollfd ready{fd.get(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(PATIENCE).count())) <= 0) return Answer::Silence;
  char answer = 0;
  // Only a single HANDOVER_ACK byte counts as taken over.
  if (::recv(fd.get(), &answer, 1, 0) == 1 && answer == platform::plugins::HANDOVER_ACK) return Answer::Acknowledged;
  return Answer::ClosedWithoutAnswer;
}

// Every test gets its own runtime folder, which every child inherits through XDG_RUNTIME_DIR, and
// a second folder used as the later launches' working folder.
class SingleInstanceProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // XDG_RUNTIME_DIR is set in the test process itself, so every child forked later inherits it.
    runtime_ = make_private_dir("single-instance-runtime");
    elsewhere_ = make_private_dir("single-instance-cwd");
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    // Also removes the lock and socket that killed instances leave behind. The tests' Process
    // objects are locals, so they are destroyed before TearDown runs.
    fs::remove_all(runtime_);
    fs::remove_all(elsewhere_);
  }

  // A running instance that has printed "ready".
  std::unique_ptr<Process> start_first(int handovers, const std::string& identifier = DEFAULT_IDENTIFIER) {
    // The first instance runs in the runtime folder. read_line waits up to PATIENCE for "ready",
    // which the program prints only after build succeeded.
    auto process = std::make_unique<Process>(std::vector<std::string>{PROGRAM}, runtime_, environment(identifier, handovers));
    EXPECT_EQ(process->read_line(), "ready");
    return process;
  }
  std::unique_ptr<Process> launch(const std::vector<std::string>& args, const fs::path& cwd,
                                  const std::string& identifier = DEFAULT_IDENTIFIER) {
    // Later launches always expect one hand-over. The count matters only if such a launch ends up
    // running as an instance of its own.
    return std::make_unique<Process>(args, cwd, environment(identifier, 1));
  }
  // Returns the first socket in the runtime folder, or an empty path if there is none.
  fs::path socket_path() const {
    for (const auto& entry : fs::directory_iterator(runtime_)) {
      if (entry.is_socket()) return entry.path();
    }
    return {};
  }
  std::vector<fs::path> runtime_entries() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(runtime_)) entries.push_back(entry.path());
    return entries;
  }

  // Null when no line came. A line that is not JSON comes back as a JSON string, so a failing
  // comparison shows its text.
  static json handover_line(Process& process) {
    auto line = process.read_line();
    if (!line) return nullptr;
    auto value = platform::parse_json(*line);
    return value ? *value : json(*line);
  }
  static json handover(const std::vector<std::string>& args, const fs::path& cwd) {
    return json{{"args", args}, {"cwd", cwd.string()}};
  }

  static constexpr const char* DEFAULT_IDENTIFIER = "test.kelvara.single-instance";
  fs::path runtime_;
  fs::path elsewhere_;

 private:
  static std::vector<std::pair<std::string, std::string>> environment(const std::string& identifier, int handovers) {
    return {{"INSTANCE_IDENTIFIER", identifier}, {"HANDOVERS_EXPECTED", std::to_string(handovers)}};
  }
};

TEST_F(SingleInstanceProcesses, LaterLaunchesHandTheirArgumentsAndWorkingFolderOverAndEndWithZero) {
  // Two hand-overs are expected, so the instance keeps running after the second launch and exits
  // with 0 after the third.
  auto running = start_first(2);

  const std::vector<std::string> args{PROGRAM, "kelvara-einvoice://invoices/7?tab=lines#top", "--flag", "two words",
                                      "\xc3\xbc-umlaut"};
  auto second = launch(args, elsewhere_);
  EXPECT_EQ(second->exit_code(), 0);
  EXPECT_EQ(second->read_rest(), "");  // it ended inside the build

  auto third = launch({PROGRAM}, "/");
  EXPECT_EQ(third->exit_code(), 0);

  // The hand-overs arrive in launch order, because each later launch had ended before the next one
  // started.
  EXPECT_EQ(handover_line(*running), handover(args, elsewhere_));
  EXPECT_EQ(handover_line(*running), handover({PROGRAM}, "/"));
  EXPECT_EQ(running->exit_code(), 0);
  EXPECT_EQ(running->read_rest(), "");
  EXPECT_EQ(runtime_entries(), std::vector<fs::path>{}) << "the exit left its lock file or socket behind";
}

TEST_F(SingleInstanceProcesses, LockAndSocketOfAnyIdentifierAreOwnerOnlyFilesInTheRuntimeFolder) {
  // An identifier with separators, dots, a space, a newline, a star and 200 extra bytes. Both
  // files must still land directly in the runtime folder.
  const std::string identifier = "../../escape/a b\n*/" + std::string(200, 'x');
  auto running = start_first(1, identifier);

  auto entries = runtime_entries();
  // The lock file and the socket, nothing more.
  ASSERT_EQ(entries.size(), 2u);
  int sockets = 0;
  for (const auto& entry : entries) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode)) << entry;
    // 0600: neither group nor others may read, write or connect.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry;
    sockets += S_ISSOCK(info.st_mode) ? 1 : 0;
  }
  EXPECT_EQ(sockets, 1);

  // The same identifier reaches the same instance; a neighbouring one does not.
  auto later = launch({PROGRAM, "same"}, elsewhere_, identifier);
  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(handover_line(*running), handover({PROGRAM, "same"}, elsewhere_));
  // Differs from the identifier above only where that one has a space and a newline. That it is
  // still running shows it started as an instance of its own.
  auto other = start_first(1, "../../escape/a_b_*/" + std::string(200, 'x'));
  EXPECT_TRUE(other->running());
}

TEST_F(SingleInstanceProcesses, AFirstInstanceKilledWithSigkillDoesNotBlockTheNextStart) {
  auto killed = start_first(1);
  // SIGKILL leaves no chance to clean up, so the next start must cope with the stale files.
  killed->signal(SIGKILL);
  killed->reap();
  ASSERT_EQ(runtime_entries().size(), 2u);  // its lock file and socket are left behind

  auto next = start_first(1);
  auto later = launch({PROGRAM, "after the crash"}, elsewhere_);
  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(handover_line(*next), handover({PROGRAM, "after the crash"}, elsewhere_));
  EXPECT_EQ(next->exit_code(), 0);
}

TEST_F(SingleInstanceProcesses, WhenTheRunningInstanceNeverAnswersALaterLaunchEndsWithoutRunningAsASecondOne) {
  auto hung = start_first(1);
  hung->signal(SIGSTOP);  // holds the lock, its socket accepts, nothing answers
  auto later = launch({PROGRAM}, elsewhere_);
  // Up to 60 s: the later launch has to give up by itself with exit code 1 and an error line,
  // instead of running its own instance.
  EXPECT_EQ(later->exit_code(std::chrono::seconds(60)), 1);
  EXPECT_EQ(later->read_rest(), "") << "the later launch ran as an instance of its own";
  const std::string errors = later->read_error_rest();
  EXPECT_NE(errors.find("is already running but did not take this launch over"), std::string::npos) << errors;
  hung->signal(SIGCONT);
}

TEST_F(SingleInstanceProcesses, ABusyRunningInstanceStillTakesALaterLaunchOverOnce) {
  auto busy = start_first(1);
  busy->signal(SIGSTOP);
  auto later = launch({PROGRAM, "while busy"}, elsewhere_);
  // Longer than a later launch used to wait before it ran by itself.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  // Resumed only after the wait. The later launch must still be connected, be taken over and end
  // with 0.
  busy->signal(SIGCONT);

  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(later->read_rest(), "");
  EXPECT_EQ(handover_line(*busy), handover({PROGRAM, "while busy"}, elsewhere_));
  EXPECT_EQ(busy->exit_code(), 0);
  EXPECT_EQ(busy->read_rest(), "");  // taken over once only
}

TEST_F(SingleInstanceProcesses, ConnectionsHeldOpenOnTheSocketDoNotKeepALaterLaunchOut) {
  auto running = start_first(1);
  const fs::path socket = socket_path();
  ASSERT_FALSE(socket.empty());
  // More silent peers than the instance reads at once, each of which used to
  // cost a second of a later launch's time.
  std::vector<UniqueFd> held;
  // Up to 40 connections that never send anything. connect fails once the listen queue is full.
  for (int i = 0; i < 40; ++i) {
    UniqueFd fd = connect_to(socket);
    if (!fd.valid()) break;  // the queue of connections is full
    held.push_back(std::move(fd));
  }
  // Fewer than 17 held connections would not crowd the instance enough for the test to mean
  // anything.
  ASSERT_GE(held.size(), 17u);

  auto later = launch({PROGRAM, "past the crowd"}, elsewhere_);
  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(later->read_rest(), "");
  EXPECT_EQ(handover_line(*running), handover({PROGRAM, "past the crowd"}, elsewhere_));
}

TEST_F(SingleInstanceProcesses, AnArgumentListOverTheCapIsCutToTheArgumentsThatFit) {
  auto running = start_first(1);
  std::vector<std::string> args{PROGRAM};
  // 10000 arguments of 112 to 115 bytes each. Adding 4 to the cap allows for the length header.
  for (int i = 0; i < 10000; ++i) args.push_back(std::to_string(i) + ":" + std::string(110, 'a'));
  ASSERT_GT(platform::plugins::encode_handover({args, elsewhere_.string()}).size(),
            platform::plugins::MAX_HANDOVER_BYTES + 4);

  auto later = launch(args, elsewhere_);
  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(later->read_rest(), "");
  const json received = handover_line(*running);
  ASSERT_TRUE(received.is_object()) << received;
  EXPECT_EQ(received["cwd"], elsewhere_.string());
  const auto got = received["args"].get<std::vector<std::string>>();
  ASSERT_GT(got.size(), 1u);
  // Cut, but not down to the program path alone.
  ASSERT_LT(got.size(), args.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), args.begin())) << "not the leading arguments";
  // Cut no more than needed: one more argument would not fit.
  const std::vector<std::string> one_more(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(got.size() + 1));
  EXPECT_GT(platform::plugins::encode_handover({one_more, elsewhere_.string()}).size(),
            platform::plugins::MAX_HANDOVER_BYTES + 4);
}

TEST_F(SingleInstanceProcesses, AFolderInPlaceOfTheLockOrSocketDoesNotTurnSingleInstanceOff) {
  // The lock file and the socket share this stem. A folder is planted under each name in turn.
  const std::string stem = platform::plugins::instance_file_stem(DEFAULT_IDENTIFIER);
  for (const char* name : {".lock", ".sock"}) {
    SCOPED_TRACE(name);
    const fs::path planted = runtime_ / (stem + name);
    // A folder with content, so neither unlink nor rmdir can remove it.
    fs::create_directories(planted / "inside");
    {
      // The scope ends both processes before the planted folder is checked and the runtime folder
      // is emptied for the next name.
      auto running = start_first(1);
      auto later = launch({PROGRAM, "through another name"}, elsewhere_);
      EXPECT_EQ(later->exit_code(), 0);
      EXPECT_EQ(later->read_rest(), "") << "the later launch ran as an instance of its own";
      EXPECT_EQ(handover_line(*running), handover({PROGRAM, "through another name"}, elsewhere_));
      EXPECT_EQ(running->exit_code(), 0);
    }
    EXPECT_TRUE(fs::is_directory(planted / "inside")) << "the planted folder was changed";
    for (const auto& entry : runtime_entries()) fs::remove_all(entry);
  }
}

TEST_F(SingleInstanceProcesses, ForeignMessagesAreRefusedAndTheRunningInstanceStaysUnharmed) {
  auto running = start_first(1);
  const fs::path socket = socket_path();
  ASSERT_FALSE(socket.empty());

  // 100000 levels of nesting.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  // Valid JSON whose encoding exceeds MAX_HANDOVER_BYTES.
  const std::string over_cap = platform::plugins::encode_handover(
      {{PROGRAM, std::string(platform::plugins::MAX_HANDOVER_BYTES, 'x')}, "/"});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"raw text", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a valid message over the cap", over_cap},
      {"the largest length", frame("{}", 0xffffffffu)},
      {"a length of zero", frame("")},
      {"fewer bytes than the length", frame(R"({"args":["/p"],"cwd":"/"})", 100)},
      {"half a header", std::string("\0\0", 2)},
      {"not JSON", frame("{args: [/p], cwd: /}")},
      {"invalid UTF-8", frame("{\"args\":[\"/p\xff\xfe\"],\"cwd\":\"/\"}")},
      {"binary bytes", frame(std::string("\x00\x01\x02\xff\x80{", 6))},
      {"not an object", frame(R"([["/p"],"/"])")},
      {"args missing", frame(R"({"cwd":"/"})")},
      {"args a text", frame(R"({"args":"/p","cwd":"/"})")},
      {"an argument a number", frame(R"({"args":["/p",7],"cwd":"/"})")},
      {"cwd null", frame(R"({"args":["/p"],"cwd":null})")},
      {"cwd an array", frame(R"({"args":["/p"],"cwd":["/"]})")},
      {"deeply nested arguments", frame("{\"args\":" + nested + ",\"cwd\":\"/\"}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each message must be closed without an ACK, and the instance must still be running after it.
    EXPECT_EQ(exchange(socket, c.bytes), Answer::ClosedWithoutAnswer);
    ASSERT_TRUE(running->running());
  }

  // A peer that connects and stays silent does not keep a real launch out.
  UniqueFd silent = connect_to(socket);
  ASSERT_TRUE(silent.valid());
  auto later = launch({PROGRAM, "genuine"}, elsewhere_);
  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(handover_line(*running), handover({PROGRAM, "genuine"}, elsewhere_));
  EXPECT_EQ(running->exit_code(), 0);
  EXPECT_EQ(running->read_rest(), "");  // no other hand-over came through
}

TEST_F(SingleInstanceProcesses, APeerOfAnotherUserIsRefused) {
  // setgroups and setresuid need root.
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  auto running = start_first(1);
  const fs::path socket = socket_path();
  ASSERT_FALSE(socket.empty());
  // Open the way to the socket for everyone: only the peer check is left.
  ASSERT_EQ(::chmod(runtime_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);

  const std::string message = platform::plugins::encode_handover({{PROGRAM, "from nobody"}, "/"});
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups first, then gid, then uid: once the uid is changed, the child no longer has the right
    // to change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
        ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      ::_exit(10);
    }
    // Each answer becomes an exit code that the parent reads and explains in the failure message
    // below.
    switch (exchange(socket, message)) {
      case Answer::ClosedWithoutAnswer: ::_exit(0);
      case Answer::Acknowledged: ::_exit(1);
      case Answer::Silence: ::_exit(2);
      case Answer::NoConnection: ::_exit(3);
    }
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: no answer, 3: could not connect, 10: could not change user";

  // The folder goes back to owner-only before the genuine launch.
  ASSERT_EQ(::chmod(runtime_.c_str(), 0700), 0);
  auto later = launch({PROGRAM, "genuine"}, elsewhere_);
  EXPECT_EQ(later->exit_code(), 0);
  EXPECT_EQ(handover_line(*running), handover({PROGRAM, "genuine"}, elsewhere_));
  EXPECT_EQ(running->read_rest(), "");
}

}  // namespace
