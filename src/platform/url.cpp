/*
 * Holds a URL as its serialized text. `parse` checks the text with Boost.URL and stores the buffer
 * of the result. Each accessor reads `href_` again through a `url_view` on every call, and
 * `scheme` lower-cases what it reads.
 */
#include "platform/url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>

namespace platform {
namespace urls = boost::urls;

namespace {
// The cast to unsigned char keeps bytes above 127 within the range `tolower` accepts.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The absolute form is tried first. Text it rejects, such as text with a fragment, is tried as a
// full URI, and either result has its scheme normalised before it is stored.
std::optional<Url> Url::parse(std::string_view text) {
  auto r = urls::parse_absolute_uri(text);
  if (!r) {
    auto ref = urls::parse_uri(text);
    if (!ref) return std::nullopt;
    urls::url u(*ref);
    u.normalize_scheme();
    return Url(std::string(u.buffer()));
  }
  urls::url u(*r);
  u.normalize_scheme();
  return Url(std::string(u.buffer()));
}

std::optional<Url> Url::parse(std::string_view text, const Url& base) {
  auto b = urls::parse_uri(base.href_);
  auto ref = urls::parse_uri_reference(text);
  if (!b || !ref) return std::nullopt;
  urls::url out;
  if (!urls::resolve(*b, *ref, out)) return std::nullopt;
  return Url(std::string(out.buffer()));
}

std::string Url::scheme() const { return lower(std::string(urls::url_view(href_).scheme())); }

std::optional<std::string> Url::host() const {
  urls::url_view u(href_);
  if (!u.has_authority()) return std::nullopt;
  // The host is the leading part of the host and port, as long as the encoded host:
  // "example.com:8080" gives "example.com".
  return std::string(u.encoded_host_and_port().substr(0, u.encoded_host().size()));
}

std::optional<std::uint16_t> Url::explicit_port() const {
  urls::url_view u(href_);
  if (!u.has_port() || u.port().empty()) return std::nullopt;
  return u.port_number();
}

std::optional<std::uint16_t> Url::port() const {
  if (auto p = explicit_port()) return p;
  return default_port(scheme());
}

std::string Url::path() const { return std::string(urls::url_view(href_).encoded_path()); }

std::optional<std::string> Url::query() const {
  urls::url_view u(href_);
  if (!u.has_query()) return std::nullopt;
  return std::string(u.encoded_query());
}

std::optional<std::string> Url::fragment() const {
  urls::url_view u(href_);
  if (!u.has_fragment()) return std::nullopt;
  return std::string(u.encoded_fragment());
}

bool Url::is_special() const { return default_port(scheme()).has_value() || scheme() == "file"; }

std::string Url::origin() const {
  auto h = host();
  if (!h || h->empty() || scheme() == "file") return "null";
  std::string out = scheme() + "://" + *h;
  if (auto p = explicit_port(); p && p != default_port(scheme())) out += ":" + std::to_string(*p);
  return out;
}

}  // namespace platform
