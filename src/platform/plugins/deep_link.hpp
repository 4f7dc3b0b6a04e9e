// The deep-link plug-in: links of the application's URL schemes, at start
// and handed over by later launches. Its settings are the "deep-link" entry
// of the context's plug-in settings; the schemes it knows are the entry's
// desktop "schemes".
#pragma once

#include "platform/core/app.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::plugins {

// Raised for each link the application is opened with; the payload is a JSON
// array of URL texts.
inline constexpr std::string_view NEW_URL_EVENT = "deep-link://new-url";

// Handed the payload of one NEW_URL_EVENT, on the thread that raised it.
using DeepLinkHandler = std::function<void(const json& urls)>;

class DeepLink {
 public:
  explicit DeepLink(json settings) : settings_(std::move(settings)) {}
  // The "deep-link" entry as configured; null when the context has none.
  const json& settings() const { return settings_; }

  // The process's own arguments after the program path that are URLs of a
  // configured scheme, in their order; none when there is no such argument.
  std::optional<std::vector<Url>> get_startup_deep_links(const AppHandle& app) const;

  // Registers an in-process listener of NEW_URL_EVENT.
  ListenerId listen_deep_links(const AppHandle& app, DeepLinkHandler handler) const;

  // The link the application was last opened with: the one a later launch
  // handed over, else the start-up links.
  std::optional<std::vector<Url>> current_link(const AppHandle& app) const;

  // The argument step of a hand-over from a second launch (its arguments,
  // program path first). Only a launch with exactly one argument that is a
  // URL of a configured scheme counts: that URL becomes the current link and
  // NEW_URL_EVENT is raised with it, its listeners running before this
  // returns. Main thread.
  void forward_deep_link_args(const AppHandle& app, const std::vector<std::string>& args);

 private:
  std::optional<Url> link_of_scheme(std::string_view text) const;

  json settings_;
  mutable std::mutex mutex_;
  std::optional<std::vector<Url>> handed_over_;
};

// The plug-in's page operation "deep-link:get_current": the current link's
// URLs as texts, or null (deep_link_commands.cpp).
void register_deep_link_commands(const AppHandle& app);

class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  void initialize(const AppHandle& app) override {
    const auto& entries = app.context().config.plug_in_settings;
    auto entry = entries.find(std::string(name()));
    (void)app.manage(std::make_shared<DeepLink>(entry == entries.end() ? json() : entry->second));
    register_deep_link_commands(app);
  }
};

}  // namespace platform::plugins
