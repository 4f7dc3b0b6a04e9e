// The application context: the shell's build-time configuration and identity,
// its embedded pages, default window icon and page-side API scripts.
#pragma once

#include "config/asset_store.hpp"
#include "platform/core/context.hpp"
#include "platform/os/semver.hpp"

#include <string_view>

namespace shell {

inline constexpr std::string_view PRODUCT_NAME = "Kelvara UAE FTA e-invoicing";
inline constexpr std::string_view APP_VERSION = "1.0.10";
inline constexpr std::string_view APP_DESCRIPTION =
    "Kelvara E-Invoice desktop shell \u2014 thin webview wrapper around the live Kelvara e-invoice web app";
inline constexpr std::string_view PACKAGE_NAME = "kelvara-einvoice-desktop";
// The URL scheme of the shell's deep links.
inline constexpr std::string_view DEEP_LINK_SCHEME = "kelvara-einvoice";

// The identity's version from the configuration's version text; a text that
// is not a semantic version is a fatal error.
platform::SemVer parse_app_version(std::string_view text);

// Builds the context once per process. Only builds data: reads no file,
// environment variable or setting. The tables are moved into the store.
platform::AppContext build_app_context(AssetTables tables = embedded_asset_tables());

}  // namespace shell
