// Waits for the user in the real program against the stand-in. A page of the
// web application opens save dialogs, a confirmation, a message box, the
// context menu and the print dialog and leaves them open; meanwhile an
// ordinary command answers at once and the connectivity probes go on in the
// log. Then each wait is answered or cancelled, as a user would (keys through
// xdotool, a window manager's close request), and its answer reaches the
// page. Also: a first load that never finishes, with a save dialog open on a
// run time of one worker, still gets the failsafe; and the application ends
// at qv_request_exit with its dialogs open. Notifications that a hung
// notification service never answers hold the program no more than dialogs
// do, and the program ends without waiting for them.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"
#include "support/gui_desktop_bus.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/waits";
const std::string BASE = "https://app.kelvara.test";
const std::string MAIN_TITLE = "Kelvara E-Invoice";
const std::string PROBE = "[qv-desktop] Network probe to app.kelvara.test:443: ONLINE";
const std::string TIER1 = "[qv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main to default URL";

// How the test answers one open wait, found by its window's title: keys
// typed into it (a path typed as a file's name, then Return), keys to the
// menu that holds the keyboard, or a window manager's close request.
struct Response {
  std::string title;
  enum class How { TypePath, Keys, MenuKeys, Close } how;
  std::string keys;  // Keys and MenuKeys: for xdotool key; TypePath: the file's name in the home
};

// A save dialog's title: it has none of its own (the program's name).
const std::string SAVE = "kelvara-einvoice-desktop";
const std::string SAVED = "%PDF-1.4 waits";  // the bytes the page saves

// One program on the page of the waits, with its stand-in and home.
class Session {
 public:
  Session(WindowWatch& windows, const std::string& page, unsigned workers) : windows_(windows) {
    waiter_.watch_file(standin_.report_path());
    waiter_.watch_file(home_.log_file());
    std::filesystem::create_directories(home_.app_data_dir());
    std::ofstream(home_.last_session_file()) << BASE << page;
    std::optional<test::ScopedEnv> count;
    if (workers != 0) count.emplace("KELVARA_WORKER_THREADS", std::to_string(workers));
    program_ = std::make_unique<Program>(KELVARA_PROGRAM, home_);
  }

  Program& program() { return *program_; }
  const ProgramHome& home() const { return home_; }
  Waiter& waiter() { return waiter_; }

  std::optional<json> report(const std::function<bool(const json&)>& match, std::chrono::milliseconds timeout = 60s) {
    std::optional<json> found;
    waiter_.until([&] { return (found = standin_.reports().find(match)).has_value() || program_->ended(); },
                  {program_->exit_fd()}, timeout);
    return found;
  }

  // What the page heard from each wait so far, by name ("save1", "confirm", …).
  json answers() {
    standin_.reports().refresh();
    json heard = json::object();
    for (const auto& line : standin_.reports().select([](const json& l) { return l.contains("answer"); })) {
      heard[line["answer"].get<std::string>()] = line.contains("error") ? line["error"] : line["value"];
    }
    return heard;
  }

  std::size_t probes() const {
    const auto lines = read_lines(home_.log_file());
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), PROBE));
  }

  bool logged(const std::string& line, std::chrono::milliseconds timeout) {
    return waiter_.until(
        [&] {
          const auto lines = read_lines(home_.log_file());
          return std::find(lines.begin(), lines.end(), line) != lines.end() || program_->ended();
        },
        {program_->exit_fd()}, timeout) &&
           !program_->ended();
  }

  // The program's windows on screen now other than the main window: the
  // waits' dialogs and menus, oldest first.
  std::vector<WindowEvent> open_waits() {
    windows_.refresh();
    std::vector<WindowEvent> open;
    for (const auto& event : windows_.events()) {
      if (event.kind != WindowEvent::Kind::Mapped || event.pid != program_->pid() || event.title == MAIN_TITLE) {
        continue;
      }
      if (!windows_.viewable(event.window)) continue;
      if (std::none_of(open.begin(), open.end(), [&](const WindowEvent& e) { return e.window == event.window; })) {
        open.push_back(event);
      }
    }
    return open;
  }

  bool waits_open(std::size_t count) {
    return waiter_.until([&] { return open_waits().size() >= count; }, {windows_.fd()}, 30s);
  }

  void set_flag(const std::string& name) {
    std::ofstream(standin_.report_path().parent_path() / ("flag-" + name)).put('\n');
  }

  // Answers the oldest open wait with this title as the response says.
  void respond(const Response& response) {
    std::optional<WindowEvent> window;
    ASSERT_TRUE(waiter_.until(
        [&] {
          for (const auto& e : open_waits()) {
            if (e.title == response.title) {
              window = e;
              break;
            }
          }
          return window.has_value();
        },
        {windows_.fd()}, 30s))
        << "no window \"" << response.title << "\"" << diagnosis();
    const std::string focus = "xdotool windowfocus --sync " + std::to_string(window->window);
    switch (response.how) {
      case Response::How::Close:
        windows_.request_close(window->window);
        break;
      case Response::How::MenuKeys:
        ASSERT_EQ(std::system(("xdotool key " + response.keys).c_str()), 0);
        break;
      case Response::How::Keys:
        ASSERT_EQ(std::system((focus + " key " + response.keys).c_str()), 0);
        break;
      case Response::How::TypePath: {
        const std::string path = (home_.root() / response.keys).string();
        ASSERT_EQ(std::system((focus + " key ctrl+a type '" + path + "'").c_str()), 0);
        ASSERT_EQ(std::system((focus + " key Return").c_str()), 0);
        break;
      }
    }
    EXPECT_TRUE(waiter_.until([&] { return !windows_.viewable(window->window); }, {windows_.fd()}, 30s))
        << "\"" << response.title << "\" is still open" << diagnosis();
  }

  // With the waits open, the page's ordinary command answers (a held run
  // time never would) and the next probe comes at its pace.
  void expect_commands_and_probes_go_on() {
    const std::size_t before = probes();
    set_flag("go");
    const auto ordinary = report([](const json& l) { return l.contains("ordinary"); }, 15s);
    ASSERT_TRUE(ordinary) << "the ordinary command got no answer" << diagnosis();
    EXPECT_EQ((*ordinary)["ordinary"], false) << ordinary->dump();
    EXPECT_TRUE(waiter_.until([&] { return probes() > before; }, {}, 40s)) << "no probe while the waits were open" << diagnosis();
  }

  std::string diagnosis() {
    std::string out = "\nwindows:";
    for (const auto& e : open_waits()) out += " \"" + e.title + "\"";
    standin_.reports().refresh();
    out += "\nreports:\n";
    for (const auto& line : standin_.reports().select([](const json& l) { return !l.contains("request"); })) {
      out += "  " + line.dump() + "\n";
    }
    return out + "log:\n" + read_text(home_.log_file()) + "stderr:\n" + program_->standard_error();
  }

 private:
  WindowWatch& windows_;
  Standin standin_{StandinOptions{PAGES}};
  ProgramHome home_;
  Waiter waiter_;
  std::unique_ptr<Program> program_;
};

// A notification service on the session bus that never answers, served
// on a thread and main context of its own (the test's thread waits on files
// and descriptors: fd() turns readable when what it reports changes).
class HungNotificationService {
 public:
  HungNotificationService() : context_(g_main_context_new()), changed_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      {
        test::gui::NotificationServer server({"body"}, test::gui::Serving::Holds);
        // A wake-up now and then, so that the stop is seen while nothing happens.
        GSource* tick = g_timeout_source_new(20);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, context_);
        while (!stop_.load()) {
          g_main_context_iteration(context_, TRUE);
          const bool ready = server.ready();
          const std::size_t held = server.held().size();
          if (ready != ready_.load() || held != held_.load()) {
            ready_.store(ready);
            held_.store(held);
            const std::uint64_t one = 1;
            (void)!::write(changed_, &one, sizeof one);
          }
        }
        g_source_destroy(tick);
        g_source_unref(tick);
      }
      g_main_context_pop_thread_default(context_);
    });
  }
  ~HungNotificationService() {
    stop_.store(true);
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
    ::close(changed_);
  }
  HungNotificationService(const HungNotificationService&) = delete;
  HungNotificationService& operator=(const HungNotificationService&) = delete;

  int fd() const { return changed_; }
  bool ready() const { return (take_change(), ready_.load()); }
  std::size_t held() const { return (take_change(), held_.load()); }

 private:
  void take_change() const {
    std::uint64_t count = 0;
    (void)!::read(changed_, &count, sizeof count);
  }
  GMainContext* context_;
  int changed_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::atomic<std::size_t> held_{0};
  std::thread thread_;
};

struct Row {
  std::string name;
  std::string steps;    // the page's "row": the waits it asks for, in order
  unsigned workers;     // the run time's worker count; 0: its default
  std::size_t windows;  // the windows those waits open
  std::vector<Response> responses;  // in this order: a modal box above another first
  json answers;  // what the page hears from each wait; two save dialogs' as "saves", in either order
  std::vector<std::string> saved;  // the files the typed paths name, each with the page's bytes
};

// The save dialogs' answers as one sorted list: which one opens first is not fixed.
json with_saves_together(json heard) {
  json saves = json::array();
  for (auto it = heard.begin(); it != heard.end();) {
    if (it.key().starts_with("save")) {
      saves.push_back(it.value());
      it = heard.erase(it);
    } else {
      ++it;
    }
  }
  if (saves.size() > 1) {
    std::sort(saves.begin(), saves.end());
    heard["saves"] = saves;
  } else if (saves.size() == 1) {
    heard["save1"] = saves[0];
  }
  return heard;
}

}  // namespace

TEST(UserWaits, WhileTheyAreOpenCommandsAnswerAndProbesGoOnThenEachAnswerReachesThePage) {
  ASSERT_EQ(std::system("xdotool mousemove 200 200"), 0);
  WindowWatch windows;
  const std::vector<Row> rows = {
      {"two save dialogs", "save,save", 0, 2,
       {{SAVE, Response::How::TypePath, "saved-1.pdf"}, {SAVE, Response::How::Close, ""}},
       {{"saves", {false, true}}},
       {"saved-1.pdf"}},
      {"a save dialog, a confirmation and a message box", "save,confirm,message", 0, 3,
       {{"Wait test message", Response::How::Keys, "Escape"},
        {"Wait test question", Response::How::Keys, "alt+o"},
        {SAVE, Response::How::Close, ""}},
       {{"save1", false}, {"confirm", true}, {"message", nullptr}},
       {}},
      // The print command answers once the dialog is asked for; the menu
      // (two windows on screen) holds the keyboard, and goes first.
      {"the context menu and the print dialog", "print,menu", 0, 3,
       {{SAVE, Response::How::MenuKeys, "Escape"}, {"Print", Response::How::Close, ""}},
       {{"print", nullptr}, {"menu", nullptr}},
       {}},
      {"one save dialog on a run time of one worker", "save", 1, 1,
       {{SAVE, Response::How::TypePath, "saved-one.pdf"}},
       {{"save1", true}},
       {"saved-one.pdf"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Session session(windows, "/en/waits/?row=" + row.steps, row.workers);
    ASSERT_TRUE(session.report([](const json& l) { return l.contains("opened"); })) << session.diagnosis();
    ASSERT_TRUE(session.waits_open(row.windows)) << session.diagnosis();

    // Open: an ordinary command answers (a held run time never would), and
    // the next probe comes at its pace.
    ASSERT_NO_FATAL_FAILURE(session.expect_commands_and_probes_go_on());
    EXPECT_GE(session.open_waits().size(), row.windows) << "a wait closed by itself" << session.diagnosis();

    for (const auto& response : row.responses) session.respond(response);
    json heard;
    EXPECT_TRUE(session.waiter().until(
        [&] { return (heard = with_saves_together(session.answers())) == row.answers; }, {}, 30s))
        << "heard " << heard.dump() << session.diagnosis();
    for (const auto& name : row.saved) EXPECT_EQ(read_text(session.home().root() / name), SAVED) << name;
  }
}

// The first load never finishes and the page's save dialog is open on a run
// time of one worker (the online reload of the first probe loads the page,
// and asks for the dialog, once more): about 20 s after start the failsafe's
// first step comes all the same.
TEST(UserWaits, AStuckFirstLoadGetsTheFailsafeWhileSaveDialogsWaitOnTheOnlyWorker) {
  WindowWatch windows;
  Session session(windows, "/en/stuck/?row=save", 1);
  ASSERT_TRUE(session.report([](const json& l) { return l.contains("opened"); })) << session.diagnosis();
  ASSERT_TRUE(session.waits_open(1)) << session.diagnosis();
  EXPECT_TRUE(session.logged(TIER1, 90s)) << session.diagnosis();
  const std::size_t open = session.open_waits().size();
  EXPECT_GE(open, 1u) << session.diagnosis();
  for (std::size_t i = 0; i < open; ++i) session.respond({SAVE, Response::How::Close, ""});
}

// The page asks the application to end while its dialogs, its menu and the
// print dialog are open: the program ends with exit code 0 without waiting
// for any of them.
TEST(UserWaits, TheApplicationEndsWithItsWaitsOpen) {
  ASSERT_EQ(std::system("xdotool mousemove 200 200"), 0);
  WindowWatch windows;
  Session session(windows, "/en/waits/?row=save,confirm,print,menu", 0);
  ASSERT_TRUE(session.report([](const json& l) { return l.contains("opened"); })) << session.diagnosis();
  ASSERT_TRUE(session.waits_open(4)) << session.diagnosis();
  session.set_flag("exit");
  ASSERT_TRUE(session.waiter().until([&] { return session.program().ended(); }, {session.program().exit_fd()}, 30s))
      << "the program did not end" << session.diagnosis();
  EXPECT_EQ(session.program().exit_code(), 0);
}

// Two notifications on a notification service that never answers, on the
// run time's two workers: an ordinary command still answers, the probes go
// on, and the application ends at qv_request_exit with exit code 0 without
// waiting for the service (nor for the exit's patience to run out).
TEST(UserWaits, NotificationsAHungServiceNeverAnswersHoldNothingAndTheApplicationEndsWithoutThem) {
  HungNotificationService service;
  Waiter ready;
  ASSERT_TRUE(ready.until([&] { return service.ready(); }, {service.fd()}, 30s)) << "the service did not take its name";
  WindowWatch windows;
  Session session(windows, "/en/waits/?row=notify,notify", 0);
  ASSERT_TRUE(session.report([](const json& l) { return l.contains("opened"); })) << session.diagnosis();
  ASSERT_TRUE(session.waiter().until([&] { return service.held() >= 2; }, {service.fd()}, 30s))
      << "the service got " << service.held() << " calls" << session.diagnosis();

  ASSERT_NO_FATAL_FAILURE(session.expect_commands_and_probes_go_on());
  EXPECT_EQ(session.answers(), json::object()) << "a notification was answered by a service that never answers";

  session.set_flag("exit");
  ASSERT_TRUE(session.waiter().until([&] { return session.program().ended(); }, {session.program().exit_fd()}, 30s))
      << "the program did not end" << session.diagnosis();
  EXPECT_EQ(session.program().exit_code(), 0);
  EXPECT_EQ(session.program().standard_error().find("the exit did not finish"), std::string::npos)
      << session.program().standard_error();
}
