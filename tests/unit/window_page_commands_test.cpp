// The page API's window, web-view, application, deep-link and file-dialog
// operations on the in-memory backend: what a page's call does to its window
// (or the window it names), what it answers, and how malformed arguments
// and failing requests are answered.
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/dialog.hpp"
#include "support/page_call.hpp"

#include <gtest/gtest.h>

using platform::json;
using platform::PhysicalPosition;

namespace {

// Builds an app with the devtools flag, a deep-link scheme setting, the given process arguments,
// and the dialog and deep-link plugins. Two hidden windows, main and splash, are titled "title of
// <label>", which the queries' expected titles rely on.
struct PageOpsApp {
  explicit PageOpsApp(bool devtools = false, std::vector<std::string> args = {"/usr/bin/test-program"}) {
    auto context = test::minimal_context();
    context.config.devtools = devtools;
    // Only links with this scheme count as deep links. DeepLinkOperation shows that launch
    // arguments with other schemes are not reported.
    context.config.plug_in_settings["deep-link"] = {{"desktop", {{"schemes", {"kelvara-einvoice"}}}}};
    app = test::make_memory_app(std::move(context), [&](platform::Builder& b) {
      // args are the launch arguments the deep-link plugin reads; their first element is the
      // program's path.
      b.process(args, "/tmp");
      b.plugin(std::make_unique<platform::plugins::DialogPlugin>());
      b.plugin(std::make_unique<platform::plugins::DeepLinkPlugin>());
    });
    for (const char* label : {"main", "splash"}) {
      auto built = platform::WindowBuilder(app.handle(), label, platform::WebviewUrl::app("index.html"))
                       .title(std::string("title of ") + label)
                       .visible(false)
                       .build();
      // A failed build throws with the build's message, so no test runs on a partly built app.
      if (!built) throw std::runtime_error(built.message());
    }
    // Settling before clearing drops the windows' creation work from the record, so tests start
    // with an empty operations() list.
    app.settle();
    app.backend->clear_operations();
  }

  // Calls from the window `from`; the answer once everything has settled.
  test::PageAnswer call(const std::string& name, const json& args = json::object(), const std::string& from = "main") {
    auto answer = test::send_page_call(app, from, json{{"cmd", name}, {"args", args}});
    // The command's answer arrives through queued work, so it is read only after settle().
    app.settle();
    return *answer;
  }
  // The answer's value; a failed expectation (and null) for an error.
  json value(const std::string& name, const json& args = json::object(), const std::string& from = "main") {
    // The expectation fails when the call went unanswered or answered an error. The null returned
    // then cannot let a test that expects null pass quietly.
    auto answer = call(name, args, from);
    EXPECT_TRUE(answer.called && answer.ok) << name << " " << args.dump() << ": " << answer.str();
    return answer.ok ? json::parse(answer.text) : json();
  }
  // Only valid for labels the backend has a window state for. Destroyed windows keep their state,
  // so destroyed can still be read.
  platform::memory::WindowState& state(const std::string& label) { return *app.backend->window(label); }

  test::MemoryApp app;
};

}  // namespace

TEST(WindowQueries, AnswerTheCallingWindowsStateOrTheNamedWindows) {
  PageOpsApp t;
  // main's state is set directly in the backend, while splash keeps its defaults except for
  // minimized and fullscreen.
  auto& main = t.state("main");
  main.visible = true;
  main.focused = true;
  main.maximized = true;
  main.decorated = false;
  main.position = {10, 20};
  main.inner_offset = {0, 30};
  main.size = {640, 480};
  main.scale = 2.0;
  main.theme = platform::Theme::Dark;
  auto& splash = t.state("splash");
  splash.minimized = true;
  splash.fullscreen = true;

  // The splash column gives the defaults: position (100,100), size 800x600, scale 1.0, light
  // theme, decorated. inner_position is the outer position plus inner_offset: (10,20) + (0,30) =
  // (10,50). A webview answers (0,0) as its position and its window's size as its own size.
  const struct {
    const char* command;
    json main;
    json splash;
  } cases[] = {
      {"window:is_visible", true, false},
      {"window:is_focused", true, false},
      {"window:is_maximized", true, false},
      {"window:is_minimized", false, true},
      {"window:is_fullscreen", false, true},
      {"window:is_decorated", false, true},
      {"window:outer_position", {{"x", 10}, {"y", 20}}, {{"x", 100}, {"y", 100}}},
      {"window:inner_position", {{"x", 10}, {"y", 50}}, {{"x", 100}, {"y", 100}}},
      {"window:outer_size", {{"width", 640}, {"height", 480}}, {{"width", 800}, {"height", 600}}},
      {"window:inner_size", {{"width", 640}, {"height", 480}}, {{"width", 800}, {"height", 600}}},
      {"window:scale_factor", 2.0, 1.0},
      {"window:title", "title of main", "title of splash"},
      {"window:theme", "dark", "light"},
      {"webview:position", {{"x", 0}, {"y", 0}}, {{"x", 0}, {"y", 0}}},
      {"webview:size", {{"width", 640}, {"height", 480}}, {{"width", 800}, {"height", 600}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Each query is asked five ways. No label, or a null label, means the calling window. A label
    // names a window regardless of the caller, e.g. label main from splash answers main's state.
    EXPECT_EQ(t.value(c.command), c.main);
    EXPECT_EQ(t.value(c.command, {{"label", nullptr}}), c.main);
    EXPECT_EQ(t.value(c.command, {{"label", "splash"}}), c.splash);
    EXPECT_EQ(t.value(c.command, json::object(), "splash"), c.splash);
    EXPECT_EQ(t.value(c.command, {{"label", "main"}}, "splash"), c.main);
  }
  // No query records an operation.
  EXPECT_TRUE(t.app.backend->operations().empty()) << "queries change nothing";
}

TEST(WindowQueries, ListsAndApplicationFacts) {
  PageOpsApp t;
  // Windows are listed in creation order, and each webview carries its window's label.
  EXPECT_EQ(t.value("window:list"), json::array({"main", "splash"}));
  EXPECT_EQ(t.value("webview:list"), json::array({{{"label", "main"}, {"window_label", "main"}},
                                                  {{"label", "splash"}, {"window_label", "splash"}}}));
  EXPECT_EQ(t.value("app:bundle_type"), nullptr);
  EXPECT_EQ(t.value("app:platform_version"), "0.0.0");
  EXPECT_EQ(t.value("app:supports_multiple_windows"), true);

  // Destroying splash removes it from the list, and a label naming it then answers "window not
  // found".
  ASSERT_TRUE(platform::Window(t.app.handle(), "splash").destroy().ok());
  t.app.settle();
  EXPECT_EQ(t.value("window:list"), json::array({"main"}));
  EXPECT_EQ(t.call("window:is_visible", {{"label", "splash"}}).str(), "error window not found");
}

TEST(WindowQueries, MonitorsAreTheBackendsWithThePrimaryAndTheOneHoldingMostOfTheWindow) {
  PageOpsApp t;
  // right is the one flagged primary, so primary_monitor answers it even though it is listed
  // second.
  t.app.backend->set_monitors({platform::Monitor{"left", {0, 0}, {1920, 1080}, 1.0, false},
                               platform::Monitor{"right", {1920, 0}, {2560, 1440}, 2.0, true}});
  const json left = {{"name", "left"}, {"position", {{"x", 0}, {"y", 0}}},
                     {"size", {{"width", 1920}, {"height", 1080}}}, {"scale_factor", 1.0}};
  const json right = {{"name", "right"}, {"position", {{"x", 1920}, {"y", 0}}},
                      {"size", {{"width", 2560}, {"height", 1440}}}, {"scale_factor", 2.0}};
  EXPECT_EQ(t.value("window:available_monitors"), json::array({left, right}));
  EXPECT_EQ(t.value("window:primary_monitor"), right);

  // An 800 px wide window: the monitor with the larger part of it.
  auto& main = t.state("main");
  // The window's part on each monitor decides. At x=1500 it spans 1500–2300: 420 px lie before
  // 1920 and 380 after, so left wins. At x=1700 it is 220 against 580, so right wins. At
  // (5000,5000) and (-900,0) it overlaps neither monitor, so the answer is null.
  main.size = {800, 600};
  const struct {
    PhysicalPosition at;
    json monitor;
  } placements[] = {
      {{100, 100}, left},
      {{1500, 100}, left},  // 420 px on the left, 380 on the right
      {{1700, 100}, right},
      {{5000, 5000}, nullptr},
      {{-900, 0}, nullptr},
  };
  for (const auto& p : placements) {
    main.position = p.at;
    EXPECT_EQ(t.value("window:current_monitor"), p.monitor) << p.at.x << "," << p.at.y;
  }

  // No monitor named primary: the first; none at all: null.
  t.app.backend->set_monitors({platform::Monitor{"only", {0, 0}, {1024, 768}, 1.0}});
  EXPECT_EQ(t.value("window:primary_monitor")["name"], "only");
  t.app.backend->set_monitors({});
  EXPECT_EQ(t.value("window:primary_monitor"), nullptr);
  EXPECT_EQ(t.value("window:available_monitors"), json::array());
  t.app.backend->fail("monitors");
  // A failing monitor request fails all three queries, including current_monitor.
  for (const char* command : {"window:primary_monitor", "window:available_monitors", "window:current_monitor"}) {
    EXPECT_EQ(t.call(command).str(), "error simulated failure: monitors") << command;
  }
}

// Each request answers null and records "label.operation" in call order. Hiding main leaves splash
// visible, and closing splash destroys it.
TEST(WindowRequests, ChangeTheTargetWindowAndAnswerNull) {
  PageOpsApp t;
  EXPECT_EQ(t.value("window:show"), nullptr);
  EXPECT_TRUE(t.state("main").visible);
  EXPECT_EQ(t.value("window:set_focus"), nullptr);
  EXPECT_TRUE(t.state("main").focused);
  EXPECT_EQ(t.value("window:show", {{"label", "splash"}}), nullptr);
  EXPECT_EQ(t.value("window:hide"), nullptr);
  EXPECT_FALSE(t.state("main").visible);
  EXPECT_TRUE(t.state("splash").visible);
  EXPECT_EQ(t.value("webview:print", {{"label", "splash"}}), nullptr);
  EXPECT_EQ(t.value("window:close", {{"label", "splash"}}), nullptr);
  EXPECT_TRUE(t.state("splash").destroyed);
  EXPECT_EQ(t.app.backend->operations(),
            (std::vector<std::string>{"main.show", "main.focus", "splash.show", "main.hide", "splash.print",
                                      "splash.close"}));
}

TEST(WindowRequests, CloseAsksTheWindowsCloseHandlers) {
  PageOpsApp t;
  // The handler vetoes every close request for main.
  platform::Window(t.app.handle(), "main").on_event([](const platform::WindowEvent& event) {
    if (auto* close = std::get_if<platform::CloseRequest>(&event)) close->prevent_close();
  });
  // window:close answers null even when a handler kept the window open, so the answer does not
  // tell whether it closed.
  EXPECT_EQ(t.value("window:close"), nullptr);
  EXPECT_FALSE(t.state("main").destroyed);
}

TEST(WindowRequests, BadgeZoomAndBrowsingData) {
  PageOpsApp t;
  EXPECT_EQ(t.value("window:set_badge_count", {{"count", 7}}), nullptr);
  EXPECT_EQ(t.value("window:set_badge_count", {{"count", 0}}), nullptr);
  EXPECT_EQ(t.value("window:set_badge_count", {{"count", nullptr}}), nullptr);
  // A null count and an absent one are both recorded as nullopt.
  EXPECT_EQ(t.value("window:set_badge_count"), nullptr);
  EXPECT_EQ(t.app.backend->badges(),
            (std::vector<std::optional<std::int64_t>>{7, 0, std::nullopt, std::nullopt}));

  EXPECT_EQ(t.value("webview:set_zoom", {{"value", 1.25}}), nullptr);
  EXPECT_EQ(t.state("main").zoom, 1.25);
  // 10 is accepted, and so is 0.1 below, so both ends of the zoom range are allowed.
  EXPECT_EQ(t.value("webview:set_zoom", {{"value", 10}, {"label", "splash"}}), nullptr);
  EXPECT_EQ(t.state("splash").zoom, 10.0);
  EXPECT_EQ(t.value("webview:set_zoom", {{"value", 0.1}}), nullptr);

  EXPECT_EQ(t.value("webview:clear_all_browsing_data"), nullptr);
  // One call gives exactly one clear request to the backend.
  EXPECT_EQ(t.app.backend->clear_data_calls(), 1u);
}

// One app serves all the cases below, so the checks at the end cover every refused call at once.
TEST(WindowRequests, MalformedArgumentsAreAnsweredWithTheirFaultAndChangeNothing) {
  PageOpsApp t;
  const struct {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"window:show", json::array({1}), "invalid args for command `window:show`: expected an object"},
      {"window:show", "main", "invalid args for command `window:show`: expected an object"},
      {"window:show", {{"label", 5}}, "invalid args `label` for command `window:show`: expected a string"},
      {"window:show", {{"label", ""}}, "invalid args `label` for command `window:show`: expected a window label"},
      {"window:show", {{"label", std::string(257, 'm')}},
       "invalid args `label` for command `window:show`: longer than 256 bytes"},
      {"window:show", {{"label", std::string("ma\0in", 5)}},
       "invalid args `label` for command `window:show`: contains a NUL character"},
      {"window:hide", {{"label", "shortcuts"}}, "window not found"},
      {"window:is_visible", {{"label", "Main"}}, "window not found"},
      {"window:set_badge_count", {{"count", -1}},
       "invalid args `count` for command `window:set_badge_count`: expected a non-negative integer or null"},
      {"window:set_badge_count", {{"count", 2.5}},
       "invalid args `count` for command `window:set_badge_count`: expected a non-negative integer or null"},
      {"window:set_badge_count", {{"count", "3"}},
       "invalid args `count` for command `window:set_badge_count`: expected a non-negative integer or null"},
      {"window:set_badge_count", {{"count", true}},
       "invalid args `count` for command `window:set_badge_count`: expected a non-negative integer or null"},
      {"window:set_badge_count", {{"count", 18446744073709551615ull}},
       "invalid args `count` for command `window:set_badge_count`: expected a non-negative integer or null"},
      {"webview:set_zoom", json::object(), "invalid args `value` for command `webview:set_zoom`: expected a number"},
      {"webview:set_zoom", {{"value", "2"}}, "invalid args `value` for command `webview:set_zoom`: expected a number"},
      {"webview:set_zoom", {{"value", 0}},
       "invalid args `value` for command `webview:set_zoom`: expected a zoom factor from 0.1 to 10"},
      {"webview:set_zoom", {{"value", -1.5}},
       "invalid args `value` for command `webview:set_zoom`: expected a zoom factor from 0.1 to 10"},
      {"webview:set_zoom", {{"value", 10.5}},
       "invalid args `value` for command `webview:set_zoom`: expected a zoom factor from 0.1 to 10"},
      {"webview:set_zoom", {{"value", 1e308}},
       "invalid args `value` for command `webview:set_zoom`: expected a zoom factor from 0.1 to 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(t.call(c.command, c.args).str(), "error " + c.error);
  }
  // A byte payload is no argument object either.
  auto bytes = test::send_page_call(t.app, "main", json{{"cmd", "window:show"}, {"bytes", {1, 2}}});
  t.app.settle();
  EXPECT_EQ(bytes->str(), "error invalid args for command `window:show`: expected an object");

  // No refused call left an operation, a badge or a changed zoom behind.
  EXPECT_TRUE(t.app.backend->operations().empty());
  EXPECT_TRUE(t.app.backend->badges().empty());
  EXPECT_EQ(t.state("main").zoom, 1.0);
}

TEST(WindowRequests, FailuresOfTheBackendAreTheAnswer) {
  const struct {
    const char* command;
    json args;
    const char* failing;
  } cases[] = {
      {"window:show", json::object(), "show"},
      {"window:hide", json::object(), "hide"},
      {"window:set_focus", json::object(), "focus"},
      {"window:close", json::object(), "close"},
      {"window:is_visible", json::object(), "is_visible"},
      {"window:is_focused", json::object(), "is_focused"},
      {"window:outer_position", json::object(), "outer_position"},
      {"window:current_monitor", json::object(), "outer_position"},
      {"window:title", json::object(), "title"},
      {"window:set_badge_count", {{"count", 1}}, "set_badge"},
      {"webview:set_zoom", {{"value", 2}}, "set_zoom"},
      {"webview:print", json::object(), "print"},
      {"webview:clear_all_browsing_data", json::object(), "clear_browsing_data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Each case gets a fresh app, so one case's failing operation cannot affect the next.
    PageOpsApp t;
    t.app.backend->fail(c.failing);
    EXPECT_EQ(t.call(c.command, c.args).str(), std::string("error simulated failure: ") + c.failing);
  }
}

TEST(DeveloperTools, OpenAndCloseOnlyInABuildThatAllowsThem) {
  PageOpsApp product;
  // Without the devtools flag the toggle is refused and records no operation.
  EXPECT_EQ(product.call("webview:internal_toggle_devtools").str(),
            "error the developer tools are not available in this build");
  EXPECT_FALSE(product.state("main").devtools_open);
  EXPECT_TRUE(product.app.backend->operations().empty());

  PageOpsApp test_build(true);
  // With the flag, each toggle flips devtools_open, first open and then closed again.
  EXPECT_EQ(test_build.value("webview:internal_toggle_devtools"), nullptr);
  EXPECT_TRUE(test_build.state("main").devtools_open);
  EXPECT_EQ(test_build.value("webview:internal_toggle_devtools"), nullptr);
  EXPECT_FALSE(test_build.state("main").devtools_open);
}

TEST(DeepLinkOperation, AnswersTheCurrentLinkOrNull) {
  PageOpsApp none;
  // With no link among the launch arguments the answer is null.
  EXPECT_EQ(none.value("deep-link:get_current"), nullptr);

  PageOpsApp started(false, {"/usr/bin/test-program", "kelvara-einvoice://invoices/7", "--x", "https://a.test/"});
  // Only the argument with the registered scheme is answered, as a one-element array; "--x" and
  // the https address are skipped.
  EXPECT_EQ(started.value("deep-link:get_current"), json::array({"kelvara-einvoice://invoices/7"}));

  // A later launch's link replaces it.
  started.app.handle().state<platform::plugins::DeepLink>().forward_deep_link_args(
      started.app.handle(), {"/usr/bin/test-program", "kelvara-einvoice://receipts/2"});
  EXPECT_EQ(started.value("deep-link:get_current"), json::array({"kelvara-einvoice://receipts/2"}));
}

TEST(FileDialogOperations, SaveShowsTheDialogOverTheCallersWindowAndAnswersThePath) {
  const struct {
    const char* name;
    json args;
    std::optional<std::string> title, folder, default_name;
    std::vector<platform::FileFilter> filters;
  } cases[] = {
      {"no options", json::object(), std::nullopt, std::nullopt, std::nullopt, {}},
      {"a file in a folder",
       json{{"title", "Export"},
            {"defaultPath", "/tmp/x/report 1.csv"},
            {"filters", json::array({json{{"name", "CSV"}, {"extensions", {"csv", "txt"}}},
                                     json{{"name", "All"}, {"extensions", {"*"}}}})}},
       "Export", "/tmp/x", "report 1.csv",
       {{"CSV", {"csv", "txt"}}, {"All", {"*"}}}},
      {"an existing folder", {{"defaultPath", "/tmp"}}, std::nullopt, "/tmp", std::nullopt, {}},
      {"a folder by its slash", {{"defaultPath", "/no/such/folder/"}}, std::nullopt, "/no/such/folder/", std::nullopt, {}},
      {"a relative path gives its name only", {{"defaultPath", "../../etc/out.pdf"}}, std::nullopt, std::nullopt,
       "out.pdf", {}},
      {"nulls", {{"title", nullptr}, {"defaultPath", nullptr}, {"filters", nullptr}}, std::nullopt, std::nullopt,
       std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageOpsApp t;
    t.app.backend->answer_save_dialogs([](const platform::SaveDialogSpec&) {
      return platform::SaveLocation{false, "/home/u/chosen.csv"};
    });
    // Called from splash, so the dialog's parent is splash. The chosen path is answered as a plain
    // string.
    EXPECT_EQ(t.value("dialog:save", c.args, "splash"), "/home/u/chosen.csv");
    const auto shown = t.app.backend->save_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].folder, c.folder);
    EXPECT_EQ(shown[0].default_name, c.default_name);
    EXPECT_EQ(shown[0].parent, std::optional<std::string>("splash"));
    ASSERT_EQ(shown[0].filters.size(), c.filters.size());
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(shown[0].filters[i].name, c.filters[i].name);
      EXPECT_EQ(shown[0].filters[i].extensions, c.filters[i].extensions);
    }
  }

  PageOpsApp t;
  // No dialog answer is set here, and the call answers null, as a cancelled dialog does.
  EXPECT_EQ(t.value("dialog:save"), nullptr) << "cancelled";
  t.app.backend->answer_save_dialogs([](const platform::SaveDialogSpec&) {
    return platform::SaveLocation{true, "sftp://host/file.pdf"};
  });
  // A URL location is answered as given, unlike qv_save_pdf, which refuses locations that are no
  // local path.
  EXPECT_EQ(t.value("dialog:save"), "sftp://host/file.pdf");
}

TEST(FileDialogOperations, OpenAnswersOnePathOrTheListOrNull) {
  PageOpsApp t;
  std::optional<std::vector<platform::SaveLocation>> chosen;
  // chosen is captured by reference, so each call sees its current value.
  t.app.backend->answer_open_dialogs([&](const platform::OpenDialogSpec&) { return chosen; });
  EXPECT_EQ(t.value("dialog:open"), nullptr);
  chosen = std::vector<platform::SaveLocation>{{false, "/home/u/a.xml"}, {false, "/home/u/b.xml"}};
  // Without multiple only the first chosen path is answered. With multiple the whole list is
  // answered, and an empty list answers null.
  EXPECT_EQ(t.value("dialog:open"), "/home/u/a.xml");
  EXPECT_EQ(t.value("dialog:open", {{"multiple", true}, {"filters", {{{"name", "XML"}, {"extensions", {"xml"}}}}}}),
            json::array({"/home/u/a.xml", "/home/u/b.xml"}));
  EXPECT_EQ(t.value("dialog:open", {{"directory", true}, {"defaultPath", "/tmp/inbox/file.xml"}, {"title", "Pick"}}),
            "/home/u/a.xml");
  chosen = std::vector<platform::SaveLocation>{};
  EXPECT_EQ(t.value("dialog:open", {{"multiple", true}}), nullptr);

  const auto shown = t.app.backend->open_dialogs();
  // Every call, including the first, which chose nothing, records one open dialog.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_FALSE(shown[1].multiple);
  EXPECT_TRUE(shown[2].multiple);
  ASSERT_EQ(shown[2].filters.size(), 1u);
  EXPECT_EQ(shown[2].filters[0].extensions, std::vector<std::string>{"xml"});
  EXPECT_TRUE(shown[3].directory);
  // The folder comes from defaultPath's parent, "/tmp/inbox", and the parent window is main, the
  // caller.
  EXPECT_EQ(shown[3].folder, std::optional<std::string>("/tmp/inbox"));
  EXPECT_EQ(shown[3].title, std::optional<std::string>("Pick"));
  EXPECT_EQ(shown[3].parent, std::optional<std::string>("main"));
}

TEST(FileDialogOperations, MalformedOptionsAreRefusedWithoutADialog) {
  json too_many = json::array();
  for (int i = 0; i < 33; ++i) too_many.push_back({{"name", "f"}, {"extensions", {"a"}}});
  json many_extensions = json::array();
  for (int i = 0; i < 33; ++i) many_extensions.push_back("e");
  const struct {
    json args;
    const char* key;
  } cases[] = {
      {json::array(), nullptr},
      {{{"title", 3}}, "title"},
      {{{"title", std::string(1025, 't')}}, "title"},
      {{{"defaultPath", true}}, "defaultPath"},
      {{{"defaultPath", std::string(4097, 'p')}}, "defaultPath"},
      {{{"filters", "pdf"}}, "filters"},
      {{{"filters", too_many}}, "filters"},
      {{{"filters", {"pdf"}}}, "filters"},
      {{{"filters", {{{"name", 1}, {"extensions", {"pdf"}}}}}}, "filters"},
      {{{"filters", {{{"name", "P"}}}}}, "filters"},
      {{{"filters", {{{"name", "P"}, {"extensions", json::array()}}}}}, "filters"},
      {{{"filters", {{{"name", "P"}, {"extensions", many_extensions}}}}}, "filters"},
      {{{"filters", {{{"name", "P"}, {"extensions", {"p*f"}}}}}}, "filters"},
      {{{"filters", {{{"name", "P"}, {"extensions", {"pdf/../x"}}}}}}, "filters"},
      {{{"filters", {{{"name", "P"}, {"extensions", {""}}}}}}, "filters"},
      {{{"filters", {{{"name", "P"}, {"extensions", {7}}}}}}, "filters"},
  };
  // Both dialog commands share these option checks. Each case uses a fresh app, and no dialog of
  // either kind may open.
  for (const char* command : {"dialog:save", "dialog:open"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.args.dump().substr(0, 80));
      PageOpsApp t;
      auto answer = t.call(command, c.args);
      EXPECT_FALSE(answer.ok);
      const std::string prefix = c.key ? std::string("invalid args `") + c.key + "` for command `" + command + "`: "
                                       : std::string("invalid args for command `") + command + "`: ";
      EXPECT_EQ(answer.text.rfind(prefix, 0), 0u) << answer.text;
      EXPECT_TRUE(t.app.backend->save_dialogs().empty());
      EXPECT_TRUE(t.app.backend->open_dialogs().empty());
    }
  }
  // multiple and directory apply only to dialog:open and must be booleans. A string or a number is
  // refused before any dialog opens.
  for (const json& args : {json{{"multiple", "yes"}}, json{{"directory", 1}}}) {
    PageOpsApp t;
    auto answer = t.call("dialog:open", args);
    EXPECT_EQ(answer.text.rfind("invalid args `", 0), 0u) << answer.text;
    EXPECT_TRUE(t.app.backend->open_dialogs().empty());
  }
}
