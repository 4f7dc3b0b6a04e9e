/*
 * Serves the embedded assets. The constructor maps each key to its position in the table, and
 * get_asset Brotli-decompresses a fresh copy on every call, with nothing cached. list_assets hands
 * out keys with their still-compressed bytes, and page_csp_hashes returns the global hash sources
 * followed by the page's own.
 */
#include "config/asset_store.hpp"

#include "platform/os/fatal.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace shell {
namespace {

using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

std::vector<std::uint8_t> decompress(const EmbeddedAsset& asset) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) platform::panic("out of memory decoding embedded asset `" + asset.key + "`");
  std::vector<std::uint8_t> plain;
  // Output passes through a 16 KiB buffer, one pass per fill. A 40 KiB asset takes three passes:
  // 16, 16, then 8 KiB with success.
  std::array<std::uint8_t, 16 * 1024> chunk{};
  const std::uint8_t* next_in = asset.content.data();
  std::size_t available_in = asset.content.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_ERROR;
  do {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // next_out has advanced past the bytes written in this pass, so chunk.data() to next_out is
    // exactly the new output. It is appended before the loop test so the final pass is kept.
    plain.insert(plain.end(), chunk.data(), next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // The content was compressed by the build: anything but one complete stream is a broken program.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    platform::panic("embedded asset `" + asset.key + "` is not a valid Brotli stream");
  }
  return plain;
}

}  // namespace

AssetStore::AssetStore(AssetTables tables) : tables_(std::move(tables)) {
  // If a key appears twice, emplace keeps the first position, so get_asset serves the earlier
  // asset.
  for (std::size_t i = 0; i < tables_.assets.size(); ++i) index_.emplace(tables_.assets[i].key, i);
}

void AssetStore::setup() {}

std::optional<std::vector<std::uint8_t>> AssetStore::get_asset(std::string_view key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  return decompress(tables_.assets[it->second]);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> AssetStore::list_assets() const {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  out.reserve(tables_.assets.size());
  // Entries carry the content as stored, still compressed, unlike get_asset's result.
  for (const auto& asset : tables_.assets) out.emplace_back(asset.key, asset.content);
  return out;
}

std::vector<platform::CspHashSource> AssetStore::page_csp_hashes(std::string_view page_key) const {
  std::vector<platform::CspHashSource> out = tables_.global_hashes;
  if (auto page = tables_.page_hashes.find(page_key); page != tables_.page_hashes.end()) {
    out.insert(out.end(), page->second.begin(), page->second.end());
  }
  return out;
}

}  // namespace shell
