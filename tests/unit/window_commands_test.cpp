// The window and page commands through the whole call path (gate, dispatch,
// frame, body, answer) on the in-memory backend: print, save a file through
// the save dialog, the zoom commands and the badge.
#include "commands/dispatch.hpp"
#include "commands/window_commands.hpp"
#include "platform/plugins/dialog.hpp"
#include "support/files.hpp"
#include "support/off_main.hpp"
#include "support/page_call.hpp"
#include "support/shell_app.hpp"
#include "zoom/zoom.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using platform::json;

namespace {

using Answer = test::PageAnswer;

// Builds an app with the shell's helpers, the dialog plugin, and every page call sent through
// shell::dispatch_command, so each test takes the program's own dispatch path. Members are built
// in declaration order, so home exists before app is made and is destroyed only after it.
struct CommandsApp {
  explicit CommandsApp(bool main_window = true)
      : app(test::make_shell_app({.configure = [](platform::Builder& b) {
          b.plugin(std::make_unique<platform::plugins::DialogPlugin>());
          b.invoke_handler([](const platform::AppHandle& a, platform::CommandCall& c) {
            return shell::dispatch_command(a, c);
          });
        }})) {
    // With main_window false no window is built at all. The "main window not available" cases rely
    // on this, and so does call's fallback to a window "other". A failed build throws, so no test
    // runs against a half-made app.
    if (main_window &&
        !platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("index.html")).build()) {
      throw std::runtime_error("main window not built");
    }
    // Gives main, when it exists, the program's own local page address, so calls sent from it come
    // from one of the program's pages.
    if (auto main = app.backend->window("main")) main->url = "kelvara-app://localhost/index.html";
    // Clearing here leaves out the window build's own entries, so a test's operations() holds only
    // what the command under test did, e.g. exactly {"main.print"}.
    app.backend->clear_operations();
  }

  // One call from window "main" (or, without it, from a window "other").
  Answer call(const std::string& name, const json& args = json::object()) {
    // Calls come from "main" while it exists and is not destroyed. Otherwise they come from
    // "other", which is built on first need with the same page address, so commands that need no
    // main window can still be sent from some window.
    const std::string window = app.backend->window("main") && !app.backend->window("main")->destroyed ? "main" : "other";
    if (window == "other" && !app.handle().find_window("other")) {
      (void)platform::WindowBuilder(app.handle(), "other", platform::WebviewUrl::app("index.html")).build();
      app.backend->window("other")->url = "kelvara-app://localhost/index.html";
      app.backend->clear_operations();
    }
    // The answer is copied only after settle(), because the reply arrives through the app's queued
    // work rather than during send_page_call itself.
    auto answer = test::send_page_call(app, window, json{{"cmd", name}, {"args", args}});
    app.settle();
    return *answer;
  }

  // The save dialog answers with this location (none: cancelled).
  void choose(std::optional<platform::SaveLocation> location) {
    // Every later save dialog returns this location. nullopt acts as the user cancelling. The
    // location is captured by value, so the lambda does not depend on the caller's variable.
    app.backend->answer_save_dialogs([location](const platform::SaveDialogSpec&) { return location; });
  }

  test::TempHome home;
  test::MemoryApp app;
};

// Gives the JSON array of byte values that qv_save_pdf's data argument takes. Iterating as
// unsigned char keeps bytes above 127 positive, e.g. '\xff' becomes 255 instead of -1, which the
// argument check would refuse as a negative byte.
json bytes(std::string_view text) {
  json out = json::array();
  for (unsigned char c : text) out.push_back(c);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- print

TEST(PrintCommand, PrintsTheMainPageAndAnswersNull) {
  CommandsApp t;
  // qv_print ignores its arguments: an extra key still gives the answer "null" and one print of
  // main.
  Answer answer = t.call("qv_print", {{"ignored", true}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(t.app.backend->operations(), std::vector<std::string>{"main.print"});
}

TEST(PrintCommand, FailuresAreAnsweredAsText) {
  {
    // Without a main window the failure is answered as text before any backend operation is
    // recorded.
    CommandsApp t(false);
    Answer answer = t.call("qv_print");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "main window not available");
    EXPECT_TRUE(t.app.backend->operations().empty());
  }
  {
    CommandsApp t;
    // The backend's failed print request comes back as the answer's text unchanged.
    t.app.backend->fail("print");
    Answer answer = t.call("qv_print");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "simulated failure: print");
  }
}

// ---------------------------------------------------------------- save a file

TEST(SavePdfCommand, ShowsExactlyTheSaveDialogOptions) {
  CommandsApp t;
  // The filename keeps its spaces on the way to the dialog. No title, folder or parent window is
  // set for it.
  t.call("qv_save_pdf", {{"filename", " Invoice 7 "}, {"data", bytes("%PDF")}});
  const auto dialogs = t.app.backend->save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  const auto& d = dialogs[0];
  EXPECT_EQ(d.default_name, std::optional<std::string>(" Invoice 7 ")) << "the name is passed on unchanged";
  ASSERT_EQ(d.filters.size(), 1u);
  EXPECT_EQ(d.filters[0].name, "PDF");
  EXPECT_EQ(d.filters[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_FALSE(d.title);
  EXPECT_FALSE(d.folder);
  EXPECT_FALSE(d.parent);
}

TEST(SavePdfCommand, WritesExactlyTheBytesToTheChosenLocation) {
  static constexpr char BYTES[] = "%PDF-1.7\n\0\xff\x80 binary\n%%EOF";
  // sizeof BYTES - 1 drops only the literal's terminating NUL, so the embedded NUL and the high
  // bytes stay in pdf. Building from the pointer alone would stop at the first NUL.
  const std::string pdf(BYTES, sizeof BYTES - 1);
  const struct {
    const char* name;
    std::string data;
    bool existing;
    bool as_url;
    const char* file_name;
  } cases[] = {
      {"new file", pdf, false, false, "out.pdf"},
      {"no extension is added", pdf, false, false, "out"},
      {"empty data", "", false, false, "empty.pdf"},
      {"an existing file is replaced whole", "short", true, false, "old.pdf"},
      {"a file URL", pdf, false, true, "from url.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh app and home, so the entry count below sees only this case's file.
    CommandsApp t;
    const fs::path target = t.home.root() / c.file_name;
    // The existing file holds 4096 bytes and the new data is "short", so reading back exactly
    // "short" shows the old tail is gone rather than overwritten in place.
    if (c.existing) test::write_file(target, std::string(4096, 'x'));
    const std::string url_path = (t.home.root() / "from%20url.pdf").string();
    // In the URL case the %20 escape is decoded, so the write lands on "from url.pdf", which is
    // that case's target.
    t.choose(c.as_url ? platform::SaveLocation{true, "file://" + url_path} : platform::SaveLocation{false, target.string()});
    Answer answer = t.call("qv_save_pdf", {{"filename", "invoice.pdf"}, {"data", bytes(c.data)}});
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "true");
    EXPECT_EQ(test::read_file(target), c.data);
    // Exactly one entry in home means the written file stands alone, with nothing else left in the
    // folder after the write.
    std::size_t entries = std::distance(fs::directory_iterator(t.home.root()), fs::directory_iterator());
    EXPECT_EQ(entries, 1u) << "no temporary file is left beside it";
  }
}

TEST(SavePdfCommand, CancelAnswersFalseAndTouchesNothing) {
  CommandsApp t;
  // A cancelled dialog is no error: the answer is ok with "false", and home stays empty.
  t.choose(std::nullopt);
  Answer answer = t.call("qv_save_pdf", {{"filename", "a.pdf"}, {"data", bytes("x")}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "false");
  EXPECT_TRUE(fs::is_empty(t.home.root()));
}

TEST(SavePdfCommand, NeedsNoMainWindow) {
  // Saving needs no main window: the call comes from "other", and the file is still written.
  CommandsApp t(false);
  const fs::path target = t.home.root() / "a.pdf";
  t.choose(platform::SaveLocation{false, target.string()});
  Answer answer = t.call("qv_save_pdf", {{"filename", "a.pdf"}, {"data", bytes("abc")}});
  EXPECT_EQ(answer.text, "true");
  EXPECT_EQ(test::read_file(target), "abc");
}

TEST(SavePdfCommand, ArgumentFailuresAreAnsweredBeforeAnyDialog) {
  const struct {
    const char* name;
    json args;
    const char* text;
  } cases[] = {
      {"nothing", json::object(), "invalid args `filename` for command `qv_save_pdf`: command qv_save_pdf missing required key filename"},
      {"no data", {{"filename", "a.pdf"}}, "invalid args `data` for command `qv_save_pdf`: command qv_save_pdf missing required key data"},
      {"byte above 255", {{"filename", "a.pdf"}, {"data", {1, 256}}}, "invalid args `data` for command `qv_save_pdf`: "},
      {"negative byte", {{"filename", "a.pdf"}, {"data", {-1}}}, "invalid args `data` for command `qv_save_pdf`: "},
      {"data not an array", {{"filename", "a.pdf"}, {"data", "%PDF"}}, "invalid args `data` for command `qv_save_pdf`: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsApp t;
    // A valid location is prepared, so an empty dialog list below shows the arguments were refused
    // before any dialog opened.
    t.choose(platform::SaveLocation{false, (t.home.root() / "a.pdf").string()});
    Answer answer = t.call("qv_save_pdf", c.args);
    EXPECT_FALSE(answer.ok);
    // rfind(text, 0) is 0 only when the answer starts with text. For cases whose expected text
    // ends after the colon, only the prefix naming the key is checked, not the decoder's detail.
    EXPECT_EQ(answer.text.rfind(c.text, 0), 0u) << answer.text;
    EXPECT_TRUE(t.app.backend->save_dialogs().empty());
  }
}

TEST(SavePdfCommand, LocationsThatAreNoLocalPathWriteNothing) {
  // Each of these fails to give a local path: another scheme, a file URL with a host, an encoded
  // NUL byte, and text that is no URL. Each is answered with the same error and nothing is
  // written.
  for (const char* url : {"sftp://host/home/me/a.pdf", "file://otherhost/tmp/a.pdf", "file:///tmp/a%00b.pdf",
                          "not a url"}) {
    SCOPED_TRACE(url);
    CommandsApp t;
    t.choose(platform::SaveLocation{true, url});
    Answer answer = t.call("qv_save_pdf", {{"filename", "a.pdf"}, {"data", bytes("x")}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "URL is not a valid path");
  }
}

// The answer's text is the system's message for the failing call, e.g. "No such file or directory"
// when the chosen folder does not exist.
TEST(SavePdfCommand, AFailedWriteIsAnsweredWithTheSystemTextAndKeepsTheOldFile) {
  {
    SCOPED_TRACE("folder missing");
    CommandsApp t;
    t.choose(platform::SaveLocation{false, (t.home.root() / "missing" / "a.pdf").string()});
    Answer answer = t.call("qv_save_pdf", {{"filename", "a.pdf"}, {"data", bytes("x")}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "No such file or directory");
  }
  {
    SCOPED_TRACE("a folder chosen");
    CommandsApp t;
    // Choosing home itself names a directory, so writing there fails with "Is a directory".
    t.choose(platform::SaveLocation{false, t.home.root().string()});
    Answer answer = t.call("qv_save_pdf", {{"filename", "a.pdf"}, {"data", bytes("x")}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Is a directory");
  }
  {
    SCOPED_TRACE("the disk fills up part way");
    CommandsApp t;
    const fs::path target = t.home.root() / "keep.pdf";
    test::write_file(target, "the old invoice");
    t.choose(platform::SaveLocation{false, target.string()});
    // A file-size limit cuts the write off after 1000 bytes, as a full disk would.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Going past RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process. With it
    // ignored, the write fails with EFBIG instead, whose text is "File too large".
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard limit is kept, so restoring old afterwards stays
    // allowed.
    rlimit small{1000, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 5000 bytes against a 1000-byte limit makes the write stop part way.
    Answer answer = t.call("qv_save_pdf", {{"filename", "a.pdf"}, {"data", bytes(std::string(5000, 'p'))}});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "File too large");
    // The target still holds its old text and only one entry remains, so the partly written data
    // never replaced it and was not left behind.
    EXPECT_EQ(test::read_file(target), "the old invoice");
    std::size_t entries = std::distance(fs::directory_iterator(t.home.root()), fs::directory_iterator());
    EXPECT_EQ(entries, 1u) << "the partial file is removed";
  }
}

TEST(SavePdfCommand, ReplacingKeepsTheFilesModeAndWritesThroughALink) {
  CommandsApp t;
  const fs::path real = t.home.root() / "real.pdf";
  const fs::path link = t.home.root() / "link.pdf";
  test::write_file(real, "old");
  ::chmod(real.c_str(), 0640);
  // link.pdf points at real.pdf, which has mode 0640, and the dialog's choice is the link.
  fs::create_symlink(real, link);
  t.choose(platform::SaveLocation{false, link.string()});
  Answer answer = t.call("qv_save_pdf", {{"filename", "a.pdf"}, {"data", bytes("new bytes")}});
  EXPECT_EQ(answer.text, "true");
  // The link stays a link, while real.pdf takes the bytes and keeps 0640, so the new content went
  // to the link's target with the target's mode.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_file(real), "new bytes");
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// ---------------------------------------------------------------- zoom

TEST(ZoomCommands, AnswerTheAppliedFactorAsANumberThatReadsBackExactly) {
  // One app runs all the steps, so each starts from the previous factor. Steps add or subtract 0.1
  // in floating point: 1.0 + 0.1 = 1.1, then 1.2000000000000002. Going down, 0.6000000000000001 -
  // 0.1 gives 0.5000000000000001, and the next step stays at 0.5, as the table expects for a
  // floor.
  CommandsApp t;
  const struct {
    const char* command;
    double answer;
  } steps[] = {
      {"qv_zoom_in", 1.1},  {"qv_zoom_in", 1.2000000000000002}, {"qv_zoom_reset", 1.0}, {"qv_zoom_out", 0.9},
      {"qv_zoom_out", 0.8}, {"qv_zoom_out", 0.7000000000000001},  {"qv_zoom_out", 0.6000000000000001},
      {"qv_zoom_out", 0.5000000000000001}, {"qv_zoom_out", 0.5}, {"qv_zoom_out", 0.5}, {"qv_zoom_reset", 1.0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    Answer answer = t.call(step.command, {{"ignored", 1}});
    ASSERT_TRUE(answer.ok) << answer.text;
    // The parsed answer must equal the factor exactly, so the answer text carries enough digits to
    // read back the same double.
    EXPECT_EQ(json::parse(answer.text).get<double>(), step.answer);
    EXPECT_EQ(t.app.backend->window("main")->zoom, step.answer);
  }
  // After the final reset the zoom file holds "1".
  EXPECT_EQ(test::read_file(*shell::zoom_file_path(t.app.handle())), "1");
}

TEST(ZoomCommands, FailuresAreAnsweredAndChangeNothing) {
  {
    // Without a main window all three zoom commands fail, and the zoom file is never created.
    CommandsApp t(false);
    for (const char* command : {"qv_zoom_in", "qv_zoom_out", "qv_zoom_reset"}) {
      Answer answer = t.call(command);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.text, "main window not available");
    }
    EXPECT_FALSE(fs::exists(*shell::zoom_file_path(t.app.handle())));
  }
  {
    CommandsApp t;
    t.app.backend->fail("set_zoom");
    Answer answer = t.call("qv_zoom_in");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "simulated failure: set_zoom");
    // After the backend refuses set_zoom, current_zoom still reads 1.0.
    EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.0);
  }
}

// ---------------------------------------------------------------- badge

TEST(SetBadgeCommand, PassesTheCountOnUnchangedAndClearsWithoutOne) {
  // Counts pass through unchanged, including 0, negatives and INT64_MAX. An absent count and a
  // null one both reach the backend as nullopt.
  const struct {
    const char* name;
    json args;
    std::optional<std::int64_t> count;
  } cases[] = {
      {"a count", {{"count", 7}}, 7},
      {"zero", {{"count", 0}}, 0},
      {"negative", {{"count", -3}}, -3},
      {"largest", {{"count", INT64_MAX}}, INT64_MAX},
      {"absent", json::object(), std::nullopt},
      {"null", {{"count", nullptr}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsApp t;
    Answer answer = t.call("qv_set_badge", c.args);
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");
    // badges() holds one entry per request, so a one-element vector shows exactly one request was
    // sent.
    EXPECT_EQ(t.app.backend->badges(), std::vector<std::optional<std::int64_t>>{c.count});
  }
}

TEST(SetBadgeCommand, FromAWorkerOnlyHandsTheRequestOver) {
  // The answer comes once the request is handed to the main thread: a send
  // that then fails does not change it. A request that cannot be handed
  // over is answered.
  using test::HandOver;
  // Each way a worker can hand the request to the main thread is tried in turn: done, failing
  // after the hand-over, or refused.
  for (const HandOver how : {HandOver::Done, HandOver::FailsLater, HandOver::Refused}) {
    SCOPED_TRACE(test::describe(how));
    CommandsApp t;
    platform::CommandCall call;
    call.name = "qv_set_badge";
    call.args = json{{"count", 5}};
    // qv_set_badge is called directly, not through dispatch, on a worker set up by
    // answer_from_a_worker. Its answer must match what hand_over_answer gives for that way.
    EXPECT_EQ(test::answer_from_a_worker(t.app, how, "set_badge",
                                         [&] { return shell::qv_set_badge(t.app.handle(), call); }),
              test::hand_over_answer(how));
    // settle lets any handed-over request run on the main thread before badges are read. Only the
    // Done case records the badge 5.
    t.app.settle();
    EXPECT_EQ(t.app.backend->badges(),
              how == HandOver::Done ? std::vector<std::optional<std::int64_t>>{5}
                                    : std::vector<std::optional<std::int64_t>>{});
  }
}

TEST(SetBadgeCommand, FailuresAreAnsweredAsText) {
  const struct {
    const char* name;
    bool main_window;
    const char* failing;
    json args;
    const char* text;
  } cases[] = {
      {"count as a string", true, nullptr, {{"count", "7"}},
       "invalid args `count` for command `qv_set_badge`: invalid type: string \"7\", expected i64"},
      {"count not an integer", true, nullptr, {{"count", 1.5}}, "invalid args `count` for command `qv_set_badge`: "},
      {"no main window", false, nullptr, {{"count", 1}}, "main window not available"},
      {"the request fails", true, "set_badge", {{"count", 1}}, "simulated failure: set_badge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsApp t(c.main_window);
    // The backend is made to fail only in cases that name a failing operation.
    if (c.failing) t.app.backend->fail(c.failing);
    Answer answer = t.call("qv_set_badge", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text.rfind(c.text, 0), 0u) << answer.text;
    // In every case no badge reaches the backend.
    EXPECT_TRUE(t.app.backend->badges().empty());
  }
}
