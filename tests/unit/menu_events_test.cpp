// Menu events: which ids act on the main window's page and how, and that
// nothing happens without window "main" or for an id the tables do not hold.
#include "lib/menu_events.hpp"
#include "config/build_config.hpp"
#include "platform/plugins/opener.hpp"
#include "zoom/zoom.hpp"
#include "support/shell_app.hpp"
#include "windows/main_window.hpp"
#include "windows/splash_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char* const MAIN_URL = "https://app.kelvara-einvoice.com/en/invoices";

test::ShellAppOptions with_opener() {
  test::ShellAppOptions options;
  options.configure = [](platform::Builder& b) { b.plugin(std::make_unique<platform::plugins::OpenerPlugin>()); };
  return options;
}

struct MainApp {
  test::MemoryApp app = test::make_shell_app(with_opener());
  MainApp() {
    EXPECT_TRUE(shell::build_main_window(app.handle(), *platform::Url::parse(MAIN_URL),
                                         std::make_shared<std::atomic<bool>>(false)));
    app.settle();
    app.backend->clear_operations();
  }
  std::shared_ptr<platform::memory::WindowState> main() const { return app.backend->window("main"); }
  void choose(const std::string& id) {
    shell::handle_menu_command(app.handle(), id);
    app.settle();
  }
};

}  // namespace

// Every id that acts by script runs exactly its script, once, in the main
// window's page.
TEST(MenuEvents, ScriptIdsRunTheirScriptInTheMainPage) {
  struct Case {
    const char* id;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"qv_ctx_back", "window.history.back()"},
      {"qv_ctx_forward", "window.history.forward()"},
      {"qv_ctx_reload", "window.location.reload()"},
      {"qv_ctx_copy", "document.execCommand('copy')"},
      {"qv_ctx_paste", "document.execCommand('paste')"},
      {"qv_back", "window.history.back()"},
      {"qv_forward", "window.history.forward()"},
      {"qv_home", "window.location.assign('/')"},
      {"qv_reload", "window.location.reload()"},
      {"qv_force_reload", "window.location.reload()"},
      {"qv_clear_cache", std::string(shell::CLEAR_CACHE_SCRIPT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MainApp app;
    app.choose(c.id);
    EXPECT_EQ(app.main()->scripts, std::vector<std::string>{c.script});
  }
}

// qv_print prints the main window's page and runs no script.
TEST(MenuEvents, PrintPrintsTheMainPage) {
  MainApp app;
  app.choose("qv_print");
  EXPECT_EQ(app.app.backend->operations(), std::vector<std::string>{"main.print"});
  EXPECT_TRUE(app.main()->scripts.empty());
}

// The zoom ids step the factor as the zoom commands do; privacy and support
// go to the desktop's handlers; qv_shortcuts opens the shortcuts window once.
TEST(MenuEvents, ZoomOpenAndShortcutIdsActWithoutAnswering) {
  MainApp app;
  for (int i = 0; i < 20; ++i) app.choose("qv_zoom_in");
  EXPECT_DOUBLE_EQ(app.main()->zoom, shell::ZOOM_MAX);
  EXPECT_DOUBLE_EQ(shell::current_zoom(app.app.handle()), shell::ZOOM_MAX);
  app.choose("qv_zoom_reset");
  app.choose("qv_zoom_out");
  EXPECT_DOUBLE_EQ(app.main()->zoom, shell::ZOOM_DEFAULT - shell::ZOOM_STEP);

  app.choose("qv_privacy");
  app.choose("qv_support");
  EXPECT_EQ(app.app.backend->opened_uris(),
            (std::vector<std::string>{std::string(config::PRIVACY_POLICY_URL), shell::support_mail_link()}));
  EXPECT_EQ(shell::support_mail_link().rfind("mailto:" + std::string(config::SUPPORT_EMAIL_ADDRESS) + "?subject=", 0),
            0u);

  app.choose("qv_shortcuts");
  app.choose("qv_shortcuts");
  EXPECT_TRUE(app.app.handle().find_window("shortcuts"));
  const auto ops = app.app.backend->operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "shortcuts.create"), 1);
  EXPECT_TRUE(app.main()->scripts.empty());
}

// A failing desktop handler is dropped like every other failure.
TEST(MenuEvents, AFailedOpenIsDropped) {
  MainApp app;
  app.app.backend->fail("open_uri");
  app.choose("qv_privacy");
  app.choose("qv_support");
  EXPECT_EQ(app.app.backend->opened_uris().size(), 2u);  // tried, failed, dropped
  EXPECT_TRUE(app.main()->scripts.empty());
}

// Tray ids, ids that differ only in case or by a space, the context menu's
// separator and unknown ids do nothing; a failing script or print is dropped.
TEST(MenuEvents, OtherIdsAndFailuresDoNothing) {
  MainApp app;
  for (const char* id : {"qv_tray_quit", "qv_tray_show", "QV_RELOAD", "qv_Reload", "qv_reload ", " qv_back", "qv_ctx",
                         "qv_ctx_separator", "", "reload", "qv_zoom", "qv_print_page"}) {
    SCOPED_TRACE(id);
    app.choose(id);
  }
  EXPECT_TRUE(app.main()->scripts.empty());
  EXPECT_TRUE(app.app.backend->operations().empty());

  app.app.backend->fail("eval");
  app.app.backend->fail("print");
  app.choose("qv_ctx_reload");
  app.choose("qv_print");
  EXPECT_TRUE(app.main()->scripts.empty());
}

// Without window "main" no id does anything (a hidden main window is still there).
TEST(MenuEvents, NothingHappensWithoutTheMainWindow) {
  {
    MainApp app;
    ASSERT_TRUE(app.app.handle().find_window("main")->hide());
    app.app.settle();
    app.choose("qv_reload");
    EXPECT_EQ(app.main()->scripts, std::vector<std::string>{"window.location.reload()"});
  }
  MainApp app;
  ASSERT_TRUE(app.app.handle().find_window("main")->destroy());
  app.app.settle();
  app.app.backend->clear_operations();
  for (const char* id : {"qv_ctx_reload", "qv_home", "qv_print", "qv_clear_cache", "qv_zoom_in", "qv_privacy",
                         "qv_support", "qv_shortcuts"}) {
    SCOPED_TRACE(id);
    app.choose(id);
  }
  EXPECT_TRUE(app.main()->scripts.empty());
  EXPECT_TRUE(app.app.backend->operations().empty());
  EXPECT_FALSE(app.app.handle().find_window("shortcuts"));
}

// The main window's zoom keys do what the zoom ids do: clamped, applied,
// stored and written; its other keys are the web view's own. The splash
// window takes none of them.
TEST(MenuEvents, TheMainWindowsZoomKeysAreTheZoomIds) {
  test::TempHome home;
  MainApp app;
  const auto press = [&](const char* text, const char* window = "main") {
    const bool taken = app.app.backend->press_key(window, *platform::parse_accelerator(text));
    app.app.settle();
    return taken;
  };
  const auto file = *shell::zoom_file_path(app.app.handle());
  for (const auto& [key, expected] : std::vector<std::pair<const char*, const char*>>{
           {"Ctrl+=", "1.1"}, {"Ctrl+0", "1"}, {"Ctrl+-", "0.9"}, {"Ctrl+Shift++", "1"}}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(press(key));
    EXPECT_EQ(test::read_text(file), std::optional<std::string>(expected));
    EXPECT_DOUBLE_EQ(app.main()->zoom, shell::current_zoom(app.app.handle()));
  }
  EXPECT_TRUE(press("Ctrl+R"));
  EXPECT_EQ(app.main()->reloads, std::vector<std::string>{"reload"});

  ASSERT_TRUE(shell::build_splash_window(app.app.handle()));
  app.app.settle();
  for (const char* key : {"Ctrl+R", "F5", "Ctrl+=", "Ctrl+0", "Ctrl+P"}) EXPECT_FALSE(press(key, "splash")) << key;
  EXPECT_TRUE(app.app.backend->window("splash")->reloads.empty());
  EXPECT_EQ(test::read_text(file), std::optional<std::string>("1"));
}
