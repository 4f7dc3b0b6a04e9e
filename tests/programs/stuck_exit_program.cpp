// A program on the GTK backend whose exit cannot finish, run by App::run as
// the product is. It prints "ready" on standard error once the signals to
// end are heard: from the loop that holds it (the event loop, or the endless
// one below), or from the event loop just before the main thread blocks.
// Its argument says what holds the exit up:
//   on-exit  a plug-in's on_exit that waits for what never comes, after the
//            event loop has ended;
//   loop     a loop of its own that never ends, running inside the event
//            loop as a modal dialog's does, so the event loop never returns;
//   blocked  a call on the main thread that never returns, made from the
//            event loop before any signal: the main thread runs nothing else.
// Once the exit is held up it prints "held" (blocked: just before the call).
#include "platform/core/app.hpp"
#include "platform/gtk/default_builder.hpp"

#include <glib.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace {

void say(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

class StuckExitPlugin : public platform::Plugin {
 public:
  std::string_view name() const override { return "stuck-exit"; }
  void on_exit(const platform::AppHandle&) override {
    say("held");
    std::promise<void> never;
    never.get_future().wait();
  }
};

gboolean say_ready(gpointer) {
  say("ready");
  return G_SOURCE_REMOVE;
}

// Runs a loop nobody quits; it is left only when the process ends. Ready
// once that loop runs.
gboolean run_endless_loop(gpointer) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(&say_ready, nullptr);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return G_SOURCE_REMOVE;
}

// Ready, then blocks the main thread for good.
gboolean block_for_good(gpointer) {
  say("ready");
  say("held");
  std::promise<void> never;
  never.get_future().wait();
  return G_SOURCE_REMOVE;
}

// Once the exit has been asked for, the endless loop is running (it began
// before): the event loop's own quit cannot take effect.
void say_held_soon() {
  g_idle_add(
      [](gpointer) -> gboolean {
        say("held");
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string hold = argc > 1 ? argv[1] : "";
  if (hold != "on-exit" && hold != "loop" && hold != "blocked") {
    std::fprintf(stderr, "usage: %s on-exit|loop|blocked\n", argv[0]);
    return 2;
  }

  platform::AppContext context;
  context.config.product_name = "Stuck exit test";
  context.config.identifier = "test.kelvara.stuck-exit";

  platform::Builder builder = platform::default_builder();
  if (hold == "on-exit") builder.plugin(std::make_unique<StuckExitPlugin>());
  builder.on_exit_signal([&hold](const platform::AppHandle&, const std::string& signal) {
    std::fprintf(stderr, "heard %s\n", signal.c_str());
    std::fflush(stderr);
    if (hold == "loop") say_held_soon();
  });
  builder.setup([&hold](const platform::AppHandle&) -> platform::Result<void> {
    if (hold == "loop") {
      g_idle_add(&run_endless_loop, nullptr);
    } else if (hold == "blocked") {
      g_idle_add(&block_for_good, nullptr);
    } else {
      say("ready");
    }
    return platform::ok();
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.message().c_str());
    return 1;
  }
  app->run();
}
