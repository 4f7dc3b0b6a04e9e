// The embedded-asset store: the frontend folder's files, compressed when the
// program was built, and the hash sources of their pages' content-security policy.
#pragma once

#include "platform/core/context.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct EmbeddedAsset {
  std::string key;                    // "/" and the path inside the frontend folder
  std::vector<std::uint8_t> content;  // Brotli-compressed
};

// The store's three tables.
struct AssetTables {
  std::vector<EmbeddedAsset> assets;                   // in the store's order
  std::vector<platform::CspHashSource> global_hashes;  // every HTML page's policy receives these
  std::map<std::string, std::vector<platform::CspHashSource>, std::less<>> page_hashes;  // page key → own sources
};

// The tables the build generated from the frontend folder (tools/embed_assets).
AssetTables embedded_asset_tables();

// Read-only after construction; every operation may run on any thread.
class AssetStore final : public platform::Assets {
 public:
  explicit AssetStore(AssetTables tables);

  void setup() override;
  // Decompresses afresh into a new buffer; nothing for a key that is not stored.
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> list_assets() const override;
  std::vector<platform::CspHashSource> page_csp_hashes(std::string_view page_key) const override;

 private:
  AssetTables tables_;
  std::map<std::string, std::size_t, std::less<>> index_;  // key → position in tables_.assets
};

}  // namespace shell
