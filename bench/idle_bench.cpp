// The idle cost of the real program of the test build beside a bare WebKitGTK
// program (bare_webview) showing the same page in a window of the main
// window's size: each runs on a fresh home of
// its own, in turns, and once its page is up and the start has settled (for
// the shell: after the splash swap) the benchmark watches it for a while
// without touching it:
//
// - wake-ups: the voluntary context switches of every thread of every
//   process of the tree (the program and its WebKit processes), that is how
//   often a thread went to sleep to be woken again; threads are read every
//   quarter second, so a thread that is born and ends between two reads is
//   missed (its process's CPU time still counts it);
// - CPU: user and system time of each process (its ended threads included),
//   in the kernel's clock ticks (10 ms here), so short watches are coarse;
// - resident memory of the tree at the end (VmRSS, and Pss).
//
// Figures are per minute of watching, for every process and for the tree,
// with the shell's ratio to the bare program. --threads also lists the
// threads that woke most.
//   tests/run-e2e <build>/bench/idle_bench [--seconds=120] [--rounds=1] [--settle=20] [--threads] [--trace] [--only=shell|bare]
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace test::e2e;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto PATIENCE = std::chrono::seconds(60);
constexpr auto SAMPLE_EVERY = std::chrono::milliseconds(250);

std::string first_line(const fs::path& file) {
  std::string line;
  std::getline(std::ifstream(file), line);
  return line;
}

// A "Name:  N" line of a /proc status file; 0 when missing.
long long status_field(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name)) return std::atoll(line.c_str() + name.size());
  }
  return 0;
}

// utime + stime of a process, in clock ticks.
long long cpu_ticks(pid_t pid) {
  const std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  return utime + stime;
}

struct ThreadCount {
  std::string process;
  std::string name;
  long long first = -1;  // -1: born while watched
  long long last = 0;
  long long woke() const { return last - std::max(0LL, first); }
};

struct ProcessCount {
  std::string name;
  long long first_ticks = -1;
  long long last_ticks = 0;
  double rss_mib = 0, pss_mib = 0;
  long long wakes = 0;
};

// What one watch saw.
struct Watch {
  double minutes = 0;
  std::map<pid_t, ProcessCount> processes;
  std::map<std::pair<pid_t, pid_t>, ThreadCount> threads;

  long long wakes() const {
    long long sum = 0;
    for (const auto& [key, t] : threads) sum += t.woke();
    return sum;
  }
  double cpu_ms() const {
    double sum = 0;
    for (const auto& [pid, p] : processes) sum += ticks_ms(p);
    return sum;
  }
  double rss() const {
    double sum = 0;
    for (const auto& [pid, p] : processes) sum += p.rss_mib;
    return sum;
  }
  double pss() const {
    double sum = 0;
    for (const auto& [pid, p] : processes) sum += p.pss_mib;
    return sum;
  }
  static double ticks_ms(const ProcessCount& p) {
    return static_cast<double>(p.last_ticks - std::max(0LL, p.first_ticks)) * 1000.0 /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
};

void sample(pid_t root, Watch& watch, bool first) {
  for (pid_t pid : process_tree(root)) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    auto [entry, added] = watch.processes.try_emplace(pid);
    ProcessCount& process = entry->second;
    if (added) process.name = first_line(proc / "comm");
    const long long ticks = cpu_ticks(pid);
    if (added && first) process.first_ticks = ticks;
    if (added && !first) process.first_ticks = 0;
    process.last_ticks = std::max(process.last_ticks, ticks);
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator(proc / "task", ignored)) {
      const pid_t tid = std::atoi(task.path().filename().c_str());
      const long long switches = status_field(task.path() / "status", "voluntary_ctxt_switches:");
      auto [thread, born] = watch.threads.try_emplace({pid, tid});
      if (born) {
        thread->second.process = process.name;
        thread->second.name = first_line(task.path() / "comm");
        thread->second.first = first ? switches : 0;
      }
      thread->second.last = std::max(thread->second.last, switches);
    }
  }
}

void finish(Watch& watch) {
  for (auto& [pid, process] : watch.processes) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    process.rss_mib = static_cast<double>(status_field(proc / "status", "VmRSS:")) / 1024.0;
    process.pss_mib = static_cast<double>(status_field(proc / "smaps_rollup", "Pss:")) / 1024.0;
  }
  for (const auto& [key, thread] : watch.threads) watch.processes[key.first].wakes += thread.woke();
}

struct Subject {
  std::string name;
  std::string path;
  std::vector<std::string> args;
  bool is_shell;
};

struct Options {
  std::chrono::seconds watch{120};
  std::chrono::seconds settle{20};
  int rounds = 1;
  bool threads = false;
  bool trace = false;     // the anonymous memory of each process every 15 s
  std::string only;       // one subject by name; empty: both
};

bool log_has(const ProgramHome& home, const char* prefix) {
  const auto lines = read_lines(home.log_file());
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

void print_anonymous(const std::string& subject, pid_t root, Clock::duration since) {
  std::printf("%-5s %5.0f s anonymous MiB:", subject.c_str(), std::chrono::duration<double>(since).count());
  for (pid_t pid : process_tree(root)) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::printf(" %s %.1f", first_line(proc / "comm").c_str(),
                static_cast<double>(status_field(proc / "status", "RssAnon:")) / 1024.0);
  }
  std::printf("\n");
  std::fflush(stdout);
}

Watch watch_once(const Subject& subject, const Options& options) {
  ProgramHome home;
  Waiter waiter;
  waiter.watch_file(home.log_file());
  Program program(subject.path, home, subject.args);
  waiter.watch_file(program.standard_error_file());
  const bool up = waiter.until(
      [&] {
        if (program.ended()) return true;
        if (subject.is_shell) return log_has(home, "[qv-desktop] Page load finished, swapping splash");
        return program.standard_error().find("load-finished ") != std::string::npos;
      },
      {program.exit_fd()}, PATIENCE);
  if (!up || program.ended()) {
    throw std::runtime_error(subject.name + ": the page never came up; standard error:\n" + program.standard_error());
  }
  std::this_thread::sleep_for(options.settle);

  Watch watch;
  const auto start = Clock::now();
  sample(program.pid(), watch, true);
  auto next = start;
  auto next_trace = start;
  while (Clock::now() - start < options.watch) {
    if (options.trace && Clock::now() >= next_trace) {
      next_trace += std::chrono::seconds(15);
      print_anonymous(subject.name, program.pid(), Clock::now() - start);
    }
    next += SAMPLE_EVERY;
    std::this_thread::sleep_until(next);
    sample(program.pid(), watch, false);
  }
  watch.minutes = std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count();
  finish(watch);
  if (program.ended()) throw std::runtime_error(subject.name + ": ended while watched");
  program.stop();
  return watch;
}

void print_watch(const Subject& subject, int round, const Watch& w) {
  std::printf("%-5s round %d: %.1f wake-ups/min, %.1f ms CPU/min, RSS %.1f MiB, PSS %.1f MiB\n",
              subject.name.c_str(), round, static_cast<double>(w.wakes()) / w.minutes, w.cpu_ms() / w.minutes,
              w.rss(), w.pss());
  for (const auto& [pid, p] : w.processes) {
    std::printf("        %-22s %8.1f wake-ups/min %8.1f ms CPU/min %7.1f MiB RSS\n", p.name.c_str(),
                static_cast<double>(p.wakes) / w.minutes, Watch::ticks_ms(p) / w.minutes, p.rss_mib);
  }
  std::fflush(stdout);
}

void print_threads(const Watch& w) {
  std::vector<const ThreadCount*> threads;
  for (const auto& [key, t] : w.threads) threads.push_back(&t);
  std::sort(threads.begin(), threads.end(), [](const auto* a, const auto* b) { return a->woke() > b->woke(); });
  for (std::size_t i = 0; i < threads.size() && i < 16 && threads[i]->woke() > 0; ++i) {
    std::printf("          %-20s %-18s %7.1f wake-ups/min\n", threads[i]->process.c_str(), threads[i]->name.c_str(),
                static_cast<double>(threads[i]->woke()) / w.minutes);
  }
  std::fflush(stdout);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Per process name, per minute, medians over the rounds.
void print_summary(const std::vector<Subject>& subjects, const std::vector<std::vector<Watch>>& watches) {
  std::printf("\nMedians over %zu round(s), per minute watched\n", watches[0].size());
  std::printf("%-30s %12s %12s %12s\n", "", "wake-ups", "CPU ms", "RSS MiB");
  std::vector<std::array<double, 4>> totals;
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    std::map<std::string, std::vector<std::array<double, 3>>> by_name;
    std::vector<double> wakes, cpu, rss, pss;
    for (const auto& w : watches[s]) {
      std::map<std::string, std::array<double, 3>> sums;
      for (const auto& [pid, p] : w.processes) {
        auto& sum = sums[p.name];
        sum[0] += static_cast<double>(p.wakes) / w.minutes;
        sum[1] += Watch::ticks_ms(p) / w.minutes;
        sum[2] += p.rss_mib;
      }
      for (const auto& [name, sum] : sums) by_name[name].push_back(sum);
      wakes.push_back(static_cast<double>(w.wakes()) / w.minutes);
      cpu.push_back(w.cpu_ms() / w.minutes);
      rss.push_back(w.rss());
      pss.push_back(w.pss());
    }
    for (const auto& [name, values] : by_name) {
      std::vector<double> a, b, c;
      for (const auto& v : values) {
        a.push_back(v[0]);
        b.push_back(v[1]);
        c.push_back(v[2]);
      }
      std::printf("%-5s %-24s %12.1f %12.1f %12.1f\n", subjects[s].name.c_str(), name.c_str(), median(a), median(b),
                  median(c));
    }
    totals.push_back({median(wakes), median(cpu), median(rss), median(pss)});
    std::printf("%-5s %-24s %12.1f %12.1f %12.1f  (PSS %.1f)\n", subjects[s].name.c_str(), "whole tree",
                totals.back()[0], totals.back()[1], totals.back()[2], totals.back()[3]);
  }
  std::printf("%-30s %11.2fx %11.2fx %11.2fx  (PSS %.2fx)\n", "shell / bare", totals[0][0] / totals[1][0],
              totals[0][1] / totals[1][1], totals[0][2] / totals[1][2], totals[0][3] / totals[1][3]);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      options.watch = std::chrono::seconds(std::max(10, std::atoi(arg.c_str() + 10)));
    } else if (arg.starts_with("--settle=")) {
      options.settle = std::chrono::seconds(std::max(0, std::atoi(arg.c_str() + 9)));
    } else if (arg.starts_with("--rounds=")) {
      options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg == "--threads") {
      options.threads = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg.starts_with("--only=")) {
      options.only = arg.substr(7);
    } else {
      std::fprintf(stderr, "usage: idle_bench [--seconds=120] [--rounds=1] [--settle=20] [--threads] [--trace] [--only=shell|bare]\n");
      return 2;
    }
  }
  try {
    Standin standin(StandinOptions{std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/demo"});
    // The same https page for both: the bare program accepts the stand-in's
    // certificate as the shell's test build does.
    const std::vector<Subject> subjects = {
        {"shell", KELVARA_PROGRAM, {}, true},
        {"bare",
         BARE_WEBVIEW,
         {"--size=1440x900", std::string("--trust=app.kelvara.test=") + KELVARA_TEST_LEAF_CERT,
          "https://app.kelvara.test/en/sign-in"},
         false},
    };
    std::vector<std::vector<Watch>> watches(subjects.size());
    for (int round = 1; round <= options.rounds; ++round) {
      for (std::size_t k = 0; k < subjects.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(round) + 1) % subjects.size();
        if (!options.only.empty() && subjects[i].name != options.only) continue;
        watches[i].push_back(watch_once(subjects[i], options));
        print_watch(subjects[i], round, watches[i].back());
        if (options.threads) print_threads(watches[i].back());
      }
    }
    if (options.only.empty()) print_summary(subjects, watches);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "idle_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
