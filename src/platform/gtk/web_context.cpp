/*
 * Builds the WebKit web context: site data is kept under the data folder, with the cache in a
 * folder of its own, or only in memory when no data folder is given. A configured asset scheme is
 * served through the host and registered as secure and CORS-enabled.
 */
#include "platform/gtk/web_context.hpp"

#include "platform/gtk/asset_scheme.hpp"

#include <filesystem>

namespace platform::gtk {
namespace {

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const BackendConfig& config) {
  // No data folder means nothing is written to disk, cookies included.
  if (config.data_dir.empty()) return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  // With data_dir /d and no cache folder, the cache goes to /d/cache.
  const std::string cache_dir = config.cache_dir.empty() ? config.data_dir + "/cache" : config.cache_dir;
  // Both folders are made private to the user; failures here are not checked.
  g_mkdir_with_parents(config.data_dir.c_str(), 0700);
  g_mkdir_with_parents(cache_dir.c_str(), 0700);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", config.data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  // Cookies are kept in memory unless given a file.
  const std::string cookies = (std::filesystem::path(config.data_dir) / "cookies.sqlite").string();
  // Cookies go to an SQLite file beside the other site data, so they survive restarts.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const BackendConfig& config, BackendHost& host) {
  auto manager = make_data_manager(config);
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // An empty scheme name registers no scheme.
  if (!config.asset_scheme.empty()) {
    register_asset_scheme(context.get(), config.asset_scheme, host);
    // A secure context whose own origin 'self' names, and which may fetch
    // from itself.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, config.asset_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.asset_scheme.c_str());
  }
  return context;
}

}  // namespace platform::gtk
