// The main window's new-window policy: which hosts stay in the web view,
// and which foreign URLs are handed to the system's default handler.
#include "platform/plugins/opener.hpp"
#include "support/shell_windows.hpp"
#include "windows/new_window.hpp"

#include <gtest/gtest.h>

using platform::NewWindowDecision;

namespace {

// The parent domain comes from the build configuration, and every case is built around it, so the
// table follows whatever domain is configured.
const std::string PARENT(config::WEB_APP_PARENT_DOMAIN);

// Upper-cases byte by byte; the cast to unsigned char is needed because std::toupper on a negative
// char value is undefined. For example, "app.x" becomes "APP.X". The cases use it to show that
// host matching ignores case.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Registers the opener plugin, which carries out the hand-over to the system's default handler;
// without it, nothing could be recorded in opened_uris.
test::ShellAppOptions with_opener() {
  test::ShellAppOptions options;
  options.configure = [](platform::Builder& b) { b.plugin(std::make_unique<platform::plugins::OpenerPlugin>()); };
  return options;
}

// A host counts as the application's only when it is a subdomain (one or more labels and a dot,
// then the parent domain, in any case) or is exactly localhost or 127.0.0.1. The bare parent, the
// domain's letters without the dot, a longer suffix, a trailing dot, another loopback address,
// IPv6 loopback and the empty host are all refused.
TEST(NewWindowPolicy, HostsOfTheApplication) {
  const struct {
    std::string host;
    bool app;
  } cases[] = {
      {"app." + PARENT, true},
      {"a.b.c." + PARENT, true},
      {upper("app." + PARENT), true},
      {"App." + upper(PARENT), true},
      {PARENT, false},                       // the bare parent domain
      {"evil" + PARENT, false},              // the domain's letters without the dot
      {"app." + PARENT + ".evil.test", false},
      {"app." + PARENT + ".", false},        // a trailing dot is another host text
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.0.0.2", false},
      {"[::1]", false},
      {"localhost.", false},
      {"0.0.0.0", false},
      {"localhost.evil.test", false},
      {"", false},
  };
  // Streaming the host into the failure message names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(shell::is_app_host(c.host), c.app) << c.host;
}

// Application hosts are allowed with no hand-over, whatever the scheme. Foreign http, https,
// mailto and tel URLs are denied and handed over exactly once. Every other scheme is denied and
// opened nowhere.
TEST(NewWindowPolicy, ForeignUrlsGoToTheDefaultHandlerOnceAndAreDenied) {
  const struct {
    std::string url;
    NewWindowDecision decision;
    bool handed_over;
  } cases[] = {
      {"https://app." + PARENT + "/en/invoices/1", NewWindowDecision::Allow, false},
      {"http://APP." + upper(PARENT) + ":8080/x?y#z", NewWindowDecision::Allow, false},
      {"ftp://files." + PARENT + "/a", NewWindowDecision::Allow, false},  // the scheme plays no part
      {"http://localhost:3000/en/sign-in", NewWindowDecision::Allow, false},
      {"https://127.0.0.1:8443/", NewWindowDecision::Allow, false},
      {"https://" + PARENT + "/en/pricing", NewWindowDecision::Deny, true},
      {"https://evil" + PARENT + "/", NewWindowDecision::Deny, true},
      {"http://127.0.0.2/", NewWindowDecision::Deny, true},
      {"http://[::1]:3000/", NewWindowDecision::Deny, true},
      {"https://www.example.org/a?b=c#d", NewWindowDecision::Deny, true},
      {"mailto:support@" + PARENT + "?subject=Hi", NewWindowDecision::Deny, true},
      {"tel:+971-4-000-0000", NewWindowDecision::Deny, true},
      // Schemes a page may not make the desktop open: refused, opened nowhere.
      {"file:///etc/passwd", NewWindowDecision::Deny, false},
      {"about:blank", NewWindowDecision::Deny, false},
      {"javascript:alert(1)", NewWindowDecision::Deny, false},
      {"kelvara-einvoice://invoices/42", NewWindowDecision::Deny, false},
      {"smb://server/share", NewWindowDecision::Deny, false},
      {"data:text/html,<p>x</p>", NewWindowDecision::Deny, false},
  };
  // Each case runs a second time with open_uri made to fail. The expected decision and recorded
  // URIs are the same in both runs, so a failed hand-over never turns a denial into an allow.
  for (const bool opener_fails : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.url + (opener_fails ? " (the hand-over fails)" : ""));
      // A fresh app per case keeps one case's opened URIs out of the next case's list.
      auto app = test::make_shell_app(with_opener());
      if (opener_fails) app.backend->fail("open_uri");
      // Every entry, including the odd schemes, must parse; ASSERT ends the case early rather than
      // dereference an empty result.
      const auto url = platform::Url::parse(c.url);
      ASSERT_TRUE(url);
      EXPECT_EQ(shell::decide_new_window(app.handle(), *url), c.decision);
      // The comparison uses the parsed URL's own text rather than the case string, so any
      // rewriting by the parser does not break the check.
      EXPECT_EQ(app.backend->opened_uris(), c.handed_over ? std::vector<std::string>{url->str()}
                                                          : std::vector<std::string>{});
    }
  }
}

// Drives the policy through the host's new-window callback for "main", proving it is installed as
// that window's handler and not merely callable.
TEST(NewWindowPolicy, IsTheMainWindowsHandler) {
  test::ShellWindows t(with_opener());
  auto& host = t.app.backend->host();
  EXPECT_EQ(host.on_new_window("main", "https://app." + PARENT + "/en/x"), NewWindowDecision::Allow);
  EXPECT_EQ(host.on_new_window("main", "https://www.example.org/"), NewWindowDecision::Deny);
  EXPECT_EQ(t.app.backend->opened_uris(), std::vector<std::string>{"https://www.example.org/"});
  // Neither decision created, showed or focused any window; the only effect is the one hand-over.
  EXPECT_TRUE(t.operations().empty()) << "no window of the application was touched";
}

}  // namespace
