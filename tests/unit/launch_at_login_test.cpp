// The login entry as an XDG autostart desktop entry: the quoting of its
// Exec line, what counts as enabled, the plug-in's query, enable and
// disable on a private config folder, its page operations, and the two
// page commands, which leave the tray's tick alone.
#include "commands/autostart.hpp"
#include "lib/tray.hpp"
#include "platform/plugins/autostart_entry.hpp"
#include "platform/plugins/launch_at_login.hpp"
#include "support/scoped_env.hpp"
#include "support/shell_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace plugins = platform::plugins;
using platform::json;

namespace {

// Quoting first escapes `"`, backtick, `$` and `\` with a backslash, then the desktop-file string
// escape doubles each backslash: a"b becomes a\"b, then a\\"b, and a\b becomes a\\\\b. "%" becomes
// "%%"; shell characters inside the quotes stay as they are.
TEST(AutostartEntry, ExecArgumentsAreQuotedAndEscapedTwice) {
  struct Case {
    std::string argument;
    std::string written;
  };
  // As written in the file: the string value's escapes over the quoting's.
  const std::vector<Case> cases = {
      {"/usr/bin/kelvara-einvoice-desktop", R"("/usr/bin/kelvara-einvoice-desktop")"},
      {"/opt/Kelvara App/bin/run", R"("/opt/Kelvara App/bin/run")"},
      {R"(/tmp/a"b)", R"("/tmp/a\\"b")"},
      {"/tmp/a`b", R"("/tmp/a\\`b")"},
      {"/tmp/$HOME", R"("/tmp/\\$HOME")"},
      {R"(/tmp/a\b)", R"("/tmp/a\\\\b")"},
      {"/tmp/100%u", R"("/tmp/100%%u")"},
      {"/tmp/a;rm -rf ~|x&y>z<w'q", R"("/tmp/a;rm -rf ~|x&y>z<w'q")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto quoted = plugins::quote_exec_argument(c.argument);
    ASSERT_TRUE(quoted.ok());
    EXPECT_EQ(*quoted, c.written);
  }
  // A line feed, tab or carriage return is refused outright; a line feed would start a new key
  // line, e.g. Exec=evil.
  for (const std::string& bad : {std::string("/tmp/a\nExec=evil"), std::string("/tmp/a\tb"), std::string("a\rb")}) {
    EXPECT_FALSE(plugins::quote_exec_argument(bad).ok());
  }
}

TEST(AutostartEntry, TheEntryNamesTheProgramAndItsArguments) {
  auto text = plugins::autostart_entry_text("Kelvara UAE FTA e-invoicing", "/opt/k app/run", {"--x", "a b"});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kelvara UAE FTA e-invoicing\n"
            "Exec=\"/opt/k app/run\" \"--x\" \"a b\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // A name with a line feed is refused, as it would break the entry's lines.
  EXPECT_FALSE(plugins::autostart_entry_text("a\nb", "/p", {}).ok());
  EXPECT_EQ(plugins::autostart_file_name("Kelvara UAE FTA e-invoicing"), "Kelvara-UAE-FTA-e-invoicing.desktop");
  EXPECT_EQ(plugins::autostart_file_name("../x/y"), "x..-x-y.desktop");
  EXPECT_EQ(plugins::autostart_file_name(""), "x.desktop");
}

// Only Hidden=true inside [Desktop Entry] disables: spaces and a trailing CR are tolerated,
// comment lines and other groups are ignored, and an empty text counts as enabled.
TEST(AutostartEntry, HiddenTrueInTheEntryGroupMeansNotEnabled) {
  struct Case {
    std::string text;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\n  Hidden = true \r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\n# Hidden=true\n", true},
      {"[Desktop Action x]\nHidden=true\n", true},
      {"[Other]\nHidden=true\n[Desktop Entry]\nExec=x", true},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plugins::autostart_entry_enabled(c.text), c.enabled);
  }
}

// home_ is declared before app_ and so built first; the app's config folder and autostart entry
// live under its root, the entry named after the app, "Test".
class LaunchAtLogin : public ::testing::Test {
 protected:
  LaunchAtLogin() { app_ = test::make_shell_app(); }
  const plugins::LaunchAtLogin& launch() const { return app_.handle().state<plugins::LaunchAtLogin>(); }
  fs::path entry() const { return home_.root() / "config" / "autostart" / "Test.desktop"; }

  // A page's call of a platform operation from window "main".
  std::pair<bool, std::string> page_call(const std::string& command) {
    // Window "main" is built on the first call only.
    if (!app_.handle().find_window("main")) {
      EXPECT_TRUE(platform::WindowBuilder(app_.handle(), "main", platform::WebviewUrl::app("index.html")).build().ok());
    }
    // The reply is captured by reference and read once on_ipc returns, so only a reply given
    // before then is seen; otherwise "no answer" comes back.
    std::pair<bool, std::string> answer{false, "no answer"};
    app_.backend->host().on_ipc("main", platform::IpcMessage{"kelvara-app://localhost/index.html",
                                                             json{{"cmd", command}}.dump(),
                                                             [&](bool ok, const std::string& text) {
                                                               answer = {ok, text};
                                                             }});
    return answer;
  }

  test::TempHome home_;
  test::MemoryApp app_;
};

TEST_F(LaunchAtLogin, EnableWritesTheEntryForThisProgramAndDisableRemovesIt) {
  EXPECT_EQ(launch().entry_path().value(), entry());
  EXPECT_FALSE(*launch().query_autostart());
  ASSERT_TRUE(launch().enable_autostart().ok());
  EXPECT_TRUE(*launch().query_autostart());
  const auto text = test::read_text(entry()).value_or("");
  // The entry must name this very program, read through /proc/self/exe.
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(text.find("\nExec=" + *plugins::quote_exec_argument(program) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Test\n"), std::string::npos);
  // The mode must be exactly 0644.
  EXPECT_EQ(fs::status(entry()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // A second enable rewrites the same file, so the folder still holds one entry.
  ASSERT_TRUE(launch().enable_autostart().ok());  // replaced, still one entry
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(launch().disable_autostart().ok());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(*launch().query_autostart());
  EXPECT_TRUE(launch().disable_autostart().ok());  // nothing there is no failure
}

TEST_F(LaunchAtLogin, AnEntryHiddenOrOfAnotherKindIsReadAsSuch) {
  test::write_text(entry(), "[Desktop Entry]\nHidden=true\n");
  EXPECT_FALSE(*launch().query_autostart());
  fs::remove(entry());
  // 70 KiB of comment lines is refused with an error rather than read as enabled.
  test::write_text(entry(), std::string(70 * 1024, '#'));
  EXPECT_FALSE(launch().query_autostart().ok());
  fs::remove(entry());
  // A folder where the entry should be is an error too.
  fs::create_directories(entry());
  EXPECT_FALSE(launch().query_autostart().ok());
}

TEST_F(LaunchAtLogin, WithoutAnAbsoluteConfigFolderOrHomeTheOperationsFail) {
  test::ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
  test::ScopedEnv home("HOME", "relative-home");
  // Both variables relative: neither is usable, and the message names HOME.
  EXPECT_EQ(launch().query_autostart().message(), "cannot find the autostart folder: HOME is not set");
  EXPECT_FALSE(launch().enable_autostart().ok());
  EXPECT_FALSE(launch().disable_autostart().ok());
}

TEST_F(LaunchAtLogin, PageOperationsQueryEnableAndDisable) {
  // Answers arrive as JSON text: "false"/"true" for the query, "null" for enable and disable.
  EXPECT_EQ(page_call("autostart:is_enabled"), std::make_pair(true, std::string("false")));
  EXPECT_EQ(page_call("autostart:enable"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(page_call("autostart:is_enabled"), std::make_pair(true, std::string("true")));
  EXPECT_EQ(page_call("autostart:disable"), std::make_pair(true, std::string("null")));
  EXPECT_FALSE(fs::exists(entry()));
  fs::remove(entry().parent_path());
  // A plain file where the autostart folder belongs makes enable fail with the creation message.
  test::write_text(entry().parent_path(), "a file");
  const auto failed = page_call("autostart:enable");
  EXPECT_FALSE(failed.first);
  EXPECT_NE(failed.second.find("cannot create the autostart folder"), std::string::npos) << failed.second;
}

TEST_F(LaunchAtLogin, PageCommandsSetAndGetWithoutTouchingTheTrayTick) {
  // The tray is built with its autostart item unticked.
  ASSERT_TRUE(shell::build_tray(app_.handle(), false).ok());
  auto call = [](json args) {
    platform::CommandCall c;
    c.name = "qv_set_autostart";
    c.args = std::move(args);
    return c;
  };
  const platform::AppHandle app = app_.handle();
  EXPECT_EQ(shell::qv_get_autostart(app, {}).value(), json(false));
  EXPECT_EQ(shell::qv_set_autostart(app, call({{"enabled", true}})).value(), json(nullptr));
  EXPECT_EQ(shell::qv_get_autostart(app, {}).value(), json(true));
  // The command enabled login start, yet the tray's tick is still off.
  EXPECT_FALSE(*app.find_state<shell::TrayAutostartItem>()->item.is_checked());

  // A missing key, a number and a string are all refused with the same prefix, and the entry
  // written before stays.
  for (const json& bad : {json::object(), json{{"enabled", 1}}, json{{"enabled", "false"}}}) {
    auto rejected = shell::qv_set_autostart(app, call(bad));
    ASSERT_FALSE(rejected.ok());
    EXPECT_TRUE(rejected.message().starts_with("invalid args `enabled` for command `qv_set_autostart`: "));
  }
  EXPECT_TRUE(fs::exists(entry()));

  EXPECT_EQ(shell::qv_set_autostart(app, call({{"enabled", false}})).value(), json(nullptr));
  EXPECT_EQ(shell::qv_get_autostart(app, {}).value(), json(false));

  // A folder at the entry's path makes the query fail.
  fs::create_directories(entry());
  EXPECT_FALSE(shell::qv_get_autostart(app, {}).ok());
  fs::remove(entry());
  // A folder with a file inside cannot be removed, so disabling fails with that message.
  test::write_text(entry() / "kept", "x");
  auto failed = shell::qv_set_autostart(app, call({{"enabled", false}}));
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.message().starts_with("cannot remove the login entry ")) << failed.message();
}

}  // namespace
