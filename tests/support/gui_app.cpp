/*
 * Provides test doubles: MapAssets serves a fixed map of texts as bytes, and RecordingGate admits
 * every call while recording what it saw under a mutex. gui_context builds an AppContext from
 * these, with all page API scripts in order.
 */
#include "support/gui_app.hpp"

#include "page_api_texts.hpp"

namespace test {

std::optional<std::vector<std::uint8_t>> MapAssets::get_asset(std::string_view key) const {
  // files_ uses std::less<>, so a string_view key is looked up without building a string.
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> MapAssets::list_assets() const {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  // Entries come out in the map's key order, each as a fresh copy of the bytes.
  for (const auto& [key, text] : files_) out.emplace_back(key, std::vector<std::uint8_t>(text.begin(), text.end()));
  return out;
}

std::optional<platform::Admission> RecordingGate::check_command_access(const platform::CallOrigin& origin) const {
  // Calls may come from several threads, and the lock covers calls_ here and the copy taken in
  // calls().
  std::lock_guard lock(mutex_);
  calls_.push_back(SeenCall{std::string(origin.command), std::string(origin.window), origin.url.str(), origin.local});
  // A default Admission is returned for every call, whatever the origin.
  return platform::Admission{};
}

std::vector<SeenCall> RecordingGate::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

platform::AppContext gui_context(std::map<std::string, std::string> assets,
                                 std::optional<std::string> content_security_policy,
                                 std::shared_ptr<const platform::CommandGate> gate) {
  platform::AppContext context;
  context.config.product_name = "GuiTest";
  context.config.version = "1.0.0";
  context.config.identifier = "test.kelvara.gui";
  context.config.content_security_policy = std::move(content_security_policy);
  context.config.global_page_api = true;
  context.identity.name = "GuiTest";
  context.identity.version = *platform::SemVer::parse("1.0.0");
  // MapAssets copies the map, so later changes to the argument have no effect.
  context.assets = std::make_unique<MapAssets>(assets);
  context.access = std::move(gate);
  std::vector<std::string> scripts;
  for (auto script : platform::page_api_text::ALL) scripts.emplace_back(script);
  context.page_api_scripts = std::move(scripts);
  return context;
}

}  // namespace test
