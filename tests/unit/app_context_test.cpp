// The application context: configuration, identity, default window icon,
// page-side API scripts, and the installed desktop entry that carries the same
// identity.
#include "config/app_context.hpp"
#include "config/build_config.hpp"
#include "config/content_security_policy.hpp"
#include "page_api_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using platform::json;

// The host of KELVARA_WEB_URL, which the build checks to be https://HOST[:PORT][/].
std::string web_app_host() {
  std::string host(config::KELVARA_WEB_URL.substr(std::string_view("https://").size()));
  // Cuts at the first ':' or '/', so a port or a trailing slash goes; with neither, find_first_of
  // returns npos and substr keeps the whole rest. The example becomes "App.Example.com".
  host = host.substr(0, host.find_first_of(":/"));
  // Lowercases through unsigned char so tolower never gets a negative char value. The example ends
  // as "app.example.com", the form the deep-link expectation is built from.
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return host;
}

// Fixture that builds one context for the whole suite. Every TEST_F here reads that same instance
// through context(), so no test may change it.
class AppContext : public testing::Test {
 protected:
  // SetUpTestSuite runs once before the first test of the suite, so build_app_context runs once
  // rather than once per test.
  static void SetUpTestSuite() { context_ = new platform::AppContext(shell::build_app_context()); }
  static void TearDownTestSuite() {
    // Deleting and then nulling after the last test leaves no dangling pointer behind.
    delete context_;
    context_ = nullptr;
  }
  // Dereferences without a check, so it is only valid between SetUpTestSuite and
  // TearDownTestSuite.
  static const platform::AppContext& context() { return *context_; }

 private:
  static platform::AppContext* context_;
};
platform::AppContext* AppContext::context_ = nullptr;

TEST_F(AppContext, ConfigurationHoldsTheShellSettings) {
  const auto& config = context().config;
  EXPECT_EQ(config.product_name, "Kelvara UAE FTA e-invoicing");
  EXPECT_EQ(config.version, "1.0.10");
  EXPECT_EQ(config.identifier, config::APP_IDENTIFIER);
  EXPECT_EQ(config.content_security_policy, std::string(shell::CONTENT_SECURITY_POLICY));
  EXPECT_EQ(config.frontend_dir, "../dist");
  EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
  EXPECT_TRUE(config.global_page_api);
  EXPECT_TRUE(context().has_program_permissions);
  // ASSERT rather than EXPECT, because the next line dereferences assets.
  ASSERT_TRUE(context().assets);
  EXPECT_TRUE(context().assets->get_asset("/index.html"));
}

TEST_F(AppContext, PlugInSettingsForDeepLinksAndTheOpener) {
  const auto& settings = context().config.plug_in_settings;
  // The count is exactly two, the opener and deep-link settings, so any further plug-in entry
  // fails here.
  ASSERT_EQ(settings.size(), 2u);
  ASSERT_TRUE(settings.contains("opener"));
  EXPECT_TRUE(settings.at("opener").is_object());
  EXPECT_TRUE(settings.at("opener").empty());

  ASSERT_TRUE(settings.contains("deep-link"));
  const json& deep_link = settings.at("deep-link");
  EXPECT_EQ(deep_link.at("desktop").at("schemes"), json::array({"kelvara-einvoice"}));
  // The mobile host comes from the web URL at test time, so the expectation follows the configured
  // URL. Parsed JSON is compared, so key order and whitespace do not matter.
  const json expected = json::parse(R"({"desktop": {"schemes": ["kelvara-einvoice"]},
                                        "mobile": [{"host": ")" +
                                    web_app_host() + R"(", "pathPrefix": ["/"]}]})");
  EXPECT_EQ(deep_link, expected);
}

TEST_F(AppContext, IdentityNamesTheProductAndItsVersion) {
  const auto& identity = context().identity;
  EXPECT_EQ(identity.name, context().config.product_name);
  // The version is checked both as fields and as text, so to_string must reproduce the configured
  // string exactly.
  EXPECT_EQ(identity.version, (platform::SemVer{1, 0, 10, {}, {}}));
  EXPECT_EQ(identity.version.to_string(), context().config.version);
  EXPECT_EQ(identity.authors, "");
  EXPECT_EQ(identity.description,
            "Kelvara E-Invoice desktop shell \xE2\x80\x94 thin webview wrapper around the live Kelvara e-invoice "
            "web app");
  EXPECT_EQ(identity.package_name, "kelvara-einvoice-desktop");
}

TEST(AppVersion, ParsesSemanticVersions) {
  // The second case shows that pre-release and build metadata are split on '.' into separate
  // identifiers.
  EXPECT_EQ(shell::parse_app_version("1.0.10"), (platform::SemVer{1, 0, 10, {}, {}}));
  EXPECT_EQ(shell::parse_app_version("2.1.0-rc.1+build.5"), (platform::SemVer{2, 1, 0, {"rc", "1"}, {"build", "5"}}));
}

TEST(AppVersionDeathTest, TextThatIsNoSemanticVersionIsFatal) {
  // The texts cover an empty string, too few parts, too many parts, a prefix and a leading zero in
  // a numeric part. Each must abort with the same message naming the text.
  for (std::string_view text : {"", "1.0", "1.0.10.0", "v1.0.10", "1.0.010"}) {
    // EXPECT_DEATH runs the call in a child process and matches this text as a regular expression
    // against its error output, so each '.' in the text matches any character.
    EXPECT_DEATH(shell::parse_app_version(text), "app version `" + std::string(text) + "` is not a semantic version")
        << text;
  }
}

TEST_F(AppContext, DefaultWindowIconIsTheFirstIcoImage) {
  ASSERT_TRUE(context().default_window_icon);
  const auto& icon = *context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // The icon is 32 by 32 pixels at four bytes each: 32*32*4 = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  struct Pixel {
    int x, y;
    std::array<int, 4> rgba;
  };
  // Of icons/icon.svg as scripts/make-icons.sh rendered it: transparent corners,
  // the gradient's left half, the darker right half, the white check and the
  // soft tip at the bottom (rows run top to bottom, channels red to alpha).
  const Pixel pixels[] = {
      {0, 0, {0, 0, 0, 0}},           {31, 0, {0, 0, 0, 0}},          {0, 31, {0, 0, 0, 0}},
      {6, 10, {138, 76, 249, 255}},   {26, 10, {98, 46, 224, 255}},   {16, 16, {242, 237, 253, 255}},
      {16, 30, {90, 41, 217, 74}},
  };
  for (const auto& p : pixels) {
    // Rows are stored one after another with four bytes per pixel. For pixel (16,30) the offset is
    // (30*32+16)*4 = 3904.
    const std::size_t at = (static_cast<std::size_t>(p.y) * 32 + static_cast<std::size_t>(p.x)) * 4;
    // Gathers the four channels into one array so each pixel is checked in a single comparison
    // against the expected values.
    const std::array<int, 4> actual{icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
    EXPECT_EQ(actual, p.rgba) << "pixel " << p.x << "," << p.y;
  }
  // Only the window icon is set; the tray icon slot stays empty.
  EXPECT_FALSE(context().tray_icon);
}

TEST_F(AppContext, PageApiScriptsAreTheNineTextsInOrder) {
  ASSERT_TRUE(context().page_api_scripts);
  const auto& scripts = *context().page_api_scripts;
  // Both sizes are pinned so the loop pairs every script with the text at the same index, which
  // catches a missing, extra or reordered script.
  ASSERT_EQ(scripts.size(), 9u);
  ASSERT_EQ(platform::page_api_text::ALL.size(), 9u);
  for (std::size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(scripts[i], platform::page_api_text::ALL[i]) << i;
}

// The desktop entry that `cmake --install` puts in share/applications.
TEST(DesktopEntry, CarriesTheIdentityAndTheLinkScheme) {
  // Reads the entry that the build generates in the build directory, not an installed copy.
  std::ifstream in(std::filesystem::path(KELVARA_BINARY_DIR) / "kelvara-einvoice-desktop.desktop");
  ASSERT_TRUE(in);
  std::string line;
  // The first line must be the group header. Every later line must be a key=value pair, so a blank
  // line or a comment line fails the test.
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "[Desktop Entry]");
  std::map<std::string, std::string> keys;
  while (std::getline(in, line)) {
    auto equals = line.find('=');
    // ASSERT ends the test at the first line without '=' instead of reading further.
    ASSERT_NE(equals, std::string::npos) << line;
    // The line is split at the first '=', so a value may contain '='. emplace returns false for a
    // key already present, so a duplicate key fails here.
    EXPECT_TRUE(keys.emplace(line.substr(0, equals), line.substr(equals + 1)).second) << line;
  }
  // Exec holds an absolute path that depends on the install prefix, so only its start and end are
  // checked. If Exec is absent, operator[] inserts an empty string, which fails the check.
  const std::string exec = keys["Exec"];
  EXPECT_TRUE(exec.starts_with("/") && exec.ends_with("/bin/kelvara-einvoice-desktop %u")) << exec;
  // Exec is removed so the remaining keys can be compared whole against the fixed map.
  keys.erase("Exec");
  const std::map<std::string, std::string> expected{
      {"Type", "Application"},
      {"Version", "1.4"},
      {"X-Kelvara-Version", std::string(shell::APP_VERSION)},
      {"Name", std::string(shell::PRODUCT_NAME)},
      {"Comment", std::string(shell::APP_DESCRIPTION)},
      {"Icon", std::string(shell::PACKAGE_NAME)},
      {"Terminal", "false"},
      {"Categories", "Office;Finance;"},
      {"MimeType", "x-scheme-handler/" + std::string(shell::DEEP_LINK_SCHEME) + ";"},
  };
  // Map equality also fails on any key beyond the nine listed.
  EXPECT_EQ(keys, expected);
}

}  // namespace
