// The tray and the focus shortcut on the in-memory backend: the tray's
// icon and menu as built, its menu items and icon clicks acting on the main
// window, the launch-at-login tick put back when the change fails, every
// menu event also reaching the application's menu handlers, and the
// shortcut bringing the main window forward.
#include "lib/global_shortcut.hpp"
#include "lib/setup.hpp"
#include "lib/tray.hpp"
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/launch_at_login.hpp"
#include "support/shell_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::MenuItemKind;
using platform::MouseButton;
using platform::MouseButtonState;
using platform::TrayEventKind;
using platform::TrayIconEvent;

namespace {

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::make_shell_app({.configure = [this](platform::Builder& b) {
      b.on_menu_event([this](const platform::AppHandle&, const std::string& id) { app_menu_events_.push_back(id); });
    }});
    ASSERT_TRUE(shell::build_tray(app_.handle(), false).ok());
  }

  // Builds window "main" with the given visibility and minimised state.
  std::shared_ptr<platform::memory::WindowState> make_main(bool visible, bool minimized = false) {
    EXPECT_TRUE(platform::WindowBuilder(app_.handle(), "main", platform::WebviewUrl::app("index.html"))
                    .visible(visible)
                    .build()
                    .ok());
    app_.settle();
    auto state = app_.backend->window("main");
    state->minimized = minimized;
    state->focused = false;
    return state;
  }

  bool ticked() const {
    for (const auto& item : app_.backend->tray("qv_tray")->menu->items) {
      if (item->spec.id == "qv_tray_autostart") return item->checked;
    }
    ADD_FAILURE() << "no autostart item";
    return false;
  }

  fs::path entry_path() const { return *app_.handle().state<platform::plugins::LaunchAtLogin>().entry_path(); }

  test::TempHome home_;
  test::MemoryApp app_;
  std::vector<std::string> app_menu_events_;
};

std::string kind_name(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::Item: return "item";
    case MenuItemKind::Check: return "check";
    case MenuItemKind::Separator: return "separator";
    case MenuItemKind::Submenu: return "submenu";
  }
  return "?";
}

TEST_F(Tray, IconCarriesItsIdTooltipIconAndTheSixEntriesInOrder) {
  const auto tray = app_.backend->tray("qv_tray");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->spec.tooltip, "Kelvara E-Invoice");
  ASSERT_TRUE(tray->spec.icon);
  EXPECT_EQ(tray->spec.icon->rgba, test::shell_context().default_window_icon->rgba);
  EXPECT_FALSE(tray->spec.menu_on_left_click);
  std::vector<std::string> entries;
  for (const auto& item : tray->menu->items) {
    entries.push_back(kind_name(item->spec.kind) + " " + item->spec.id + " " + item->spec.label +
                      (item->spec.enabled ? "" : " disabled"));
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"item qv_tray_show Show Kelvara E-Invoice", "item qv_tray_hide Hide",
                                               "separator  ", "check qv_tray_autostart Launch at Login",
                                               "separator  ", "item qv_tray_quit Quit"}));
  EXPECT_FALSE(ticked());
  ASSERT_TRUE(app_.handle().find_state<shell::TrayAutostartItem>());
  EXPECT_EQ(app_.handle().find_state<shell::TrayAutostartItem>()->item.id(), "qv_tray_autostart");
}

TEST_F(Tray, MenuItemsActOnTheMainWindowAndEveryEventReachesTheApplicationsHandlers) {
  struct Case {
    std::string id;
    bool visible, minimized;
    std::string expected;  // visible, minimised, focused, quit
  };
  const std::vector<Case> cases = {
      {"qv_tray_show", false, true, "visible restored focused running"},
      {"qv_tray_show", true, false, "visible restored focused running"},
      {"qv_tray_hide", true, false, "hidden restored unfocused running"},
      {"qv_tray_quit", true, false, "visible restored unfocused quit"},
      {"qv_ctx_reload", false, true, "hidden minimised unfocused running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetUp();
    auto main = make_main(c.visible, c.minimized);
    app_menu_events_.clear();
    if (c.id.starts_with("qv_tray_")) {
      ASSERT_TRUE(app_.backend->choose_menu_item(c.id));
    } else {
      app_.backend->host().on_menu_event(c.id);  // an item of another menu
    }
    app_.settle();
    EXPECT_EQ(std::string(main->visible ? "visible" : "hidden") + (main->minimized ? " minimised" : " restored") +
                  (main->focused ? " focused" : " unfocused") + (app_.backend->quit_requested() ? " quit" : " running"),
              c.expected);
    EXPECT_EQ(app_menu_events_, std::vector<std::string>{c.id});
  }
}

TEST_F(Tray, WithoutTheMainWindowShowHideAndQuitDoNothing) {
  for (const char* id : {"qv_tray_show", "qv_tray_hide", "qv_tray_quit"}) {
    ASSERT_TRUE(app_.backend->choose_menu_item(id));
  }
  app_.settle();
  EXPECT_FALSE(app_.backend->quit_requested());
  EXPECT_FALSE(app_.backend->window("main"));
}

TEST_F(Tray, IdsAreComparedWholeAndExactly) {
  auto main = make_main(true);
  for (const char* id : {"QV_TRAY_HIDE", "qv_tray_hide ", "qv_tray_hid", "qv_tray_quit2", "Qv_tray_quit"}) {
    app_.backend->host().on_menu_event(id);
  }
  app_.settle();
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(app_.backend->quit_requested());
}

TEST_F(Tray, LaunchAtLoginTickWritesAndRemovesTheLoginEntry) {
  ASSERT_TRUE(app_.backend->choose_menu_item("qv_tray_autostart"));
  EXPECT_TRUE(ticked());
  EXPECT_TRUE(fs::exists(entry_path()));
  EXPECT_TRUE(*app_.handle().state<platform::plugins::LaunchAtLogin>().query_autostart());

  ASSERT_TRUE(app_.backend->choose_menu_item("qv_tray_autostart"));
  EXPECT_FALSE(ticked());
  EXPECT_FALSE(fs::exists(entry_path()));
}

TEST_F(Tray, AFailedLoginEntryChangePutsTheTickBack) {
  // The autostart folder is a file: the entry cannot be written.
  test::write_text(entry_path().parent_path(), "not a folder");
  ASSERT_TRUE(app_.backend->choose_menu_item("qv_tray_autostart"));
  EXPECT_FALSE(ticked());

  // The entry is a folder with something in it: it cannot be removed.
  fs::remove(entry_path().parent_path());
  test::write_text(entry_path() / "kept", "x");
  ASSERT_TRUE(app_.handle().find_state<shell::TrayAutostartItem>()->item.set_checked(true).ok());
  ASSERT_TRUE(app_.backend->choose_menu_item("qv_tray_autostart"));  // the user unticks it
  EXPECT_TRUE(ticked());
  EXPECT_TRUE(fs::exists(entry_path() / "kept"));
}

TEST_F(Tray, AnUnreadableTickChangesNothing) {
  app_.backend->fail("get_checked");
  ASSERT_TRUE(app_.backend->choose_menu_item("qv_tray_autostart"));
  EXPECT_FALSE(fs::exists(entry_path()));
}

TEST_F(Tray, OnlyALeftButtonReleaseTogglesTheMainWindow) {
  auto event = [](TrayEventKind kind, MouseButton button, MouseButtonState state) {
    TrayIconEvent e;
    e.kind = kind;
    e.button = button;
    e.state = state;
    return e;
  };
  const TrayIconEvent left_up = event(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Up);
  const std::vector<TrayIconEvent> ignored = {
      event(TrayEventKind::Click, MouseButton::Left, MouseButtonState::Down),
      event(TrayEventKind::Click, MouseButton::Right, MouseButtonState::Up),
      event(TrayEventKind::Click, MouseButton::Middle, MouseButtonState::Up),
      event(TrayEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up),
      event(TrayEventKind::Enter, MouseButton::Left, MouseButtonState::Up),
      event(TrayEventKind::Move, MouseButton::Left, MouseButtonState::Up),
      event(TrayEventKind::Leave, MouseButton::Left, MouseButtonState::Up),
  };
  auto& host = app_.backend->host();
  host.on_tray_event("qv_tray", left_up);  // no main window yet: nothing
  app_.settle();

  auto main = make_main(true);
  for (const auto& e : ignored) host.on_tray_event("qv_tray", e);
  app_.settle();
  EXPECT_TRUE(main->visible);

  host.on_tray_event("qv_tray", left_up);
  app_.settle();
  EXPECT_FALSE(main->visible);

  main->minimized = true;
  host.on_tray_event("qv_tray", left_up);
  app_.settle();
  EXPECT_TRUE(main->visible && !main->minimized && main->focused);

  host.on_tray_event("another_tray", left_up);
  app_.settle();
  EXPECT_TRUE(main->visible);

  // When visibility cannot be read, the window is brought forward.
  app_.backend->fail("is_visible");
  main->focused = false;
  host.on_tray_event("qv_tray", left_up);
  app_.settle();
  EXPECT_TRUE(main->visible && main->focused);
}

TEST_F(Tray, FocusShortcutPressBringsTheMainWindowForwardAndReleaseDoesNothing) {
  shell::register_focus_shortcut(app_.handle());
  const platform::Shortcut keys{true, true, false, false, "B"};
  EXPECT_EQ(shell::FOCUS_SHORTCUT, keys);
  EXPECT_TRUE(app_.backend->press_shortcut(keys));  // no main window: nothing

  auto main = make_main(false, true);
  ASSERT_TRUE(app_.backend->press_shortcut(keys, platform::ShortcutState::Released));
  app_.settle();
  EXPECT_FALSE(main->visible);

  ASSERT_TRUE(app_.backend->press_shortcut(keys));
  app_.settle();
  EXPECT_TRUE(main->visible && !main->minimized && main->focused);

  // A second press while it is up never hides it.
  ASSERT_TRUE(app_.backend->press_shortcut(keys));
  app_.settle();
  EXPECT_TRUE(main->visible);
}

TEST_F(Tray, ATakenShortcutWritesOneStandardErrorLine) {
  app_.backend->take_shortcut(shell::FOCUS_SHORTCUT);
  ::testing::internal::CaptureStderr();
  shell::register_focus_shortcut(app_.handle());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kelvara-einvoice] global shortcut register failed: Ctrl+Shift+B is already taken\n");
  EXPECT_FALSE(app_.backend->press_shortcut(shell::FOCUS_SHORTCUT));
  EXPECT_FALSE(fs::exists(home_.log_path()));
}

TEST(TrayBuild, EachFailingStepEndsTheBuildWithItsText) {
  struct Case {
    std::string failing;
    std::string text;
    bool state_registered;
  };
  const std::vector<Case> cases = {
      {"create_menu_item:qv_tray_hide", "simulated failure: create_menu_item", false},
      {"create_menu", "simulated failure: create_menu", false},
      {"create_tray", "simulated failure: create_tray", true},
      {"no icon", "default window icon not bundled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    test::TempHome home;
    auto context_app = test::make_shell_app();
    auto app = c.failing == "no icon" ? test::make_memory_app(test::minimal_context()) : std::move(context_app);
    app.backend->fail(c.failing);
    const auto built = shell::build_tray(app.handle(), true);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.message(), c.text);
    EXPECT_EQ(app.handle().find_state<shell::TrayAutostartItem>() != nullptr, c.state_registered);
    EXPECT_FALSE(app.backend->tray("qv_tray"));
  }
}

TEST(TrayBuild, TheTickStartsAsTheLaunchAtLoginQuerySaid) {
  for (bool enabled : {false, true}) {
    test::TempHome home;
    auto app = test::make_shell_app();
    ASSERT_TRUE(shell::build_tray(app.handle(), enabled).ok());
    EXPECT_EQ(*app.handle().find_state<shell::TrayAutostartItem>()->item.is_checked(), enabled);
  }
}

}  // namespace

namespace {

// Setup's first three steps, each run in a child (setup fills the process's
// log handle): what the child saw is written to a file.
class SetupTray : public ::testing::Test {
 protected:
  std::vector<std::string> run_setup(const std::function<platform::AppContext()>& context,
                                     const std::function<void(test::MemoryApp&)>& prepare = {}) {
    const fs::path out = home_.root() / "outcome.txt";
    test::in_child([&] {
      auto app = context ? test::make_memory_app(context(), [](platform::Builder& b) {
        b.plugin(std::make_unique<platform::plugins::DeepLinkPlugin>());
        b.plugin(std::make_unique<platform::plugins::GlobalShortcutPlugin>());
        b.plugin(std::make_unique<platform::plugins::LaunchAtLoginPlugin>());
      })
                         : test::make_shell_app();
      if (prepare) prepare(app);
      const auto result = shell::setup_shell(app.handle());
      std::vector<std::string> seen = {result.ok() ? "ok" : "error: " + result.message()};
      seen.push_back(std::string("tray ") + (app.backend->tray("qv_tray") ? "built" : "none"));
      if (auto item = app.handle().find_state<shell::TrayAutostartItem>()) {
        seen.push_back(std::string("ticked ") + (*item->item.is_checked() ? "yes" : "no"));
      }
      seen.push_back(std::string("shortcut ") + (app.backend->press_shortcut(shell::FOCUS_SHORTCUT) ? "yes" : "no"));
      seen.push_back(std::string("windows ") + (app.backend->window("splash") ? "built" : "none"));
      test::write_lines(out, seen);
    });
    return test::read_lines(out);
  }

  fs::path entry() const { return home_.root() / "config" / "autostart" / "Test.desktop"; }

  test::TempHome home_;
};

TEST_F(SetupTray, TheTickFollowsTheLoginEntryAndAFailedQueryLeavesItUnticked) {
  EXPECT_EQ(run_setup({}), (std::vector<std::string>{"ok", "tray built", "ticked no", "shortcut yes", "windows built"}));
  test::write_text(entry(), "[Desktop Entry]\nExec=x\n");
  EXPECT_EQ(run_setup({}), (std::vector<std::string>{"ok", "tray built", "ticked yes", "shortcut yes", "windows built"}));
  fs::remove(entry());
  fs::create_directories(entry());  // unreadable as an entry: the query fails
  EXPECT_EQ(run_setup({}), (std::vector<std::string>{"ok", "tray built", "ticked no", "shortcut yes", "windows built"}));
}

TEST_F(SetupTray, WithoutADefaultIconSetupEndsBeforeTheShortcutAndTheWindows) {
  EXPECT_EQ(run_setup([] {
              auto context = test::shell_context();
              context.default_window_icon.reset();
              return context;
            }),
            (std::vector<std::string>{"error: default window icon not bundled", "tray none", "ticked no",
                                      "shortcut no", "windows none"}));
}

TEST_F(SetupTray, ATakenShortcutStillStartsTheShell) {
  EXPECT_EQ(run_setup({}, [](test::MemoryApp& app) { app.backend->take_shortcut(shell::FOCUS_SHORTCUT); }),
            (std::vector<std::string>{"ok", "tray built", "ticked no", "shortcut no", "windows built"}));
}

TEST_F(SetupTray, WithoutTheLaunchAtLoginPlugInTheProcessStops) {
  EXPECT_DEATH(
      {
        test::no_core_file();
        auto app = test::make_shell_app({.setup_plugins = false});
        (void)shell::setup_shell(app.handle());
      },
      "state not managed for field `platform::plugins::LaunchAtLogin`");
}

}  // namespace
