/*
 * Recognises links whose scheme is listed in the settings' desktop "schemes". It collects such
 * links from the start-up arguments and records the one a later launch hands over. The mutex
 * guards that hand-over, and current_link prefers it over the start-up links.
 */
#include "platform/plugins/deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace platform::plugins {
namespace {

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<Url> DeepLink::link_of_scheme(std::string_view text) const {
  auto url = Url::parse(text);
  // If the settings are not an object, or desktop.schemes is not an array, no text is a link.
  if (!url || !settings_.is_object()) return std::nullopt;
  const auto desktop = settings_.find("desktop");
  if (desktop == settings_.end() || !desktop->is_object()) return std::nullopt;
  const auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return std::nullopt;
  for (const auto& scheme : *schemes) {
    // The configured scheme is lower-cased before the comparison, so "MyApp" in the settings
    // matches the parsed scheme "myapp"; entries that are not strings are skipped.
    if (scheme.is_string() && lower_case(scheme.get<std::string>()) == url->scheme()) return url;
  }
  return std::nullopt;
}

std::optional<std::vector<Url>> DeepLink::get_startup_deep_links(const AppHandle& app) const {
  const auto& args = app.args();
  std::vector<Url> links;
  // Index 0 is the program path, so it is never taken as a link.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (auto link = link_of_scheme(args[i])) links.push_back(std::move(*link));
  }
  if (links.empty()) return std::nullopt;
  return links;
}

ListenerId DeepLink::listen_deep_links(const AppHandle& app, DeepLinkHandler handler) const {
  return app.listen_event(std::string(NEW_URL_EVENT),
                          [handler = std::move(handler)](const Event& event) { handler(event.payload); });
}

std::optional<std::vector<Url>> DeepLink::current_link(const AppHandle& app) const {
  {
    std::lock_guard lock(mutex_);
    if (handed_over_) return handed_over_;
  }
  return get_startup_deep_links(app);
}

void DeepLink::forward_deep_link_args(const AppHandle& app, const std::vector<std::string>& args) {
  // Any other argument count leaves the current link unchanged.
  if (args.size() != 2) return;
  auto link = link_of_scheme(args[1]);
  if (!link) return;
  const json payload = json::array({link->str()});
  {
    // The lock is released before the event is raised, because listeners run on this thread and
    // may call current_link, which takes the same mutex.
    std::lock_guard lock(mutex_);
    handed_over_ = std::vector<Url>{std::move(*link)};
  }
  (void)app.emit_event(NEW_URL_EVENT, payload);
}

}  // namespace platform::plugins
