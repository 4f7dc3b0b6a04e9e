// Pieces for GUI tests of the platform on the GTK backend: assets served
// from a map, a gate that admits and records every call, and the context.
#pragma once

#include "platform/core/app.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Assets from a map of key → text; no hash sources.
class MapAssets final : public platform::Assets {
 public:
  explicit MapAssets(const std::map<std::string, std::string>& files) : files_(files.begin(), files.end()) {}
  void setup() override {}
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> list_assets() const override;
  std::vector<platform::CspHashSource> page_csp_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

// What the gate was shown of one call.
struct SeenCall {
  std::string command;
  std::string window;
  std::string url;
  bool local = false;
};

// Admits every call and keeps what it was shown.
class RecordingGate final : public platform::CommandGate {
 public:
  std::optional<platform::Admission> check_command_access(const platform::CallOrigin& origin) const override;
  std::vector<SeenCall> calls() const;

 private:
  mutable std::mutex mutex_;
  mutable std::vector<SeenCall> calls_;
};

// A context with the page API, the given assets and policy, and the gate.
platform::AppContext gui_context(std::map<std::string, std::string> assets,
                                 std::optional<std::string> content_security_policy,
                                 std::shared_ptr<const platform::CommandGate> gate);

}  // namespace test
