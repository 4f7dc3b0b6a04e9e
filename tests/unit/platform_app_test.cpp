// The platform core on the in-memory backend: life cycle, state, windows,
// events and the command path from a page.
#include "support/memory_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <future>
#include <thread>

using platform::AppHandle;
using platform::json;
using platform::WebviewUrl;
using platform::WindowBuilder;

namespace {

struct Counter {
  int value = 0;
};

struct Reply {
  bool ok = false;
  std::string text;
  bool called = false;
};

platform::IpcMessage call(const std::string& url, const json& body, Reply& reply) {
  return platform::IpcMessage{url, body.dump(), [&reply](bool ok, const std::string& text) {
                                reply.ok = ok;
                                reply.text = text;
                                reply.called = true;
                              }};
}

}  // namespace

TEST(PlatformApp, SetupRunsOnceOnTheMainThreadAndExitEndsTheLoop) {
  int setups = 0;
  std::thread::id setup_thread;
  auto app = test::make_memory_app(test::minimal_context(), [&](platform::Builder& b) {
    b.setup([&](const AppHandle& handle) {
      ++setups;
      setup_thread = std::this_thread::get_id();
      handle.exit(7);
      return platform::ok();
    });
  });
  EXPECT_EQ(app.app->run_return(), 7);
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(setup_thread, std::this_thread::get_id());
}

// A plug-in that notes when it hears of the exit.
class ExitRecorder final : public platform::Plugin {
 public:
  ExitRecorder(std::string name, std::vector<std::string>& heard) : name_(std::move(name)), heard_(heard) {}
  std::string_view name() const override { return name_; }
  void on_exit(const AppHandle&) override { heard_.push_back("exit " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& heard_;
};

// The backend hears SIGTERM, SIGHUP or SIGINT, on the main thread or on one
// of its own: the exit has begun at once; the shell's handlers hear the
// signal's name on the main thread, then the exit a Quit makes runs, with
// code 0 and the plug-ins told in reverse order of registration.
TEST(PlatformApp, ASignalToEndIsHeardAndEndsTheLoopAsAQuitDoes) {
  for (const bool off_main : {false, true}) {
    for (const auto& [number, name] : std::vector<std::pair<int, std::string>>{
             {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}) {
      SCOPED_TRACE(name + (off_main ? " off the main thread" : " on the main thread"));
      std::vector<std::string> heard;
      std::thread::id handler_thread;
      bool begun_before = true, begun_after = false;
      platform::memory::MemoryBackend* backend = nullptr;
      auto app = test::make_memory_app(test::minimal_context(), [&](platform::Builder& b) {
        b.plugin(std::make_unique<ExitRecorder>("first", heard));
        b.plugin(std::make_unique<ExitRecorder>("second", heard));
        b.on_exit_signal([&](const AppHandle&, const std::string& signal) {
          heard.push_back("signal " + signal);
          handler_thread = std::this_thread::get_id();
        });
        b.setup([&](const AppHandle&) {
          begun_before = backend->host().exit_begun();
          if (off_main) {
            std::thread([&] { backend->host().on_exit_signal(number); }).join();
          } else {
            backend->host().on_exit_signal(number);
          }
          begun_after = backend->host().exit_begun();
          return platform::ok();
        });
      });
      backend = app.backend;
      EXPECT_EQ(app.app->run_return(), 0);
      EXPECT_FALSE(begun_before);
      EXPECT_TRUE(begun_after);
      EXPECT_EQ(heard, (std::vector<std::string>{"signal " + name, "exit second", "exit first"}));
      EXPECT_EQ(handler_thread, std::this_thread::get_id());
    }
  }
}

// Requests to end that arrive one after another while the exit runs: a
// signal of another kind than those heard joins the exit under way (a
// session's end sends SIGTERM and SIGHUP at once), and the exit ends as the
// first one began it, its handlers having heard only the first; a repeat of
// a signal heard before ends the process at once by that signal. The exit
// begun by a Quit (code 3, as the tray's) is joined the same way.
TEST(PlatformAppDeathTest, ASignalWhileAnExitRunsJoinsItUnlessItIsARepeat) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int QUIT = 0;  // no signal has the number 0
  struct Case {
    const char* name;
    std::vector<int> asks;      // in order, from the setup, off the main thread
    int killed_by;              // 0: the run returns
    int code;                   // the run's code when it returns
    std::vector<std::string> heard;  // the exit-signal handlers', when it returns
  };
  const Case cases[] = {
      {"TERM then HUP", {SIGTERM, SIGHUP}, 0, 0, {"SIGTERM"}},
      {"HUP then TERM", {SIGHUP, SIGTERM}, 0, 0, {"SIGHUP"}},
      {"INT then TERM", {SIGINT, SIGTERM}, 0, 0, {"SIGINT"}},
      {"all three", {SIGTERM, SIGHUP, SIGINT}, 0, 0, {"SIGTERM"}},
      {"Quit then TERM", {QUIT, SIGTERM}, 0, 3, {}},
      {"TERM then TERM", {SIGTERM, SIGTERM}, SIGTERM, 0, {}},
      {"INT then INT", {SIGINT, SIGINT}, SIGINT, 0, {}},
      {"TERM, HUP, then TERM again", {SIGTERM, SIGHUP, SIGTERM}, SIGTERM, 0, {}},
      {"Quit, TERM, then TERM again", {QUIT, SIGTERM, SIGTERM}, SIGTERM, 0, {}},
  };
  // Returns the run's code; the handlers' names go to `heard`.
  const auto run = [](const std::vector<int>& asks, std::vector<std::string>& heard) {
    platform::memory::MemoryBackend* backend = nullptr;
    auto app = test::make_memory_app(test::minimal_context(), [&](platform::Builder& b) {
      b.on_exit_signal([&](const AppHandle&, const std::string& signal) { heard.push_back(signal); });
      b.setup([&](const AppHandle& handle) {
        for (const int ask : asks) {
          if (ask == QUIT) {
            handle.exit(3);
          } else {
            // As the signal watch's thread hears it.
            std::thread([&] { backend->host().on_exit_signal(ask); }).join();
          }
        }
        return platform::ok();
      });
    });
    backend = app.backend;
    return app.app->run_return();
  };
  // Each in a process of its own, which a signal may end: what a run that
  // returns leaves is said on standard error.
  const auto run_and_say = [&run](const std::vector<int>& asks) {
    std::vector<std::string> heard;
    const int code = run(asks, heard);
    std::string said = "code " + std::to_string(code) + " heard";
    for (const auto& name : heard) said += " " + name;
    std::fprintf(stderr, "%s.\n", said.c_str());
    std::_Exit(0);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.killed_by != 0) {
      EXPECT_EXIT(run_and_say(c.asks), ::testing::KilledBySignal(c.killed_by), "");
    } else {
      std::string said = "code " + std::to_string(c.code) + " heard";
      for (const auto& name : c.heard) said += " " + name;
      EXPECT_EXIT(run_and_say(c.asks), ::testing::ExitedWithCode(0), "(^|\n)" + said + "\\.");
    }
  }
}

// A task that holds a handle of the application and is still running on a
// worker of the real pool when the loop ends: the run ends only after it, so
// the application is never destroyed on that worker (which would have the
// pool wait for its own thread).
TEST(PlatformApp, TheRunEndsOnlyAfterTheTasksStillRunningOnThePool) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto app = test::make_memory_app(test::minimal_context(), [&](platform::Builder& b) {
    b.runtime(std::make_shared<platform::ThreadPoolRuntime>(1));
    b.setup([&](const AppHandle& handle) {
      handle.spawn_task([](AppHandle held, std::promise<void>& started, std::shared_future<void> released,
                           std::atomic<bool>& finished) -> platform::Task<> {
        started.set_value();
        released.wait();
        finished = true;
        (void)held;
        co_return;
      }(handle, started, released, finished));
      started.get_future().wait();
      handle.exit(0);
      return platform::ok();
    });
  });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
  });
  EXPECT_EQ(app.app->run_return(), 0);
  EXPECT_TRUE(finished);
  app.app.reset();
  releaser.join();
}

TEST(PlatformApp, StateDuringSetupKeepsTheFirstValue) {
  auto app = test::make_memory_app(test::minimal_context(), [](platform::Builder& b) {
    b.manage(std::make_shared<Counter>(Counter{1}));
  });
  AppHandle handle = app.handle();
  EXPECT_EQ(handle.find_state<Counter>()->value, 1);
  EXPECT_FALSE(handle.manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(handle.find_state<Counter>()->value, 1);
  EXPECT_EQ(handle.find_state<Reply>(), nullptr);
}

TEST(PlatformAppDeathTest, SecondStateWhileAssemblingIsFatal) {
  EXPECT_DEATH(
      {
        platform::Builder b(std::make_unique<platform::memory::MemoryBackend>());
        b.manage(std::make_shared<Counter>());
        b.manage(std::make_shared<Counter>());
      },
      "state for type '\\(anonymous namespace\\)::Counter' is already being managed");
}

TEST(PlatformApp, WindowsAreFoundByLabelAndOperationsFromWorkersAreHandedOver) {
  auto app = test::make_memory_app(test::minimal_context());
  AppHandle handle = app.handle();
  auto window = WindowBuilder(handle, "main", WebviewUrl::app("index.html")).visible(false).build();
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(app.backend->window("main")->url, "kelvara-app://localhost/index.html");
  EXPECT_FALSE(app.backend->window("main")->visible);
  ASSERT_TRUE(handle.find_window("main"));
  EXPECT_FALSE(handle.find_window("other"));

  std::thread worker([&] { EXPECT_TRUE(window->show().ok()); });
  worker.join();
  EXPECT_FALSE(app.backend->window("main")->visible);  // not yet carried out
  app.settle();
  EXPECT_TRUE(app.backend->window("main")->visible);

  auto duplicate = WindowBuilder(handle, "main", WebviewUrl::app("index.html")).build();
  EXPECT_FALSE(duplicate.ok());
}

TEST(PlatformApp, EventsReachSubscribedPagesAndInProcessListeners) {
  auto app = test::make_memory_app(test::minimal_context());
  AppHandle handle = app.handle();
  ASSERT_TRUE(WindowBuilder(handle, "main", WebviewUrl::app("index.html")).build().ok());
  ASSERT_TRUE(WindowBuilder(handle, "splash", WebviewUrl::app("index.html")).build().ok());

  // Two subscriptions of one document (and one to another event): one record reaches it.
  Reply listen, again, other;
  for (auto [reply, event] : {std::pair{&listen, "qv://x"}, {&other, "qv://y"}, {&again, "qv://x"}}) {
    app.backend->host().on_ipc("main", call("kelvara-app://localhost/index.html",
                                           {{"cmd", "event:listen"}, {"args", {{"event", event}}}}, *reply));
    ASSERT_TRUE(reply->ok) << reply->text;
  }

  std::vector<json> heard;
  handle.listen_event("qv://x", [&](const platform::Event& e) { heard.push_back(e.payload); });
  ASSERT_TRUE(handle.emit_event("qv://x", json{{"a", 1}}).ok());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["a"], 1);
  ASSERT_EQ(app.backend->window("main")->events.size(), 1u);
  auto record = json::parse(app.backend->window("main")->events[0]);
  EXPECT_EQ(record["event"], "qv://x");
  EXPECT_EQ(record["payload"]["a"], 1);
  EXPECT_EQ(record["ids"], json::array({json::parse(listen.text), json::parse(again.text)}));
  EXPECT_TRUE(app.backend->window("splash")->events.empty());
}

// A page's emit reaches every page that listens, its own included, but the
// program's listeners of the program's own names ("NAMESPACE://…") hear only
// what the program emits.
TEST(PlatformApp, APageCannotRaiseTheProgramsOwnEventsForItsListeners) {
  auto app = test::make_memory_app(test::minimal_context());
  AppHandle handle = app.handle();
  ASSERT_TRUE(WindowBuilder(handle, "main", WebviewUrl::app("index.html")).build().ok());
  const std::string page = "kelvara-app://localhost/index.html";

  struct Case {
    const char* name;
    bool heard_in_process;
  };
  const Case cases[] = {
      {"deep-link://new-url", false},
      {"qv://deep-link", false},
      {"qv://network-online", false},
      {"anything://else", false},
      {"page-to-page", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.backend->window("main")->events.clear();
    Reply listen;
    app.backend->host().on_ipc("main", call(page, {{"cmd", "event:listen"}, {"args", {{"event", c.name}}}}, listen));
    ASSERT_TRUE(listen.ok) << listen.text;
    int heard = 0;
    const auto id = handle.listen_event(c.name, [&](const platform::Event&) { ++heard; });

    Reply emit;
    app.backend->host().on_ipc(
        "main", call(page, {{"cmd", "event:emit"}, {"args", {{"event", c.name}, {"payload", {"x"}}}}}, emit));
    ASSERT_TRUE(emit.ok) << emit.text;
    app.settle();
    EXPECT_EQ(heard, c.heard_in_process ? 1 : 0);
    ASSERT_EQ(app.backend->window("main")->events.size(), 1u);
    EXPECT_EQ(json::parse(app.backend->window("main")->events[0])["payload"], json({"x"}));

    // The program's own emit of the name reaches its listener.
    ASSERT_TRUE(handle.emit_event(c.name, nullptr).ok());
    EXPECT_EQ(heard, c.heard_in_process ? 2 : 1);
    handle.unlisten_event(id);
  }
}

TEST(PlatformApp, CommandCallsGoThroughTheHandlerAndAnswerOnce) {
  auto app = test::make_memory_app(test::minimal_context(), [](platform::Builder& b) {
    b.invoke_handler([](const AppHandle&, platform::CommandCall& c) {
      if (c.name != "echo") return false;
      c.responder.resolve(std::get<json>(c.args));
      c.responder.resolve("second answer is dropped");
      return true;
    });
  });
  ASSERT_TRUE(WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).build().ok());
  const std::string page = "kelvara-app://localhost/index.html";

  Reply echo, missing, forged;
  app.backend->host().on_ipc("main", call(page, {{"cmd", "echo"}, {"args", {{"n", 2}}}}, echo));
  EXPECT_TRUE(echo.ok);
  EXPECT_EQ(json::parse(echo.text)["n"], 2);

  app.backend->host().on_ipc("main", call(page, {{"cmd", "nope"}}, missing));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Command nope not found");

  // A document URL whose origin is not the one the web view shows is refused.
  app.backend->host().on_ipc("main", call("https://evil.example/", {{"cmd", "echo"}}, forged));
  EXPECT_FALSE(forged.ok);
  EXPECT_EQ(forged.text, "Command echo not allowed by ACL");

  // A page's 12 MB name comes back cut to 200 characters, refused or not.
  const std::string name(12 * 1024 * 1024, 'n');
  const std::string cut = std::string(200, 'n') + "…";
  Reply long_missing, long_forged;
  app.backend->host().on_ipc("main", call(page, {{"cmd", name}}, long_missing));
  EXPECT_EQ(long_missing.text, "Command " + cut + " not found");
  app.backend->host().on_ipc("main", call("https://evil.example/", {{"cmd", name}}, long_forged));
  EXPECT_EQ(long_forged.text, "Command " + cut + " not allowed by ACL");
}

TEST(PlatformApp, WithoutAGateEveryCallIsRefused) {
  auto context = test::minimal_context();
  context.access = nullptr;
  auto app = test::make_memory_app(std::move(context));
  ASSERT_TRUE(WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).build().ok());
  Reply reply;
  app.backend->host().on_ipc("main", call("kelvara-app://localhost/index.html", {{"cmd", "app:name"}}, reply));
  EXPECT_EQ(reply.text, "Command app:name not allowed by ACL");
}

TEST(PlatformApp, ManualRuntimeSleepsTakeNoRealTime) {
  auto app = test::make_memory_app(test::minimal_context());
  std::vector<int> order;
  auto& rt = app.handle().runtime();
  rt.spawn([](platform::Runtime& r, std::vector<int>& out) -> platform::Task<> {
    co_await r.sleep_for(std::chrono::seconds(20));
    out.push_back(20);
    co_await r.sleep_for(std::chrono::seconds(20));
    out.push_back(40);
  }(rt, order));
  app.advance(std::chrono::seconds(19));
  EXPECT_TRUE(order.empty());
  app.advance(std::chrono::seconds(25));
  EXPECT_EQ(order, (std::vector<int>{20, 40}));
}

// Arguments nested past the bound (in the args, in an event payload, or so
// deep that copying them would overflow the stack) are answered with the
// command frame's error and reach neither the handler nor the gate; a call
// just inside the bound is handled as usual.
TEST(PlatformApp, CallsNestedPastTheBoundAreRefusedBeforeAnythingRuns) {
  int handled = 0;
  auto app = test::make_memory_app(test::minimal_context(), [&](platform::Builder& b) {
    b.invoke_handler([&](const AppHandle&, platform::CommandCall& c) {
      ++handled;
      c.responder.resolve(std::get<json>(c.args));
      return true;
    });
  });
  ASSERT_TRUE(WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).build().ok());
  const std::string page = "kelvara-app://localhost/index.html";
  const auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::size_t inside = platform::MAX_JSON_DEPTH - 1;  // the call's own object is one level

  struct Case {
    const char* what;
    std::string body;
    bool handled;
  };
  const Case cases[] = {
      {"args at the bound", R"({"cmd":"echo","args":)" + arrays(inside) + "}", true},
      {"args one past it", R"({"cmd":"echo","args":)" + arrays(inside + 1) + "}", false},
      {"an event payload past it", R"({"cmd":"event:emit","args":{"event":"qv://x","payload":)" + arrays(inside) + "}}",
       false},
      {"two hundred thousand levels", R"({"cmd":"echo","args":)" + arrays(200'000) + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    handled = 0;
    Reply reply;
    app.backend->host().on_ipc("main", platform::IpcMessage{page, c.body, [&](bool ok, const std::string& text) {
                                                              reply = Reply{ok, text, true};
                                                            }});
    ASSERT_TRUE(reply.called);
    EXPECT_EQ(handled, c.handled ? 1 : 0);
    if (c.handled) {
      EXPECT_TRUE(reply.ok) << reply.text;
    } else {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.text, "invalid command call");
    }
  }
}

// A page's subscriptions end with its document: once another document has
// committed in the window, the events go nowhere until the new document
// subscribes itself. Other windows keep theirs.
TEST(PlatformApp, SubscriptionsEndWhenANewDocumentCommits) {
  auto app = test::make_memory_app(test::minimal_context());
  AppHandle handle = app.handle();
  ASSERT_TRUE(WindowBuilder(handle, "main", WebviewUrl::app("index.html")).build().ok());
  ASSERT_TRUE(WindowBuilder(handle, "splash", WebviewUrl::app("index.html")).build().ok());
  const std::string page = "kelvara-app://localhost/index.html";
  const auto subscribe = [&](const std::string& label) {
    Reply reply;
    app.backend->host().on_ipc(label, call(page, {{"cmd", "event:listen"}, {"args", {{"event", "qv://x"}}}}, reply));
    ASSERT_TRUE(reply.ok) << reply.text;
  };
  const auto events = [&](const std::string& label) { return app.backend->window(label)->events.size(); };
  subscribe("main");
  subscribe("splash");

  app.backend->commit_document("main", "https://foreign.example/");
  ASSERT_TRUE(handle.emit_event("qv://x", 1).ok());
  EXPECT_EQ(events("main"), 0u);
  EXPECT_EQ(events("splash"), 1u);

  app.backend->commit_document("main", page);
  subscribe("main");
  ASSERT_TRUE(handle.emit_event("qv://x", 2).ok());
  ASSERT_EQ(events("main"), 1u);
  EXPECT_EQ(json::parse(app.backend->window("main")->events[0])["payload"], 2);
  EXPECT_EQ(events("splash"), 2u);
}

// A document whose effective domain is not its URL's host (it relaxed
// document.domain) is refused as the gate refuses, before the gate runs.
TEST(PlatformApp, CallsFromARelaxedDocumentAreRefused) {
  auto app = test::make_memory_app(test::minimal_context(), [](platform::Builder& b) {
    b.invoke_handler([](const AppHandle&, platform::CommandCall& c) {
      c.responder.resolve(true);
      return true;
    });
  });
  auto window = WindowBuilder(app.handle(), "main", WebviewUrl::app("index.html")).build();
  ASSERT_TRUE(window.ok());
  const std::string page = "https://app.example.com/en/invoices";
  app.backend->commit_document("main", page);
  struct Case {
    std::optional<std::string> domain;
    bool admitted;
  };
  const Case cases[] = {
      {std::nullopt, true}, {"app.example.com", true}, {"example.com", false}, {"", false}, {"APP.example.com", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain.value_or("(not told)"));
    Reply reply;
    auto message = call(page, {{"cmd", "echo"}}, reply);
    message.document_domain = c.domain;
    app.backend->host().on_ipc("main", std::move(message));
    EXPECT_EQ(reply.ok, c.admitted) << reply.text;
    if (!c.admitted) {
      EXPECT_EQ(reply.text, "Command echo not allowed by ACL");
    }
  }
}
