// The opener's page operation behind the real access table: which windows
// may call it and which URLs it hands to the system's default handler.
#include "config/access_data.hpp"
#include "config/build_config.hpp"
#include "platform/plugins/opener.hpp"
#include "support/shell_app.hpp"

#include <gtest/gtest.h>

#include <thread>

using platform::json;

namespace {

// The page sits on the configured web origin and serves both as the windows' start URL and as the
// origin of every IPC call.
const std::string PAGE = std::string(config::KELVARA_WEB_URL) + "/en/invoices/1";

// An in-memory app whose access table is built from the real permission manifests, so the ACL
// decisions are the shipped ones, with "main" and "splash" windows open on PAGE.
struct OpenerApp {
  OpenerApp() {
    auto context = test::shell_context();
    context.access = shell::build_access_table(shell::build_permission_manifests());
    app = test::make_memory_app(std::move(context), [](platform::Builder& b) {
      b.plugin(std::make_unique<platform::plugins::OpenerPlugin>());
    });
    // Both windows are needed: "main" holds the permission, and "splash" shows the ACL refusal.
    for (const char* label : {"main", "splash"}) {
      platform::WindowBuilder builder(app.handle(), label, platform::WebviewUrl::external(*platform::Url::parse(PAGE)));
      // Throws because a constructor cannot report failure any other way, and every test needs
      // both windows.
      if (!builder.build()) throw std::runtime_error("window not built");
    }
  }

  // The page's answer: "ok" or the rejection text.
  std::string call(const std::string& window, const json& args) {
    // If the reply callback never runs, this text is returned, so a missing reply is told apart
    // from an empty rejection.
    std::string answer = "no answer";
    // The command is named with its plugin prefix, and its arguments sit under "args", which is
    // the shape the host's IPC handler reads.
    const json body = {{"cmd", "opener:open_url"}, {"args", args}};
    app.backend->host().on_ipc(window, {PAGE, body.dump(), [&](bool ok, const std::string& text) {
                                          answer = ok ? "ok" : text;
                                        }});
    // Runs pending work so the reply has arrived before answer is read; the callback captures
    // answer by reference.
    app.settle();
    return answer;
  }

  test::MemoryApp app;
};

TEST(OpenerOperation, OpensHttpHttpsMailtoAndTelUrlsOnlyAsTheUrlReaderWritesThem) {
  const struct {
    json url;
    std::string answer;
    std::vector<std::string> opened;
  } cases[] = {
      {"https://www.example.org/a?b#c", "ok", {"https://www.example.org/a?b#c"}},
      {"HTTP://Example.ORG", "ok", {"http://example.org/"}},
      {"  https://example.org/x y ", "ok", {"https://example.org/x%20y"}},
      {"mailto:support@example.org?subject=Hi%20there", "ok", {"mailto:support@example.org?subject=Hi%20there"}},
      {"tel:+971-4-000-0000", "ok", {"tel:+971-4-000-0000"}},
      {"mailto:a@b.test?attach=/etc/passwd&subject=Hi", "ok", {"mailto:a@b.test?subject=Hi"}},
      {"ftp://example.org/" + std::string(12 * 1024 * 1024, 'x'),
       "Not allowed to open url ftp://example.org/" + std::string(200 - 18, 'x') + "…", {}},
      {"file:///etc/passwd", "Not allowed to open url file:///etc/passwd", {}},
      {"javascript:alert(1)", "Not allowed to open url javascript:alert(1)", {}},
      {"kelvara-einvoice://invoices/1", "Not allowed to open url kelvara-einvoice://invoices/1", {}},
      {"ftp://example.org/", "Not allowed to open url ftp://example.org/", {}},
      {"/en/relative", "invalid args `url` for command `open_url`: not a URL", {}},
      {42, "invalid args `url` for command `open_url`", {}},
      {nullptr, "invalid args `url` for command `open_url`", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.dump());
    // Each case gets a fresh app so the opened list holds only that case's hand-over.
    OpenerApp t;
    EXPECT_EQ(t.call("main", {{"url", c.url}}), c.answer);
    EXPECT_EQ(t.app.backend->opened_uris(), c.opened);
  }
}

// The access table grants the command only to "main", so the call from "splash" is refused before
// the plugin runs, and nothing is opened.
TEST(OpenerOperation, OnlyTheMainWindowMayCallIt) {
  OpenerApp t;
  EXPECT_EQ(t.call("splash", {{"url", "https://example.org/"}}), "Command opener:open_url not allowed by ACL");
  EXPECT_TRUE(t.app.backend->opened_uris().empty());
}

// The backend's failure text is passed through unchanged as the rejection.
TEST(OpenerOperation, AFailedHandOverRejectsTheCallWithItsText) {
  OpenerApp t;
  t.app.backend->fail("open_uri");
  EXPECT_EQ(t.call("main", {{"url", "https://example.org/"}}), "simulated failure: open_uri");
}

// The shell's own links (the support mail link, the new-window policy's)
// lose their non-standard mail fields too.
TEST(OpenerOperation, NativeCallersHandOverMailLinksWithTheStandardFieldsOnly) {
  // Native callers go through the same mailto filtering. A field matches whatever its case
  // (Attachment), and body is kept while the fragment is dropped.
  OpenerApp t;
  auto& opener = t.app.handle().state<platform::plugins::Opener>();
  EXPECT_TRUE(opener.open_external_url(t.app.handle(), "mailto:a@b.test?Attachment=%2Fetc%2Fpasswd&body=x#y"));
  EXPECT_EQ(t.app.backend->opened_uris(), (std::vector<std::string>{"mailto:a@b.test?body=x"}));
}

TEST(OpenerOperation, NativeCallersOpenFromAnyThread) {
  OpenerApp t;
  auto& opener = t.app.handle().state<platform::plugins::Opener>();
  EXPECT_TRUE(opener.open_external_url(t.app.handle(), "mailto:a@example.org"));
  // Starts as an error, so a worker that never assigns the result fails the check below.
  platform::Result<void> from_worker = platform::make_error("not run");
  std::thread worker([&] { from_worker = opener.open_external_url(t.app.handle(), "https://example.org/"); });
  while (t.app.backend->opened_uris().size() < 2) t.app.backend->pump_for(std::chrono::milliseconds(50));
  worker.join();
  EXPECT_TRUE(from_worker);
  // The order is fixed: the main thread's open completes before the worker starts.
  EXPECT_EQ(t.app.backend->opened_uris(), (std::vector<std::string>{"mailto:a@example.org", "https://example.org/"}));
}

// The first list admits and the second denies; a denied glob beats a broader admitted one. The
// http case shows that the {"path": "*"} entry admits nothing, and an empty Admission admits no
// URL.
TEST(OpenerScope, DeniedValuesWinAndOnlyUrlGlobsCount) {
  const auto url = [](const char* pattern) { return json{{"url", pattern}}; };
  platform::Admission scope{{url("https://*"), json("https://*"), json{{"path", "*"}}}, {url("https://bad.test/*")}};
  EXPECT_TRUE(platform::plugins::url_in_scope(scope, "https://good.test/"));
  EXPECT_FALSE(platform::plugins::url_in_scope(scope, "https://bad.test/x"));
  EXPECT_FALSE(platform::plugins::url_in_scope(scope, "http://good.test/"));
  EXPECT_FALSE(platform::plugins::url_in_scope(platform::Admission{}, "https://good.test/"));
}

}  // namespace
