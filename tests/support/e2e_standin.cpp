/*
 * Starts a python3 child that serves test pages, waits for it to print "ready" on its standard
 * output, and stops it when the owning object goes, then removes its private temporary folder. The
 * parent keeps the write end of the child's standard input, and stop closes it before waiting up
 * to five seconds and then sending SIGKILL. ReportLog reads the report file by byte offset and
 * holds an unterminated tail until a later read completes it. control replaces the control file by
 * writing a sibling file and renaming it, and query_string builds percent-encoded queries.
 */
#include "support/e2e_standin.hpp"

#include "config/build_config.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Passed to posix_spawnp, so the child gets the parent's environment unchanged.
extern char** environ;

namespace test::e2e {
namespace {

using platform::json;
using Clock = std::chrono::steady_clock;

// Reads errno when it is built, so it must be built right after the failing call or after errno is
// set by hand, as the spawn path does.
std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Both ends are close-on-exec, and dup2 clears that flag on its copy, so the child keeps only the
// ends placed on its stdin and stdout; returns {read end, write end}.
std::pair<UniqueFd, UniqueFd> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw system_error("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// mkdtemp fills in the trailing XXXXXX in place and creates the folder, so each call gets a new
// folder.
std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-standin-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw system_error("mkdtemp");
  return pattern;
}

// Reads the child's standard output until the line "ready", its end or the deadline.
bool wait_ready(int fd, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so a series of partial reads cannot stretch the total wait past
  // timeout.
  const auto deadline = Clock::now() + timeout;
  std::string seen;
  while (true) {
    // The wait left is recomputed each round: with 20000 ms allowed and 19990 ms spent, poll waits
    // at most 10 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the child closed its stdout before printing "ready".
    if (got <= 0) return false;
    // Output accumulates because "ready\n" may arrive split over reads, such as "rea" and then
    // "dy\n".
    seen.append(buffer, static_cast<std::size_t>(got));
    if (seen.find("ready\n") != std::string::npos) return true;
  }
}

// Waits for the child's end; false when it has not ended by the deadline.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  // Through syscall(): the header of this glibc declares pidfd_open without C linkage.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // When pidfd_open fails, no timed wait is possible and the waitpid below blocks until the child
  // ends.
  if (pidfd.get() >= 0) {
    // The pidfd becomes readable when the process ends, which gives the timed wait that waitpid
    // lacks.
    pollfd p{pidfd.get(), POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (n < 0 && errno == EINTR);
    // On a timeout the child is left running and unreaped, and the caller decides whether to kill
    // it.
    if (n == 0) return false;
  }
  int status = 0;
  // This reaps the process; the result is true only when waitpid reports this pid.
  return ::waitpid(pid, &status, 0) == pid;
}

}  // namespace

// After the first call fd_ is -1, so a later reset or the destructor closes nothing twice.
void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------- report log

const std::vector<json>& ReportLog::refresh() {
  // A missing or unreadable file leaves the parsed lines as they were.
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines_;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // offset_ counts every byte read, including an unfinished last line, whose text lives on in
  // partial_.
  offset_ += chunk.size();
  partial_ += chunk;
  std::size_t start = 0;
  // This walks each complete line: for partial_ {"a":1}\n{"b" it takes one line, start becomes 8,
  // and {"b" stays for later.
  for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
    const std::string line = partial_.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // Parsing does not throw. Anything that is not an object, even a valid array or number, is
    // kept as raw text under "unparsed".
    json value = json::parse(line, nullptr, false);
    lines_.push_back(value.is_object() ? std::move(value) : json{{"unparsed", line}});
  }
  partial_.erase(0, start);
  return lines_;
}

// Only lines already read are searched, so call refresh or find first to see new appends.
std::vector<json> ReportLog::select(const std::function<bool(const json&)>& match) const {
  std::vector<json> out;
  for (const auto& line : lines_)
    if (match(line)) out.push_back(line);
  return out;
}

// It refreshes first and then scans from the oldest line, so it returns the earliest match, not
// the newest.
std::optional<json> ReportLog::find(const std::function<bool(const json&)>& match) {
  for (const auto& line : refresh())
    if (match(line)) return line;
  return std::nullopt;
}

// ---------------------------------------------------------------- stand-in

Standin::Standin(StandinOptions options) : dir_(fresh_folder()), reports_(dir_ / "report.jsonl") {
  // The report file is created empty up front, so refresh finds it before the first report
  // arrives.
  std::ofstream(reports_.path()).flush();
  std::filesystem::path certs = options.cert_dir;
  if (certs.empty()) {
    if (config::TEST_LEAF_CERT_PATH.empty()) throw std::runtime_error("this build trusts no stand-in certificate");
    // The certificate folder defaults to the folder of the configured certificate, which must hold
    // leaf.pem and leaf-key.pem.
    certs = std::filesystem::path(std::string(config::TEST_LEAF_CERT_PATH)).parent_path();
  }
  std::vector<std::string> args = {"python3",
                                   std::string(KELVARA_SOURCE_DIR) + "/tests/standin/standin.py",
                                   "--pages",
                                   options.pages.string(),
                                   "--report",
                                   reports_.path().string(),
                                   "--cert",
                                   (certs / "leaf.pem").string(),
                                   "--key",
                                   (certs / "leaf-key.pem").string()};
  if (options.controlled) {
    args.push_back("--control");
    args.push_back((dir_ / "control.json").string());
  }
  for (int port : options.extra_http_ports) {
    args.push_back("--extra-http-port");
    args.push_back(std::to_string(port));
  }
  // argv points into the strings in args, so args must stay unchanged until the spawn call
  // returns.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The child reads child_in as its stdin. Closing parent_in, later kept as stdin_, is the first
  // step of stop.
  auto [child_in, parent_in] = make_pipe();
  auto [parent_out, child_out] = make_pipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_in.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_out.get(), STDOUT_FILENO);
  // posix_spawnp searches PATH for python3 and returns an error number instead of setting errno.
  const int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    errno = spawned;
    throw system_error("starting the stand-in");
  }
  stdin_ = std::move(parent_in);
  // The parent closes its copies of the child's ends, so closing stdin_ alone gives the child
  // end-of-file and the child's exit gives end-of-file on parent_out.
  child_in.reset();
  child_out.reset();
  // The constructor throws here, so no destructor runs. stop is called by hand so that the child
  // does not outlive the failure.
  if (!wait_ready(parent_out.get(), options.start_timeout)) {
    stop();
    throw std::runtime_error("the stand-in did not start (are ports 443 and 80 free? run under tests/run-e2e)");
  }
  // Its standard output stays open: the stand-in never writes there again,
  // but a write must not end it with SIGPIPE.
  stdout_ = std::move(parent_out);
}

void Standin::control(const json& plan) {
  // Whole or not at all: the stand-in reads it whenever it changes.
  const auto written = dir_ / "control.json.new";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the rename.
  std::ofstream(written) << plan.dump();
  std::filesystem::rename(written, dir_ / "control.json");
}

void Standin::stop() {
  stdin_.reset();
  // A pid_ of -1 or less skips the wait. A live child gets 5 s, then SIGKILL and another 5 s.
  if (pid_ > 0 && !reap(pid_, std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
}

Standin::~Standin() {
  stop();
  std::error_code ec;
  // The error_code form keeps a removal failure from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& params) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const auto& [key, value] : params) {
    // The first pair starts with '?' and later pairs with '&'; an empty list gives an empty
    // string.
    out += out.empty() ? '?' : '&';
    // Keys are copied as they are, and only values are encoded.
    out += key;
    out += '=';
    for (unsigned char c : value) {
      // Letters, digits and - _ . ~ pass through; every other byte, including each byte of a
      // multibyte character, becomes %XX.
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        // The high nibble comes first, so a space (0x20) becomes %20 and byte 0xC3 becomes %C3.
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  }
  return out;
}

}  // namespace test::e2e
