// Admitted pages of the local stand-in that attack the program in the real
// engine, on the GTK backend with the program's real context and command
// handler: calls nested far past any real value, document.domain relaxed so
// that a frame on the bare parent domain can reach the page's API object,
// and navigations from a remote page to the program's own local pages.
//
// Pages: tests/standin/pages/hostile/_any.
#include "support/e2e_app.hpp"
#include "support/e2e_loop.hpp"

#include "config/build_config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using platform::json;

const std::string APP = "https://app.kelvara.test";
const std::string PARENT = "kelvara.test";
const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/hostile";
const std::string LOCAL_INDEX = "kelvara-app://localhost/index.html";

std::string refused(const std::string& command) { return "Command " + command + " not allowed by ACL"; }
std::string no_body(const std::string& command) { return "Command " + command + " not found"; }

class HostilePages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::make_unique<test::gui::TempHome>();
    standin_ = std::make_unique<test::e2e::Standin>(test::e2e::StandinOptions{PAGES});
    test::e2e::E2eAppOptions options;
    options.observe_gate = true;
    app_ = std::make_unique<test::e2e::E2eApp>(test::e2e::make_e2e_app(options));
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
  static test::e2e::ObservedGate& gate() { return *app_->gate; }
  static std::string next_case(const std::string& what) { return what + "-" + std::to_string(++cases_); }

  // The case's lines by step, once its "done" line has come.
  static std::map<std::string, json> steps_of(const std::string& id) {
    auto& reports = standin_->reports();
    auto done = test::e2e::wait_for_line(
        reports, [&](const json& l) { return l.value("case", "") == id && l.value("done", false); });
    if (!done) throw std::runtime_error("case " + id + " did not finish");
    if (done->contains("error")) throw std::runtime_error("case " + id + ": " + done->dump());
    std::map<std::string, json> steps;
    for (auto& line : reports.select([&](const json& l) { return l.value("case", "") == id; })) {
      if (line.contains("step")) steps[line.value("step", "")] = line;
    }
    return steps;
  }

  static std::unique_ptr<test::gui::TempHome> home_;
  static std::unique_ptr<test::e2e::Standin> standin_;
  static std::unique_ptr<test::e2e::E2eApp> app_;
  static int cases_;
};

std::unique_ptr<test::gui::TempHome> HostilePages::home_;
std::unique_ptr<test::e2e::Standin> HostilePages::standin_;
std::unique_ptr<test::e2e::E2eApp> HostilePages::app_;
int HostilePages::cases_ = 0;

}  // namespace

// A call nested 200,000 arrays deep (and an event payload nested past the
// bound) is answered with the command frame's error, reaches neither the
// gate nor a command, and the program goes on answering.
TEST_F(HostilePages, DeeplyNestedCallsAreRefusedAndTheProgramLivesOn) {
  const std::string id = next_case("deep");
  const std::size_t mark = gate().size();
  test::e2e::ScopedWindow window(
      test::e2e::open_window(app(), "main", APP + "/deep.html" + test::e2e::query_string({{"case", id}})));
  auto steps = steps_of(id);
  for (const char* step : {"deep-args", "deep-payload"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(steps.count(step));
    EXPECT_FALSE(steps[step].value("ok", true));
    EXPECT_EQ(steps[step].value("error", ""), "invalid command call");
  }
  ASSERT_TRUE(steps.count("after"));
  EXPECT_EQ(steps["after"].value("error", ""), no_body("qv_print"));
  for (const auto& decision : gate().decisions(mark)) {
    EXPECT_NE(decision.command, "qv_zoom_in");
    EXPECT_NE(decision.command, "event:emit");
  }
}

// The plain page is admitted. Once it has relaxed document.domain to the
// parent domain its own calls are refused, and so is the call of a frame on
// the bare parent domain that relaxed too and so reached the page's API
// object.
TEST_F(HostilePages, ARelaxedDocumentDomainAdmitsNoCall) {
  const std::string id = next_case("relax");
  const std::string frame = "https://" + PARENT + "/relax-frame.html" +
                            test::e2e::query_string({{"case", id}, {"parent", PARENT}});
  test::e2e::ScopedWindow window(test::e2e::open_window(
      app(), "main",
      APP + "/relax.html" + test::e2e::query_string({{"case", id}, {"parent", PARENT}, {"frame", frame}})));
  auto steps = steps_of(id);
  ASSERT_TRUE(steps.count("plain"));
  EXPECT_EQ(steps["plain"].value("error", ""), no_body("qv_print")) << steps["plain"].dump();
  ASSERT_TRUE(steps.count("relaxed"));
  EXPECT_EQ(steps["relaxed"].value("value", ""), PARENT);
  ASSERT_TRUE(steps.count("relaxed-own"));
  EXPECT_EQ(steps["relaxed-own"].value("error", ""), refused("qv_print")) << steps["relaxed-own"].dump();
  // The attack is live: the frame reaches the top page's object.
  ASSERT_TRUE(steps.count("frame-reach"));
  EXPECT_TRUE(steps["frame-reach"].value("ok", false)) << steps["frame-reach"].dump();
  ASSERT_TRUE(steps.count("frame-call"));
  EXPECT_EQ(steps["frame-call"].value("error", ""), refused("qv_print")) << steps["frame-call"].dump();
}

// A remote page of the web application cannot send its window to the
// program's local pages, by any way a page starts a navigation: it stays
// where it is, and no call from a local page of that window reaches the gate.
TEST_F(HostilePages, RemotePagesCannotOpenTheLocalOrigin) {
  for (const char* how : {"location", "link", "form", "redirect"}) {
    SCOPED_TRACE(how);
    const std::string id = next_case(std::string("local-") + how);
    const std::string page = APP + "/open-local.html" +
                             test::e2e::query_string({{"case", id}, {"how", how}, {"local", LOCAL_INDEX}});
    const std::size_t mark = gate().size();
    test::e2e::ScopedWindow window(test::e2e::open_window(app(), "main", page));
    auto steps = steps_of(id);
    ASSERT_TRUE(steps.count("still-here"));
    EXPECT_EQ(steps["still-here"].value("value", ""), page);
    auto shown = window.window().url();
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(platform::Url::parse(*shown)->origin(), APP);
    for (const auto& decision : gate().decisions(mark)) EXPECT_FALSE(decision.local) << decision.command;
  }
}
