// The main window's page failures on the in-memory backend with the manual
// run time: a failed load is no finished load (the splash phase goes on and
// the online reload tries again), and an ended web process reloads the page
// by itself once, but not twice within a minute.
#include "lib/log_file.hpp"
#include "platform/core/error_page.hpp"
#include "support/shell_windows.hpp"
#include "windows/failsafe.hpp"
#include "windows/page_failure.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::PageLoadKind;

namespace {

const std::string BASE(config::KELVARA_WEB_URL);
const std::string PAGE = BASE + "/en/invoices/7";
// The reason reported for the failed load; it reappears in the log line below.
const std::string REFUSED = "Could not connect: Connection refused";

// Runs in a child process because it sets the global app handle and writes the home's log. The
// child records its observations in a file that the parent compares.
TEST(PageFailure, AFailedLoadLeavesTheSplashUpAndTheSessionAloneUntilTheOnlineReloadLoadsThePage) {
  test::TempHome home;
  const auto out = home.root() / "out.txt";
  test::in_child([&] {
    test::ShellWindows t;
    shell::GLOBAL_APP_HANDLE.set(t.app.handle());
    // Stores an earlier session, which the failed load must leave untouched.
    test::write_text(*shell::last_session_path(t.app.handle()), PAGE);
    // Waiting past the 600 ms minimum splash time lets the final finished load swap at once
    // instead of scheduling a sleeper.
    t.app.advance(1s);
    std::vector<std::string> lines;
    // Records a heading, then the operations since the previous note, and clears them so each step
    // lists only its own.
    const auto note = [&](const std::string& what) {
      lines.push_back(what);
      for (const auto& op : t.operations()) lines.push_back("  " + op);
      t.app.backend->clear_operations();
    };

    // The failure puts an error page on "main" whose retry URL is PAGE. It leaves page_loaded
    // false and keeps the stored session.
    t.app.backend->fail_load("main", PAGE, REFUSED);
    t.app.settle();
    const auto error_page = t.app.backend->window("main")->error_page;
    note(std::string("failed; error page for the page: ") +
         (error_page && error_page->retry_url == PAGE ? "yes" : "no") + "; loaded: " +
         (t.page_loaded->load() ? "yes" : "no") + "; session: " + t.session().value_or("none"));

    // Because the page never finished loading, the online reload evaluates
    // window.location.reload() in "main".
    shell::reload_if_not_loaded(t.app.handle(), t.page_loaded);
    t.app.settle();
    note("online: " + t.app.backend->window("main")->scripts.back());

    // Only a finished load ends the splash phase, with the usual close, show and focus.
    t.load(PageLoadKind::Finished, PAGE);
    note(std::string("finished; loaded: ") + (t.page_loaded->load() ? "yes" : "no"));
    for (const auto& line : t.home.log_lines()) lines.push_back(line);
    test::write_lines(out, lines);
  });
  const std::vector<std::string> expected = {
      "failed; error page for the page: yes; loaded: no; session: " + PAGE,
      "  main.error_page",
      "online: window.location.reload()",
      "  main.eval",
      "finished; loaded: yes",
      "  splash.close",
      "  main.show",
      "  main.focus",
      "[qv-desktop] Page load failed: " + REFUSED + ", url: " + PAGE,
      "[qv-desktop] Page load event: Finished, url: " + PAGE,
      "[qv-desktop] Page load finished, swapping splash",
  };
  EXPECT_EQ(test::read_lines(out), expected);
}

// Durations count from the previous end. A second end 59 s later is within a minute and gets an
// error page, while 60 s later reloads again. Each later end inside the minute also gets an error
// page.
TEST(PageFailure, AnEndedWebProcessReloadsThePageButASecondEndWithinAMinuteShowsAnErrorPage) {
  const struct {
    const char* name;
    std::vector<platform::Duration> ends_after;  // each after the previous one
    std::vector<std::string> operations;
  } cases[] = {
      {"once", {1s}, {"main.reload"}},
      {"twice within a minute", {1s, 59s}, {"main.reload", "main.error_page"}},
      {"three times within a minute", {1s, 10s, 10s}, {"main.reload", "main.error_page", "main.error_page"}},
      {"twice, a minute apart", {1s, 60s}, {"main.reload", "main.reload"}},
      {"again a minute after the error page", {1s, 5s, 60s}, {"main.reload", "main.error_page", "main.reload"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShellWindows t;
    // Gives "main" a current document, which is the URL that the reload and the error page's retry
    // use.
    t.app.backend->commit_document("main", PAGE);
    for (const auto after : c.ends_after) {
      t.app.advance(after);
      t.app.backend->end_web_process("main", "it crashed");
      t.app.settle();
    }
    EXPECT_EQ(t.operations(), c.operations);
    const auto page = t.app.backend->window("main")->error_page;
    // The error page's fields are checked only when the last end produced one.
    if (c.operations.back() == "main.error_page") {
      ASSERT_TRUE(page.has_value());
      EXPECT_EQ(page->retry_url, PAGE);
      EXPECT_EQ(page->button, "Reload");
    }
  }
}

// Each end writes exactly one line with its reason. The second end, 2 s after the first, takes the
// error-page branch and says so.
TEST(PageFailure, EachEndOfTheWebProcessIsOneLogLineSayingWhy) {
  test::TempHome home;
  const auto out = home.root() / "log.txt";
  test::in_child([&] {
    test::ShellWindows t;
    shell::GLOBAL_APP_HANDLE.set(t.app.handle());
    t.app.backend->commit_document("main", PAGE);
    t.app.backend->end_web_process("main", "it crashed");
    t.app.advance(2s);
    t.app.backend->end_web_process("main", "it exceeded its memory limit");
    t.app.settle();
    test::write_lines(out, t.home.log_lines());
  });
  const std::vector<std::string> expected = {
      "[qv-desktop] Main window's web process ended (it crashed) — reloading the page, url: " + PAGE,
      "[qv-desktop] Main window's web process ended again within a minute (it exceeded its memory limit) — "
      "showing an error page instead of reloading, url: " + PAGE,
  };
  EXPECT_EQ(test::read_lines(out), expected);
}

TEST(ErrorPage, SaysWhatFailedWithEveryTextShownAsTextAndAVeryLongOneCutShort) {
  // The URL and reason contain markup characters so the test can show that &, <, >, " and ' are
  // escaped.
  const auto page = platform::load_failure_page("https://app.test/<b>x\"y'", "refused & <script>alert(1)</script>");
  EXPECT_EQ(page.retry_url, "https://app.test/<b>x\"y'");
  const std::string html = platform::error_page_html(page);
  EXPECT_NE(html.find("https://app.test/&lt;b&gt;x&quot;y&#39; could not be loaded: refused &amp; "
                      "&lt;script&gt;alert(1)&lt;/script&gt;"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Load failures offer "Try again", while an ended web process offers "Reload".
  EXPECT_NE(html.find(">Try again</button>"), std::string::npos);

  const std::string long_url = "https://app.test/" + std::string(100000, 'a');
  // A 100000-character URL still yields a message under 5000 characters.
  EXPECT_LT(platform::load_failure_page(long_url, "x").message.size(), 5000u);
}

}  // namespace
