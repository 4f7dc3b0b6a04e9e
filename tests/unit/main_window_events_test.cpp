// The main window's event handlers on the in-memory backend: drops and theme
// changes reach the pages (and in-process listeners) as events, a close
// request hides the main window, and other windows keep their own behaviour.
#include "windows/main_window_events.hpp"
#include "support/memory_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::DragDrop;
using platform::DragDropPhase;
using platform::json;

namespace {

// Fixture: builds "main" and "splash", registers the theme, drop and close handlers on main only,
// and records every in-process emission of the two shell events in heard_ as the event name, a
// space, and the JSON dump of the payload.
class MainWindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT failure inside this loop returns from SetUp at once, so a failed build leaves
    // main_ empty and the test body is skipped.
    for (const char* label : {"main", "splash"}) {
      ASSERT_TRUE(platform::WindowBuilder(app_.handle(), label, platform::WebviewUrl::app("index.html")).build().ok());
    }
    main_ = *app_.handle().find_window("main");
    shell::register_theme_handler(*main_, app_.handle());
    shell::register_file_drop_handler(*main_, app_.handle());
    // Main is given as both arguments; the close test below expects the resulting hide to act on
    // main itself.
    shell::register_close_handler(*main_, *main_);
    for (const auto name : {shell::FILE_DROP_EVENT, shell::THEME_CHANGE_EVENT}) {
      app_.handle().listen_event(std::string(name), [this](const platform::Event& e) {
        heard_.push_back(e.name + " " + e.payload.dump());
      });
    }
    // Lets the registrations and listeners take effect before any test drives the host.
    app_.settle();
  }

  // app_ is declared before main_ and heard_, so it is destroyed last and outlives the window
  // handle and the listener's target.
  test::MemoryApp app_ = test::make_memory_app(test::minimal_context());
  std::optional<platform::Window> main_;
  std::vector<std::string> heard_;
};

// Only the Drop phase with at least one well-formed UTF-8 path emits anything; invalid paths are
// removed, the rest keep their order, and the drop position plays no part.
TEST_F(MainWindowEvents, OnlyADropOfTextPathsIsPassedOnWithThemInOrder) {
  // 0xE9 followed by '.' is not a valid UTF-8 sequence, so this path has no text form.
  const std::string not_utf8 = "/tmp/caf\xe9.pdf";
  const struct {
    const char* name;
    DragDrop drop;
    std::vector<std::string> heard;
  } cases[] = {
      {"two files", {DragDropPhase::Drop, {"/home/u/b.pdf", "/home/u/a invoice.pdf"}, {10, 20}},
       {R"(qv://file-drop ["/home/u/b.pdf","/home/u/a invoice.pdf"])"}},
      {"non-ASCII text", {DragDropPhase::Drop, {"/home/u/فاتورة.pdf"}, {}}, {"qv://file-drop [\"/home/u/فاتورة.pdf\"]"}},
      {"one path not text", {DragDropPhase::Drop, {not_utf8, "/tmp/ok.pdf"}, {}}, {R"(qv://file-drop ["/tmp/ok.pdf"])"}},
      {"only paths not text", {DragDropPhase::Drop, {not_utf8}, {}}, {}},
      {"nothing dropped", {DragDropPhase::Drop, {}, {}}, {}},
      {"enter", {DragDropPhase::Enter, {"/tmp/a.pdf"}, {}}, {}},
      {"over", {DragDropPhase::Over, {}, {5, 5}}, {}},
      {"leave", {DragDropPhase::Leave, {}, {}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so that it is checked only against its own emissions.
    heard_.clear();
    app_.backend->host().on_drag_drop("main", c.drop);
    // Emissions are delivered on settle, so the check must come after it.
    app_.settle();
    EXPECT_EQ(heard_, c.heard);
  }
}

// Two changes before one settle arrive in the order sent, each carrying the theme's lowercase name
// as a JSON string.
TEST_F(MainWindowEvents, ThemeChangesArePassedOnByName) {
  app_.backend->host().on_theme_changed("main", platform::Theme::Dark);
  app_.backend->host().on_theme_changed("main", platform::Theme::Light);
  app_.settle();
  EXPECT_EQ(heard_, (std::vector<std::string>{R"(qv://theme-change "dark")", R"(qv://theme-change "light")"}));
}

TEST_F(MainWindowEvents, ThePagesOfEveryWindowThatSubscribedHearTheEvent) {
  // The page API's subscription, as a page makes it.
  for (const char* label : {"main", "splash"}) {
    // Each page sends the "event:listen" IPC call for the drop event; its reply callback is
    // ignored.
    app_.backend->host().on_ipc(label, platform::IpcMessage{"kelvara-app://localhost/index.html",
                                                            json{{"cmd", "event:listen"},
                                                                 {"args", {{"event", "qv://file-drop"}}}}
                                                                .dump(),
                                                            [](bool, const std::string&) {}});
  }
  app_.settle();
  app_.backend->host().on_drag_drop("main", {DragDropPhase::Drop, {"/tmp/x.pdf"}, {}});
  app_.settle();
  for (const char* label : {"main", "splash"}) {
    // Each backend window records events delivered to its page as JSON text with "event" and
    // "payload"; exactly one per window shows the drop reached both pages once.
    const auto& events = app_.backend->window(label)->events;
    ASSERT_EQ(events.size(), 1u) << label;
    const auto record = json::parse(events.front());
    EXPECT_EQ(record["event"], "qv://file-drop");
    EXPECT_EQ(record["payload"], json::array({"/tmp/x.pdf"}));
  }
}

TEST_F(MainWindowEvents, ClosingTheMainWindowHidesItAndOtherWindowsStillClose) {
  // Showing first makes the hide observable; clearing operations afterwards leaves only what the
  // close request causes.
  ASSERT_TRUE(main_->show().ok());
  app_.settle();
  app_.backend->clear_operations();

  // False refuses the close: main stays alive and registered, and its only operation is a hide.
  EXPECT_FALSE(app_.backend->host().on_close_requested("main"));
  app_.settle();
  const auto main = app_.backend->window("main");
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(main->destroyed);
  EXPECT_TRUE(app_.handle().find_window("main").has_value());
  EXPECT_EQ(app_.backend->operations(), std::vector<std::string>{"main.hide"});

  // A failed hide still refuses the close.
  app_.backend->fail("hide");
  // Even with the hide failing, the handler still answers false.
  EXPECT_FALSE(app_.backend->host().on_close_requested("main"));

  // The splash has none of the handlers: it closes, and its events are not passed on.
  app_.backend->host().on_drag_drop("splash", {DragDropPhase::Drop, {"/tmp/x.pdf"}, {}});
  // Splash has no handlers, so neither this theme change nor the drop above reaches heard_, and
  // its close goes through.
  app_.backend->host().on_theme_changed("splash", platform::Theme::Dark);
  ASSERT_TRUE(app_.handle().find_window("splash")->close().ok());
  app_.settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_FALSE(app_.handle().find_window("splash").has_value());
}

// The core expires once the test drops main_ and the app, so none of the handlers registered in
// SetUp holds a strong reference to it.
TEST_F(MainWindowEvents, HandlersDoNotKeepTheApplicationAlive) {
  std::weak_ptr<platform::AppCore> core = app_.handle().core_ptr();
  main_.reset();
  app_.app.reset();
  EXPECT_TRUE(core.expired());
}

TEST(PathToString, TextOnlyForWellFormedUtf8) {
  EXPECT_EQ(shell::path_to_string("/home/u/a b.pdf"), "/home/u/a b.pdf");
  EXPECT_EQ(shell::path_to_string("/home/u/€.pdf"), "/home/u/€.pdf");
  // 0xFF never occurs in UTF-8, so this path has no text form.
  EXPECT_EQ(shell::path_to_string(std::string("/tmp/\xff")), std::nullopt);
  EXPECT_EQ(shell::path_to_string(std::string("/tmp/\xed\xa0\x80")), std::nullopt);  // a surrogate
}

}  // namespace
