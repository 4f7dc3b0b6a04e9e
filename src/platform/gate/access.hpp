// Permission manifests and the access table: which window and which page
// origin may call which command. Patterns are compiled once, when the table
// is built; admitting a call costs one map lookup and a few pattern tests.
#pragma once

#include "platform/gate/acl.hpp"
#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/url/url.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// compile_glob_pattern: "*" any run of characters, "?" one character,
// "\" escapes the next; everything else literal.
class GlobPattern {
 public:
  static Result<GlobPattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { Literal, AnyRun, AnyOne } kind;
    std::string literal;
  };
  std::string text_;
  std::vector<Token> tokens_;
};

// compile_url_pattern: the URL Pattern forms the access data uses, with an
// empty or "/" path and an empty query and fragment widened to "*". Each
// component is literal text with "*" wildcards; a component that is not
// given matches anything, except the port, which must then be the default.
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view pattern);
  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  GlobPattern protocol_, hostname_, port_, pathname_, search_, hash_;
};

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<json>> allowed_scope;
  std::optional<std::vector<json>> denied_scope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // "id" names a permission or set of the same manifest, "owner:id" one of another.
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::string owner;
  std::optional<PermissionSet> default_set;
  std::map<std::string, CommandPermission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<json> global_scope_schema;
};

using ManifestMap = std::map<std::string, PermissionManifest>;

struct AccessEntry {
  std::optional<std::uint64_t> scope;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  bool local = false;                 // Local when true, else Remote with `remote`
  std::optional<UrlPattern> remote;
};

struct ScopeLists {
  std::vector<json> allowed;
  std::vector<json> denied;
};

// The design-level grant from which the table is resolved.
struct AccessGrant {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = false;
  std::vector<std::string> remote_urls;  // in order, after the local pages
  // "owner:permission", "owner:default" or "permission" (the program's own).
  std::vector<std::string> permissions;
};

class AccessTable final : public CommandGate {
 public:
  std::map<std::string, std::vector<AccessEntry>> allowed;
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> global_scopes;

  std::optional<Admission> check_command_access(const CallOrigin& origin) const override;
};

// The owner key of the program's own manifest.
inline constexpr std::string_view APP_MANIFEST = "__app-acl__";

// Resolves the grants, in order, into a table. Fails when a grant names a
// permission no manifest holds or a pattern does not compile.
Result<AccessTable> resolve_access(const ManifestMap& manifests, const std::vector<AccessGrant>& grants);

// The component that offers a command: the part before ":" for the
// platform's operations ("opener:open_url" → "opener"), the program's own
// manifest otherwise.
std::string_view command_owner(std::string_view command);

}  // namespace platform
