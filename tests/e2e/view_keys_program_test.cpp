// The web view's own keys and the web application's window menu in the
// real program against the stand-in, typed with xdotool into the main
// window: reload, reload bypassing the cache, zoom (the zoom file), history
// and print; a page that cancels Ctrl+R keeps its page; a menu bar with
// submenus, the application-menu ids and their accelerators, chosen from
// the bar and by its keys; a page item with a tray id leaves the tray
// alone; and a new document takes the bar away.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

namespace {

using namespace test::e2e;
using platform::json;
using namespace std::chrono_literals;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/";

class ViewKeysProgram : public ::testing::Test {
 protected:
  explicit ViewKeysProgram(const std::string& pages = "view-keys") : standin{StandinOptions{PAGES + pages}} {
    waiter.watch_file(standin.report_path());
    waiter.watch_file(zoom_file());
  }

  std::filesystem::path zoom_file() const { return home.app_data_dir() / "zoom-level.txt"; }

  std::optional<json> wait_for(Program& program, const std::function<bool(const json&)>& match,
                               std::chrono::milliseconds timeout = 60s) {
    std::optional<json> found;
    waiter.until(
        [&] {
          found = standin.reports().find(match);
          return found.has_value() || program.ended();
        },
        {program.exit_fd(), watch.fd()}, timeout);
    return found;
  }
  std::size_t count(const std::function<bool(const json&)>& match) {
    standin.reports().refresh();
    return standin.reports().select(match).size();
  }
  // Types the keys into the main window, which gets the focus first.
  static void type(const std::string& keys) {
    const std::string command =
        "xdotool search --onlyvisible --name '^Kelvara E-Invoice$' windowfocus --sync key --delay 50 " + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  bool until(Program& program, const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    return waiter.until([&] { watch.refresh(); return done() || program.ended(); }, {program.exit_fd(), watch.fd()},
                        timeout) && !program.ended();
  }
  std::optional<unsigned long> mapped_window(const std::string& title) {
    const auto& events = watch.refresh();
    for (const auto& event : events) {
      if (event.kind == WindowEvent::Kind::Mapped && event.title == title && watch.viewable(event.window)) {
        return event.window;
      }
    }
    return std::nullopt;
  }

  Standin standin;
  ProgramHome home;
  Waiter waiter;
  WindowWatch watch;
};

bool is_load(const json& line) { return line.contains("load"); }
bool is_page_request(const json& line) {
  return line.value("request", "") == "/en/sign-in" && !line.value("user_agent", "").empty();
}

}  // namespace

TEST_F(ViewKeysProgram, TheWebViewsOwnKeysActInTheMainWindow) {
  Program program(KELVARA_PROGRAM, home);
  ASSERT_TRUE(wait_for(program, is_load)) << program.standard_error();

  // Reloads: each key starts a new load of the page; the cache is bypassed
  // where asked.
  const struct {
    const char* keys;
    bool bypass;
  } reloads[] = {{"ctrl+r", false}, {"F5", false}, {"ctrl+shift+r", true}, {"ctrl+F5", true}};
  for (const auto& r : reloads) {
    SCOPED_TRACE(r.keys);
    const std::size_t loads = count(is_load);
    const std::size_t requests = count(is_page_request);
    type(r.keys);
    ASSERT_TRUE(until(program, [&] { return count(is_load) > loads; })) << program.standard_error();
    standin.reports().refresh();
    const auto sent = standin.reports().select(is_page_request);
    ASSERT_GT(sent.size(), requests);
    EXPECT_EQ(sent.back().value("cache_control", "") == "no-cache", r.bypass) << sent.back().dump();
  }

  // Zoom: what the zoom ids do, the zoom file written each time.
  for (const auto& [keys, file] : std::vector<std::pair<const char*, const char*>>{
           {"ctrl+equal", "1.1"}, {"ctrl+0", "1"}, {"ctrl+minus", "0.9"}, {"ctrl+plus", "1"}}) {
    SCOPED_TRACE(keys);
    type(keys);
    EXPECT_TRUE(until(program, [&, file = std::string(file)] { return read_text(zoom_file()) == file; }))
        << "zoom file: " << read_text(zoom_file());
  }

  // History: a pushed entry, left and come back to.
  const auto popstates = [](const std::string& search) {
    return [search](const json& line) { return line.contains("popstate") && line["popstate"] == search; };
  };
  type("h");
  ASSERT_TRUE(until(program, [&] { return count([](const json& l) { return l.value("key", "") == "h"; }) > 0; }));
  type("alt+Left");
  EXPECT_TRUE(until(program, [&] { return count(popstates("")) > 0; })) << "no step back";
  type("alt+Right");
  EXPECT_TRUE(until(program, [&] { return count(popstates("?h")) > 0; })) << "no step forward";

  // A page that cancels Ctrl+R in its keydown keeps its page.
  const std::size_t loads = count(is_load);
  type("c ctrl+r k");
  const auto keep = [](const json& line) { return line.value("key", "") == "k"; };
  ASSERT_TRUE(until(program, [&] { return count(keep) > 0; }));
  standin.reports().refresh();
  const auto cancelled = standin.reports().select([](const json& l) { return l.contains("cancelled"); });
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(standin.reports().select(keep).front()["instance"], cancelled.front()["cancelled"]);
  EXPECT_EQ(count(is_load), loads) << "the page was loaded again";

  // Print: the print dialog opens over the main window.
  type("ctrl+p");
  EXPECT_TRUE(until(program, [&] { return mapped_window("Print").has_value(); })) << "no print dialog";
  type("Escape");
  EXPECT_FALSE(program.ended()) << program.standard_error();
}

class ViewMenuProgram : public ViewKeysProgram {
 protected:
  ViewMenuProgram() : ViewKeysProgram("view-menu") {}
};

TEST_F(ViewMenuProgram, TheWebApplicationsWindowMenuAndItsAccelerators) {
  Program program(KELVARA_PROGRAM, home);
  const auto built = wait_for(program, [](const json& l) { return l.contains("bar"); });
  ASSERT_TRUE(built) << program.standard_error();
  EXPECT_EQ((*built)["bar"], json({{"value", nullptr}}));
  EXPECT_EQ((*built)["view"]["items"][0]["accelerator"], "Ctrl+=");
  ASSERT_TRUE(wait_for(program, [](const json& l) { return l.contains("shown"); })) << program.standard_error();
  const auto main = mapped_window("Kelvara E-Invoice");
  ASSERT_TRUE(main);

  // "Zoom In" chosen from the bar: the first menu, its first item. The keys
  // are sent once the menu's window has been mapped; a click that opened
  // nothing is made again. A menu that was up takes the keys, so they are
  // sent once and the zoom waited for, however long it takes.
  bool zoomed = false;
  for (int round = 0; round < 30 && !zoomed; ++round) {
    const std::size_t before = watch.refresh().size();
    watch.click(*main, 16, 8);
    const bool menu_up = until(program, [&] {
      const auto& events = watch.events();
      return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(), [&](const WindowEvent& e) {
        return e.kind == WindowEvent::Kind::Mapped && e.window != *main && watch.viewable(e.window);
      });
    }, 10s);
    if (!menu_up) continue;
    ASSERT_EQ(std::system("xdotool key --delay 100 Down Return"), 0);
    zoomed = waiter.until([&] { return read_text(zoom_file()) == "1.1" || program.ended(); }, {program.exit_fd()},
                          30s) &&
             read_text(zoom_file()) == "1.1";
  }
  ASSERT_TRUE(zoomed) << "zoom file: " << read_text(zoom_file()) << program.standard_error();

  // The accelerators: Ctrl+/ opens the keyboard-shortcuts window.
  type("ctrl+slash");
  ASSERT_TRUE(until(program, [&] { return mapped_window("Keyboard Shortcuts").has_value(); }))
      << "no shortcuts window";
  // The tray id of a page's item does nothing to the tray: the program runs on.
  type("ctrl+shift+s ctrl+0");
  EXPECT_TRUE(until(program, [&] { return read_text(zoom_file()) == "1"; })) << read_text(zoom_file());
  EXPECT_FALSE(program.ended()) << "the page's item ended the program";

  // Alt+Home goes to the root of the page's origin: a new document, which
  // has no menu, so the bar's keys are gone with it.
  type("alt+Home");
  const auto root = wait_for(program, [](const json& l) { return l.contains("root"); });
  ASSERT_TRUE(root) << program.standard_error();
  const std::size_t sign_ins = count(is_page_request);
  type("ctrl+bracketleft k");
  ASSERT_TRUE(until(program, [&] {
    return count([](const json& l) { return l.value("key", "") == "k" && l.value("page", "") == "root"; }) > 0;
  }));
  EXPECT_EQ(count(is_page_request), sign_ins) << "Ctrl+[ still went back";
  EXPECT_FALSE(program.ended()) << program.standard_error();
}
