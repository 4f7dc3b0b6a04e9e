// End to end on the GTK backend with the real core: a local page calls a
// command, subscribes twice to an event, hears it in both listeners from one
// delivery when native code emits it from another thread, and reports back;
// then the event loop ends.
#include "platform/gtk/default_builder.hpp"
#include "support/gui_app.hpp"
#include "support/gui_loop.hpp"

#include <gtest/gtest.h>

#include <thread>

using platform::AppHandle;
using platform::json;

namespace {

const char* const PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>smoke</title><script src="/smoke.js"></script></head>
<body>smoke</body></html>
)HTML";

const char* const SCRIPT = R"JS((async function () {
  const api = window.__KELVARA__;
  try {
    const sum = await api.core.invoke('add', { a: 2, b: 3 });
    // Script runs that reach this document (the record event passes through the page's world).
    let deliveries = 0;
    window.addEventListener('__kelvara:event', function () { deliveries++; });
    const order = [];
    let heard;
    const payload = new Promise(function (resolve) { heard = resolve; });
    // A listener that spoils its payload and throws: the next one still
    // runs, in subscription order, with a payload of its own.
    await api.event.listen('smoke://ping', function (record) {
      order.push('first');
      record.payload.n = -1;
      throw new Error('a faulty listener');
    });
    await api.event.listen('smoke://ping', function (record) { order.push('second'); heard(record.payload); });
    await api.core.invoke('emit_ping');
    const got = await payload;
    await api.core.invoke('report', { sum: sum, payload: got, order: order, deliveries: deliveries });
  } catch (error) {
    await api.core.invoke('report', { error: String(error) });
  }
})();
)JS";

// Quotes, a line separator and markup: the event record must reach the page
// unchanged through the script that delivers it.
const json PING = {{"text", "h\u00e9llo \"quoted\" \u2028 </script> \\"}, {"n", 7}};

}  // namespace

TEST(GtkSmoke, PageCallsCommandHearsEventAndReportsBack) {
  test::gui::TempHome home;
  std::optional<json> report;
  std::thread emitter;
  bool timed_out = false;

  auto builder = platform::default_builder();
  builder.process({"/usr/bin/gui-test"}, "/tmp");
  builder.invoke_handler([&](const AppHandle& app, platform::CommandCall& call) {
    const json* args = std::get_if<json>(&call.args);
    if (call.name == "add") {
      call.responder.resolve((*args)["a"].get<int>() + (*args)["b"].get<int>());
    } else if (call.name == "emit_ping") {
      // From another thread: the delivery is handed to the main thread.
      emitter = std::thread([app] { EXPECT_TRUE(app.emit_event("smoke://ping", PING).ok()); });
      call.responder.resolve(nullptr);
    } else if (call.name == "report") {
      report = *args;
      call.responder.resolve(nullptr);
      app.exit(0);
    } else {
      return false;
    }
    return true;
  });
  std::optional<AppHandle> handle;
  builder.setup([&](const AppHandle& app) -> platform::Result<void> {
    handle = app;
    auto window = platform::WindowBuilder(app, "main", platform::WebviewUrl::app("index.html")).title("smoke").build();
    if (!window) return window.error();
    return platform::ok();
  });
  auto app = builder.build(test::gui_context({{"/index.html", PAGE}, {"/smoke.js", SCRIPT}},
                                             "default-src 'self'; script-src 'self'",
                                             std::make_shared<test::RecordingGate>()));
  ASSERT_TRUE(app.ok()) << app.message();

  // A deadline for the whole exchange, which ends the loop with a code of its own.
  struct Deadline {
    std::optional<AppHandle>* app;
    bool* fired;
  } deadline{&handle, &timed_out};
  const guint timer = g_timeout_add_seconds(
      90,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Deadline*>(data);
        *d->fired = true;
        if (*d->app) (*d->app)->exit(3);
        return G_SOURCE_REMOVE;
      },
      &deadline);

  const int code = app->run_return();
  if (!timed_out) g_source_remove(timer);
  if (emitter.joinable()) emitter.join();

  EXPECT_FALSE(timed_out);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->contains("error")) << report->dump();
  EXPECT_EQ((*report)["sum"], 5);
  EXPECT_EQ((*report)["payload"], PING);
  // Two listeners of one document, one script run.
  EXPECT_EQ((*report)["order"], json::array({"first", "second"}));
  EXPECT_EQ((*report)["deliveries"], 1);
  // The loop has ended: nothing more is handed to the main thread.
  EXPECT_FALSE(app->handle().run_on_main_thread([] {}));
}
