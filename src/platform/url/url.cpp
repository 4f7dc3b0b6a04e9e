// The URL reader. Boost.URL implements RFC 3986, whose grammar refuses much
// that the URL standard accepts (spaces, "|", "{", a lone "%", backslashes,
// any number of slashes after a special scheme) and whose normalization
// differs (no default-port removal, no "/" for an empty path, opaque hosts
// lower-cased). So the structure of a URL is read here, after the URL
// standard's basic URL parser; Boost does the percent-encoding and
// -decoding and the IPv6 grammar.
#include "platform/url/url.hpp"

#include "platform/url/url_detail.hpp"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

using url_detail::percent_encode;
using Segments = std::vector<std::string>;

// Bytes from 0x80 up compare as unsigned and so are never stripped; UTF-8 text at either end
// stays.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}
// Dot segments are matched after percent-encoding, so "%2E" and "%2e" count as ".", and mixed
// forms such as ".%2E" count as "..".
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and every tab and newline.
std::string clean_input(std::string_view text) {
  while (!text.empty() && is_c0_control_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_control_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The length of a leading "scheme:" without its ":", when there is one.
std::optional<std::size_t> scheme_length(std::string_view text) {
  // The scheme must start with a letter and end at the first ":". "a1+b:x" gives 4, while "1a:x",
  // "a b:x" or text with no ":" give nothing and are read as a reference. A single letter such as
  // "c:" is a scheme here.
  if (text.empty() || !is_ascii_alpha(text.front())) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// Turns a base's serialized path back into segments: "/a/b" gives a and b, "/a/" gives a and an
// empty last one, and "" gives none.
Segments split_path(std::string_view path) {
  Segments segments;
  if (path.empty()) return segments;
  path.remove_prefix(1);  // the leading "/"
  for (;;) {
    const auto slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

// One parse of one input. run reads the scheme and dispatches; each state method consumes its part
// and hands the rest on, ending in query_and_fragment and finish. url_ collects the result and
// segments_ the path, and finish moves url_ out.
class Parser {
 public:
  Parser(std::string input, const UrlParts* base) : input_(std::move(input)), base_(base) {}

  std::optional<UrlParts> run() {
    std::string_view in = input_;
    const auto length = scheme_length(in);
    if (!length) return no_scheme(in);
    url_.scheme.resize(*length);
    std::transform(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(*length), url_.scheme.begin(), ascii_lower);
    in.remove_prefix(*length + 1);

    // A file base is used only for a file: input; for a file: input, any other base is ignored.
    if (url_.scheme == "file") return file(in, base_ && base_->scheme == "file" ? base_ : nullptr);
    if (special()) {
      if (base_ && base_->scheme == url_.scheme) return relative(in);
      return authority(skip_slashes(in));
    }
    // A non-special scheme needs exactly "//" for an authority; one "/" starts a path, and
    // anything else is an opaque path such as "mailto:x".
    if (in.starts_with("//")) return authority(in.substr(2));
    if (in.starts_with('/')) return path_and_rest(in, PathMode::Start);
    return opaque_path(in);
  }

 private:
  enum class PathMode { None, Start, Continue };

  bool special() const { return is_special_scheme(url_.scheme); }
  bool is_slash(char c) const { return c == '/' || (special() && c == '\\'); }
  bool starts_with_slash(std::string_view s) const { return !s.empty() && is_slash(s.front()); }
  std::string_view skip_slashes(std::string_view s) const {
    while (starts_with_slash(s)) s.remove_prefix(1);
    return s;
  }

  void copy_authority(const UrlParts& from) {
    url_.username = from.username;
    url_.password = from.password;
    url_.host = from.host;
    url_.port = from.port;
  }

  // Without a base there is nothing to resolve against, so the parse fails. A base with an opaque
  // path accepts only "#…": "#a" on "mailto:x" gives "mailto:x#a".
  std::optional<UrlParts> no_scheme(std::string_view in) {
    if (!base_) return std::nullopt;
    if (base_->opaque_path) {
      if (!in.starts_with('#')) return std::nullopt;
      url_ = *base_;
      url_.fragment = percent_encode(in.substr(1), url_detail::FRAGMENT_KEPT);
      return finish();
    }
    url_.scheme = base_->scheme;
    if (url_.scheme == "file") return file(in, base_);
    return relative(in);
  }

  // A reference resolved against a base of the same, hierarchical scheme.
  std::optional<UrlParts> relative(std::string_view in) {
    url_.scheme = base_->scheme;
    // Two slashes open a new authority: a special scheme skips any further slashes, while a
    // non-special one reads the authority right after "//". One slash keeps the base's authority
    // and starts an absolute path while segments_ is still empty.
    if (starts_with_slash(in)) {
      const std::string_view after = in.substr(1);
      if (starts_with_slash(after) && special()) return authority(skip_slashes(after));
      if (after.starts_with('/')) return authority(after.substr(1));
      copy_authority(*base_);
      return path_and_rest(after, PathMode::Continue);
    }
    copy_authority(*base_);
    return relative_to_base_path(in, *base_);
  }

  // A reference without a leading slash, on the base's path: the base's
  // path and query when it has no path of its own, else its last segment
  // replaced.
  std::optional<UrlParts> relative_to_base_path(std::string_view in, const UrlParts& base) {
    segments_ = split_path(base.path);
    url_.query = base.query;
    if (in.empty() || in.front() == '?' || in.front() == '#') return path_and_rest(in, PathMode::None);
    url_.query.reset();
    shorten();
    return path_and_rest(in, PathMode::Continue);
  }

  // Where the authority after "//" ends: at a query, fragment or slash.
  std::size_t authority_end(std::string_view in) const {
    std::size_t end = 0;
    while (end < in.size() && in[end] != '?' && in[end] != '#' && !is_slash(in[end])) ++end;
    return end;
  }

  // The authority after "//", then the rest.
  std::optional<UrlParts> authority(std::string_view in) {
    const std::size_t end = authority_end(in);
    std::string_view host_and_port = in.substr(0, end);
    // The last "@" splits userinfo from host, so "a@b@h" has userinfo "a@b", and its inner "@"
    // gets encoded. Only the first ":" in the userinfo splits user from password.
    if (const auto at = host_and_port.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = host_and_port.substr(0, at);
      host_and_port.remove_prefix(at + 1);
      if (host_and_port.empty()) return std::nullopt;
      const auto colon = userinfo.find(':');
      url_.username = percent_encode(userinfo.substr(0, colon), url_detail::USERINFO_KEPT);
      if (colon != std::string_view::npos) {
        url_.password = percent_encode(userinfo.substr(colon + 1), url_detail::USERINFO_KEPT);
      }
    }

    std::size_t colon = 0;
    // Colons inside "[…]" belong to an IPv6 host, so only a colon outside brackets starts the
    // port.
    for (bool in_brackets = false; colon < host_and_port.size(); ++colon) {
      const char c = host_and_port[colon];
      if (c == '[') in_brackets = true;
      if (c == ']') in_brackets = false;
      if (c == ':' && !in_brackets) break;
    }
    const std::string_view host_text = host_and_port.substr(0, colon);
    if (host_text.empty() && (special() || colon < host_and_port.size())) return std::nullopt;
    url_.host = url_detail::parse_host(host_text, !special());
    if (!url_.host) return std::nullopt;
    if (colon < host_and_port.size() && !set_port(host_and_port.substr(colon + 1))) return std::nullopt;
    return path_and_rest(in.substr(end), PathMode::Start);
  }

  bool set_port(std::string_view digits) {
    if (!std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return false;
    if (digits.empty()) return true;
    // Checking after each digit keeps the value at or below 655359, so it cannot overflow however
    // many digits follow; an empty port sets none.
    std::uint32_t value = 0;
    for (char c : digits) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return false;
    }
    if (value != default_port(url_.scheme)) url_.port = static_cast<std::uint16_t>(value);
    return true;
  }

  // file: URLs (without the Windows drive-letter quirks).
  std::optional<UrlParts> file(std::string_view in, const UrlParts* file_base) {
    url_.host = "";
    if (starts_with_slash(in)) {
      const std::string_view after = in.substr(1);
      if (starts_with_slash(after)) return file_host(after.substr(1));
      if (file_base) url_.host = file_base->host;
      return path_and_rest(after, PathMode::Continue);
    }
    if (!file_base) return path_and_rest(in, PathMode::Continue);
    url_.host = file_base->host;
    return relative_to_base_path(in, *file_base);
  }

  std::optional<UrlParts> file_host(std::string_view in) {
    const std::size_t end = authority_end(in);
    if (end > 0) {
      url_.host = url_detail::parse_host(in.substr(0, end), false);
      if (!url_.host) return std::nullopt;
      if (*url_.host == "localhost") url_.host = "";
    }
    return path_and_rest(in.substr(end), PathMode::Start);
  }

  std::optional<UrlParts> opaque_path(std::string_view in) {
    // For example, "a b ?x" gives path "a b%20" and query "x"; the inner space stays, since the C0
    // control set keeps printable bytes.
    const auto end = std::min(in.find('?'), in.find('#'));
    std::string_view path = in.substr(0, std::min(end, in.size()));
    url_.opaque_path = true;
    // A space right before the query or fragment is escaped, so that the
    // serialization does not end the path in a space.
    const bool escape_last_space = end != std::string_view::npos && path.ends_with(' ');
    if (escape_last_space) path.remove_suffix(1);
    url_.path = percent_encode(path, url_detail::C0_CONTROL_KEPT) + (escape_last_space ? "%20" : "");
    return query_and_fragment(in.substr(path.size() + (escape_last_space ? 1 : 0)));
  }

  // The path (as the path start state or the path state would read it), then
  // the query and the fragment.
  std::optional<UrlParts> path_and_rest(std::string_view in, PathMode mode) {
    const auto end = std::min(std::min(in.find('?'), in.find('#')), in.size());
    std::string_view path = in.substr(0, end);
    if (mode == PathMode::Start) {
      if (!special() && path.empty()) mode = PathMode::None;
      if (starts_with_slash(path)) path.remove_prefix(1);
    }
    if (mode != PathMode::None) read_segments(path);
    url_.path.clear();
    for (const auto& segment : segments_) url_.path += "/" + segment;
    return query_and_fragment(in.substr(end));
  }

  void read_segments(std::string_view path) {
    for (;;) {
      std::size_t slash = 0;
      while (slash < path.size() && !is_slash(path[slash])) ++slash;
      const bool more = slash < path.size();
      const std::string segment = percent_encode(path.substr(0, slash), url_detail::PATH_KEPT);
      // A last ".." or "." leaves an empty segment so the trailing slash survives: "/a/b/.." and
      // "/a/." both give "/a/". shorten does nothing on an empty list, so ".." never climbs above
      // the root.
      if (is_double_dot(segment)) {
        shorten();
        if (!more) segments_.emplace_back();
      } else if (is_single_dot(segment)) {
        if (!more) segments_.emplace_back();
      } else {
        segments_.push_back(segment);
      }
      if (!more) return;
      path.remove_prefix(slash + 1);
    }
  }

  void shorten() {
    if (!segments_.empty()) segments_.pop_back();
  }

  std::optional<UrlParts> query_and_fragment(std::string_view in) {
    if (in.starts_with('?')) {
      const auto hash = in.find('#');
      // The query stops before the first "#", and special schemes also encode "'". The fragment
      // takes everything after that "#", with any later "#" kept as is.
      url_.query = percent_encode(in.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                                  special() ? url_detail::SPECIAL_QUERY_KEPT : url_detail::QUERY_KEPT);
      in.remove_prefix(std::min(hash, in.size()));
    }
    if (in.starts_with('#')) url_.fragment = percent_encode(in.substr(1), url_detail::FRAGMENT_KEPT);
    return finish();
  }

  std::optional<UrlParts> finish() { return std::move(url_); }

  std::string input_;
  const UrlParts* base_;
  UrlParts url_;
  Segments segments_;
};

// Userinfo appears only when user or password is non-empty, with ":" only for a password; a port
// appears only when explicit.
std::string serialize(const UrlParts& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    out += "/.";  // keeps an empty first segment from reading as an authority
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

Url::Url(UrlParts parts) : parts_(std::move(parts)), href_(serialize(parts_)) {}

std::optional<Url> Url::parse(std::string_view text) {
  // Without a base, a reference with no scheme fails, since no_scheme needs a base.
  auto parts = Parser(clean_input(text), nullptr).run();
  if (!parts) return std::nullopt;
  return Url(std::move(*parts));
}

std::optional<Url> Url::parse(std::string_view text, const Url& base) {
  auto parts = Parser(clean_input(text), &base.parts_).run();
  if (!parts) return std::nullopt;
  return Url(std::move(*parts));
}

std::optional<std::uint16_t> Url::port() const {
  if (parts_.port) return parts_.port;
  return default_port(parts_.scheme);
}

bool Url::is_special() const { return is_special_scheme(parts_.scheme); }

std::string Url::origin() const {
  const bool tuple = parts_.scheme != "file" && parts_.host && (default_port(parts_.scheme) || !parts_.host->empty());
  if (!tuple) return "null";
  std::string out = parts_.scheme + "://" + *parts_.host;
  if (parts_.port) out += ":" + std::to_string(*parts_.port);
  return out;
}

}  // namespace platform
