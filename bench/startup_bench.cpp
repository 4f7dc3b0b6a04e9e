// Start-up of the real program of the test build beside a bare WebKitGTK
// program (bare_webview: one window, one web view, the same splash page read
// from dist/) and the same with a second, hidden web view on the shell's main
// page (bare2: the floor of the shell's splash and main windows), started in
// turns, each on a fresh home of its own:
//
// - window mapped: from just before exec to the moment the X server maps
//   the 560 x 360 window (the program's own start, before any page shows);
// - first paint: from just before exec to the first moment the 560 x 360
//   window shows a pixel that is neither its background (#0A0F1E) nor black.
//   The same signal for both programs, and one that needs nothing of the
//   program: the benchmark watches the window through the X server's Damage
//   extension and reads its pixels at each damage. The bare program's own
//   load-finished moment is printed beside it as a cross-check;
// - every page loaded: from just before exec to the last page's
//   load-finished (the bare program's own report; for the shell, the moment
//   its log shows the main window's first finished load, looked for at every
//   wake from the start, so a load that finishes before the first paint is
//   timed when it happens);
// - resident memory: the sum of VmRSS (and of Pss) over the process tree
//   (the program, its WebKit processes and whatever starts them) once every
//   window's page has loaded: for the shell, when its log records the main
//   window's first finished load, which happens while the splash is still
//   up; for the bare program, at its load-finished.
//
// The shell's main window opens the stand-in's demo pages, so run it where
// the stand-in can listen, beside a display of its own:
//   tests/run-e2e <build>/bench/startup_bench [--repetitions=N]
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace test::e2e;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int SPLASH_WIDTH = 560, SPLASH_HEIGHT = 360;
constexpr unsigned long BACKGROUND = 0x0a0f1e, BLACK = 0x000000;
constexpr auto PATIENCE = std::chrono::seconds(60);

int ignore_error(Display*, XErrorEvent*) { return 0; }

// The first moment a window shows something other than its background.
class FirstPaint {
 public:
  FirstPaint() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("cannot open the display");
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &damage_event_, &error_base)) {
      throw std::runtime_error("the display has no Damage extension");
    }
    XSetErrorHandler(ignore_error);
  }
  ~FirstPaint() {
    if (damage_) XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
  }
  FirstPaint(const FirstPaint&) = delete;
  FirstPaint& operator=(const FirstPaint&) = delete;

  int fd() const { return ConnectionNumber(display_); }

  void watch(unsigned long window) {
    window_ = window;
    damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
    XFlush(display_);
  }

  // Takes in the damage events; true once the window has shown its page.
  bool painted() {
    bool damaged = !looked_;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == damage_event_ + XDamageNotify) damaged = true;
    }
    if (painted_ || !damage_ || !damaged) return painted_;
    looked_ = true;
    // Emptied first, so that drawing from now on reports again.
    XDamageSubtract(display_, damage_, None, None);
    painted_ = shows_page();
    return painted_;
  }

 private:
  bool shows_page() const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window_, &attributes)) return false;
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool found = false;
    for (int y = 0; y < attributes.height && !found; ++y) {
      for (int x = 0; x < attributes.width && !found; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
        found = pixel != BACKGROUND && pixel != BLACK;
      }
    }
    XDestroyImage(image);
    return found;
  }

  Display* display_;
  int damage_event_ = 0;
  Damage damage_ = 0;
  unsigned long window_ = 0;
  bool looked_ = false;
  bool painted_ = false;
};

// ---------------------------------------------------------------- process tree

// A "Name:  N kB" line of a /proc file, in KiB; 0 when missing.
long kib_field(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name)) return std::atol(line.c_str() + name.size());
  }
  return 0;
}

struct ProcessMemory {
  std::string name;
  double rss_mib = 0;
  double pss_mib = 0;
};

struct TreeMemory {
  double rss_mib = 0;
  double pss_mib = 0;
  std::vector<pid_t> pids;
  std::vector<ProcessMemory> processes;
};

TreeMemory tree_memory(pid_t root) {
  TreeMemory memory;
  memory.pids = process_tree(root);
  for (pid_t pid : memory.pids) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    ProcessMemory process;
    std::getline(std::ifstream(proc / "comm"), process.name);
    process.rss_mib = kib_field(proc / "status", "VmRSS:") / 1024.0;
    process.pss_mib = kib_field(proc / "smaps_rollup", "Pss:") / 1024.0;
    memory.rss_mib += process.rss_mib;
    memory.pss_mib += process.pss_mib;
    memory.processes.push_back(std::move(process));
  }
  return memory;
}

// ---------------------------------------------------------------- one start

struct Subject {
  std::string name;
  std::string path;
  std::vector<std::string> args;
  bool is_shell;
};

struct Sample {
  double mapped_ms = 0;
  double first_paint_ms = 0;
  double loaded_ms = 0;
  TreeMemory memory;
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The last of the bare program's "load-finished NS" lines, as a steady-clock
// instant, once there are `views` of them.
std::optional<Clock::time_point> reported_load(const std::string& errors, std::size_t views) {
  std::vector<long long> finished;
  for (auto at = errors.find("load-finished "); at != std::string::npos; at = errors.find("load-finished ", at + 1)) {
    if (errors.find('\n', at) == std::string::npos) break;
    finished.push_back(std::atoll(errors.c_str() + at + 14));
  }
  if (finished.size() < views) return std::nullopt;
  return Clock::time_point(std::chrono::nanoseconds(*std::max_element(finished.begin(), finished.end())));
}

void require(bool held, const Subject& subject, const Program& program, const char* what) {
  if (held) return;
  throw std::runtime_error(subject.name + ": " + what + "; standard error:\n" + program.standard_error());
}

Sample start_once(const Subject& subject) {
  ProgramHome home;
  WindowWatch windows;
  FirstPaint paint;
  Waiter waiter;
  waiter.watch_file(home.log_file());

  const auto started = Clock::now();
  Program program(subject.path, home, subject.args);
  waiter.watch_file(program.standard_error_file());
  Sample sample;

  // Looked for at every wake from the start: a page may finish loading
  // before the splash shows anything.
  std::optional<Clock::time_point> loaded;
  auto look_for_load = [&] {
    if (loaded) return;
    if (subject.is_shell) {
      const auto lines = read_lines(home.log_file());
      if (std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("[qv-desktop] Page load event: Finished");
          })) {
        loaded = Clock::now();
      }
    } else {
      // One view for each URI; options start with "--".
      const auto views = static_cast<std::size_t>(std::count_if(
          subject.args.begin(), subject.args.end(), [](const std::string& arg) { return !arg.starts_with("--"); }));
      loaded = reported_load(program.standard_error(), views);
    }
  };

  std::optional<std::size_t> window;
  require(waiter.until(
              [&] {
                look_for_load();
                windows.refresh();
                window = windows.find([&](const WindowEvent& e) {
                  return e.kind == WindowEvent::Kind::Mapped && e.pid == program.pid() && e.width == SPLASH_WIDTH &&
                         e.height == SPLASH_HEIGHT;
                });
                return window || program.ended();
              },
              {windows.fd(), program.exit_fd()}, PATIENCE) &&
              window,
          subject, program, "no 560 x 360 window");
  sample.mapped_ms = ms_between(started, Clock::now());
  paint.watch(windows.events()[*window].window);
  require(waiter.until(
              [&] {
                look_for_load();
                return paint.painted() || program.ended();
              },
              {paint.fd(), program.exit_fd()}, PATIENCE) &&
              paint.painted(),
          subject, program, "the window never showed its page");
  sample.first_paint_ms = ms_between(started, Clock::now());

  require(waiter.until(
              [&] {
                look_for_load();
                return loaded || program.ended();
              },
              {program.exit_fd()}, PATIENCE) &&
              loaded,
          subject, program, "the page never finished loading");
  sample.loaded_ms = ms_between(started, *loaded);
  sample.memory = tree_memory(program.pid());

  program.stop();  // and its WebKit processes: the next start has the machine to itself
  return sample;
}

// ---------------------------------------------------------------- report

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

using Measure = double (*)(const Sample&);

std::vector<double> values_of(const std::vector<Sample>& samples, Measure measure) {
  std::vector<double> values;
  for (const auto& sample : samples) values.push_back(measure(sample));
  return values;
}

// One table: each measure reduced over the starts of each subject (shell,
// bare, bare2), with the shell's ratios to the other two.
void print_table(const char* title, double (*reduce)(const std::vector<double>&),
                 const std::vector<std::vector<Sample>>& samples) {
  struct Row {
    const char* what;
    const char* unit;
    Measure measure;
  };
  static const Row rows[] = {
      {"exec to first paint of the splash", "ms", [](const Sample& s) { return s.first_paint_ms; }},
      {"  of which exec to window mapped", "ms", [](const Sample& s) { return s.mapped_ms; }},
      {"RSS of the process tree, loaded", "MiB", [](const Sample& s) { return s.memory.rss_mib; }},
      {"PSS of the process tree, loaded", "MiB", [](const Sample& s) { return s.memory.pss_mib; }},
      {"exec to every page loaded", "ms", [](const Sample& s) { return s.loaded_ms; }},
  };
  std::printf("\n%s\n%-34s %11s %11s %7s %11s %7s\n", title, "", "shell", "bare", "ratio", "bare2", "ratio");
  for (const auto& row : rows) {
    const double shell = reduce(values_of(samples[0], row.measure));
    const double one = reduce(values_of(samples[1], row.measure));
    const double two = reduce(values_of(samples[2], row.measure));
    std::printf("%-34s %7.1f %-3s %7.1f %-3s %6.2fx %7.1f %-3s %6.2fx\n", row.what, shell, row.unit, one, row.unit,
                shell / one, two, row.unit, shell / two);
  }
}

void print_sample(const Subject& subject, int run, const Sample& s) {
  std::printf(
      "%-6s run %2d  mapped %6.1f ms  first paint %6.1f ms  loaded %6.1f ms  RSS %6.1f MiB  PSS %6.1f MiB  (%zu "
      "processes)\n",
      subject.name.c_str(), run, s.mapped_ms, s.first_paint_ms, s.loaded_ms, s.memory.rss_mib, s.memory.pss_mib,
      s.memory.pids.size());
  std::fflush(stdout);
}

void print_processes(const Subject& subject, const Sample& s) {
  std::printf("%-6s last start, by process:", subject.name.c_str());
  for (const auto& p : s.memory.processes) std::printf("  %s %.0f/%.0f", p.name.c_str(), p.rss_mib, p.pss_mib);
  std::printf("  (RSS/PSS MiB)\n");
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--repetitions=")) {
      repetitions = std::max(1, std::atoi(arg.c_str() + 14));
    } else {
      std::fprintf(stderr, "usage: startup_bench [--repetitions=N]\n");
      return 2;
    }
  }
  try {
    Standin standin(StandinOptions{std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/demo"});
    const std::string splash_page = "file://" + std::string(KELVARA_SOURCE_DIR) + "/dist/index.html";
    // The shell's main page over https, the stand-in's certificate accepted
    // as the shell's test build does.
    const std::string main_page = "https://app.kelvara.test/en/sign-in";
    const std::string trust = std::string("--trust=app.kelvara.test=") + KELVARA_TEST_LEAF_CERT;
    const std::vector<Subject> subjects = {
        {"shell", KELVARA_PROGRAM, {}, true},
        {"bare", BARE_WEBVIEW, {splash_page}, false},
        {"bare2", BARE_WEBVIEW, {trust, splash_page, main_page}, false},
    };

    // One start of each first, not counted: it warms the file cache.
    for (const auto& subject : subjects) (void)start_once(subject);
    std::vector<std::vector<Sample>> samples(subjects.size());
    for (int run = 1; run <= repetitions; ++run) {
      // Taking turns in changing orders spreads the machine's drift over all.
      for (std::size_t k = 0; k < subjects.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(run)) % subjects.size();
        samples[i].push_back(start_once(subjects[i]));
        print_sample(subjects[i], run, samples[i].back());
      }
    }

    std::printf("\n%d starts each; bare2 is the bare program with a second, hidden web view\n", repetitions);
    print_table("Medians", [](const std::vector<double>& v) { return median(v); }, samples);
    print_table("Minima", minimum, samples);
    std::printf("\n");
    for (std::size_t i = 0; i < subjects.size(); ++i) print_processes(subjects[i], samples[i].back());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
