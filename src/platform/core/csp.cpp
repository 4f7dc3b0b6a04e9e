// The content-security policy of the local origin's pages, completed with
// each page's hashes, and the media types of the assets.
#include "platform/core/csp.hpp"

namespace platform {
namespace {

// Strips only spaces and tabs from both ends; any other whitespace, such as a line break, stays
// part of the directive.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Splits on ';', trims each piece and drops empty ones, then rejoins with "; ". For example,
// "default-src 'self';; script-src 'self';" with one Script hash H gives "default-src 'self';
// script-src 'self' H". Hashes are appended in the order of `hashes`.
std::string complete_csp(std::string_view policy, const std::vector<CspHashSource>& hashes) {
  std::string out;
  while (!policy.empty()) {
    auto semicolon = policy.find(';');
    std::string_view directive = trim(policy.substr(0, semicolon));
    policy = semicolon == std::string_view::npos ? std::string_view{} : policy.substr(semicolon + 1);
    // Empty pieces, from ";;" or a trailing ';', are skipped, so the output never holds an empty
    // directive.
    if (directive.empty()) continue;
    std::string text(directive);
    // The name is everything before the first space; a directive with no space is all name.
    std::string_view name = directive.substr(0, directive.find(' '));
    for (const auto& hash : hashes) {
      if ((hash.kind == CspHashKind::Script && name == "script-src") ||
          (hash.kind == CspHashKind::Style && name == "style-src")) {
        text += ' ';
        text += hash.source;
      }
    }
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// The suffix match is case-sensitive, so "/INDEX.HTML" falls through to the octet-stream default,
// and so does a key with no known extension.
std::string_view mime_type_for(std::string_view key) {
  if (ends_with(key, ".html") || ends_with(key, ".htm")) return "text/html";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".png")) return "image/png";
  if (ends_with(key, ".ico")) return "image/x-icon";
  if (ends_with(key, ".json")) return "application/json";
  if (ends_with(key, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

}  // namespace platform
