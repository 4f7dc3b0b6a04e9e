// The cost of a page command call.
//
// Gate: one check_command_access decision on the program's real access
// table (Google Benchmark): an admitted program command from the web
// application's origin, the same command refused from another site, a name
// the table does not hold, and platform operations (one admitted by the
// fourth entry of its list, one by the first of twelve).
//
// Round trip: in the real engine (GTK backend, the program's real context,
// shell::dispatch_command with a trivial body), a local page of window
// "main" makes sequential calls of qv_get_autostart, each through the
// bridge, the gate, the dispatcher and a task on the shared run time, and
// back to the page. The page times each call with performance.now() and
// hands the times over in its last call, qv_request_exit, whose body here
// only keeps them. The native side also notes when each call reaches the
// dispatcher: with sequential calls, the time between two arrivals is one
// whole round trip, measured with the steady clock.
//
// Run under a display: tests/run-gui build-test/bench/ipc_bench [--calls=N]
#include "commands/dispatch.hpp"
#include "config/access_data.hpp"
#include "config/app_context.hpp"
#include "config/build_config.hpp"
#include "platform/core/app.hpp"
#include "platform/gtk/default_builder.hpp"
#include "support/scratch_home.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::json;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- gate

const platform::AccessTable& real_table() {
  static const auto table = shell::build_access_table(shell::build_permission_manifests());
  return *table;
}

// A page of the web application on this build's parent domain.
std::string app_page(const char* path) { return "https://app." + std::string(config::WEB_APP_PARENT_DOMAIN) + path; }

void gate_decision(benchmark::State& state, const std::string& command, const std::string& window,
                   const std::string& url, bool local, bool admitted) {
  const auto& table = real_table();
  const auto parsed = platform::Url::parse(url);
  if (!parsed) {
    state.SkipWithError("not a URL");
    return;
  }
  const platform::CallOrigin origin{command, window, window, *parsed, local};
  if (table.check_command_access(origin).has_value() != admitted) {
    state.SkipWithError("unexpected decision");
    return;
  }
  for (auto _ : state) {
    auto decision = table.check_command_access(origin);
    benchmark::DoNotOptimize(decision);
  }
}

BENCHMARK_CAPTURE(gate_decision, qv_save_pdf_admitted_app_origin, "qv_save_pdf", "main",
                  app_page("/en/invoices?page=2"), false, true);
BENCHMARK_CAPTURE(gate_decision, qv_save_pdf_refused_foreign, "qv_save_pdf", "main", "https://foreign.test/", false,
                  false);
BENCHMARK_CAPTURE(gate_decision, misspelt_refused, "qv_savepdf", "main", app_page("/"), false, false);
BENCHMARK_CAPTURE(gate_decision, event_listen_admitted_splash_local, "event:listen", "splash",
                  "kelvara-app://localhost/index.html", true, true);
BENCHMARK_CAPTURE(gate_decision, dialog_message_admitted_app_origin, "dialog:message", "main", app_page("/"), false,
                  true);

// ---------------------------------------------------------------- round trip

constexpr int WARM_UP_CALLS = 200;

// The page's loop, at document start of a local page with no script of its own.
std::string page_script(int calls) {
  return "const BENCH_CALLS = " + std::to_string(calls) + ", WARM_UP = " + std::to_string(WARM_UP_CALLS) + ";\n" +
         R"JS(
document.addEventListener('DOMContentLoaded', async function () {
  const invoke = window.__KELVARA__.core.invoke;
  try {
    for (let i = 0; i < WARM_UP; i++) await invoke('qv_get_autostart');
    const times = new Array(BENCH_CALLS);
    const start = performance.now();
    for (let i = 0; i < BENCH_CALLS; i++) {
      const t0 = performance.now();
      await invoke('qv_get_autostart');
      times[i] = performance.now() - t0;
    }
    await invoke('qv_request_exit', { times: times, total: performance.now() - start });
  } catch (error) {
    await invoke('qv_request_exit', { error: String(error) });
  }
});
)JS";
}

// What the page and the native side measured.
struct Measured {
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  std::optional<json> page;
};


// Runs the GTK loop until done() holds or the timeout passes.
bool run_loop_until(const std::function<bool()>& done, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && Clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void print_row(const char* what, const std::vector<double>& ms) {
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("%-50s n=%zu  p50 %.3f ms  p99 %.3f ms  mean %.3f ms  min %.3f ms  max %.3f ms\n", what, ms.size(),
              percentile(ms, 0.50), percentile(ms, 0.99), mean, *std::min_element(ms.begin(), ms.end()),
              *std::max_element(ms.begin(), ms.end()));
}

int round_trip(int calls) {
  test::ScratchHome home;
  auto measured = std::make_shared<Measured>();
  const std::map<std::string, shell::CommandBody, std::less<>> bodies = {
      {"qv_get_autostart", [](const platform::AppHandle&, const platform::CommandCall&) -> shell::CommandResult {
         return json(false);
       }},
      {"qv_request_exit", [measured](const platform::AppHandle&, const platform::CommandCall& call) -> shell::CommandResult {
         std::lock_guard lock(measured->mutex);
         measured->page = std::get<json>(call.args);
         return json(nullptr);
       }},
  };

  platform::Builder builder = platform::default_builder();
  builder.process({"ipc_bench"}, std::filesystem::temp_directory_path().string());
  builder.invoke_handler([measured, bodies](const platform::AppHandle& app, platform::CommandCall& call) {
    if (call.name == "qv_get_autostart") {
      std::lock_guard lock(measured->mutex);
      measured->arrivals.push_back(Clock::now());
    }
    return shell::dispatch_command(app, call, bodies);
  });
  auto app = builder.build(shell::build_app_context());
  if (!app) {
    std::fprintf(stderr, "building the application failed: %s\n", app.message().c_str());
    return 1;
  }
  const platform::AppHandle handle = app->handle();
  const long idle_holders = handle.core_ptr().use_count();
  std::optional<platform::Window> window;
  if (auto built = platform::WindowBuilder(handle, "main", platform::WebviewUrl::app("shortcuts.html"))
                       .inner_size(640, 480)
                       .initialization_script(page_script(calls), true)
                       .build()) {
    window = *built;
  } else {
    std::fprintf(stderr, "opening the window failed: %s\n", built.message().c_str());
    return 1;
  }

  const bool finished = run_loop_until(
      [&] {
        std::lock_guard lock(measured->mutex);
        return measured->page.has_value();
      },
      std::chrono::minutes(2));
  // The application goes on this thread, where its web view must be
  // destroyed: first the window, then the last call's task lets it go.
  (void)window->destroy();
  window.reset();
  run_loop_until([&] { return !handle.find_window("main") && handle.core_ptr().use_count() <= idle_holders; },
                 std::chrono::seconds(10));
  if (!finished) {
    std::fprintf(stderr, "the page did not finish within two minutes\n");
    return 1;
  }

  std::lock_guard lock(measured->mutex);
  const json& page = *measured->page;
  if (page.contains("error")) {
    std::fprintf(stderr, "the page failed: %s\n", page["error"].dump().c_str());
    return 1;
  }
  std::vector<double> page_ms = page["times"].get<std::vector<double>>();
  std::vector<double> native_ms;
  // The first timed call's arrival follows the last warm-up call's.
  for (std::size_t i = WARM_UP_CALLS; i < measured->arrivals.size(); ++i) {
    native_ms.push_back(std::chrono::duration<double, std::milli>(measured->arrivals[i] - measured->arrivals[i - 1])
                            .count());
  }
  // WebKit coarsens performance.now(): the page's per-call figures come in
  // whole clock steps, so the native figures give the distribution and the
  // page's whole loop checks their mean.
  std::vector<double> steps;
  for (double ms : page_ms) steps.push_back(std::round(ms * 1000.0) / 1000.0);
  std::sort(steps.begin(), steps.end());
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  const double step = steps.size() > 1 ? steps[1] - steps[0] : 0.0;
  std::printf("\nCommand round trip, page -> gate -> dispatcher -> task -> page (%d sequential calls after %d warm-up)\n",
              calls, WARM_UP_CALLS);
  print_row("native, steady clock between arrivals", native_ms);
  std::printf("%-50s %.3f ms per call\n", "page, performance.now() around the loop", page["total"].get<double>() / calls);
  const std::string coarse = "page, performance.now() per call (" + std::to_string(step).substr(0, 5) + " ms steps)";
  print_row(coarse.c_str(), page_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int calls = 3000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--calls=", 0) == 0) {
      calls = std::max(1, std::atoi(arg.c_str() + 8));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::printf("Gate decision on the real access table\n");
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return round_trip(calls);
}
