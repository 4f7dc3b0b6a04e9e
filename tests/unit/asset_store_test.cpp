// The embedded-asset store, the content-security policy and the local pages as
// the platform's asset protocol serves them. Expected contents and hashes come
// from the files of the frontend folder.
#include "config/app_context.hpp"
#include "config/asset_store.hpp"
#include "config/build_config.hpp"
#include "config/content_security_policy.hpp"
#include "csp_hash.hpp"
#include "platform/core/app_core.hpp"
#include "platform/core/csp.hpp"
#include "support/memory_app.hpp"

#include <brotli/encode.h>
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using platform::CspHashKind;
using platform::CspHashSource;

// The frontend folder as the build embeds it (dist/ with the splash page's
// origin filled in).
const fs::path FRONTEND_DIR = fs::path(KELVARA_BINARY_DIR) / "tools" / "generated" / "frontend";

using test::read_file;

// Copies the characters as bytes so they compare directly with the store's byte vectors.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Every file of the frontend folder by key, with the content the store must
// give back: pages with LF line ends, everything else byte for byte.
std::map<std::string, Bytes> frontend_files() {
  std::map<std::string, Bytes> files;
  // std::map keeps the keys sorted, and later tests rely on that order to match the store's
  // listing.
  for (const auto& entry : fs::recursive_directory_iterator(FRONTEND_DIR)) {
    // Directories and other entries that are not regular files yield no asset.
    if (!entry.is_regular_file()) continue;
    // The key is "/" plus the relative path with forward slashes; FRONTEND_DIR/img/a.svg gives
    // "/img/a.svg" on every platform.
    std::string key = "/" + entry.path().lexically_relative(FRONTEND_DIR).generic_string();
    std::string text = read_file(entry.path());
    // Only .html files are normalised, so a CRLF page on disk is expected back with LF line ends,
    // while scripts, styles and images keep their exact bytes.
    if (key.ends_with(".html")) text = tools::lf_line_ends(text);
    files.emplace(key, bytes_of(text));
  }
  return files;
}

// Hashes splash.js as it is read; csp_hash_source handles the line ends itself, as the
// CspHashSource test shows.
std::string splash_script_hash() { return tools::csp_hash_source(read_file(FRONTEND_DIR / "splash.js")); }

Bytes brotli(std::string_view plain) {
  // Sized for the worst case so compression cannot run out of room. size goes in as the capacity
  // and comes back as the number of bytes written.
  Bytes out(BrotliEncoderMaxCompressedSize(plain.size()));
  std::size_t size = out.size();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
  // Trims the buffer to the compressed length that was actually written.
  out.resize(size);
  return out;
}

std::string expected_policy(const std::string& script_hashes) {
  const std::string hosts = "https://*." + std::string(config::WEB_APP_PARENT_DOMAIN);
  // script_hashes goes right after 'self', so callers pass it with a leading space, or an empty
  // string for the bare policy. For example, " 'sha256-…'" gives "script-src 'self' 'sha256-…'".
  return "default-src 'self'; script-src 'self'" + script_hashes +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: " + hosts +
         "; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost " + hosts +
         "; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";
}

// Hash sources as comparable pairs.
std::vector<std::pair<CspHashKind, std::string>> pairs(const std::vector<CspHashSource>& sources) {
  std::vector<std::pair<CspHashKind, std::string>> out;
  // Reduces each source to its kind and text so the vectors can be compared with EXPECT_EQ and
  // printed on failure.
  for (const auto& s : sources) out.emplace_back(s.kind, s.source);
  return out;
}

TEST(EmbeddedAssets, EveryFrontendFileComesBackUnderItsKey) {
  const auto files = frontend_files();
  ASSERT_FALSE(files.empty());
  shell::AssetStore store(shell::embedded_asset_tables());
  for (const auto& [key, expected] : files) {
    SCOPED_TRACE(key);
    auto plain = store.get_asset(key);
    // ASSERT ends the test at the first missing key, before the dereference below.
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, expected);
  }
  // Listed in key order with the stored (compressed) content, which is what
  // the tables hold.
  const auto tables = shell::embedded_asset_tables();
  // list_assets returns the stored bytes rather than the decoded ones.
  const auto listed = store.list_assets();
  ASSERT_EQ(listed.size(), files.size());
  auto file = files.begin();
  // i walks the listing while file walks the sorted map in step, so this holds only if the tables
  // themselves are in key order.
  for (std::size_t i = 0; i < listed.size(); ++i, ++file) {
    EXPECT_EQ(listed[i].first, file->first);
    EXPECT_EQ(listed[i].second, tables.assets[i].content);
    // The listed content must differ from the plain file, which shows the listing returns the
    // compressed bytes.
    EXPECT_NE(listed[i].second, file->second);
  }
}

TEST(EmbeddedAssets, OnlyTheExactKeyNamesAnAsset) {
  shell::AssetStore store(shell::embedded_asset_tables());
  ASSERT_TRUE(store.get_asset("/index.html"));
  // Lookup is exact. There is no added leading slash, no case folding, no slash normalisation, and
  // the bare "/" does not map to index.html at this level.
  for (std::string_view key : {"index.html", "", "/", "/INDEX.HTML", "/index.html/", "//index.html", "/missing.html"}) {
    EXPECT_FALSE(store.get_asset(key)) << key;
  }
}

TEST(EmbeddedAssets, EveryPageGetsTheSplashScriptHash) {
  shell::AssetStore store(shell::embedded_asset_tables());
  const std::vector<CspHashSource> expected{{CspHashKind::Script, splash_script_hash()}};
  // "/unknown.html" has no entry of its own, yet it still gets the splash hash.
  for (std::string_view page : {"/index.html", "/shortcuts.html", "/unknown.html"}) {
    EXPECT_EQ(pairs(store.page_csp_hashes(page)), pairs(expected)) << page;
  }
  // The script is stored as written; only its hashed text is read with LF line ends.
  const std::string script = read_file(FRONTEND_DIR / "splash.js");
  EXPECT_EQ(store.get_asset("/splash.js"), bytes_of(script));
  // Hashing the raw script gives the same source as hashing its LF form, because csp_hash_source
  // normalises line ends before hashing.
  EXPECT_EQ(expected[0].source, tools::csp_hash_source(tools::lf_line_ends(script)));
}

TEST(EmbeddedAssets, EachPageHasAnEmptyListOfItsOwn) {
  const auto tables = shell::embedded_asset_tables();
  std::vector<std::string> pages;
  for (const auto& [key, sources] : tables.page_hashes) {
    pages.push_back(key);
    EXPECT_TRUE(sources.empty()) << key;
  }
  std::vector<std::string> html;
  for (const auto& [key, content] : frontend_files())
    if (key.ends_with(".html")) html.push_back(key);
  // Every HTML file has a page entry and no other keys do. All the lists are empty, so each page
  // gets only the shared splash hash.
  EXPECT_EQ(pages, html);
}

TEST(CspHashSource, HashesTheTextWithLfLineEnds) {
  struct Case {
    std::string_view text;
    std::string_view source;
  };
  // SHA-256 of "abc" and of "" (FIPS 180-4 examples), in standard Base64.
  const Case cases[] = {
      {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::csp_hash_source(c.text), c.source);
    // 53 characters: "'sha256-" is 8, the 32-byte digest in Base64 is 44, and the closing quote is
    // 1.
    EXPECT_EQ(c.source.size(), 53u);
  }
  EXPECT_EQ(tools::csp_hash_source("one\r\ntwo\r\n"), tools::csp_hash_source("one\ntwo\n"));
  // A CR on its own is not a line end pair and stays.
  EXPECT_NE(tools::csp_hash_source("one\rtwo"), tools::csp_hash_source("one\ntwo"));
  // Only a CR directly before an LF is removed. "\r\r\n" keeps its first CR, and a lone trailing
  // "\r" stays.
  EXPECT_EQ(tools::lf_line_ends("a\r\r\nb\r"), "a\r\nb\r");
}

TEST(AssetStore, GlobalSourcesComeFirstThenThePageOwn) {
  const CspHashSource global_script{CspHashKind::Script, "'sha256-global-script'"};
  const CspHashSource global_style{CspHashKind::Style, "'sha256-global-style'"};
  const CspHashSource page_script{CspHashKind::Script, "'sha256-page-script'"};
  shell::AssetTables tables;
  // The assets are deliberately out of key order, so the listing below shows that the store keeps
  // table order and does not sort.
  tables.assets = {{"/z.html", brotli("<p>z</p>")}, {"/a.css", brotli("p {}")}};
  tables.global_hashes = {global_script, global_style};
  tables.page_hashes = {{"/z.html", {page_script}}};
  shell::AssetStore store(std::move(tables));

  // The global hashes come first in their table order, then the page's own hashes; a page with no
  // entry gets the global hashes alone.
  EXPECT_EQ(pairs(store.page_csp_hashes("/z.html")), pairs({global_script, global_style, page_script}));
  EXPECT_EQ(pairs(store.page_csp_hashes("/other.html")), pairs({global_script, global_style}));
  // The store's order is the tables' order.
  auto listed = store.list_assets();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, "/z.html");
  EXPECT_EQ(listed[1].first, "/a.css");
  EXPECT_EQ(store.get_asset("/a.css"), bytes_of("p {}"));
}

TEST(AssetStore, LargeAssetsDecodeWhole) {
  std::string big;
  // Grows the text to at least 200,000 bytes of varied numbers; the whole text must come back from
  // one get_asset call.
  for (int i = 0; big.size() < 200'000; ++i) big += std::to_string(i * 7919 % 100'003) + ",";
  shell::AssetTables tables;
  tables.assets = {{"/big.js", brotli(big)}};
  shell::AssetStore store(std::move(tables));
  EXPECT_EQ(store.get_asset("/big.js"), bytes_of(big));
}

TEST(AssetStoreDeathTest, ContentThatIsNoBrotliStreamIsFatal) {
  Bytes truncated = brotli("body { color: red; } body { color: blue; }");
  // Halving the stream cuts it before its end. The zero byte appended below follows a complete
  // stream, and three 0xff bytes are not a stream at all; all three must fail.
  truncated.resize(truncated.size() / 2);
  Bytes trailing = brotli("p {}");
  trailing.push_back(0);
  for (auto& content : {truncated, trailing, Bytes{0xff, 0xff, 0xff}}) {
    shell::AssetTables tables;
    tables.assets = {{"/broken.css", content}};
    shell::AssetStore store(std::move(tables));
    // The store is built without dying, so decoding happens in get_asset. The void cast discards
    // the unused result.
    EXPECT_DEATH((void)store.get_asset("/broken.css"), "embedded asset `/broken.css` is not a valid Brotli stream");
  }
}

TEST(ContentSecurityPolicy, NineDirectivesOverTheWebAppDomain) {
  EXPECT_EQ(config::WEB_APP_ORIGIN_PATTERN, "https://*." + std::string(config::WEB_APP_PARENT_DOMAIN));
  // With no hashes added, the policy constant is exactly the bare nine-directive text.
  EXPECT_EQ(shell::CONTENT_SECURITY_POLICY, expected_policy(""));
}

TEST(ContentSecurityPolicy, ShortcutsPageGetsTheSplashHashAfterSelf) {
  shell::AssetStore store(shell::embedded_asset_tables());
  // complete_csp puts the page's script hash into script-src right after 'self'.
  EXPECT_EQ(platform::complete_csp(shell::CONTENT_SECURITY_POLICY, store.page_csp_hashes("/shortcuts.html")),
            expected_policy(" " + splash_script_hash()));
}

TEST(ServedAssets, PagesCarryTheCompletedPolicyAndOtherAssetsNone) {
  struct Case {
    std::string path;
    std::string key;  // asset served, empty: none
    std::string mime_type;
  };
  const Case cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/shortcuts.html", "/shortcuts.html", "text/html"},
      {"/splash.css", "/splash.css", "text/css"},
      {"/splash.js", "/splash.js", "text/javascript"},
      {"/shortcuts.css", "/shortcuts.css", "text/css"},
      {"/kelvara-logo-light.svg", "/kelvara-logo-light.svg", "image/svg+xml"},
      {"/kelvara-logo-dark.svg", "/kelvara-logo-dark.svg", "image/svg+xml"},
      {"/missing.html", "", "text/plain"},
      {"/missing.js", "", "text/plain"},
  };
  const auto files = frontend_files();
  const std::string page_policy = expected_policy(" " + splash_script_hash());
  // Requests go through the platform core with the real context, as they would in the running
  // application.
  auto app = test::make_memory_app(shell::build_app_context());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = app.handle().core().on_asset_request(c.path);
    EXPECT_EQ(response.mime_type, c.mime_type);
    std::vector<std::pair<std::string, std::string>> expected_headers;
    if (c.key.empty()) {
      // A missing asset answers 404 with text/plain and no headers.
      EXPECT_EQ(response.status, 404);
    } else {
      EXPECT_EQ(response.status, 200);
      ASSERT_TRUE(files.contains(c.key));
      EXPECT_EQ(response.body, files.at(c.key));
      // Only HTML responses carry the policy header, with the splash hash filled in. CSS, JS and
      // SVG responses get no headers.
      if (c.key.ends_with(".html")) expected_headers.emplace_back("Content-Security-Policy", page_policy);
    }
    EXPECT_EQ(response.headers, expected_headers);
  }
}

}  // namespace
