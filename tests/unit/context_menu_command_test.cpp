// qv_show_context_menu on the in-memory backend: its entries in order, its
// answer only once the popup has closed, the chosen item reaching the
// application's menu handlers, and its failure texts. The body runs as a
// task of a run time of its own worker, as a command task does, while the
// test's thread is the main thread.
#include "commands/context_menu.hpp"
#include "support/memory_app.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using platform::json;
using platform::MenuItemKind;

namespace {

class ContextMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = std::make_shared<platform::ThreadPoolRuntime>(1);
    app_ = test::make_memory_app(test::minimal_context(), [this](platform::Builder& b) {
      b.runtime(pool_);
      b.on_menu_event([this](const platform::AppHandle&, const std::string& id) { menu_events_.push_back(id); });
    });
  }
  // The pool's workers end on the test's thread before the application goes:
  // a command finishing on a worker after the test would otherwise drop the
  // application's last handle there, and that worker would wait for itself.
  void TearDown() override { pool_->stop_workers(); }
  void make_main() {
    ASSERT_TRUE(platform::WindowBuilder(app_.handle(), "main", platform::WebviewUrl::app("index.html")).build().ok());
  }
  // Starts the command as a task of the run time.
  std::future<shell::CommandResult> start() {
    return test::start_task(*pool_, [](platform::AppHandle app) -> platform::Task<shell::CommandResult> {
      const platform::CommandCall call;
      co_return co_await shell::qv_show_context_menu(app, call);
    }(app_.handle()));
  }
  // Runs the main thread until the future is ready.
  shell::CommandResult finish(std::future<shell::CommandResult>& answer) {
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      app_.backend->pump_for(std::chrono::milliseconds(10));
    }
    return answer.get();
  }

  std::shared_ptr<platform::ThreadPoolRuntime> pool_;
  test::MemoryApp app_;
  std::vector<std::string> menu_events_;
};

TEST_F(ContextMenu, PopsUpTheSixEntriesAndAnswersNullAfterTheMenuCloses) {
  make_main();
  for (const std::optional<std::string>& chosen : {std::optional<std::string>("qv_ctx_reload"),
                                                 std::optional<std::string>()}) {
    menu_events_.clear();
    auto answer = start();
    while (app_.backend->open_popups().empty()) app_.backend->pump_for(std::chrono::milliseconds(10));
    const auto popup = app_.backend->open_popups().front();
    std::vector<std::string> entries;
    for (const auto& item : popup->menu->items) {
      entries.push_back(item->spec.kind == MenuItemKind::Separator
                            ? "---"
                            : item->spec.id + " " + item->spec.label + (item->spec.enabled ? "" : " disabled") +
                                  (item->spec.kind == MenuItemKind::Check ? " check" : ""));
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"qv_ctx_back Back", "qv_ctx_forward Forward",
                                                 "qv_ctx_reload Reload", "---", "qv_ctx_copy Copy",
                                                 "qv_ctx_paste Paste"}));
    // Open for a while: no answer yet.
    app_.backend->pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    ASSERT_TRUE(app_.backend->close_popup(chosen));
    const auto result = finish(answer);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(*result, json(nullptr));
    EXPECT_EQ(menu_events_, chosen ? std::vector<std::string>{*chosen} : std::vector<std::string>{});
  }
}

TEST_F(ContextMenu, WithoutTheMainWindowItAnswersWebviewNotFound) {
  auto answer = start();
  const auto result = finish(answer);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "webview not found");
  EXPECT_TRUE(app_.backend->open_popups().empty());
}

TEST_F(ContextMenu, AFailingStepAnswersItsTextAndShowsNothing) {
  make_main();
  for (const std::string failing :
       {"create_menu_item:qv_ctx_copy", "create_menu_item", "create_menu", "popup_menu"}) {
    SCOPED_TRACE(failing);
    SetUp();
    make_main();
    app_.backend->fail(failing);
    auto answer = start();
    const auto result = finish(answer);
    ASSERT_FALSE(result.ok());
    const std::string step = failing.starts_with("create_menu_item") ? "create_menu_item" : failing;
    EXPECT_EQ(result.message(), "simulated failure: " + step);
    EXPECT_TRUE(app_.backend->open_popups().empty());
  }
}

TEST_F(ContextMenu, AnEndedLoopAnswersWithTheRunTimesText) {
  make_main();
  app_.backend->end_loop();
  auto answer = start();
  const auto result = finish(answer);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.message().starts_with("runtime error: ")) << result.message();
}

}  // namespace
