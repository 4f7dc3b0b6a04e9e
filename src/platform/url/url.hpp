// The URL reader: the results of the WHATWG URL standard's basic URL parser
// and serializer, for UTF-8 input (no IDNA: a host that is not ASCII after
// percent-decoding does not parse; no Windows drive-letter quirks in file URLs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The components of a parsed URL, each in its serialized (percent-encoded) form.
struct UrlParts {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized host; "" is the empty host
  std::optional<std::uint16_t> port;  // explicit and not the scheme's default
  bool opaque_path = false;
  // An opaque path as written (encoded), else "/" before each segment.
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

class Url {
 public:
  // parse_url: an absolute URL, or nothing.
  static std::optional<Url> parse(std::string_view text);
  // The URL standard's parsing of a (possibly relative) reference against a base.
  static std::optional<Url> parse(std::string_view text, const Url& base);

  // The serialization ("href").
  const std::string& str() const { return href_; }
  // Lower case, without the ":".
  const std::string& scheme() const { return parts_.scheme; }
  // get_url_host: the host text (special schemes lower-cased, IPv4 in dotted
  // decimal, IPv6 in brackets; other schemes as written); nothing when the
  // URL has no host. An empty host is "".
  const std::optional<std::string>& host() const { return parts_.host; }
  // get_url_port: the explicit port, else the scheme's default port.
  std::optional<std::uint16_t> port() const;
  // The explicit port when it is not the scheme's default (which is dropped).
  const std::optional<std::uint16_t>& explicit_port() const { return parts_.port; }
  // get_url_path: as serialized ("/" for an empty path of a special scheme,
  // opaque paths as written, "" for no path).
  const std::string& path() const { return parts_.path; }
  // get_url_query / get_url_fragment: without "?" / "#"; present even when empty.
  const std::optional<std::string>& query() const { return parts_.query; }
  const std::optional<std::string>& fragment() const { return parts_.fragment; }
  // scheme://host[:port] for http(s), ws(s), ftp and for other schemes with a
  // non-empty host (as the web view treats its registered schemes); "null"
  // for an opaque origin.
  std::string origin() const;
  bool is_special() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  explicit Url(UrlParts parts);
  UrlParts parts_;
  std::string href_;
};

// Default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);
// http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

}  // namespace platform
