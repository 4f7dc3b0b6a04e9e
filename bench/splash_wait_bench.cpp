// What the splash costs while it waits: the real program of the build,
// started on a fresh home of its own where no host can be reached, watched
// for a while once its connectivity probe has found the network missing and
// the splash has settled on its wait. In turns, each on a fresh home: with
// the desktop's animations on, and with them off (gtk-enable-animations=0
// in the home's GTK settings, which WebKitGTK reports to the page as
// prefers-reduced-motion). For each turn it prints the CPU time (user and
// system, in the kernel's clock ticks) of every process of the tree (the
// program and its WebKit processes) over the watch, then the medians and
// the ratio of motion to reduced motion.
//
// The program draws as it does when installed: the variable that the GUI
// tests set to turn WebKit's compositing off is removed from its
// environment, unless --disable-compositing keeps it.
//   unshare --map-root-user --net tests/run-gui <build>/bench/splash_wait_bench [--seconds=30] [--settle=10] [--rounds=2] [--disable-compositing]
#include "support/e2e_program.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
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
constexpr const char* OFFLINE_LINE = ": OFFLINE";
constexpr const char* PROBE_LINE = "[qv-desktop] Network probe to ";
constexpr const char* SWAP_LINE = "[qv-desktop] Page load finished, swapping splash";

std::string first_line(const fs::path& file) {
  std::string line;
  std::getline(std::ifstream(file), line);
  return line;
}

// utime + stime of a process (its ended threads included), in clock ticks;
// none once it has gone.
std::optional<long long> cpu_ticks(pid_t pid) {
  const std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) return utime + std::atoll(field.c_str());
  }
  return std::nullopt;
}

double ticks_seconds(long long ticks) {
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct ProcessCpu {
  std::string name;
  long long first = 0;  // 0 for a process born while watched
  long long last = 0;
};

struct Turn {
  bool reduced = false;
  double seconds = 0;
  std::map<pid_t, ProcessCpu> processes;

  double cpu_seconds() const {
    long long sum = 0;
    for (const auto& [pid, p] : processes) sum += p.last - p.first;
    return ticks_seconds(sum);
  }
};

struct Options {
  std::chrono::seconds watch{30};
  std::chrono::seconds settle{10};
  int rounds = 2;
  bool disable_compositing = false;
};

bool probe_found_offline(const ProgramHome& home) {
  for (const auto& line : read_lines(home.log_file())) {
    if (line.starts_with(PROBE_LINE) && line.ends_with(OFFLINE_LINE)) return true;
  }
  return false;
}

bool splash_swapped(const ProgramHome& home) {
  const auto lines = read_lines(home.log_file());
  return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(SWAP_LINE); });
}

// GTK reads the home's settings file at start; WebKitGTK answers
// prefers-reduced-motion from gtk-enable-animations.
void write_gtk_settings(const ProgramHome& home, bool reduced) {
  const fs::path dir = home.root() / "config" / "gtk-3.0";
  fs::create_directories(dir);
  std::ofstream(dir / "settings.ini") << "[Settings]\ngtk-enable-animations=" << (reduced ? 0 : 1) << "\n";
}

void sample(pid_t root, Turn& turn, bool first) {
  for (pid_t pid : process_tree(root)) {
    const auto ticks = cpu_ticks(pid);
    if (!ticks) continue;
    auto [entry, added] = turn.processes.try_emplace(pid);
    if (added) {
      entry->second.name = first_line("/proc/" + std::to_string(pid) + "/comm");
      entry->second.first = first ? *ticks : 0;
    }
    entry->second.last = std::max(entry->second.last, *ticks);
  }
}

Turn watch_once(bool reduced, const Options& options) {
  ProgramHome home;
  write_gtk_settings(home, reduced);
  Waiter waiter;
  waiter.watch_file(home.log_file());
  Program program(KELVARA_PROGRAM, home);
  const bool waiting = waiter.until([&] { return program.ended() || probe_found_offline(home); },
                                    {program.exit_fd()}, PATIENCE);
  if (!waiting || program.ended()) {
    throw std::runtime_error("the program never found the network missing; its log:\n" +
                             read_text(home.log_file()) + "standard error:\n" + program.standard_error());
  }
  std::this_thread::sleep_for(options.settle);

  Turn turn;
  turn.reduced = reduced;
  const auto start = Clock::now();
  sample(program.pid(), turn, true);
  // Read in between too, so that a web process that starts while watched
  // is counted from its birth.
  for (auto next = start + std::chrono::seconds(1); next < start + options.watch; next += std::chrono::seconds(1)) {
    std::this_thread::sleep_until(next);
    sample(program.pid(), turn, false);
  }
  std::this_thread::sleep_until(start + options.watch);
  sample(program.pid(), turn, false);
  turn.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (program.ended()) throw std::runtime_error("the program ended while watched");
  if (splash_swapped(home)) throw std::runtime_error("the splash was swapped: a host was reachable");
  program.stop();
  return turn;
}

const char* turn_name(bool reduced) { return reduced ? "reduced" : "motion"; }

void print_turn(int round, const Turn& turn) {
  std::printf("%-7s round %d: %.2f s CPU in %.1f s (%.1f %% of one core)\n", turn_name(turn.reduced), round,
              turn.cpu_seconds(), turn.seconds, 100.0 * turn.cpu_seconds() / turn.seconds);
  for (const auto& [pid, p] : turn.processes) {
    std::printf("        %-18s %7d %8.2f s\n", p.name.c_str(), pid, ticks_seconds(p.last - p.first));
  }
  std::fflush(stdout);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      options.watch = std::chrono::seconds(std::max(5, std::atoi(arg.c_str() + 10)));
    } else if (arg.starts_with("--settle=")) {
      options.settle = std::chrono::seconds(std::max(0, std::atoi(arg.c_str() + 9)));
    } else if (arg.starts_with("--rounds=")) {
      options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg == "--disable-compositing") {
      options.disable_compositing = true;
    } else {
      std::fprintf(stderr,
                   "usage: splash_wait_bench [--seconds=30] [--settle=10] [--rounds=2] [--disable-compositing]\n");
      return 2;
    }
  }
  if (options.disable_compositing) {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  } else {
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  }
  std::printf("WebKit compositing mode: %s; watching %lld s, %lld s after the probe found no network\n",
              options.disable_compositing ? "off (as the GUI tests run)" : "the program's own",
              static_cast<long long>(options.watch.count()), static_cast<long long>(options.settle.count()));
  try {
    std::vector<double> motion, reduced;
    for (int round = 1; round <= options.rounds; ++round) {
      // Alternate which comes first, so that a machine that gets busier
      // during the run weighs on both.
      for (int k = 0; k < 2; ++k) {
        const bool reduced_turn = (k + round) % 2 == 0;
        const Turn turn = watch_once(reduced_turn, options);
        (reduced_turn ? reduced : motion).push_back(turn.cpu_seconds() / turn.seconds);
        print_turn(round, turn);
      }
    }
    const double m = median(motion), r = median(reduced);
    const double per = static_cast<double>(options.watch.count());
    std::printf("\nMedians over %d round(s), CPU seconds in %.0f s: motion %.2f, reduced motion %.2f", options.rounds,
                per, m * per, r * per);
    if (r > 0) {
      std::printf(", motion / reduced %.1fx\n", m / r);
    } else {
      std::printf(", reduced motion below one clock tick\n");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "splash_wait_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
