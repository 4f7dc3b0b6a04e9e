// Deep links: routes of the scheme's links, the pending route, the plug-in's
// new-link event and a second launch's hand-over, on the in-memory backend.
#include "deep_link/deep_link.hpp"
#include "support/memory_app.hpp"

#include <gtest/gtest.h>

using platform::json;
using shell::PendingDeepLink;

namespace {

// Throws on text that does not parse, so every case below must be a URL; mapping failures show up
// as nullopt.
std::optional<std::string> route_of(const char* link) {
  auto url = platform::Url::parse(link);
  if (!url) throw std::runtime_error(std::string("not a URL: ") + link);
  return shell::deep_link_to_route(*url);
}

// The scheme matches regardless of case. A first segment of lowercase "en" or "ar" is kept as the
// locale; anything else, "EN" included, gets "/en" in front. Empty paths become "/en", trailing
// slashes go, and an empty "?" or "#" is kept. Spaces are percent-encoded while existing escapes
// stay. Leading slashes collapse, so no route starts with "//".
TEST(DeepLinkRoute, MapsLinksOfTheSchemeOnly) {
  const struct {
    const char* link;
    std::optional<std::string> route;
  } cases[] = {
      {"kelvara-einvoice://invoices/123?tab=lines#top", "/en/invoices/123?tab=lines#top"},
      {"kelvara-einvoice://ar/invoices", "/ar/invoices"},
      {"kelvara-einvoice://en", "/en"},
      {"kelvara-einvoice://EN/x", "/en/EN/x"},
      {"kelvara-einvoice://invoices/", "/en/invoices"},
      {"kelvara-einvoice:invoices", "/en/invoices"},
      {"kelvara-einvoice:///en/settings", "/en/settings"},
      {"kelvara-einvoice://", "/en"},
      {"kelvara-einvoice://x?", "/en/x?"},
      {"kelvara-einvoice://x#", "/en/x#"},
      {"KELVARA-EINVOICE://x", "/en/x"},
      {"kelvara-einvoice:", "/en"},
      {"kelvara-einvoice:/ar", "/ar"},
      {"kelvara-einvoice://x?a=%20b&c=d e#%41 b", "/en/x?a=%20b&c=d%20e#%41%20b"},
      // A route never begins with "//", which would name another host.
      {"kelvara-einvoice:////en/x", "/en/x"},
      {"kelvara-einvoice:/.//ar/x", "/ar/x"},
      {"kelvara-einvoice:////evil.example/x", "/en//evil.example/x"},
      {"https://app.host/en/x", std::nullopt},
      {"kelvara-einvoicex://x", std::nullopt},
      {"mailto:en", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(route_of(c.link), c.route);
  }
}

// An app with PendingDeepLink (unless told otherwise) and a record of every
// "qv://deep-link" payload.
struct DeepLinkApp {
  // The lambda reads pending while app is being built. This works because pending is declared, and
  // so initialised, before app.
  explicit DeepLinkApp(bool with_pending = true)
      : app(test::make_memory_app(test::minimal_context(), [&](platform::Builder& b) {
          if (with_pending) b.manage(pending);
        })) {
    handle().listen_event("qv://deep-link", [this](const platform::Event& e) { routes.push_back(e.payload); });
  }
  platform::AppHandle handle() const { return app.handle(); }
  std::optional<std::string> take() { return shell::take_pending_deep_link(handle()); }
  // Built hidden, with its build operations cleared, so tests see only the operations a hand-over
  // makes.
  void build_main_window() {
    auto builder = platform::WindowBuilder(handle(), "main", platform::WebviewUrl::app("index.html")).visible(false);
    ASSERT_TRUE(builder.build());
    app.backend->clear_operations();
  }

  std::shared_ptr<PendingDeepLink> pending = std::make_shared<PendingDeepLink>();
  test::MemoryApp app;
  std::vector<json> routes;
};

TEST(DeepLinkEvent, EmitSendsTheRouteAsAJsonString) {
  DeepLinkApp t;
  t.build_main_window();
  std::string listen_reply;
  t.app.backend->host().on_ipc(
      "main", platform::IpcMessage{"kelvara-app://localhost/index.html",
                                   json{{"cmd", "event:listen"}, {"args", {{"event", "qv://deep-link"}}}}.dump(),
                                   [&](bool, const std::string& text) { listen_reply = text; }});
  ASSERT_TRUE(shell::emit_deep_link(t.handle(), "/en/x?a=1").ok());
  EXPECT_EQ(t.routes, std::vector<json>{"/en/x?a=1"});
  ASSERT_EQ(t.app.backend->window("main")->events.size(), 1u);
  EXPECT_EQ(json::parse(t.app.backend->window("main")->events[0])["payload"], "/en/x?a=1");
}

// The first array item that maps to a route wins. Any item that is not a string, or not a URL,
// discards the whole payload, as does anything that is not an array.
TEST(DeepLinkEvent, NewUrlPayloadsStoreAndAnnounceTheFirstRoute) {
  const struct {
    const char* name;
    json payload;
    std::optional<std::string> route;
  } cases[] = {
      {"first of another scheme, second maps", json{"https://app.host/", "kelvara-einvoice://invoices/1"},
       "/en/invoices/1"},
      {"the first that maps wins", json{"kelvara-einvoice://a", "kelvara-einvoice://b"}, "/en/a"},
      {"one string is no URL", json{"kelvara-einvoice://a", "not a url", "kelvara-einvoice://b"}, std::nullopt},
      {"one item is no string", json{"kelvara-einvoice://a", 7}, std::nullopt},
      {"nothing maps", json{"https://app.host/en/x"}, std::nullopt},
      {"empty array", json::array(), std::nullopt},
      {"a string, not an array", json("kelvara-einvoice://a"), std::nullopt},
      {"an object", json{{"url", "kelvara-einvoice://a"}}, std::nullopt},
      {"null", json(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeepLinkApp t;
    std::optional<std::string> pending_while_announced;
    // This listener runs when the route is announced. Finding the route already pending proves it
    // was stored before the event was emitted.
    t.handle().listen_event("qv://deep-link", [&](const platform::Event&) { pending_while_announced = t.take(); });
    shell::route_opened_deep_link(t.handle(), c.payload);
    if (c.route) {
      EXPECT_EQ(t.routes, std::vector<json>{*c.route});
      // Stored before it was announced.
      EXPECT_EQ(pending_while_announced, c.route);
    } else {
      EXPECT_TRUE(t.routes.empty());
      EXPECT_EQ(t.take(), std::nullopt);
    }
  }
}

// Without PendingDeepLink managed, the route is still emitted, and take finds nothing.
TEST(DeepLinkEvent, WithoutPendingStateTheRouteIsStillAnnounced) {
  DeepLinkApp t(/*with_pending=*/false);
  shell::route_opened_deep_link(t.handle(), json{"kelvara-einvoice://x"});
  EXPECT_EQ(t.routes, std::vector<json>{"/en/x"});
  EXPECT_EQ(t.take(), std::nullopt);
}

TEST(PendingRoute, NewestWinsAndIsTakenOnce) {
  DeepLinkApp t;
  EXPECT_EQ(t.take(), std::nullopt);
  shell::route_opened_deep_link(t.handle(), json{"kelvara-einvoice://first"});
  shell::route_opened_deep_link(t.handle(), json{"kelvara-einvoice://second"});
  EXPECT_EQ(t.take(), "/en/second");
  EXPECT_EQ(t.take(), std::nullopt);
}

// Main is shown, unminimized and focused, then each link of the scheme after the first argument is
// announced in order. Unlike the plug-in path, the pending route is never replaced.
TEST(SecondInstance, BringsMainToTheFrontThenAnnouncesEachLink) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<json> routes;
  } cases[] = {
      {"one link", {"/usr/bin/kelvara", "kelvara-einvoice://invoices/9"}, {"/en/invoices/9"}},
      {"two links in order",
       {"/usr/bin/kelvara", "kelvara-einvoice://b", "kelvara-einvoice://ar/a"},
       {"/en/b", "/ar/a"}},
      {"no argument", {"/usr/bin/kelvara"}, {}},
      {"no argument list", {}, {}},
      {"others skipped", {"/usr/bin/kelvara", "--flag", "https://app.host/", "kelvara-einvoice://c"}, {"/en/c"}},
      {"the program path is no link", {"kelvara-einvoice://program"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeepLinkApp t;
    t.build_main_window();
    t.pending->replace("/en/earlier");
    shell::handle_second_instance(t.handle(), c.args, "/somewhere");
    t.app.settle();
    EXPECT_EQ(t.app.backend->operations(), (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
    EXPECT_EQ(t.routes, c.routes);
    EXPECT_EQ(t.take(), "/en/earlier");  // left alone
  }
}

// With no main window there are no window operations, but the link is still announced.
TEST(SecondInstance, WithoutMainWindowTheLinksAreStillAnnounced) {
  DeepLinkApp t;
  shell::handle_second_instance(t.handle(), {"/usr/bin/kelvara", "kelvara-einvoice://x"}, "/");
  t.app.settle();
  EXPECT_TRUE(t.app.backend->operations().empty());
  EXPECT_EQ(t.routes, std::vector<json>{"/en/x"});
}

// show and unminimize fail, yet focus is still tried and succeeds, and the link is still
// announced.
TEST(SecondInstance, FailedWindowOperationsDoNotStopTheRest) {
  DeepLinkApp t;
  t.build_main_window();
  t.app.backend->fail("show");
  t.app.backend->fail("unminimize");
  shell::handle_second_instance(t.handle(), {"/usr/bin/kelvara", "kelvara-einvoice://x"}, "/");
  t.app.settle();
  EXPECT_EQ(t.app.backend->operations(), (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
  EXPECT_TRUE(t.app.backend->window("main")->focused);
  EXPECT_EQ(t.routes, std::vector<json>{"/en/x"});
}

}  // namespace
