// The opener plug-in: hands URLs to the system's default handlers. Its
// settings are the "opener" entry of the context's plug-in settings. Pages
// reach it through the operation "opener:open_url", which the access table
// admits and whose URL scope (the opener's global scope) decides which URLs
// a page may have opened; its default page script hands link clicks meant
// for a new window over to that operation.
#pragma once

#include "platform/core/app.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform::plugins {

inline constexpr std::string_view OPEN_URL_COMMAND = "opener:open_url";

class Opener {
 public:
  explicit Opener(json settings) : settings_(std::move(settings)) {}
  // The "opener" entry as configured; null when the context has none.
  const json& settings() const { return settings_; }

  // open_external_url: hands the URL text to the desktop's default handler
  // for its scheme (never to a shell), a mailto: URL with only its standard
  // header fields (mail_link.hpp). Any thread; waits for the main thread.
  Result<void> open_external_url(const AppHandle& app, const std::string& url) const;

 private:
  json settings_;
};

// Whether the scope admits the URL text: no denied value and one allowed
// value whose "url" glob matches it.
bool url_in_scope(const Admission& scope, std::string_view url);

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  void initialize(const AppHandle& app) override;
  // Cancels primary-button link clicks meant for a new window (target
  // "_blank", or Ctrl or Shift held) and opens their URL with the opener.
  std::vector<std::string> page_scripts() const override;
};

}  // namespace platform::plugins
