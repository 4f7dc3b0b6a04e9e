/*
 * Assembles the shell's platform context from compile-time constants. app_config fills the
 * configuration, app_identity derives the name and version from it, and build_app_context adds the
 * asset store, window icon, permission manifests, the access table resolved against them, and the
 * page-side API scripts. A web URL without a host or a version text that is not semantic stops the
 * program through platform::panic instead of returning an error.
 */
#include "config/app_context.hpp"

#include "config/access_data.hpp"

#include "config/build_config.hpp"
#include "config/content_security_policy.hpp"
#include "config/window_icon.hpp"
#include "page_api_texts.hpp"
#include "platform/os/fatal.hpp"
#include "platform/url/url.hpp"

#include <memory>
#include <string>

namespace shell {
namespace {

using platform::json;

// The deep-link plug-in's mobile entry needs this host. A URL that fails to parse and one with an
// empty host are treated the same way.
std::string web_app_host() {
  auto url = platform::Url::parse(config::KELVARA_WEB_URL);
  std::optional<std::string> host = url ? url->host() : std::nullopt;
  if (!host || host->empty()) {
    platform::panic("KELVARA_WEB_URL `" + std::string(config::KELVARA_WEB_URL) + "` has no host");
  }
  return *host;
}

std::map<std::string, json> plug_in_settings() {
  json deep_link = json::object();
  deep_link["desktop"] = json{{"schemes", json::array({std::string(DEEP_LINK_SCHEME)})}};
  // The only path prefix is "/", so mobile deep links match every path on the web app's host.
  deep_link["mobile"] = json::array({json{{"host", web_app_host()}, {"pathPrefix", json::array({"/"})}}});
  return {{"deep-link", std::move(deep_link)}, {"opener", json::object()}};
}

platform::AppConfig app_config() {
  platform::AppConfig config;
  config.product_name = PRODUCT_NAME;
  config.version = APP_VERSION;
  config.identifier = config::APP_IDENTIFIER;
  config.content_security_policy = std::string(CONTENT_SECURITY_POLICY);
  config.frontend_dir = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plug_in_settings = plug_in_settings();
  config.global_page_api = true;
  config.devtools = config::DEVTOOLS;
  return config;
}

platform::AppIdentity app_identity(const platform::AppConfig& config) {
  platform::AppIdentity identity;
  identity.name = config.product_name;
  // The version is parsed from the configuration's own text, so the identity and the configuration
  // always carry the same version, and a bad APP_VERSION stops the program here.
  identity.version = parse_app_version(config.version);
  identity.authors = "";
  identity.description = APP_DESCRIPTION;
  identity.package_name = PACKAGE_NAME;
  return identity;
}

}  // namespace

platform::SemVer parse_app_version(std::string_view text) {
  auto version = platform::SemVer::parse(text);
  if (!version) platform::panic("app version `" + std::string(text) + "` is not a semantic version");
  return *version;
}

platform::AppContext build_app_context(AssetTables tables) {
  platform::AppContext context;
  context.config = app_config();
  context.assets = std::make_unique<AssetStore>(std::move(tables));
  context.default_window_icon = embedded_window_icon();
  context.identity = app_identity(context.config);
  context.manifests = build_permission_manifests();
  // The table is resolved against the manifests stored on the line above, so these two steps
  // cannot be swapped.
  context.access = build_access_table(context.manifests);
  context.has_program_permissions = true;
  context.page_api_scripts.emplace(platform::page_api_text::ALL.begin(), platform::page_api_text::ALL.end());
  return context;
}

}  // namespace shell
