// The window and page commands and the dialog and notification plug-ins in
// the real web engine: a local page of window "main", admitted by the
// program's own access table, calls the commands and the replaced alert,
// confirm and Notification; the test answers the native dialogs, serves
// notifications (or leaves them unanswered, or refuses them) and hears the
// badge signal on its private session bus.
#include "commands/dispatch.hpp"
#include "config/access_data.hpp"
#include "platform/gtk/gtk_casts.hpp"
#include "platform/plugins/dialog.hpp"
#include "platform/plugins/notification.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "support/gui_desktop_bus.hpp"
#include "support/gui_gtk_app.hpp"
#include "support/gui_toplevels.hpp"
#include "zoom/zoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;
using platform::json;
using test::gui::wait_until;

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// The script is a separate file of the app's own origin because the "default-src 'self'" policy
// given in SetUp refuses inline scripts.
const char* const PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>commands</title><script src="/page.js"></script></head>
<body>commands</body></html>
)HTML";

// Each step runs when the test asks for it and reports its outcome.
const char* const PAGE_SCRIPT = R"JS((function () {
  const api = window.__KELVARA__;
  const report = function (step, value) { return api.core.invoke('report', { step: step, value: value }); };
  const steps = {
    alert: async function () { return { answer: await alert('Saved <b>INV-7</b> & sent'), type: typeof alert('') }; },
    confirm: async function () { return [await confirm('Delete?\nThis cannot be undone.'), await confirm('Again?')]; },
    notification: function () {
      return new Promise(function (resolve) {
        const n = new Notification('Invoice sent', { body: 'INV-7 <b>paid</b>', icon: 'mail-send' });
        n.onshow = function () { resolve({ permission: Notification.permission, title: n.title, body: n.body }); };
        n.onerror = function () { resolve({ error: true }); };
      });
    },
    permission: function () { return Notification.requestPermission(); },
    notify: function (title) { return api.core.invoke('notification:notify', { title: title }); },
    zoom: async function () {
      return [await api.core.invoke('qv_zoom_in'), await api.core.invoke('qv_zoom_in'),
              await api.core.invoke('qv_zoom_out'), await api.core.invoke('qv_zoom_reset')];
    },
    zoom_in: function () { return api.core.invoke('qv_zoom_in'); },
    badge: async function () {
      return [await api.core.invoke('qv_set_badge', { count: 3 }), await api.core.invoke('qv_set_badge', { count: 0 }),
              await api.core.invoke('qv_set_badge', {})];
    },
    print: function () { return api.core.invoke('qv_print'); },
    save: function (data) {
      return api.core.invoke('qv_save_pdf', { filename: 'invoice 7.pdf', data: data });
    }
  };
  window.runStep = function (step, arg) {
    Promise.resolve().then(function () { return steps[step](arg); })
      .then(function (value) { report(step, value === undefined ? null : value); },
            function (error) { report(step, { error: String(error) }); });
  };
  window.addEventListener('DOMContentLoaded', function () { report('loaded', true); });
})();
)JS";

using test::gui::ProgramGate;
using test::gui::toplevels_of_type;

// Each test gets a fresh temporary home, app and shown "main" window. By the time the test body
// runs, the page has loaded and its "loaded" report has already been consumed, so seen_ starts at
// 1.
class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Commands the page invokes go to shell::dispatch_command. The builder hook adds the dialog
    // and notification plug-ins and a managed ZoomState.
    app_ = test::gui::make_gtk_app(
        test::gui_context({{"/index.html", PAGE}, {"/page.js", PAGE_SCRIPT}}, "default-src 'self'",
                          std::make_shared<ProgramGate>()),
        [](const platform::AppHandle& app, platform::CommandCall& call) { return shell::dispatch_command(app, call); },
        [](platform::Builder& b) {
          b.plugin(std::make_unique<platform::plugins::DialogPlugin>());
          b.plugin(std::make_unique<platform::plugins::NotificationPlugin>());
          // A new ZoomState for each fixture keeps one test's zoom from reaching another. The zoom
          // test expects its first step to start from 1.0.
          b.manage(std::make_shared<shell::ZoomState>());
        });
    auto window = platform::WindowBuilder(app_.handle(), "main", platform::WebviewUrl::app("index.html"))
                      .title("commands").build();
    ASSERT_TRUE(window.ok()) << window.message();
    // The window is held in an optional because it can only be built here, after the app exists;
    // the helpers use it after SetUp returns.
    window_.emplace(*window);
    ASSERT_TRUE(window_->show().ok());
    // Waiting for the DOMContentLoaded report ensures window.runStep exists before any test calls
    // run(). This is report number 1, so seen_ becomes 1.
    ASSERT_EQ(next("loaded"), json(true));
  }

  // Runs a step of the page and waits for its report.
  void run(const std::string& step, const json& arg = nullptr) {
    // The step name and argument are JSON-encoded so that strings reach the script as quoted
    // literals. For example, run("notify", "Sent") runs window.runStep("notify", "Sent"), and the
    // default argument becomes the literal null. The step reports later, so callers follow up with
    // next().
    ASSERT_TRUE(window_->run_page_script("window.runStep(" + json(step).dump() + ", " + arg.dump() + ")").ok());
  }
  // Whether the next report comes within the bound.
  bool reported_within(std::chrono::milliseconds bound) {
    // Compares the report count with seen_, the number already consumed, so it is true only once
    // an unread report has arrived. It consumes nothing.
    return wait_until([&] { return app_.reports->size() > seen_; }, bound);
  }
  json next(const std::string& step) {
    // Reports are read strictly by arrival index, not by step name. A mismatched step name fails
    // the test but still advances seen_, so later reads stay in order.
    const std::size_t n = ++seen_;
    json report = app_.report(n);
    EXPECT_EQ(report["step"], step);
    return report["value"];
  }
  // Finds the page window by the "commands" title given in SetUp. It returns nullptr when no
  // window matches, which the owner and zoom checks then expose.
  GtkWindow* main_toplevel() {
    for (auto* window : toplevels_of_type<GtkWindow>(GTK_TYPE_WINDOW)) {
      if (g_strcmp0(gtk_window_get_title(window), "commands") == 0) return window;
    }
    return nullptr;
  }
  // The message dialog that opens next: its text, then the answer given.
  std::string answer_message_dialog(gint response, GtkWindow** owner = nullptr, gboolean* use_markup = nullptr) {
    std::vector<GtkMessageDialog*> dialogs;
    // The assignment inside the predicate keeps the last list polled. After the wait, dialogs
    // holds the dialogs found, or is empty on timeout.
    EXPECT_TRUE(wait_until([&] { return !(dialogs = toplevels_of_type<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)).empty(); }));
    if (dialogs.empty()) return {};
    gchar* text = nullptr;
    gboolean markup = FALSE;
    // g_object_get hands back a newly allocated copy of the text property, which is freed below
    // once copied into out.
    g_object_get(dialogs[0], "text", &text, "use-markup", &markup, nullptr);
    if (use_markup) *use_markup = markup;
    // A null text property becomes "", so an empty alert reads back as "".
    std::string out = text ? text : "";
    g_free(text);
    // The owner is read before the response, since answering may close and free the dialog.
    if (owner) *owner = gtk_window_get_transient_for(GTK_WINDOW(dialogs[0]));
    gtk_dialog_response(GTK_DIALOG(dialogs[0]), response);
    // Waiting until no message dialog remains means the next call sees the following dialog, not
    // this one while it closes. For example, the second confirm opens only after the first is
    // answered.
    EXPECT_TRUE(wait_until([&] { return toplevels_of_type<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG).empty(); }));
    return out;
  }
  // Reads WebKit's own zoom level from the view of the "commands" window, independently of what
  // the zoom command returned.
  double page_zoom() {
    GtkWidget* view = test::gui::web_view_of(main_toplevel());
    return webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
  }

  // Members are destroyed in reverse order, so home_ is built before app_ and outlives it. The
  // app's data folder therefore stays under the temporary home for the app's whole life.
  test::gui::TempHome home_;
  test::gui::GtkApp app_;
  std::optional<platform::Window> window_;
  // The number of reports consumed by next(): 0 at construction and 1 after SetUp.
  std::size_t seen_ = 0;
};

}  // namespace

TEST_F(WindowCommands, AlertAndConfirmOpenNativeDialogsOwnedByThePageWindow) {
  // The alert step calls alert twice, once with the text and once with '' to read the type of its
  // result, so two dialogs open in that order.
  run("alert");
  GtkWindow* owner = nullptr;
  // Starts as TRUE so that the check below passes only if the dialog really reports use-markup as
  // off.
  gboolean markup = TRUE;
  EXPECT_EQ(answer_message_dialog(GTK_RESPONSE_OK, &owner, &markup), "Saved <b>INV-7</b> & sent");
  EXPECT_EQ(owner, main_toplevel());
  EXPECT_FALSE(markup) << "the page's text is shown as it is";
  EXPECT_EQ(answer_message_dialog(GTK_RESPONSE_OK), "");  // the second, empty alert

  json alerted = next("alert");
  // The awaited alert gives undefined, which JSON drops from the object; reading the missing key
  // back gives null.
  EXPECT_EQ(alerted["answer"], nullptr);
  EXPECT_EQ(alerted["type"], "object") << "alert answers with a promise";

  run("confirm");
  // OK answers true and Cancel answers false, which gives the [true, false] checked below.
  EXPECT_EQ(answer_message_dialog(GTK_RESPONSE_OK), "Delete?\nThis cannot be undone.");
  EXPECT_EQ(answer_message_dialog(GTK_RESPONSE_CANCEL), "Again?");
  EXPECT_EQ(next("confirm"), json::array({true, false}));
}

TEST_F(WindowCommands, NotificationsReachTheDesktopServiceWithTitleAndBody) {
  // The test server advertises both "body" and "body-markup", so a body sent as-is would be
  // rendered as markup.
  test::gui::NotificationServer server({"body", "body-markup"});
  ASSERT_TRUE(server.wait_ready());
  // Permission is asked first; the notification step later reports Notification.permission from
  // its onshow handler.
  run("permission");
  EXPECT_EQ(next("permission"), "granted");

  run("notification");
  json shown = next("notification");
  EXPECT_EQ(shown, json({{"permission", "granted"}, {"title", "Invoice sent"}, {"body", "INV-7 <b>paid</b>"}}));
  // Exactly one Notify call reached the server, sent by the single Notification constructed in the
  // page.
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].summary, "Invoice sent");
  // The page still sees the raw body, while the body on the bus has < and > turned into entities.
  EXPECT_EQ(server.received()[0].body, "INV-7 &lt;b&gt;paid&lt;/b&gt;") << "escaped for a service that renders markup";
  EXPECT_EQ(server.received()[0].icon, "mail-send");
}

// The run time's two workers: two notifications a hung server never answers
// would hold both if the calls waited on them. The bound on the other
// command's answer and on the timer is well below the bus's own timeout
// (25 s), after which a held worker would be let go.
TEST_F(WindowCommands, NotificationsAServerLeavesUnansweredHoldNothingAndAnswerOnceItAnswers) {
  using namespace std::chrono_literals;
  // The server takes Notify calls but sends no reply until answer_held() is called.
  test::gui::NotificationServer server({"body"}, test::gui::Serving::Holds);
  ASSERT_TRUE(server.wait_ready());
  run("notify", "Sent");
  run("notify", "Paid");
  // Both calls must reach the server before the checks below; 15 s is well under the bus timeout.
  ASSERT_TRUE(wait_until([&] { return server.held().size() == 2; }, 15s)) << server.held().size();

  // A third command: on a runtime with two workers, it can answer only if neither held
  // notification occupies a worker.
  run("zoom_in");
  ASSERT_TRUE(reported_within(15s)) << "no other command answered while the server held the notifications";
  // One zoom step from 1.0 gives 1.1.
  EXPECT_EQ(next("zoom_in"), 1.1);
  auto woke = std::make_shared<std::atomic<bool>>(false);
  // The handle and flag are coroutine parameters rather than lambda captures. Parameters are
  // copied into the coroutine frame, whereas captures would die with the temporary lambda while
  // the coroutine sleeps.
  app_.handle().spawn_task([](platform::AppHandle app, std::shared_ptr<std::atomic<bool>> flag) -> platform::Task<> {
    co_await app.runtime().sleep_for(std::chrono::milliseconds(20));
    flag->store(true);
  }(app_.handle(), woke));
  EXPECT_TRUE(wait_until([&] { return woke->load(); }, 15s)) << "the run time's timer did not fire";
  EXPECT_EQ(server.held().size(), 2u) << "still unanswered";
  // No report has been consumed since zoom_in, so equal counts mean neither notify has answered
  // yet.
  EXPECT_EQ(app_.reports->size(), seen_) << "a notification answered before the server did";

  // Once the server replies, each notify resolves with nothing, which runStep reports as null.
  server.answer_held();
  EXPECT_EQ(next("notify"), nullptr);
  EXPECT_EQ(next("notify"), nullptr);
  std::vector<std::string> titles;
  for (const auto& received : server.received()) titles.push_back(received.summary);
  // Sorted because the two replies may arrive in either order.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Paid", "Sent"}));
}

TEST_F(WindowCommands, ANotificationFailsWithTheServersErrorOrTheBussWhenNoServerRuns) {
  // Each case expects the error text in GDBus's "GDBus.Error:<name>: <message>" form, passed to
  // the page unchanged.
  const struct {
    const char* name;
    bool server;
    std::string error;
  } cases[] = {
      {"the server refuses", true,
       std::string("GDBus.Error:") + test::gui::REFUSAL_NAME + ": " + test::gui::REFUSAL_TEXT},
      {"no server", false,
       "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.Notifications was not "
       "provided by any .service files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server lives only for one iteration, so in the second case no notification server is on
    // the bus.
    std::optional<test::gui::NotificationServer> server;
    if (c.server) {
      server.emplace(std::vector<std::string>{"body"}, test::gui::Serving::RefusesNotify);
      ASSERT_TRUE(server->wait_ready());
    }
    run("notify", "Sent");
    // The rejected invoke reaches runStep's error handler, whose String(error) must equal the bus
    // error text exactly.
    EXPECT_EQ(next("notify"), json({{"error", c.error}}));
  }
}

TEST_F(WindowCommands, ZoomCommandsSetThePagesRealZoomAndTheFile) {
  run("zoom");
  // Expected values are derived from ZOOM_STEP: with the step of 0.1 that the 1.1 checks imply,
  // they are 1.1, 1.2, 1.1 and then 1.0 after the reset.
  const double in1 = 1.0 + shell::ZOOM_STEP, in2 = in1 + shell::ZOOM_STEP, out = in2 - shell::ZOOM_STEP;
  EXPECT_EQ(next("zoom"), json::array({in1, in2, out, 1.0}));
  // The engine's zoom may change after the command answers, so it is polled until the reset lands.
  EXPECT_TRUE(wait_until([&] { return page_zoom() == 1.0; }));
  run("zoom_in");
  EXPECT_EQ(next("zoom_in"), 1.1);
  EXPECT_TRUE(wait_until([&] { return page_zoom() == 1.1; }));
  // The zoom file holds the last level as text, here "1.1".
  EXPECT_EQ(test::read_file(*shell::zoom_file_path(app_.handle())), "1.1");
}

TEST_F(WindowCommands, BadgeRequestsBecomeLauncherEntrySignals) {
  // The listener is created before the commands run, so it hears all three signals on the private
  // session bus.
  test::gui::BadgeListener listener;
  run("badge");
  EXPECT_EQ(next("badge"), json::array({nullptr, nullptr, nullptr}));
  ASSERT_TRUE(wait_until([&] { return listener.received().size() >= 3; }));
  const auto& signals = listener.received();
  EXPECT_EQ(signals[0].app_uri, std::string("application://") + g_get_prgname() + ".desktop");
  EXPECT_EQ(signals[0].count, 3);
  EXPECT_TRUE(signals[0].count_visible);
  EXPECT_EQ(signals[1].count, 0);
  EXPECT_TRUE(signals[1].count_visible);
  // A count of 3 is shown, and 0 is still shown. The request without a count sends 0 and hides the
  // count.
  EXPECT_FALSE(signals[2].count);
  EXPECT_FALSE(signals[2].count_visible);
}

TEST_F(WindowCommands, PrintOpensThePrintDialogWithoutWaitingForIt) {
  // The dialog runs a loop of its own: a timer inside it closes the dialog.
  struct Seen {
    bool dialog = false;
  } seen;
  // The print dialog runs its own main loop, which still dispatches default-context timers, so
  // this 50 ms timer fires while the dialog is open. It matches the dialog by type name and
  // cancels it.
  const guint closer = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto dialogs = toplevels_of_type<GtkDialog>(GTK_TYPE_DIALOG);
        for (auto* dialog : dialogs) {
          if (g_type_name(G_OBJECT_TYPE(dialog)) == std::string("GtkPrintUnixDialog")) {
            static_cast<Seen*>(data)->dialog = true;
            gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
          }
        }
        // The timer keeps running until it is removed after the wait, so a dialog that opens late
        // is still closed.
        return G_SOURCE_CONTINUE;
      },
      &seen);
  run("print");
  // The print command's report arrives even though the dialog is still open or not yet shown.
  EXPECT_EQ(next("print"), nullptr) << "answered without waiting for the dialog";
  EXPECT_TRUE(wait_until([&] { return seen.dialog; }));
  g_source_remove(closer);
}

TEST_F(WindowCommands, SavePdfWritesWhereTheDialogAnswers) {
  // The header includes bytes above 127, so the loop below takes each byte as unsigned char; plain
  // char would make them negative numbers in the JSON array.
  const std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
  json data = json::array();
  for (unsigned char c : pdf) data.push_back(c);
  const fs::path folder = home_.path() / "saved";
  fs::create_directories(folder);

  // Answers the next save dialog: a name in the folder, or a cancel.
  // The chooser asks before it replaces a file, in a loop of its own: a
  // timer inside that loop says Replace.
  int replace_questions = 0;
  // Fires inside the chooser's replace question loop and counts every message dialog it answers
  // with ACCEPT.
  const guint replacer = g_timeout_add(
      50,
      [](gpointer counter) -> gboolean {
        for (auto* question : toplevels_of_type<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)) {
          ++*static_cast<int*>(counter);
          gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        }
        return G_SOURCE_CONTINUE;
      },
      &replace_questions);

  auto answer_save_dialog = [&](const char* name) {
    std::vector<GtkFileChooserDialog*> dialogs;
    EXPECT_TRUE(wait_until([&] {
      return !(dialogs = toplevels_of_type<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)).empty();
    }));
    if (dialogs.empty()) return;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialogs[0]);
    gchar* proposed = gtk_file_chooser_get_current_name(chooser);
    // The proposed name comes from the command's filename argument.
    EXPECT_STREQ(proposed, "invoice 7.pdf");
    g_free(proposed);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    // An ASSERT inside this void lambda returns only from the lambda; the test body carries on.
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "PDF");
    g_slist_free(filters);
    // The save dialog is opened with no parent window.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs[0])), nullptr);
    if (name) {
      // As a user types it: the whole path in the name field, then Save.
      gtk_file_chooser_set_current_name(chooser, (folder / name).c_str());
      gtk_dialog_response(GTK_DIALOG(dialogs[0]), GTK_RESPONSE_ACCEPT);
    } else {
      gtk_dialog_response(GTK_DIALOG(dialogs[0]), GTK_RESPONSE_CANCEL);
    }
  };

  run("save", data);
  answer_save_dialog("chosen.pdf");
  EXPECT_EQ(next("save"), true);
  EXPECT_EQ(test::read_file(folder / "chosen.pdf"), pdf);

  run("save", data);
  answer_save_dialog(nullptr);
  // A cancelled save resolves to false, not an error.
  EXPECT_EQ(next("save"), false);

  test::write_file(folder / "old.pdf", std::string(10000, 'o'));
  // An empty array writes an empty file. The old file held 10000 bytes, so an empty read proves
  // the file was truncated, not partly overwritten.
  run("save", json::array());
  answer_save_dialog("old.pdf");
  EXPECT_EQ(next("save"), true);
  EXPECT_EQ(test::read_file(folder / "old.pdf"), "") << "an existing file is replaced whole, here by nothing";
  // Only chosen.pdf and old.pdf are in the folder: the cancelled save wrote nothing, and no other
  // entry was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  EXPECT_EQ(replace_questions, 1) << "only the existing file made the chooser ask";
  g_source_remove(replacer);
}
