/*
 * Compiles the glob and URL patterns of access grants and resolves the grants into an AccessTable
 * that judges command calls. resolve_access expands each grant's permission references through the
 * manifests, recursing through permission sets, and appends one AccessEntry per origin (the local
 * pages, then each remote URL pattern) to the allowed or denied list of every command a permission
 * names. Scope-only permissions go into global_scopes under their owning manifest.
 * check_command_access then refuses any denied match, requires an allowed match, and attaches the
 * global scopes of the command's owner.
 */
#include "platform/gate/access.hpp"

#include <algorithm>
#include <functional>
#include <set>

namespace platform {

// ---------------------------------------------------------------- glob

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  // Consecutive stars collapse into one AnyRun token, and consecutive literal characters, escaped
  // ones included, join a single Literal token; e.g. a**b?\* gives Literal "a", AnyRun, Literal
  // "b", AnyOne, Literal "*".
  GlobPattern glob;
  glob.text_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*') {
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::AnyRun) glob.tokens_.push_back({Token::AnyRun, {}});
      continue;
    }
    if (c == '?') {
      glob.tokens_.push_back({Token::AnyOne, {}});
      continue;
    }
    if (c == '\\') {
      // A trailing backslash has nothing to escape, so the compile fails.
      if (i + 1 == pattern.size()) return make_error("glob pattern `" + glob.text_ + "` ends with an escape");
      c = pattern[++i];
    } else if (c == '[' || c == ']' || c == '{' || c == '}') {
      return make_error("glob pattern `" + glob.text_ + "` uses an unsupported character class or group");
    }
    if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Literal) glob.tokens_.push_back({Token::Literal, {}});
    glob.tokens_.back().literal += c;
  }
  return glob;
}

// Walks the tokens from index t at text offset at. An AnyRun that is not last tries every split
// point from at up to the text's end and recurses on the remaining tokens, so it can also match an
// empty run.
bool GlobPattern::matches(std::string_view text) const {
  // Backtracking over the last "*" only: linear for the patterns in use.
  std::function<bool(std::size_t, std::size_t)> match = [&](std::size_t t, std::size_t at) -> bool {
    for (; t < tokens_.size(); ++t) {
      const Token& token = tokens_[t];
      switch (token.kind) {
        case Token::Literal:
          // substr stops at the text's end, so a literal longer than what remains compares
          // unequal. at never exceeds the text size here, because it only advances past a matched
          // literal or a checked character.
          if (text.substr(at, token.literal.size()) != token.literal) return false;
          at += token.literal.size();
          break;
        case Token::AnyOne:
          if (at >= text.size()) return false;
          ++at;
          break;
        case Token::AnyRun:
          // A trailing star takes whatever is left, including nothing.
          if (t + 1 == tokens_.size()) return true;
          for (std::size_t from = at; from <= text.size(); ++from) {
            if (match(t + 1, from)) return true;
          }
          return false;
      }
    }
    // Once all tokens are used, the match holds only if the whole text was consumed; e.g. "ab"
    // does not match the pattern "a".
    return at == text.size();
  };
  return match(0, 0);
}

// ---------------------------------------------------------------- URL pattern

namespace {

// Splits "scheme://host[:port][/path][?query][#fragment]" without decoding.
struct PatternParts {
  // Each part keeps its raw pattern text. port stays empty when no colon was given, and has_port
  // records a colon even if nothing follows it.
  std::string protocol, hostname, port, pathname, search, hash;
  bool has_port = false;
};

Result<PatternParts> split_url_pattern(std::string_view text) {
  PatternParts parts;
  // The scheme must be non-empty and be followed by "://".
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return make_error("URL pattern `" + std::string(text) + "` has no scheme and authority");
  }
  parts.protocol = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  // cut moves everything after the first sep into `into` and keeps only what precedes it in rest.
  // Because the fragment is cut first, a "?" inside it stays in the fragment: "h.com/p?x#y?z"
  // gives hash "y?z", search "x", rest "h.com/p".
  auto cut = [&](char sep, std::string& into) {
    auto at = rest.find(sep);
    if (at == std::string_view::npos) return;
    into = std::string(rest.substr(at + 1));
    rest = rest.substr(0, at);
  };
  cut('#', parts.hash);
  cut('?', parts.search);
  // The path keeps its leading slash; with no slash, the whole rest is the authority.
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) parts.pathname = std::string(rest.substr(slash));
  // Refusing "@" and "[" leaves host[:port] as the only accepted authority shape, which the
  // last-colon split below relies on.
  if (authority.find('@') != std::string_view::npos || authority.find('[') != std::string_view::npos) {
    return make_error("URL pattern `" + std::string(text) + "` uses an unsupported authority form");
  }
  // The port is whatever follows the last colon and may hold only digits and stars; e.g.
  // "example.com:*" gives host "example.com" and port "*", while "example.com:" gives an empty
  // port.
  auto colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    parts.port = std::string(authority.substr(colon + 1));
    parts.has_port = true;
    authority = authority.substr(0, colon);
    if (parts.port.find_first_not_of("0123456789*") != std::string::npos) {
      return make_error("URL pattern `" + std::string(text) + "` has an invalid port");
    }
  }
  if (authority.empty()) return make_error("URL pattern `" + std::string(text) + "` has no host");
  parts.hostname = std::string(authority);
  // These characters are refused in the scheme and host rather than read as literals; the path,
  // query and fragment are not checked here, although GlobPattern::compile still refuses brackets
  // and braces in them.
  for (char c : parts.protocol + parts.hostname) {
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == '\\') {
      return make_error("URL pattern `" + std::string(text) + "` uses unsupported pattern syntax");
    }
  }
  // Only the scheme and host are lowercased; the path, query and fragment keep their case.
  std::transform(parts.protocol.begin(), parts.protocol.end(), parts.protocol.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::transform(parts.hostname.begin(), parts.hostname.end(), parts.hostname.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return parts;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  auto parts = split_url_pattern(text);
  if (!parts) return parts.error();
  if (parts->pathname.empty() || parts->pathname == "/") parts->pathname = "*";
  if (parts->search.empty()) parts->search = "*";
  if (parts->hash.empty()) parts->hash = "*";

  UrlPattern pattern;
  pattern.text_ = std::string(text);
  struct Component {
    GlobPattern& into;
    const std::string& source;
  };
  // Each component compiles as a glob, and the first failure is returned for the whole pattern;
  // e.g. a path containing "[" fails it.
  for (Component c : {Component{pattern.protocol_, parts->protocol}, Component{pattern.hostname_, parts->hostname},
                      Component{pattern.port_, parts->port}, Component{pattern.pathname_, parts->pathname},
                      Component{pattern.search_, parts->search}, Component{pattern.hash_, parts->hash}}) {
    auto glob = GlobPattern::compile(c.source);
    if (!glob) return glob.error();
    c.into = std::move(*glob);
  }
  return pattern;
}

bool UrlPattern::matches(const Url& url) const {
  // A URL without a host never matches.
  auto host = url.host();
  if (!host) return false;
  std::string port;
  // An explicit port equal to default_port of the scheme becomes empty text, the same as no port
  // at all.
  if (auto p = url.explicit_port(); p && p != default_port(url.scheme())) port = std::to_string(*p);
  // An absent query or fragment compares as empty text, which the widened "*" matches.
  return protocol_.matches(url.scheme()) && hostname_.matches(*host) && port_.matches(port) &&
         pathname_.matches(url.path()) && search_.matches(url.query().value_or("")) &&
         hash_.matches(url.fragment().value_or(""));
}

// ---------------------------------------------------------------- table

std::string_view command_owner(std::string_view command) {
  // Only the first colon counts, so "a:b:c" gives "a".
  auto colon = command.find(':');
  return colon == std::string_view::npos ? APP_MANIFEST : command.substr(0, colon);
}

namespace {

bool entry_matches(const AccessEntry& entry, const CallOrigin& origin) {
  // A local call needs an entry marked local. A remote call needs a non-local entry whose URL
  // pattern matches the document's URL. Either way, the entry then applies only if a webview or
  // window glob matches, so an entry with neither kind of pattern matches nothing.
  const bool origin_ok = origin.local ? entry.local : (!entry.local && entry.remote && entry.remote->matches(origin.url));
  if (!origin_ok) return false;
  for (const auto& w : entry.webviews)
    if (w.matches(origin.webview)) return true;
  for (const auto& w : entry.windows)
    if (w.matches(origin.window)) return true;
  return false;
}

bool any_matches(const std::map<std::string, std::vector<AccessEntry>>& table, const CallOrigin& origin) {
  // Command names are looked up exactly; there is no wildcard over commands.
  auto it = table.find(std::string(origin.command));
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const AccessEntry& e) { return entry_matches(e, origin); });
}

}  // namespace

std::optional<Admission> AccessTable::check_command_access(const CallOrigin& origin) const {
  // Deny wins: a call that matches any denied entry is refused even when an allowed entry matches
  // too, and a call that matches no allowed entry is refused as well.
  if (any_matches(denied, origin)) return std::nullopt;
  if (!any_matches(allowed, origin)) return std::nullopt;
  Admission admission;
  // Scope values come from the command's owner, not from the entry that matched; command_scopes is
  // not consulted here.
  if (auto it = global_scopes.find(std::string(command_owner(origin.command))); it != global_scopes.end()) {
    admission.allowed_scope = it->second.allowed;
    admission.denied_scope = it->second.denied;
  }
  return admission;
}

Result<AccessTable> resolve_access(const ManifestMap& manifests, const std::vector<AccessGrant>& grants) {
  AccessTable table;

  // Expands one reference into the permissions it names, in order.
  std::function<Result<void>(std::string_view, std::string_view, std::vector<const CommandPermission*>&,
                             std::vector<std::string>&, std::set<std::string>&)>
      expand = [&](std::string_view reference, std::string_view context_owner,
                   std::vector<const CommandPermission*>& out, std::vector<std::string>& owners,
                   std::set<std::string>& visiting) -> Result<void> {
    // A reference without ":" is resolved in the manifest it appears in: APP_MANIFEST at the top
    // level, and the enclosing set's owner inside a set.
    std::string owner(context_owner);
    std::string id(reference);
    if (auto colon = reference.find(':'); colon != std::string_view::npos) {
      owner = std::string(reference.substr(0, colon));
      id = std::string(reference.substr(colon + 1));
    }
    auto manifest = manifests.find(owner);
    if (manifest == manifests.end()) return make_error("no permission manifest for `" + owner + "`");
    const std::string key = owner + ":" + id;
    // visiting holds only the chain of keys being expanded right now, so a key met again on that
    // chain is a cycle, e.g. set A listing B while B lists A. Keys are erased on the way out, so
    // two sibling sets may include the same permission, which is then appended twice.
    if (!visiting.insert(key).second) return make_error("permission set `" + key + "` contains itself");
    const PermissionSet* set = nullptr;
    // The default_set answers "default" first; otherwise a named set and then a plain permission
    // are looked up, so a set shadows a permission with the same id.
    if (id == "default" && manifest->second.default_set) set = &*manifest->second.default_set;
    if (auto s = manifest->second.permission_sets.find(id); !set && s != manifest->second.permission_sets.end()) {
      set = &s->second;
    }
    if (set) {
      for (const auto& member : set->permissions) {
        if (auto r = expand(member, owner, out, owners, visiting); !r) return r;
      }
    } else if (auto p = manifest->second.permissions.find(id); p != manifest->second.permissions.end()) {
      // owners runs parallel to out and records which manifest each permission came from, for
      // global_scopes below.
      out.push_back(&p->second);
      owners.push_back(owner);
    } else {
      return make_error("permission `" + key + "` not found");
    }
    visiting.erase(key);
    return ok();
  };

  for (const auto& grant : grants) {
    std::vector<GlobPattern> windows;
    for (const auto& w : grant.windows) {
      auto glob = GlobPattern::compile(w);
      if (!glob) return glob.error();
      windows.push_back(std::move(*glob));
    }
    std::vector<std::optional<UrlPattern>> origins;
    // The local origin is a nullopt placed first, so entries are built local first and then one
    // per remote URL pattern, in order.
    if (grant.local) origins.emplace_back(std::nullopt);
    for (const auto& text : grant.remote_urls) {
      auto pattern = UrlPattern::compile(text);
      if (!pattern) return pattern.error();
      origins.emplace_back(std::move(*pattern));
    }
    // Every command of every permission gets its own copy of the grant's entries. A grant with
    // neither local nor remote origins adds an empty list, which admits nothing.
    auto entries_for = [&] {
      std::vector<AccessEntry> entries;
      for (const auto& origin : origins) {
        AccessEntry entry;
        // webviews stays empty, so these entries match by window label only.
        entry.windows = windows;
        entry.local = !origin.has_value();
        entry.remote = origin;
        entries.push_back(std::move(entry));
      }
      return entries;
    };
    for (const auto& reference : grant.permissions) {
      std::vector<const CommandPermission*> permissions;
      std::vector<std::string> owners;
      std::set<std::string> visiting;
      // An error is prefixed with the grant's identifier, and the first error stops the whole
      // resolution.
      if (auto r = expand(reference, APP_MANIFEST, permissions, owners, visiting); !r) {
        return make_error("grant `" + grant.identifier + "`: " + r.message());
      }
      for (std::size_t i = 0; i < permissions.size(); ++i) {
        const CommandPermission& permission = *permissions[i];
        for (const auto& command : permission.allowed_commands) {
          auto entries = entries_for();
          auto& list = table.allowed[command];
          list.insert(list.end(), entries.begin(), entries.end());
        }
        for (const auto& command : permission.denied_commands) {
          auto entries = entries_for();
          auto& list = table.denied[command];
          list.insert(list.end(), entries.begin(), entries.end());
        }
        // A permission with scopes but no commands adds its scope values to its owner's global
        // lists; e.g. a permission of manifest "fs" with only allowed_scope extends
        // global_scopes["fs"].allowed, which every admitted "fs:..." command then receives. Scopes
        // together with commands fail the resolution.
        const bool scoped = permission.allowed_scope || permission.denied_scope;
        if (scoped && permission.allowed_commands.empty() && permission.denied_commands.empty()) {
          auto& lists = table.global_scopes[owners[i]];
          if (permission.allowed_scope) {
            lists.allowed.insert(lists.allowed.end(), permission.allowed_scope->begin(), permission.allowed_scope->end());
          }
          if (permission.denied_scope) {
            lists.denied.insert(lists.denied.end(), permission.denied_scope->begin(), permission.denied_scope->end());
          }
        } else if (scoped) {
          return make_error("permission `" + permission.identifier + "` scopes commands, which the table does not support");
        }
      }
    }
  }
  return table;
}

}  // namespace platform
