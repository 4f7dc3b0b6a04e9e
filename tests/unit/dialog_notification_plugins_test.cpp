// The page operations of the dialog and notification plug-ins: what a page
// sends becomes a message dialog owned by its window or a notification, and
// the answer goes back to the page.
#include "platform/plugins/dialog.hpp"
#include "platform/plugins/notification.hpp"
#include "support/memory_app.hpp"

#include <gtest/gtest.h>

using platform::json;

namespace {

// Records the one reply the IPC callback delivers: `called` shows whether any reply came at all,
// `ok` whether the command succeeded, and `text` holds the JSON result or the error message.
struct Answer {
  bool called = false;
  bool ok = false;
  std::string text;
};

// Builds an in-memory app that has only the dialog and notification plug-ins and one window named
// main. Each instance starts with empty records of dialogs and notifications, so a test can count
// what one call produced.
struct PluginsApp {
  PluginsApp()
      : app(test::make_memory_app(test::minimal_context(), [](platform::Builder& b) {
          b.plugin(std::make_unique<platform::plugins::DialogPlugin>());
          b.plugin(std::make_unique<platform::plugins::NotificationPlugin>());
        })) {
    (void)platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("index.html")).build();
    // The window's recorded URL is set to the same URL that `call` puts on every IPC message, so
    // the message's source and the window it is sent from agree.
    app.backend->window("main")->url = "kelvara-app://localhost/index.html";
  }
  // Sends one command the way the page would: the message body is the JSON text {"cmd": name,
  // "args": args}, and the reply callback copies into a local Answer. If nothing replies, the
  // returned Answer has `called` false.
  Answer call(const std::string& name, const json& args) {
    Answer answer;
    app.backend->host().on_ipc("main", platform::IpcMessage{"kelvara-app://localhost/index.html",
                                                            json{{"cmd", name}, {"args", args}}.dump(),
                                                            [&answer](bool ok, const std::string& text) {
                                                              // The capture is by reference, so this callback has
                                                              // to run before `answer` goes out of scope; the
                                                              // settle() call below runs pending work within this
                                                              // call.
                                                              answer = {true, ok, text};
                                                            }});
    app.settle();
    return answer;
  }
  test::MemoryApp app;
};

}  // namespace

TEST(MessageDialogOperation, ShowsThePageTextOverItsWindowAndAnswersTheButton) {
  // Each case pairs the page's arguments with the dialog the backend should record and the text
  // the page gets back. The "confirm, Cancel" case shows that a null title and a null kind count
  // as absent: no title, and the kind falls back to Info.
  const struct {
    const char* name;
    json args;
    bool user_accepts;
    platform::MessageButtons buttons;
    platform::MessageKind kind;
    std::optional<std::string> title;
    const char* answer;
  } cases[] = {
      {"alert", {{"message", "<b>Saved</b> & done"}, {"buttons", "ok"}}, true, platform::MessageButtons::Ok,
       platform::MessageKind::Info, std::nullopt, "true"},
      {"confirm, OK", {{"message", "Delete?"}, {"title", "Kelvara E-Invoice"}, {"kind", "warning"}, {"buttons", "ok-cancel"}},
       true, platform::MessageButtons::OkCancel, platform::MessageKind::Warning, "Kelvara E-Invoice", "true"},
      {"confirm, Cancel", {{"message", "Delete?"}, {"title", nullptr}, {"kind", nullptr}, {"buttons", "ok-cancel"}},
       false, platform::MessageButtons::OkCancel, platform::MessageKind::Info, std::nullopt, "false"},
      {"ask, No", {{"message", "Sure?"}, {"kind", "error"}, {"buttons", "yes-no"}}, false,
       platform::MessageButtons::YesNo, platform::MessageKind::Error, std::nullopt, "false"},
  };
  // A fresh app per case keeps the dialog list from growing; with one shared app the size check
  // below would see 2, 3 and 4 dialogs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginsApp t;
    // The stub stands in for the user and returns the case's choice for any dialog. The plug-in
    // replies with that boolean as JSON text, "true" or "false".
    t.app.backend->answer_message_dialogs([&](const platform::MessageDialogSpec&) { return c.user_accepts; });
    Answer answer = t.call("dialog:message", c.args);
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, c.answer);
    const auto shown = t.app.backend->message_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    // The message is compared with the page's text unchanged, so the markup and ampersand in the
    // first case must reach the dialog as they were sent.
    EXPECT_EQ(shown[0].message, c.args["message"].get<std::string>());
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].kind, c.kind);
    EXPECT_EQ(shown[0].buttons, c.buttons);
    EXPECT_EQ(shown[0].parent, std::optional<std::string>("main"));
  }
}

// Each argument set breaks one rule: no message, a message that is not text, a non-text title, a
// non-text buttons value, or an array in place of an object. Every one must get an error reply and
// must record no dialog.
TEST(MessageDialogOperation, MalformedCallsAreRefusedWithoutADialog) {
  for (const json& args : {json::object(), json{{"message", 5}}, json{{"message", "x"}, {"title", 1}},
                           json{{"message", "x"}, {"buttons", true}}, json::array()}) {
    SCOPED_TRACE(args.dump());
    PluginsApp t;
    Answer answer = t.call("dialog:message", args);
    EXPECT_FALSE(answer.ok);
    // rfind starting at position 0 can only match at the start, so this is a prefix test on the
    // error text.
    EXPECT_EQ(answer.text.rfind("invalid args `", 0), 0u) << answer.text;
    EXPECT_TRUE(t.app.backend->message_dialogs().empty());
  }
}

// Permission is reported as granted with no prompt. The check answers the JSON true, and the
// request answers the JSON string "granted", which is why the expected text includes the quotes.
TEST(NotificationOperations, PermissionIsGrantedAndNotificationsReachTheDesktop) {
  PluginsApp t;
  EXPECT_EQ(t.call("notification:is_permission_granted", json::object()).text, "true");
  EXPECT_EQ(t.call("notification:request_permission", json::object()).text, "\"granted\"");

  // Title, body and icon reach the backend as sent; the markup in the body is neither stripped nor
  // escaped.
  Answer shown = t.call("notification:notify", {{"title", "Invoice sent"}, {"body", "<i>INV-7</i>"}, {"icon", "mail-send"}});
  EXPECT_TRUE(shown.ok) << shown.text;
  const auto notes = t.app.backend->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "Invoice sent");
  EXPECT_EQ(notes[0].body, std::optional<std::string>("<i>INV-7</i>"));
  EXPECT_EQ(notes[0].icon, std::optional<std::string>("mail-send"));

  // Once the backend is told to fail its notify operation, the plug-in returns the backend's error
  // text to the page as a failed reply.
  t.app.backend->fail("notify");
  Answer failed = t.call("notification:notify", {{"title", "x"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "simulated failure: notify");
}

// read_notification is called directly, with no app. A null body or icon counts as absent, and an
// icon is kept only if it is a plain name: a filesystem path, a file or https URL, and a
// parent-folder reference are all dropped without failing. A missing or non-text title, or a
// non-text body, fails the read.
TEST(NotificationOperations, ReadsTitleBodyAndOnlyPlainIconNames) {
  const struct {
    const char* name;
    json args;
    bool ok;
    std::optional<std::string> body, icon;
  } cases[] = {
      {"title only", {{"title", "t"}}, true, std::nullopt, std::nullopt},
      {"null body and icon", {{"title", "t"}, {"body", nullptr}, {"icon", nullptr}}, true, std::nullopt, std::nullopt},
      {"icon name", {{"title", "t"}, {"icon", "dialog-information"}}, true, std::nullopt, "dialog-information"},
      {"icon path", {{"title", "t"}, {"icon", "/home/me/.ssh/id_rsa"}}, true, std::nullopt, std::nullopt},
      {"icon URL", {{"title", "t"}, {"icon", "file:///etc/passwd"}}, true, std::nullopt, std::nullopt},
      {"icon https URL", {{"title", "t"}, {"icon", "https://x.example/i.png"}}, true, std::nullopt, std::nullopt},
      {"icon parent folder", {{"title", "t"}, {"icon", ".."}}, true, std::nullopt, std::nullopt},
      {"no title", {{"body", "b"}}, false, std::nullopt, std::nullopt},
      {"title not text", {{"title", 3}}, false, std::nullopt, std::nullopt},
      {"body not text", {{"title", "t"}, {"body", {1}}}, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spec = platform::plugins::read_notification(c.args);
    ASSERT_EQ(spec.ok(), c.ok);
    // A failed read holds no spec, so dereferencing it would be invalid.
    if (!c.ok) continue;
    EXPECT_EQ(spec->body, c.body);
    EXPECT_EQ(spec->icon, c.icon);
  }
}
