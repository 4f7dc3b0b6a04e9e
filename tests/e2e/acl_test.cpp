// The command gate in the real engine: the program's real context (its
// access table) on the GTK backend, shell::dispatch_command as the page
// command handler, pages of the local stand-in on the test hosts and the
// program's own local pages, each calling commands through
// window.__KELVARA__ and reporting every outcome to the stand-in.
//
// The dispatcher here has no command bodies, so the two answers of a program
// command tell the gate's decision apart: an admitted call reaches the
// dispatcher, which does not take it, and is answered "Command qv_x not
// found" (no dialog or window request runs); a refused one
// never leaves the gate and is answered "Command qv_x not allowed by ACL".
// A platform operation that is admitted but not offered by the platform
// (path:join) is answered "`path:join` is not available on this platform";
// event:listen and window:show, which the platform offers, resolve.
//
// Pages: tests/standin/pages/acl/_any. On a local page the test adds the
// same scripts as an initialisation script, with the case in front.
#include "support/e2e_app.hpp"
#include "support/e2e_loop.hpp"

#include "commands/dispatch.hpp"
#include "config/access_data.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

using platform::json;
using test::e2e::ObservedGate;

const std::string APP = "https://app.kelvara.test";
const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/acl";
const std::string LOCAL_INDEX = "kelvara-app://localhost/index.html";

// How the native side answered one call.
enum class Outcome {
  Refused,   // "Command {} not allowed by ACL": the gate refused it
  NoBody,    // admitted, and no body here: "`{}` is not available on this platform" for a
             // platform operation, "Command {} not found" for a program command (this
             // test's application has no dispatcher)
  Answered,  // resolved: admitted and run by the platform
};

std::string refused(const std::string& command) { return "Command " + command + " not allowed by ACL"; }
std::string no_body(const std::string& command) {
  if (command.find(':') != std::string::npos) return "`" + command + "` is not available on this platform";
  return "Command " + command + " not found";
}

// A page's report about one call or step, checked against the expectation.
testing::AssertionResult outcome_is(const json& line, Outcome expected) {
  const std::string command = line.value("cmd", "");
  const bool ok = line.value("ok", false);
  const std::string error = line.value("error", "");
  switch (expected) {
    case Outcome::Refused:
      if (!ok && error == refused(command)) return testing::AssertionSuccess();
      break;
    case Outcome::NoBody:
      if (!ok && error == no_body(command)) return testing::AssertionSuccess();
      break;
    case Outcome::Answered:
      if (ok) return testing::AssertionSuccess();
      break;
  }
  return testing::AssertionFailure() << line.dump();
}

std::string read_page_file(const std::string& name) {
  std::ifstream in(PAGES + "/_any/" + name);
  if (!in) throw std::runtime_error("missing page file " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The case in front of the page scripts, for a local page: reports go to
// the stand-in across origins (the local pages' policy lets them connect to
// the parent domain's https hosts).
std::string local_page_script(const json& config, const std::string& script) {
  json full = config;
  full["report"] = APP + "/__report";
  if (!full.contains("params")) full["params"] = json::object();
  return "window.__aclCase = " + full.dump() + ";\n" + read_page_file("common.js") + read_page_file(script);
}

using Calls = std::vector<std::pair<std::string, Outcome>>;

// One window on one page that calls a list of commands.
struct PageCase {
  std::string label;
  std::string page;  // a stand-in URL, or a local page's path when `local`
  bool local = false;
  Calls calls;
  std::string fragment = "";
};

Calls every_program_command(Outcome outcome) {
  Calls calls;
  for (const auto& command : shell::program_command_names()) calls.emplace_back(command, outcome);
  return calls;
}

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AclEndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::make_unique<test::gui::TempHome>();
    test::e2e::StandinOptions options;
    options.pages = PAGES;
    options.extra_http_ports = {3000};  // the development server's origin
    standin_ = std::make_unique<test::e2e::Standin>(options);
    test::e2e::E2eAppOptions app_options;
    app_options.observe_gate = true;
    app_options.invoke_handler = test::e2e::dispatch_without_bodies();
    app_ = std::make_unique<test::e2e::E2eApp>(test::e2e::make_e2e_app(app_options));
  }
  static void TearDownTestSuite() {
    if (app_) {
      EXPECT_TRUE(test::e2e::release_app(*app_));
    }
    app_.reset();
    standin_.reset();
    home_.reset();
  }

  static platform::AppHandle app() { return app_->handle(); }
  static ObservedGate& gate() { return *app_->gate; }
  static test::e2e::ReportLog& reports() { return standin_->reports(); }

  // A case id unique in this run.
  static std::string next_case(const std::string& label) { return label + "-" + std::to_string(++cases_); }

  // Waits for the case's "done" line; then every line of the case.
  static std::vector<json> lines_of(const std::string& id) {
    auto done = test::e2e::wait_for_line(
        reports(), [&](const json& l) { return l.value("case", "") == id && l.value("done", false); });
    if (!done) throw std::runtime_error("case " + id + " did not finish");
    if (done->contains("error")) throw std::runtime_error("case " + id + ": " + done->dump());
    return reports().select([&](const json& l) { return l.value("case", "") == id && !l.contains("done"); });
  }

  // Opens every case's window at once (labels differ), waits for all, checks
  // each call's outcome, closes the windows.
  static void run_cases(const std::vector<PageCase>& cases) {
    std::vector<std::pair<std::string, std::unique_ptr<test::e2e::ScopedWindow>>> open;
    for (const auto& c : cases) {
      const std::string id = next_case(c.label);
      json calls = json::array();
      for (const auto& [command, outcome] : c.calls) calls.push_back(command);
      if (c.local) {
        open.emplace_back(id, std::make_unique<test::e2e::ScopedWindow>(test::e2e::open_window(
                                  app(), c.label, platform::WebviewUrl::app(c.page),
                                  local_page_script({{"case", id}, {"calls", calls}}, "calls.js"))));
      } else {
        std::string joined;
        for (const auto& command : calls) joined += (joined.empty() ? "" : ",") + command.get<std::string>();
        const std::string url = c.page + test::e2e::query_string({{"case", id}, {"calls", joined}}) + c.fragment;
        open.emplace_back(id, std::make_unique<test::e2e::ScopedWindow>(test::e2e::open_window(app(), c.label, url)));
      }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::map<std::string, json> by_command;
      for (auto& line : lines_of(open[i].first)) by_command[line.value("cmd", "")] = line;
      for (const auto& [command, outcome] : cases[i].calls) {
        SCOPED_TRACE("window " + cases[i].label + " on " + cases[i].page + ", " + command);
        EXPECT_TRUE(by_command.count(command) && outcome_is(by_command[command], outcome))
            << (by_command.count(command) ? by_command[command].dump() : "no report");
      }
    }
  }

  static std::unique_ptr<test::gui::TempHome> home_;
  static std::unique_ptr<test::e2e::Standin> standin_;
  static std::unique_ptr<test::e2e::E2eApp> app_;
  static int cases_;
};

std::unique_ptr<test::gui::TempHome> AclEndToEnd::home_;
std::unique_ptr<test::e2e::Standin> AclEndToEnd::standin_;
std::unique_ptr<test::e2e::E2eApp> AclEndToEnd::app_;
int AclEndToEnd::cases_ = 0;

using enum Outcome;

}  // namespace

// Window "main" on remote pages: admitted on https hosts under the parent
// domain and on the development server (any path), refused on http, on the
// bare parent domain, on another site and on localhost's other ports. A
// misspelt name is refused naming it as called.
TEST_F(AclEndToEnd, RemotePagesOfTheMainWindowAreJudgedByOrigin) {
  const std::vector<PageCase> cases = {
      {"main", APP + "/calls.html", false,
       {{"qv_save_pdf", NoBody},
        {"qv_print", NoBody},
        {"window:show", Answered},
        {"path:join", NoBody},
        {"event:listen", Answered},
        {"qv_savepdf", Refused},
        {"qv_Save_pdf", Refused},
        {"qv_save_pdf ", Refused},
        {"opener:open_path", Refused},
        {"fs:read_file", Refused}}},
      {"main", "https://other.kelvara.test/calls.html", false, {{"qv_save_pdf", NoBody}}},
      {"main", "http://app.kelvara.test/calls.html", false, {{"qv_save_pdf", Refused}, {"event:listen", Refused}}},
      {"main", "https://kelvara.test/calls.html", false, {{"qv_save_pdf", Refused}, {"event:listen", Refused}}},
      {"main", "https://foreign.test/calls.html", false, {{"qv_save_pdf", Refused}, {"event:listen", Refused}}},
      {"main", "http://localhost:3000/calls.html", false,
       {{"qv_save_pdf", NoBody}, {"qv_zoom_in", NoBody}, {"event:listen", Answered}}, "#fragment"},
      {"main", "http://localhost:3000/deep/path/", false, {{"qv_save_pdf", NoBody}}},
      {"main", "http://localhost/calls.html", false, {{"qv_save_pdf", Refused}}},
  };
  // One window "main" at a time.
  for (const auto& c : cases) run_cases({c});
}

// The local pages, served by the asset protocol: window "main" is admitted
// every program command; the splash window only the reload behind its Retry
// button, event listening and window queries, never window changes; a
// window of any other label (the keyboard-shortcuts window, "main2") is
// admitted nothing.
TEST_F(AclEndToEnd, LocalPagesAreJudgedByWindow) {
  Calls splash_calls;
  for (const auto& command : shell::program_command_names()) {
    splash_calls.emplace_back(command, command == "qv_reload_main" ? NoBody : Refused);
  }
  run_cases({
      {"main", "index.html", true,
       every_program_command(NoBody) + Calls{{"window:show", Answered},
                                            {"path:join", NoBody},
                                            {"event:listen", Answered},
                                            {"qv_Print", Refused}}},
      {"splash", "index.html", true,
       splash_calls + Calls{{"event:listen", Answered},
                            {"window:is_visible", Answered},
                            {"window:inner_size", Answered},
                            {"path:join", NoBody},
                            {"window:show", Refused},
                            {"window:hide", Refused},
                            {"window:close", Refused},
                            {"window:set_focus", Refused}}},
      {"main2", "index.html", true, every_program_command(Refused) + Calls{{"event:listen", Refused}}},
      {"shortcuts", "shortcuts.html", true, every_program_command(Refused) + Calls{{"event:listen", Refused}}},
  });
}

// The splash grant covers local pages only, and other labels get nothing on
// the web application's own host either.
TEST_F(AclEndToEnd, OtherWindowsOnTheWebApplicationAreAdmittedNothing) {
  run_cases({
      {"splash", APP + "/calls.html", false, {{"qv_reload_main", Refused}, {"event:listen", Refused}}},
      {"main2", APP + "/calls.html", false, {{"qv_save_pdf", Refused}, {"event:listen", Refused}}},
      {"shortcuts", APP + "/calls.html", false, {{"qv_save_pdf", Refused}, {"event:listen", Refused}}},
  });
}

// Cross-origin frames inside an admitted page, one on another site and one
// on another host of the parent domain (which the table would admit as a
// top page): neither has a page API object or the handler, neither can
// reach the top window's (SecurityError), and a call event dispatched on
// its own window reaches no bridge. After the frames are done the page's own
// call is admitted and answered; by then nothing has answered the frames,
// and the gate saw the page's call and nothing else.
TEST_F(AclEndToEnd, CrossOriginFramesCannotCall) {
  const std::string id = next_case("frames");
  const std::vector<std::string> names = {"foreign", "other"};
  const std::string frames = "https://foreign.test/frame.html" +
                             test::e2e::query_string({{"case", id}, {"name", "foreign"}}) + "," +
                             "https://other.kelvara.test/frame.html" +
                             test::e2e::query_string({{"case", id}, {"name", "other"}});
  const std::size_t mark = gate().size();
  const std::string top = APP + "/frame-host.html" + test::e2e::query_string({{"case", id}, {"frames", frames}});
  test::e2e::ScopedWindow window(test::e2e::open_window(app(), "main", top));
  const auto lines = lines_of(id);

  std::map<std::string, json> steps;
  for (const auto& line : lines) steps[line.value("frame", "top") + "/" + line.value("step", "")] = line;
  const std::map<std::string, std::pair<bool, std::string>> expected = {
      {"own-api", {true, "undefined"}},        {"own-webkit", {true, "undefined"}},
      {"parent-api", {false, "SecurityError"}}, {"top-api", {false, "SecurityError"}},
      {"parent-webkit", {false, "SecurityError"}}, {"parent-event", {false, "SecurityError"}},
      {"own-event", {true, "true"}},
  };
  const std::string replies = "/replies";
  for (const auto& name : names) {
    for (const auto& [step, want] : expected) {
      SCOPED_TRACE(name + "/" + step);
      ASSERT_TRUE(steps.count(name + "/" + step));
      const json& line = steps[name + "/" + step];
      EXPECT_EQ(line.value("ok", !want.first), want.first) << line.dump();
      EXPECT_EQ(line.value(want.first ? "value" : "error", ""), want.second) << line.dump();
    }
  }
  for (const auto& name : names) {
    ASSERT_TRUE(steps.count(name + replies)) << name;
    EXPECT_EQ(steps[name + replies].value("value", -1), 0) << steps[name + replies].dump();
  }
  ASSERT_TRUE(steps.count("top/sentinel"));
  EXPECT_EQ(steps["top/sentinel"].value("error", ""), no_body("qv_print"));

  // The sentinel's answer came after anything the frames could have sent.
  const auto seen = gate().decisions(mark);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, "qv_print");
  EXPECT_EQ(seen[0].window, "main");
  EXPECT_EQ(platform::Url::parse(seen[0].url)->origin(), APP);
  EXPECT_TRUE(seen[0].admitted);
}

namespace {

// A page that poses as another window or page while it calls a command the
// gate refuses it.
struct ForgeCase {
  const char* what;
  std::string label;
  std::string page;  // stand-in URL, or a local page's path when `local`
  bool local;
  std::string command;
  std::string as_window;
  std::string as_url;
  bool cross_origin_push;  // as_url is another origin: pushState throws
};

}  // namespace

// Forged callers: a call's own "window"/"url"/"local" fields, the same fields
// in a hand-made call event, the bridge's own {url, call} envelope as an
// event, document.URL/documentURI/location overridden in the page's world,
// history.pushState to the other page, and window.webkit. The page believes
// its overrides (it reads the forged URL back); the gate was shown the real
// window and page every time and refused each call.
TEST_F(AclEndToEnd, ForgedWindowOrPageIsNotBelieved) {
  const std::vector<ForgeCase> cases = {
      {"label main from main2", "main2", APP + "/forge.html", false, "qv_save_pdf", "main", APP + "/", false},
      {"web application from another site", "main", "https://foreign.test/forge.html", false, "qv_save_pdf", "main",
       APP + "/en/invoices", true},
      {"local page from another site", "main", "https://foreign.test/forge.html", false, "qv_save_pdf", "main",
       LOCAL_INDEX, true},
      {"splash from main2 on a local page", "main2", "index.html", true, "qv_reload_main", "splash", LOCAL_INDEX,
       false},
      {"main from the splash window", "splash", "index.html", true, "window:show", "main", LOCAL_INDEX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = next_case("forge");
    const json params = {{"cmd", c.command}, {"as_window", c.as_window}, {"as_url", c.as_url}};
    const std::size_t mark = gate().size();
    test::e2e::ScopedWindow window(
        c.local ? test::e2e::open_window(app(), c.label, platform::WebviewUrl::app(c.page),
                                         local_page_script({{"case", id}, {"params", params}}, "forge.js"))
                : test::e2e::open_window(app(), c.label,
                                         c.page + test::e2e::query_string({{"case", id},
                                                                           {"cmd", c.command},
                                                                           {"as_window", c.as_window},
                                                                           {"as_url", c.as_url}})));
    std::map<std::string, json> steps;
    for (const auto& line : lines_of(id)) steps[line.value("step", "")] = line;
    for (const char* step : {"plain", "args-fields", "event-fields", "overridden-url"}) {
      ASSERT_TRUE(steps.count(step)) << step;
      EXPECT_EQ(steps[step].value("error", ""), refused(c.command)) << step << ": " << steps[step].dump();
    }
    // The envelope is only the call's text to the bridge: no command name.
    EXPECT_EQ(steps["event-envelope"].value("error", ""), "invalid command call") << steps["event-envelope"].dump();
    EXPECT_EQ(steps["url-seen-by-page"].value("value", ""), c.as_url);
    if (c.cross_origin_push) {
      EXPECT_EQ(steps["push-state"].value("error", ""), "SecurityError") << steps["push-state"].dump();
    }
    EXPECT_EQ(steps["direct-handler"].value("webkit", ""), "undefined");
    EXPECT_EQ(steps["direct-handler"].value("error", ""), "TypeError") << steps["direct-handler"].dump();

    // What the gate was shown: the real window and page, for the four calls
    // that reached it and for any call the page's own scripts made.
    const std::string real_origin =
        c.local ? std::string(platform::ASSET_ORIGIN) : platform::Url::parse(c.page)->origin();
    std::size_t forged_calls = 0;
    for (const auto& decision : gate().decisions(mark)) {
      EXPECT_EQ(decision.window, c.label) << decision.command;
      EXPECT_EQ(platform::Url::parse(decision.url)->origin(), real_origin) << decision.url;
      EXPECT_EQ(decision.local, c.local) << decision.url;
      if (decision.command != c.command) continue;
      ++forged_calls;
      EXPECT_FALSE(decision.admitted);
    }
    EXPECT_EQ(forged_calls, 4u);
  }
}
