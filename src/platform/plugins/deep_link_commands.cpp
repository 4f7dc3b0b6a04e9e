/*
 * Registers "deep-link:get_current", which answers the current link's URLs as an array of texts,
 * or null when there are none.
 */
#include "platform/plugins/deep_link.hpp"

namespace platform::plugins {

void register_deep_link_commands(const AppHandle& app) {
  app.register_platform_command("deep-link:get_current", [](const AppHandle& handle, CommandCall& call, const Admission&) {
    auto links = handle.state<DeepLink>().current_link(handle);
    if (!links) return call.responder.resolve(nullptr);
    json urls = json::array();
    for (const auto& link : *links) urls.push_back(link.str());
    call.responder.resolve(urls);
  });
}

}  // namespace platform::plugins
