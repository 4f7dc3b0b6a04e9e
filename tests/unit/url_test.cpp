// The URL reader against the URL standard's results: components and
// serialization of absolute URLs, failures, and resolution against a base.
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::Url;

namespace {

constexpr std::nullopt_t none = std::nullopt;

struct Parsed {
  const char* input;
  const char* href;
  std::optional<std::string> host;
  std::optional<int> port;  // port(): explicit, else the scheme's default
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  const char* origin;
};

const Parsed PARSED[] = {
    // Special schemes: lower-cased scheme and host, default port dropped, "/" for no path.
    {"HTTPS://App.Host", "https://app.host/", "app.host", 443, "/", none, none, "https://app.host"},
    {"https://x:443/", "https://x/", "x", 443, "/", none, none, "https://x"},
    {"https://x:0443/", "https://x/", "x", 443, "/", none, none, "https://x"},
    {"http://x:80", "http://x/", "x", 80, "/", none, none, "http://x"},
    {"https://x:8443/a", "https://x:8443/a", "x", 8443, "/a", none, none, "https://x:8443"},
    {"https://x:/p", "https://x/p", "x", 443, "/p", none, none, "https://x"},
    {"wss://x:443", "wss://x/", "x", 443, "/", none, none, "wss://x"},
    {"ftp://x:21/f", "ftp://x/f", "x", 21, "/f", none, none, "ftp://x"},
    // Dot segments, also percent-encoded ones, and backslashes.
    {"https://x/a/./b/../c", "https://x/a/c", "x", 443, "/a/c", none, none, "https://x"},
    {"https://x/a/%2e%2E/b/.%2e", "https://x/", "x", 443, "/", none, none, "https://x"},
    {"https://x/a/.", "https://x/a/", "x", 443, "/a/", none, none, "https://x"},
    {"https://x/../../a", "https://x/a", "x", 443, "/a", none, none, "https://x"},
    {"https://x\\a\\b?c\\d", "https://x/a/b?c\\d", "x", 443, "/a/b", "c\\d", none, "https://x"},
    {"https://x//a", "https://x//a", "x", 443, "//a", none, none, "https://x"},
    // Any number of slashes, or none, after a special scheme.
    {"https:x/y", "https://x/y", "x", 443, "/y", none, none, "https://x"},
    {"https:////x/y", "https://x/y", "x", 443, "/y", none, none, "https://x"},
    // Outer C0 controls and spaces stripped, tabs and newlines removed anywhere.
    {" \t https://x/\n a\r\n \x01", "https://x/%20a", "x", 443, "/%20a", none, none, "https://x"},
    // What each component escapes.
    {"https://x/a b?c d#e f", "https://x/a%20b?c%20d#e%20f", "x", 443, "/a%20b", "c%20d", "e%20f", "https://x"},
    {"https://x/p|q^`{}\"<>?q={a}|b^`\"'#f{}`\"", "https://x/p|q%5E%60%7B%7D%22%3C%3E?q={a}|b^`%22%27#f{}%60%22", "x",
     443, "/p|q%5E%60%7B%7D%22%3C%3E", "q={a}|b^`%22%27", "f{}%60%22", "https://x"},
    {"https://x/%zz?%#%", "https://x/%zz?%#%", "x", 443, "/%zz", "%", "%", "https://x"},
    {"https://x/\xC3\xA9?\xC3\xA9#\xC3\xA9", "https://x/%C3%A9?%C3%A9#%C3%A9", "x", 443, "/%C3%A9", "%C3%A9", "%C3%A9",
     "https://x"},
    {"https://x#a#b", "https://x/#a#b", "x", 443, "/", none, "a#b", "https://x"},
    // An empty query or fragment is still there.
    {"https://x?", "https://x/?", "x", 443, "/", "", none, "https://x"},
    {"https://x#", "https://x/#", "x", 443, "/", none, "", "https://x"},
    {"https://x?#", "https://x/?#", "x", 443, "/", "", "", "https://x"},
    // Credentials, escaped; the last "@" ends them.
    {"https://us@r:pa ss@X.com/", "https://us%40r:pa%20ss@x.com/", "x.com", 443, "/", none, none, "https://x.com"},
    // Hosts: percent-decoded, IPv4 in every number form, IPv6 compressed.
    {"https://%41pp.Host/", "https://app.host/", "app.host", 443, "/", none, none, "https://app.host"},
    {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", 80, "/", none, none, "http://127.0.0.1"},
    {"http://0177.0.0.01./", "http://127.0.0.1/", "127.0.0.1", 80, "/", none, none, "http://127.0.0.1"},
    {"http://4294967295/", "http://255.255.255.255/", "255.255.255.255", 80, "/", none, none,
     "http://255.255.255.255"},
    {"http://[0:0::1]:8080/", "http://[::1]:8080/", "[::1]", 8080, "/", none, none, "http://[::1]:8080"},
    {"http://[::FFFF:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]", 80, "/", none, none,
     "http://[::ffff:102:304]"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", 80, "/", none, none,
     "http://[1:0:0:2::3]"},
    // Other schemes: host as written, no default port, paths as written.
    {"kelvara-einvoice://EN/x", "kelvara-einvoice://EN/x", "EN", none, "/x", none, none, "kelvara-einvoice://EN"},
    {"KELVARA-EINVOICE:invoices", "kelvara-einvoice:invoices", none, none, "invoices", none, none, "null"},
    {"kelvara-einvoice:///en/settings", "kelvara-einvoice:///en/settings", "", none, "/en/settings", none, none,
     "null"},
    {"kelvara-einvoice://", "kelvara-einvoice://", "", none, "", none, none, "null"},
    {"kelvara-einvoice://x?", "kelvara-einvoice://x?", "x", none, "", "", none, "kelvara-einvoice://x"},
    {"kelvara-einvoice://x#", "kelvara-einvoice://x#", "x", none, "", none, "", "kelvara-einvoice://x"},
    {"kelvara-einvoice://invoices/", "kelvara-einvoice://invoices/", "invoices", none, "/", none, none,
     "kelvara-einvoice://invoices"},
    {"kelvara-einvoice://a:7/./b/../c?'", "kelvara-einvoice://a:7/c?'", "a", 7, "/c", "'", none,
     "kelvara-einvoice://a:7"},
    {"kelvara-einvoice://a\xC3\xA9/", "kelvara-einvoice://a%C3%A9/", "a%C3%A9", none, "/", none, none,
     "kelvara-einvoice://a%C3%A9"},
    {"kelvara-app://localhost/index.html", "kelvara-app://localhost/index.html", "localhost", none, "/index.html", none,
     none, "kelvara-app://localhost"},
    {"mailto:Someone@Example.com?subject=a b", "mailto:Someone@Example.com?subject=a%20b", none, none,
     "Someone@Example.com", "subject=a%20b", none, "null"},
    {"sc:a ?b", "sc:a%20?b", none, none, "a%20", "b", none, "null"},
    {"foo:/a/..//b", "foo:/.//b", none, none, "//b", none, none, "null"},
    {"about:blank", "about:blank", none, none, "blank", none, none, "null"},
    // file: URLs.
    {"file:///tmp/a b", "file:///tmp/a%20b", "", none, "/tmp/a%20b", none, none, "null"},
    {"file://LOCALHOST/x", "file:///x", "", none, "/x", none, none, "null"},
    {"file://Server/share", "file://server/share", "server", none, "/share", none, none, "null"},
};

TEST(Url, ParsesAndSerializesAsTheUrlStandard) {
  for (const auto& c : PARSED) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->str(), c.href);
    EXPECT_EQ(url->host(), c.host);
    std::optional<int> port;
    if (url->port()) port = *url->port();
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->origin(), c.origin);
    // A serialization parses back to itself.
    auto again = Url::parse(url->str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->str(), url->str());
  }
}

TEST(Url, ExplicitPortIsOnlyANonDefaultOne) {
  EXPECT_EQ(Url::parse("https://x:443/")->explicit_port(), none);
  EXPECT_EQ(Url::parse("https://x/")->explicit_port(), none);
  EXPECT_EQ(Url::parse("https://x:80/")->explicit_port(), 80);
  EXPECT_EQ(Url::parse("kelvara-einvoice://x:443/")->explicit_port(), 443);
}

TEST(Url, RefusesWhatTheUrlStandardRefuses) {
  const char* refused[] = {
      "",
      " \t\n",
      "en/x",                    // no scheme
      "//x/y",                   // no scheme
      "1http://x/",              // a scheme begins with a letter
      "https://",                // empty host
      "https:///",               // empty host
      "https://?q",              // empty host
      "https://:443/",           // port without host
      "https://user@/",          // credentials without host
      "https://x:65536/",        // port above 65535
      "https://x:99999999999999999999/",
      "https://x:8z/",           // port not a number
      "https://x:1:2/",
      "https://ex ample.org/",   // space in the host
      "https://exa%23mple.org/", // decodes to a forbidden "#"
      "https://exa%zzmple.org/", // a lone "%" stays, and is forbidden
      "https://x<y/",
      "https://[::1/",           // unclosed IPv6
      "https://[1::2::3]/",
      "https://[::1%2531]/",
      "http://1.2.3.4.5/",       // ends in a number but is no IPv4 address
      "http://192.168.0.257/",
      "http://foo.09/",
      "http://0x100000000/",
      "kelvara-einvoice://x\\y/",  // "\" is a forbidden host code point
      "kelvara-einvoice://:80/",
      "kelvara-einvoice://u@/",
      // No IDNA: a non-ASCII host of a special scheme does not parse (the
      // URL standard would give its punycode form).
      "https://b\xC3\xBC" "cher.de/",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::parse(text));
  }
}

struct Resolved {
  const char* base;
  const char* input;
  const char* href;  // nullptr: does not parse
};

const Resolved RESOLVED[] = {
    {"https://app.host", "/en/x?y#z", "https://app.host/en/x?y#z"},
    {"https://app.host", "//other/x", "https://other/x"},
    {"https://app.host", "\\\\Other\\x", "https://other/x"},
    {"https://app.host", "x", "https://app.host/x"},
    {"https://app.host", "", "https://app.host/"},
    {"https://app.host", "?q", "https://app.host/?q"},
    {"https://app.host", "#f", "https://app.host/#f"},
    {"https://app.host", "https:x", "https://app.host/x"},
    {"https://app.host", "https:/x", "https://app.host/x"},
    {"https://app.host", "http://Other:80/a", "http://other/a"},
    {"https://app.host", "kelvara-einvoice:invoices", "kelvara-einvoice:invoices"},
    {"https://app.host", "//", nullptr},
    {"https://app.host:8443", "/en", "https://app.host:8443/en"},
    {"https://app.host/a/b/c?q#f", "d", "https://app.host/a/b/d"},
    {"https://app.host/a/b/c?q#f", "./", "https://app.host/a/b/"},
    {"https://app.host/a/b/c?q#f", "../../../x", "https://app.host/x"},
    {"https://app.host/a/b/c?q#f", "/%2e%2e/x", "https://app.host/x"},
    {"https://app.host/a/b/c?q#f", "", "https://app.host/a/b/c?q"},
    {"https://app.host/a/b/c?q#f", "?r", "https://app.host/a/b/c?r"},
    {"https://app.host/a/b/c?q#f", "#g", "https://app.host/a/b/c?q#g"},
    {"https://u:p@app.host/a", "b", "https://u:p@app.host/b"},
    {"kelvara-einvoice://en/a/b", "c", "kelvara-einvoice://en/a/c"},
    {"kelvara-einvoice://en/a/b", "//Other/c", "kelvara-einvoice://Other/c"},
    {"kelvara-einvoice:invoices", "#x", "kelvara-einvoice:invoices#x"},
    {"kelvara-einvoice:invoices", "x", nullptr},
    {"file:///tmp/a", "b", "file:///tmp/b"},
    {"file:///tmp/a", "//host/c", "file://host/c"},
};

TEST(Url, ResolvesAgainstABase) {
  for (const auto& c : RESOLVED) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.input);
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base);
    auto url = Url::parse(c.input, *base);
    if (c.href == nullptr) {
      EXPECT_FALSE(url);
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->str(), c.href);
  }
}

}  // namespace
