// The application context: everything the platform reads from the program's
// build-time configuration. Built once, before the application, never changed.
#pragma once

#include "platform/gate/access.hpp"
#include "platform/gate/acl.hpp"
#include "platform/base/json.hpp"
#include "platform/os/semver.hpp"
#include "platform/base/types.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class CspHashKind { Script, Style };

struct CspHashSource {
  CspHashKind kind;
  std::string source;  // "'sha256-…'"
};

// The embedded pages and assets, as the asset protocol reads them.
class Assets {
 public:
  virtual ~Assets() = default;
  virtual void setup() = 0;
  // Plain bytes of the asset under its key ("/index.html"), or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const = 0;
  // Every (key, stored content) pair in the store's order.
  virtual std::vector<std::pair<std::string, std::vector<std::uint8_t>>> list_assets() const = 0;
  // Global hash sources, then the page's own.
  virtual std::vector<CspHashSource> page_csp_hashes(std::string_view page_key) const = 0;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> content_security_policy;
  std::string frontend_dir;
  std::vector<std::string> bundle_icons;
  std::map<std::string, json> plug_in_settings;
  bool global_page_api = false;
  // Pages may open the web engine's developer tools (test and debug builds).
  bool devtools = false;
};

struct AppIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  std::unique_ptr<Assets> assets;
  std::optional<Image> default_window_icon;
  std::optional<Image> tray_icon;
  AppIdentity identity;
  // Permission data: the manifests and the gate resolved from the access table.
  ManifestMap manifests;
  std::shared_ptr<const CommandGate> access;
  bool has_program_permissions = false;
  std::optional<std::vector<std::string>> page_api_scripts;
};

}  // namespace platform
