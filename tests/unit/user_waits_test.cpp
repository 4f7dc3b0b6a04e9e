// Waits for the user through the whole call path on the in-memory backend,
// with a run time of one worker: a save dialog the user has not answered and
// a context menu still open leave that worker free, so another command
// answers and another task's timer wakes meanwhile; then the dialog's and the
// menu's answers reach the page. Notifications that the notification service
// has not answered yet do the same. The test's thread is the main thread.
#include "commands/dispatch.hpp"
#include "platform/plugins/dialog.hpp"
#include "platform/plugins/notification.hpp"
#include "support/files.hpp"
#include "support/page_call.hpp"
#include "support/shell_app.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;
using platform::json;

namespace {

// Runs the main thread's posted work until `done` holds; false after `bound`.
bool pump_until(test::MemoryApp& app, const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    app.backend->pump_for(10ms);
  }
  return true;
}

// Ends the pool's workers on the test's thread before the application goes
// (as the program's run does once its loop has ended): a task that finishes
// on a worker after the test would otherwise drop the last handle of the
// application there, and that worker would wait for itself.
struct WorkersEnd {
  std::shared_ptr<platform::ThreadPoolRuntime> pool;
  ~WorkersEnd() { pool->stop_workers(); }
};

// The shell's commands with `plugin` on a run time of one worker, and a main
// window showing a page of the program's own.
struct OneWorkerApp {
  explicit OneWorkerApp(std::unique_ptr<platform::Plugin> plugin)
      : pool(std::make_shared<platform::ThreadPoolRuntime>(1)),
        app(test::make_shell_app({.configure = [&](platform::Builder& b) {
          b.runtime(pool);
          b.plugin(std::move(plugin));
          b.invoke_handler(
              [](const platform::AppHandle& a, platform::CommandCall& c) { return shell::dispatch_command(a, c); });
        }})),
        workers_end{pool} {
    EXPECT_TRUE(platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("index.html")).build());
    app.backend->window("main")->url = test::LOCAL_PAGE;
  }
  std::shared_ptr<platform::ThreadPoolRuntime> pool;
  test::MemoryApp app;
  WorkersEnd workers_end;
};

// With the waits open, another command answers and another task's timer wakes.
void expect_the_run_time_goes_on(test::MemoryApp& app) {
  auto zoom = test::send_page_call(app, "main", {{"cmd", "qv_zoom_in"}});
  ASSERT_TRUE(pump_until(app, [&] { return zoom->called; })) << "the worker was held";
  EXPECT_EQ(zoom->str(), "ok 1.1");
  auto woke = std::make_shared<std::atomic<bool>>(false);
  app.handle().spawn_task([](platform::AppHandle task_app, std::shared_ptr<std::atomic<bool>> flag) -> platform::Task<> {
    co_await task_app.runtime().sleep_for(20ms);
    flag->store(true);
  }(app.handle(), woke));
  EXPECT_TRUE(pump_until(app, [&] { return woke->load(); })) << "the timer did not wake";
}

}  // namespace

TEST(UserWaits, ADialogAndAMenuLeftOpenHoldNoWorkerOfARunTimeOfOne) {
  test::TempHome home;
  OneWorkerApp one(std::make_unique<platform::plugins::DialogPlugin>());
  test::MemoryApp& app = one.app;
  app.backend->hold_save_dialogs();

  auto save = test::send_page_call(app, "main", {{"cmd", "qv_save_pdf"}, {"args", {{"filename", "a.pdf"}, {"data", {37, 80}}}}});
  auto menu = test::send_page_call(app, "main", {{"cmd", "qv_show_context_menu"}});
  ASSERT_TRUE(pump_until(app, [&] { return app.backend->held_save_dialogs() == 1 && app.backend->open_popups().size() == 1; }))
      << "the dialog or the menu did not open";

  // Both open: another command answers, another task's timer wakes.
  expect_the_run_time_goes_on(app);
  EXPECT_FALSE(save->called);
  EXPECT_FALSE(menu->called);

  const auto path = home.root() / "a.pdf";
  ASSERT_TRUE(app.backend->answer_held_save_dialog(platform::SaveLocation{false, path.string()}));
  ASSERT_TRUE(app.backend->close_popup());
  ASSERT_TRUE(pump_until(app, [&] { return save->called && menu->called; }));
  EXPECT_EQ(save->str(), "ok true");
  EXPECT_EQ(test::read_file(path), "%P");
  EXPECT_EQ(menu->str(), "ok null");
}

TEST(UserWaits, NotificationsTheServiceHasNotAnsweredHoldNoWorkerOfARunTimeOfOne) {
  test::TempHome home;
  OneWorkerApp one(std::make_unique<platform::plugins::NotificationPlugin>());
  test::MemoryApp& app = one.app;
  app.backend->hold_notifications();

  auto first = test::send_page_call(app, "main", {{"cmd", "notification:notify"}, {"args", {{"title", "Sent"}}}});
  auto second = test::send_page_call(app, "main", {{"cmd", "notification:notify"}, {"args", {{"title", "Paid"}}}});
  ASSERT_TRUE(pump_until(app, [&] { return app.backend->held_notifications() == 2; }));

  expect_the_run_time_goes_on(app);
  EXPECT_FALSE(first->called);
  EXPECT_FALSE(second->called);

  // The service's answers, in order: shown, then its error as the page's.
  ASSERT_TRUE(app.backend->answer_held_notification(platform::ok()));
  ASSERT_TRUE(app.backend->answer_held_notification(platform::make_error("Timeout was reached")));
  ASSERT_TRUE(pump_until(app, [&] { return first->called && second->called; }));
  EXPECT_EQ(first->str(), "ok null");
  EXPECT_EQ(second->str(), "error Timeout was reached");
}
