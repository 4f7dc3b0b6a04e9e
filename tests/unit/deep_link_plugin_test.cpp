// The deep-link plug-in's operations: the start-up links among the process's
// arguments, the new-link listener, a second launch's argument step and the
// current link; and the whole hand-over as the running instance sees it.
#include "deep_link/deep_link.hpp"
#include "platform/plugins/deep_link.hpp"
#include "support/shell_app.hpp"

#include <gtest/gtest.h>

using platform::json;
using platform::plugins::DeepLink;

namespace {

// The first argument of every argument list here. It is never taken as a link, even when it looks
// like one.
const std::string PROGRAM = "/usr/bin/kelvara-einvoice-desktop";

// nullopt and an empty list both give an empty vector, so callers that need the difference compare
// has_value separately, as in the first test.
std::vector<std::string> texts_of(const std::optional<std::vector<platform::Url>>& links) {
  std::vector<std::string> out;
  if (links) {
    for (const auto& link : *links) out.push_back(link.str());
  }
  return out;
}

// An app with the plug-in configured as given (the program's settings unless
// told otherwise) and the process's arguments.
test::MemoryApp app_with(std::vector<std::string> args, std::optional<json> settings = std::nullopt) {
  // Given settings replace only the plug-in's "deep-link" entry; the rest of the shell's context
  // is kept.
  auto context = test::shell_context();
  if (settings) context.config.plug_in_settings["deep-link"] = *settings;
  return test::make_memory_app(std::move(context), [&](platform::Builder& b) {
    b.process(std::move(args), "/tmp");
    b.plugin(std::make_unique<platform::plugins::DeepLinkPlugin>());
  });
}

// Only arguments after the first count. Scheme matching ignores case, the link comes back with a
// lowercase scheme, and the arguments' order is kept. With no link, the result is nullopt rather
// than an empty list.
TEST(StartupDeepLinks, AreTheArgumentsAfterTheProgramThatAreLinksOfAConfiguredScheme) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> links;
  } cases[] = {
      {"one link", {PROGRAM, "kelvara-einvoice://invoices/1"}, std::vector<std::string>{"kelvara-einvoice://invoices/1"}},
      {"others skipped, order kept",
       {PROGRAM, "--minimized", "https://app.example/en/x", "KELVARA-EINVOICE://b", "not a url", "kelvara-einvoice:a"},
       std::vector<std::string>{"kelvara-einvoice://b", "kelvara-einvoice:a"}},
      {"no argument", {PROGRAM}, std::nullopt},
      {"no link among them", {PROGRAM, "--flag", "https://app.example/"}, std::nullopt},
      {"the program path is no link", {"kelvara-einvoice://program"}, std::nullopt},
      {"no argument list", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = app_with(c.args);
    const auto links = app.handle().state<DeepLink>().get_startup_deep_links(app.handle());
    // texts_of cannot tell nullopt from an empty list, so presence is checked on its own.
    EXPECT_EQ(links.has_value(), c.links.has_value());
    EXPECT_EQ(texts_of(links), c.links.value_or(std::vector<std::string>{}));
  }
}

// Schemes come from desktop.schemes and match regardless of case. An empty array, a missing
// desktop entry, a non-array value or null settings all give no links.
TEST(StartupDeepLinks, FollowTheConfiguredSchemes) {
  const std::vector<std::string> args = {PROGRAM, "kelvara-einvoice://a", "other-scheme://b"};
  const struct {
    const char* name;
    json settings;
    std::vector<std::string> links;
  } cases[] = {
      {"two schemes", {{"desktop", {{"schemes", json::array({"other-scheme", "kelvara-einvoice"})}}}},
       {"kelvara-einvoice://a", "other-scheme://b"}},
      {"a scheme in capitals", {{"desktop", {{"schemes", json::array({"Other-Scheme"})}}}}, {"other-scheme://b"}},
      {"no schemes", {{"desktop", {{"schemes", json::array()}}}}, {}},
      {"no desktop entry", {{"mobile", json::array()}}, {}},
      {"schemes of the wrong kind", {{"desktop", {{"schemes", "kelvara-einvoice"}}}}, {}},
      {"no settings", json(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = app_with(args, c.settings);
    EXPECT_EQ(texts_of(app.handle().state<DeepLink>().get_startup_deep_links(app.handle())), c.links);
  }
}

// An app with the plug-in, PendingDeepLink and window "main", recording every
// new-link payload, every "qv://deep-link" payload and, for each, how many
// window operations had been made before it.
struct HandOver {
  // Operations recorded while building main are cleared, so "after N ops" counts only what the
  // hand-over does to the window.
  HandOver() : app(test::make_shell_app()) {
    const auto h = handle();
    if (!platform::WindowBuilder(h, "main", platform::WebviewUrl::app("index.html")).visible(false).build()) {
      throw std::runtime_error("main window not built");
    }
    app.backend->clear_operations();
    plugin().listen_deep_links(h, [this](const json& urls) {
      trace.push_back(at() + "new-url " + urls.dump());
      shell::route_opened_deep_link(handle(), urls);
    });
    h.listen_event("qv://deep-link", [this](const platform::Event& e) {
      trace.push_back(at() + "qv://deep-link " + e.payload.dump());
    });
  }
  platform::AppHandle handle() const { return app.handle(); }
  DeepLink& plugin() const { return handle().state<DeepLink>(); }
  std::string at() const { return "after " + std::to_string(app.backend->operations().size()) + " ops: "; }
  // What the single-instance plug-in does with a second launch's arguments.
  void second_launch(const std::vector<std::string>& args) {
    plugin().forward_deep_link_args(handle(), args);
    shell::handle_second_instance(handle(), args, "/home/user");
    app.settle();
  }

  test::TempHome home;
  test::MemoryApp app;
  std::vector<std::string> trace;
};

// A single link is announced twice: once by the plug-in path before the window moves, and once
// after show, unminimize and focus. It is stored both as pending and as the plug-in's current
// link.
TEST(HandOver, OneLinkIsStoredAndAnnouncedThenMainComesForwardAndItIsAnnouncedAgain) {
  HandOver t;
  t.second_launch({PROGRAM, "kelvara-einvoice://invoices/9?tab=lines"});
  EXPECT_EQ(t.trace, (std::vector<std::string>{
                         R"(after 0 ops: new-url ["kelvara-einvoice://invoices/9?tab=lines"])",
                         R"(after 0 ops: qv://deep-link "/en/invoices/9?tab=lines")",
                         R"(after 3 ops: qv://deep-link "/en/invoices/9?tab=lines")",
                     }));
  EXPECT_EQ(t.app.backend->operations(), (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
  EXPECT_EQ(shell::take_pending_deep_link(t.handle()), "/en/invoices/9?tab=lines");
  EXPECT_EQ(texts_of(t.plugin().current_link(t.handle())),
            std::vector<std::string>{"kelvara-einvoice://invoices/9?tab=lines"});
}

// The plug-in path acts only on exactly one link of the scheme. With two links, nothing is stored
// and no new-url fires, but handle_second_instance still announces each link after the window
// operations. A bare scheme word is no URL and is ignored.
TEST(HandOver, TheArgumentStepActsOnExactlyOneLinkOfTheScheme) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> trace;
  } cases[] = {
      {"no argument", {PROGRAM}, {}},
      {"no argument list", {}, {}},
      {"two links: each announced once, none stored",
       {PROGRAM, "kelvara-einvoice://b", "kelvara-einvoice://ar/a"},
       {R"(after 3 ops: qv://deep-link "/en/b")", R"(after 3 ops: qv://deep-link "/ar/a")"}},
      {"a link of another scheme", {PROGRAM, "https://app.example/en/x"}, {}},
      {"not a URL", {PROGRAM, "kelvara-einvoice"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandOver t;
    t.second_launch(c.args);
    EXPECT_EQ(t.trace, c.trace);
    EXPECT_EQ(t.app.backend->operations(), (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
    EXPECT_EQ(shell::take_pending_deep_link(t.handle()), std::nullopt);
    EXPECT_FALSE(t.plugin().current_link(t.handle()));
  }
}

// Each launch adds three trace lines. The second route replaces the first as pending, and it can
// be taken only once.
TEST(HandOver, TwoLaunchesBeforeAnyPageTakesTheRouteLeaveTheSecondPending) {
  HandOver t;
  t.second_launch({PROGRAM, "kelvara-einvoice://first"});
  t.second_launch({PROGRAM, "kelvara-einvoice://second"});
  EXPECT_EQ(t.trace.size(), 6u);
  EXPECT_EQ(shell::take_pending_deep_link(t.handle()), "/en/second");
  EXPECT_EQ(shell::take_pending_deep_link(t.handle()), std::nullopt);
  EXPECT_EQ(texts_of(t.plugin().current_link(t.handle())), std::vector<std::string>{"kelvara-einvoice://second"});
}

// The event is emitted directly, so only the listener's line appears. route_opened_deep_link
// ignores any payload that is not an array made wholly of URL strings, and leaves the earlier
// pending route in place.
TEST(HandOver, APayloadThatIsNoArrayOfUrlTextsChangesNothing) {
  const json payloads[] = {
      json("kelvara-einvoice://a"),
      json{{"url", "kelvara-einvoice://a"}},
      json{"kelvara-einvoice://a", 1},
      json{"kelvara-einvoice://a", "not a url"},
      json(),
  };
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload.dump());
    HandOver t;
    t.handle().state<shell::PendingDeepLink>().replace("/en/earlier");
    ASSERT_TRUE(t.handle().emit_event("deep-link://new-url", payload));
    EXPECT_EQ(t.trace, std::vector<std::string>{"after 0 ops: new-url " + payload.dump()});
    EXPECT_EQ(shell::take_pending_deep_link(t.handle()), "/en/earlier");
  }
}

// The start-up link is current until a forwarded launch brings a link. A later launch with no link
// of the scheme keeps the previous one.
TEST(CurrentLink, IsTheStartUpLinkUntilALaterLaunchHandsOneOver) {
  auto app = app_with({PROGRAM, "kelvara-einvoice://at-start"});
  DeepLink& plugin = app.handle().state<DeepLink>();
  EXPECT_EQ(texts_of(plugin.current_link(app.handle())), std::vector<std::string>{"kelvara-einvoice://at-start"});
  plugin.forward_deep_link_args(app.handle(), {PROGRAM, "kelvara-einvoice://later"});
  EXPECT_EQ(texts_of(plugin.current_link(app.handle())), std::vector<std::string>{"kelvara-einvoice://later"});
  plugin.forward_deep_link_args(app.handle(), {PROGRAM, "https://app.example/"});
  EXPECT_EQ(texts_of(plugin.current_link(app.handle())), std::vector<std::string>{"kelvara-einvoice://later"});
}

}  // namespace
