// The access table as the shell's grants resolve it, and the gate's decisions
// over command × window × page origin.
#include "config/access_data.hpp"
#include "config/build_config.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::CallOrigin;
using platform::Url;

// Function-local statics: the manifests and the table are built once, on first use, and shared by
// every test in this file.
const platform::ManifestMap& manifests() {
  static const auto m = shell::build_permission_manifests();
  return m;
}
// The table is built from the same manifests that manifests() returns; the static keeps the built
// object alive while callers hold a reference to it.
const platform::AccessTable& table() {
  static const auto t = shell::build_access_table(manifests());
  return *t;
}

// A page origin of the test configuration (parent domain from the build).
std::string host_of(std::string_view sub) { return std::string(sub) + "." + std::string(config::WEB_APP_PARENT_DOMAIN); }

// name is the key used in Row::admitted_pages; local says whether the call comes from the
// application's own page rather than a remote one.
struct Page {
  const char* name;
  std::string url;
  bool local;
};

// Near misses sit beside each admitted origin: plain http, the bare parent domain, a host that
// only ends in the domain's text, another dev port, and https on the dev port.
const std::vector<Page>& pages() {
  static const std::vector<Page> list = {
      {"local", "kelvara-app://localhost/index.html", true},
      {"app-https", "https://" + host_of("app") + "/en/invoices?x=1#top", false},
      {"deep-https", "https://" + host_of("a.b") + "/", false},
      {"app-http", "http://" + host_of("app") + "/en/invoices", false},
      {"bare-domain", "https://" + std::string(config::WEB_APP_PARENT_DOMAIN) + "/", false},
      {"suffix-lookalike", "https://evil" + std::string(config::WEB_APP_PARENT_DOMAIN) + "/", false},
      {"foreign", "https://example.org/", false},
      {"dev-server", "http://localhost:3000/any/path?q#f", false},
      {"dev-other-port", "http://localhost:3001/", false},
      {"dev-https", "https://localhost:3000/", false},
  };
  return list;
}

// The window label is passed as both the window and the webview label; a page counts as admitted
// when the check returns a value rather than an error.
bool admitted(std::string_view command, std::string_view window, const Page& page) {
  auto url = Url::parse(page.url);
  EXPECT_TRUE(url) << page.url;
  return table().check_command_access(CallOrigin{command, window, window, *url, page.local}).has_value();
}

struct Row {
  std::string command;
  std::string window;
  std::set<std::string> admitted_pages;  // every other page is refused
};

}  // namespace

// Each row is set out as a full whitelist of pages, so a grant that admits one page too many fails
// as surely as one that admits too few.
TEST(AccessTable, DecisionsByCommandWindowAndOrigin) {
  const std::set<std::string> main_pages = {"local", "app-https", "deep-https", "dev-server"};
  std::vector<Row> rows;
  for (const auto& command : shell::program_command_names()) {
    rows.push_back({command, "main", main_pages});
    // On the splash window, program commands are admitted only for qv_reload_main, and only from
    // the local page.
    rows.push_back({command, "splash", command == "qv_reload_main" ? std::set<std::string>{"local"} : std::set<std::string>{}});
    rows.push_back({command, "shortcuts", {}});
    rows.push_back({command, "main2", {}});
  }
  // Wrong case, a trailing space and a near spelling are refused on every page, so command names
  // must match exactly.
  rows.push_back({"qv_Print", "main", {}});
  rows.push_back({"qv_print ", "main", {}});
  rows.push_back({"qv_savepdf", "main", {}});
  // The splash page may listen to events and query its window, nothing more.
  rows.push_back({"event:listen", "splash", {"local"}});
  rows.push_back({"window:is_visible", "splash", {"local"}});
  rows.push_back({"window:inner_size", "splash", {"local"}});
  // These operations are admitted on main from the same pages as the program's commands, and on
  // splash from none.
  for (const char* op : {"window:show", "window:hide", "window:close", "window:set_focus", "dialog:message",
                         "opener:open_url", "webview:print"}) {
    rows.push_back({op, "splash", {}});
    rows.push_back({op, "main", main_pages});
  }
  // Operations no grant admits.
  for (const char* op : {"fs:read_file", "global-shortcut:register", "window-state:save_window_state",
                         "deep-link:register", "opener:open_path"}) {
    rows.push_back({op, "main", {}});
  }

  // Every row meets every page, so each expected refusal is checked just as often as each
  // admission.
  for (const auto& row : rows) {
    for (const auto& page : pages()) {
      const bool expected = row.admitted_pages.count(page.name) != 0;
      EXPECT_EQ(admitted(row.command, row.window, page), expected)
          << row.command << " from window " << row.window << " on " << page.name << " (" << page.url << ")";
    }
  }
}

TEST(AccessTable, ResolvesTheGrantsAsDesigned) {
  // The counts pin the resolved grants; changing any grant or permission set shows up here first.
  EXPECT_EQ(manifests().size(), 19u);
  // The program's own manifest holds matching allow and deny permissions per command and no
  // default set.
  const auto& program = manifests().at("__app-acl__");
  EXPECT_EQ(program.permissions.size(), 28u);
  EXPECT_FALSE(program.default_set.has_value());
  EXPECT_EQ(program.permissions.at("allow-qv-save-pdf").allowed_commands, std::vector<std::string>{"qv_save_pdf"});
  EXPECT_EQ(program.permissions.at("deny-qv-save-pdf").denied_commands, std::vector<std::string>{"qv_save_pdf"});

  // No denials and no per-command scopes survive resolution; every entry is tied to exactly one
  // window label, with no webview labels and no scope.
  EXPECT_EQ(table().allowed.size(), 138u);
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());

  std::size_t splash_commands = 0;
  for (const auto& [command, entries] : table().allowed) {
    ASSERT_FALSE(entries.empty()) << command;
    for (const auto& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 1u);
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope.has_value());
    }
    // A command counts once if any of its entries is for splash, however many there are.
    if (std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.windows[0].text() == "splash"; })) {
      ++splash_commands;
    }
  }
  EXPECT_EQ(splash_commands, 93u);

  // Entries keep the grant's origin order; the message dialog is admitted by four main permissions.
  const auto& print = table().allowed.at("qv_print");
  ASSERT_EQ(print.size(), 3u);
  EXPECT_TRUE(print[0].local);
  EXPECT_EQ(print[1].remote->text(), config::WEB_APP_ORIGIN_PATTERN);
  EXPECT_EQ(print[2].remote->text(), config::DEV_SERVER_ORIGIN);
  EXPECT_EQ(table().allowed.at("dialog:message").size(), 12u);
  EXPECT_EQ(table().allowed.at("qv_reload_main").size(), 4u);
  // qv_reload_main has four entries, and the last one is the splash grant, after the main ones.
  EXPECT_EQ(table().allowed.at("qv_reload_main")[3].windows[0].text(), "splash");

  // The opener's global scope has four allowed entries, mailto first and https last.
  const auto& opener = table().global_scopes.at("opener");
  ASSERT_EQ(opener.allowed.size(), 4u);
  EXPECT_EQ(opener.allowed[0]["url"], "mailto:*");
  EXPECT_EQ(opener.allowed[3]["url"], "https://*");
}

// Only a command with a global scope gets it back with its admission; qv_print, which has none,
// gets back an empty scope.
TEST(AccessTable, TheOpenersScopeTravelsWithItsCalls) {
  auto url = Url::parse("kelvara-app://localhost/index.html");
  auto admission = table().check_command_access(CallOrigin{"opener:open_url", "main", "main", *url, true});
  ASSERT_TRUE(admission);
  EXPECT_EQ(admission->allowed_scope.size(), 4u);
  auto other = table().check_command_access(CallOrigin{"qv_print", "main", "main", *url, true});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->allowed_scope.empty());
}

TEST(AccessPatterns, CompileAndMatch) {
  struct Case {
    std::string pattern;
    std::string url;
    bool matches;
  };
  // A wildcard host needs at least one label before the domain and ignores case. The scheme must
  // match, and the port too, except that 443 counts as https's default. A pattern with no path
  // admits any path.
  const std::vector<Case> cases = {
      {"https://*.example.com", "https://a.example.com/x/y?z#w", true},
      {"https://*.example.com", "https://A.Example.COM/", true},
      {"https://*.example.com", "https://example.com/", false},
      {"https://*.example.com", "http://a.example.com/", false},
      {"https://*.example.com", "https://a.example.com:8443/", false},
      {"https://*.example.com", "https://a.example.com:443/", true},
      {"https://*.example.com", "https://a.example.com.evil.org/", false},
      {"http://localhost:3000", "http://localhost:3000/", true},
      {"http://localhost:3000", "http://localhost:3000/deep/path?x#y", true},
      {"http://localhost:3000", "http://localhost/", false},
      {"https://app.example.com/en/*", "https://app.example.com/en/x", true},
      {"https://app.example.com/en/*", "https://app.example.com/ar/x", false},
  };
  for (const auto& c : cases) {
    auto pattern = platform::UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
  }
  // Patterns with no scheme, no host, an invalid port, parentheses or a bracketed address do not
  // compile.
  for (const char* bad : {"no-scheme", "https://", "https://a:b", "https://(x).com", "https://[::1]"}) {
    EXPECT_FALSE(platform::UrlPattern::compile(bad)) << bad;
  }
  // A ? matches exactly one character and a * matches any run of characters, including an empty
  // one; a literal glob does no prefix matching, and bracket classes do not compile.
  auto glob = platform::GlobPattern::compile("ma?n*");
  ASSERT_TRUE(glob);
  EXPECT_TRUE(glob->matches("main"));
  EXPECT_TRUE(glob->matches("main2"));
  EXPECT_FALSE(glob->matches("mai"));
  EXPECT_FALSE(platform::GlobPattern::compile("[ab]"));
  auto literal = platform::GlobPattern::compile("main");
  EXPECT_FALSE(literal->matches("main2"));
}

// One broken remote pattern or one unknown permission is enough to fail the whole resolution, and
// the error names the unknown permission.
TEST(AccessTable, GrantsThatDoNotResolveFail) {
  auto broken_pattern = shell::access_grants();
  broken_pattern[0].remote_urls.push_back("https://(broken");
  EXPECT_FALSE(platform::resolve_access(manifests(), broken_pattern));

  auto unknown_permission = shell::access_grants();
  unknown_permission[1].permissions.push_back("window:allow-teleport");
  auto result = platform::resolve_access(manifests(), unknown_permission);
  ASSERT_FALSE(result);
  EXPECT_NE(result.message().find("window:allow-teleport"), std::string::npos);
}
