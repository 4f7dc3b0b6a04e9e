// The nine plug-ins registered together, in the order the program uses:
// each leaves a state of its own type holding the settings it was given.
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/dialog.hpp"
#include "platform/plugins/file_access.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "platform/plugins/launch_at_login.hpp"
#include "platform/plugins/notification.hpp"
#include "platform/plugins/opener.hpp"
#include "platform/plugins/single_instance.hpp"
#include "platform/plugins/window_state.hpp"
#include "support/memory_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
namespace plugins = platform::plugins;
using platform::json;

TEST(PluginRegistration, EachPluginLeavesItsStateWithItsSettings) {
  // mkdtemp fills in the XXXXXX in place inside the string's own buffer, so runtime holds the real
  // folder name afterwards; the ASSERT stops the test if no folder could be made.
  std::string runtime = (fs::temp_directory_path() / "plugins-runtime-XXXXXX").string();
  ASSERT_NE(::mkdtemp(runtime.data()), nullptr);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  const json deep_link = {{"desktop", {{"schemes", {"kelvara-einvoice"}}}},
                          {"mobile", {{{"host", "app.kelvara.test"}, {"pathPrefix", {"/"}}}}}};
  auto context = test::minimal_context();
  // Only deep-link and opener get settings from the context; the other plug-ins take theirs from
  // their constructors or from their defaults.
  context.config.plug_in_settings = {{"deep-link", deep_link}, {"opener", json::object()}};
  {
    auto app = test::make_memory_app(std::move(context), [](platform::Builder& b) {
      b.plugin(std::make_unique<plugins::SingleInstancePlugin>(
           [](const platform::AppHandle&, std::vector<std::string>, std::string) {}))
          .plugin(std::make_unique<plugins::FileAccessPlugin>())
          .plugin(std::make_unique<plugins::DialogPlugin>())
          .plugin(std::make_unique<plugins::NotificationPlugin>())
          .plugin(std::make_unique<plugins::DeepLinkPlugin>())
          .plugin(std::make_unique<plugins::OpenerPlugin>())
          .plugin(std::make_unique<plugins::WindowStatePlugin>())
          .plugin(std::make_unique<plugins::GlobalShortcutPlugin>())
          .plugin(std::make_unique<plugins::LaunchAtLoginPlugin>(plugins::LaunchAtLoginSettings{{}, std::nullopt}));
    });
    const platform::AppHandle handle = app.handle();

    // Converting the callback to bool is true only when something callable is held; the three
    // lookups after it only fetch the state and compare no value.
    EXPECT_TRUE(handle.state<plugins::SingleInstance>().callback());
    (void)handle.state<plugins::FileAccess>();
    (void)handle.state<plugins::Dialog>();
    (void)handle.state<plugins::Notification>();
    EXPECT_EQ(handle.state<plugins::DeepLink>().settings(), deep_link);
    // An empty object that is passed in stays an empty object, while a plug-in with no entry holds
    // JSON null (see the second test).
    EXPECT_EQ(handle.state<plugins::Opener>().settings(), json::object());
    // WindowStatePlugin was given no settings here, so this is its default file name.
    EXPECT_EQ(handle.state<plugins::WindowState>().settings().file_name, ".window-state.json");
    EXPECT_TRUE(handle.state<plugins::GlobalShortcut>().settings().shortcuts.empty());
    // The handler tests false, so no handler is set by default.
    EXPECT_FALSE(handle.state<plugins::GlobalShortcut>().settings().handler);
    // The args come from the empty first field of the LaunchAtLoginSettings passed above.
    EXPECT_TRUE(handle.state<plugins::LaunchAtLogin>().args().empty());
    EXPECT_EQ(handle.state<plugins::LaunchAtLogin>().entry_name(), "Test");  // the product name
  }
  // Runs after the closing brace has destroyed the app, so the runtime folder is removed only once
  // the app is gone.
  fs::remove_all(runtime);
}

TEST(PluginRegistration, PluginsWithoutAnEntryInTheContextHoldNull) {
  auto app = test::make_memory_app(test::minimal_context(), [](platform::Builder& b) {
    b.plugin(std::make_unique<plugins::DeepLinkPlugin>()).plugin(std::make_unique<plugins::OpenerPlugin>());
  });
  EXPECT_TRUE(app.handle().state<plugins::DeepLink>().settings().is_null());
  EXPECT_TRUE(app.handle().state<plugins::Opener>().settings().is_null());
}

}  // namespace
