// The URL reader: WHATWG URL results over Boost.URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Url {
 public:
  // parse_url: an absolute URL, or nothing.
  static std::optional<Url> parse(std::string_view text);
  // The URL standard's parsing of a (possibly relative) reference against a base.
  static std::optional<Url> parse(std::string_view text, const Url& base);

  // The serialization ("href").
  const std::string& str() const { return href_; }
  // Lower case, without the ":".
  std::string scheme() const;
  // get_url_host: the host text (special schemes lower-cased, IPv6 in
  // brackets); nothing when the URL has no host. An empty host is "".
  std::optional<std::string> host() const;
  // get_url_port: the explicit port, else the scheme's default port.
  std::optional<std::uint16_t> port() const;
  std::optional<std::uint16_t> explicit_port() const;
  // get_url_path: as serialized ("/" for an empty path of a special scheme,
  // opaque paths as written).
  std::string path() const;
  // get_url_query / get_url_fragment: without "?" / "#"; present even when empty.
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;
  // scheme://host[:port] for http(s), ws(s), ftp and our own schemes with a
  // host; "null" for an opaque origin.
  std::string origin() const;
  bool is_special() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  explicit Url(std::string href) : href_(std::move(href)) {}
  std::string href_;
};

// Default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace platform
