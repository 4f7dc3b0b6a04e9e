// Pages of the web application that attack the real program (the test
// build's binary on a home of its own, started on a deep link to the attack
// page of the stand-in): one raises the deep-link plug-in's own event as a
// second launch would, one sends 12 MB strings where a count, a flag and a
// command name belong, one asks for a mail link that attaches local files.
//
// Pages: tests/standin/pages/hostile/_any (en/attack, attack.js).
#include "support/e2e_default_handler.hpp"
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/hostile";

class HostileProgram : public ::testing::Test {
 protected:
  HostileProgram() { waiter.watch_file(standin.report_path()); }

  // Starts the program on the attack page; its lines by step once the "done"
  // line has come. The wait guards against a hang: on a loaded machine the
  // page's 12 MB arguments take their time, and the online reload of the
  // first probe can start the attack over.
  std::map<std::string, json> attack(const std::string& name) {
    const std::string id = name + "-case";
    program.emplace(KELVARA_PROGRAM, home,
                    std::vector<std::string>{"kelvara-einvoice://en/attack" +
                                             query_string({{"case", id}, {"attack", name}})});
    std::optional<json> done;
    waiter.until(
        [&] {
          done = standin.reports().find(
              [&](const json& l) { return l.value("case", "") == id && l.value("done", false); });
          return done || program->ended();
        },
        {program->exit_fd()}, 180s);
    if (!done) throw std::runtime_error("the attack did not finish; standard error:\n" + program->standard_error());
    if (done->contains("error")) throw std::runtime_error("the attack failed: " + done->dump());
    std::map<std::string, json> steps;
    for (auto& line : standin.reports().select([&](const json& l) { return l.value("case", "") == id; })) {
      if (line.contains("step")) steps[line.value("step", "")] = line;
    }
    return steps;
  }

  bool requested(const std::string& prefix) {
    standin.reports().refresh();
    return !standin.reports()
                .select([&](const json& l) { return l.value("request", "").starts_with(prefix); })
                .empty();
  }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  Waiter waiter;
  std::optional<Program> program;
};

}  // namespace

// The page's own listeners hear its "deep-link://new-url", but the shell
// does not take it for a deep link: nothing is announced, nothing is
// pending, the window stays. A second launch's deep link still goes through.
TEST_F(HostileProgram, APageCannotForgeTheDeepLinkOfASecondLaunch) {
  auto steps = attack("forge-deep-link");
  ASSERT_TRUE(steps.count("emit"));
  EXPECT_TRUE(steps["emit"].value("ok", false)) << steps["emit"].dump();
  ASSERT_TRUE(steps.count("heard"));
  EXPECT_EQ(steps["heard"]["raised"], json::array({json::array({"kelvara-einvoice://en/forged/by-page"})}));
  EXPECT_EQ(steps["heard"]["announced"], json::array());
  ASSERT_TRUE(steps.count("pending"));
  EXPECT_EQ(steps["pending"]["value"], nullptr) << steps["pending"].dump();
  EXPECT_FALSE(requested("/en/forged")) << "the main window followed the forged deep link";

  Program second(KELVARA_PROGRAM, home, {"kelvara-einvoice://en/after-forgery"});
  EXPECT_TRUE(waiter.until([&] { return requested("/en/after-forgery") || program->ended(); },
                           {program->exit_fd()}, 60s))
      << "a second launch's deep link was not followed; standard error:\n"
      << program->standard_error();
  EXPECT_TRUE(waiter.until([&] { return second.ended(); }, {second.exit_fd()}));
  EXPECT_EQ(second.exit_code(), 0);
  EXPECT_FALSE(requested("/en/forged"));
}

// Each is refused with a text that quotes the value cut to 200 characters.
TEST_F(HostileProgram, ErrorTextsQuoteHugeArgumentsCutShort) {
  auto steps = attack("big-arguments");
  const std::string cut = std::string(200, 'x') + "…";
  const std::map<std::string, std::string> expected = {
      {"badge", "invalid args `count` for command `qv_set_badge`: invalid type: string \"" + cut + "\", expected i64"},
      {"autostart",
       "invalid args `enabled` for command `qv_set_autostart`: invalid type: string \"" + cut +
           "\", expected a boolean"},
      {"name", "Command " + cut + " not allowed by ACL"},
  };
  for (const auto& [step, text] : expected) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(steps.count(step));
    EXPECT_FALSE(steps[step].value("ok", true));
    EXPECT_EQ(steps[step].value("error", ""), text);
  }
}

// The desktop's mail program gets the link without its attachments.
TEST_F(HostileProgram, MailLinksReachTheDesktopWithoutAttachments) {
  const auto opened = install_default_handler(home);
  waiter.watch_file(opened);
  auto steps = attack("mail-link");
  ASSERT_TRUE(steps.count("open"));
  EXPECT_TRUE(steps["open"].value("ok", false)) << steps["open"].dump();
  EXPECT_TRUE(waiter.until([&] { return !read_lines(opened).empty(); }));
  EXPECT_EQ(read_lines(opened), std::vector<std::string>{"mailto:someone@kelvara.test?subject=Hello&body=Hi"});
}
