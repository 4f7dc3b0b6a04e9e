// Command dispatch and argument reading.
#include "commands/dispatch.hpp"
#include "support/page_call.hpp"

#include <gtest/gtest.h>

#include <thread>

using platform::json;

namespace {

using Answer = test::PageAnswer;

// Sends one call from a local page of window "main"; the answer may come later.
std::shared_ptr<Answer> call(test::MemoryApp& app, const json& body) { return test::send_page_call(app, "main", body); }

// Sets only the name and args; every other field of the call keeps its default.
platform::CommandCall call_with(const std::string& name, platform::CommandArgs args) {
  platform::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  return c;
}

// Concatenates times copies of unit; it builds the run of escaped quotes expected below.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    bodies_["qv_print"] = [this](const platform::AppHandle&, const platform::CommandCall&) -> shell::CommandResult {
      body_thread_ = std::this_thread::get_id();
      return json(nullptr);
    };
    bodies_["qv_zoom_in"] = [](const platform::AppHandle&, const platform::CommandCall&) -> shell::CommandResult {
      // Returns a double with no short decimal form, so the answer must keep every digit.
      return json(1.2000000000000002);
    };
    // Answers the count, or null when the page sent none. A read failure becomes the call's error
    // text.
    bodies_["qv_set_badge"] = [](const platform::AppHandle&, const platform::CommandCall& c) -> shell::CommandResult {
      auto args = shell::read_set_badge_args(c);
      if (!args) return args.error();
      return args->count ? json(*args->count) : json(nullptr);
    };
    // Every page call goes through dispatch_command with the bodies map above. A name absent from
    // the map answers "Command NAME not found".
    app_ = test::make_memory_app(test::minimal_context(), [this](platform::Builder& b) {
      b.invoke_handler([this](const platform::AppHandle& a, platform::CommandCall& c) {
        return shell::dispatch_command(a, c, bodies_);
      });
    });
    // Window "main" on the local index page is the sender that call() uses, so the setup fails if
    // the window cannot be built.
    ASSERT_TRUE(platform::WindowBuilder(app_.handle(), "main", platform::WebviewUrl::app("index.html")).build().ok());
  }

  // std::less<> lets lookups use a string_view without building a std::string.
  std::map<std::string, shell::CommandBody, std::less<>> bodies_;
  test::MemoryApp app_;
  std::thread::id body_thread_;
};

TEST_F(Dispatch, AdmittedCallsRunAsTasksAndAnswerOnce) {
  auto print = call(app_, {{"cmd", "qv_print"}, {"args", {{"ignored", 1}}}});
  // The answer arrives only after settle runs the queued task.
  EXPECT_FALSE(print->called);  // only the name compare ran on the main thread
  app_.settle();
  EXPECT_TRUE(print->ok);
  EXPECT_EQ(print->text, "null");

  auto zoom = call(app_, {{"cmd", "qv_zoom_in"}});
  app_.settle();
  EXPECT_EQ(json::parse(zoom->text).get<double>(), 1.2000000000000002);

  auto badge = call(app_, {{"cmd", "qv_set_badge"}, {"args", {{"count", "7"}}}});
  app_.settle();
  EXPECT_FALSE(badge->ok);
  // "7" is a string, so reading fails, and the message names the field, the command and the
  // expected i64.
  EXPECT_EQ(badge->text, "invalid args `count` for command `qv_set_badge`: invalid type: string \"7\", expected i64");
}

TEST_F(Dispatch, NamesAreMatchedExactly) {
  // Upper case, a trailing space, a prefix and names with no body in this fixture all miss,
  // because matching is exact.
  for (const char* name : {"QV_PRINT", "qv_print ", "qv_prin", "qv_clear_cache", "unknown"}) {
    auto a = call(app_, {{"cmd", name}});
    app_.settle();
    EXPECT_FALSE(a->ok) << name;
    EXPECT_EQ(a->text, std::string("Command ") + name + " not found") << name;
  }
}

TEST(CommandArguments, FailureTexts) {
  struct Case {
    std::string command;
    platform::CommandArgs args;
    std::string text;  // empty: reads
  };
  // A JSON array reads like an empty object, filename is reported before data, and the unknown key
  // "extra" is ignored. The i64 minimum reads, but 2^63 does not. The 200-character cut counts
  // characters before escaping: 199 quotes plus the newline make 200.
  const std::vector<Case> cases = {
      {"qv_save_pdf", json::object(),
       "invalid args `filename` for command `qv_save_pdf`: command qv_save_pdf missing required key filename"},
      {"qv_save_pdf", json{{"filename", "a.pdf"}},
       "invalid args `data` for command `qv_save_pdf`: command qv_save_pdf missing required key data"},
      {"qv_save_pdf", json::array({1, 2}),
       "invalid args `filename` for command `qv_save_pdf`: command qv_save_pdf missing required key filename"},
      {"qv_save_pdf", std::vector<std::uint8_t>{1, 2},
       "invalid args `filename` for command `qv_save_pdf`: command qv_save_pdf expected a value for key filename but "
       "the IPC call used a bytes payload"},
      {"qv_save_pdf", json{{"filename", 3}, {"data", json::array()}},
       "invalid args `filename` for command `qv_save_pdf`: invalid type: integer `3`, expected a string"},
      {"qv_save_pdf", json{{"filename", "a.pdf"}, {"data", json::array({0, 256})}},
       "invalid args `data` for command `qv_save_pdf`: invalid value: integer `256`, expected u8"},
      {"qv_save_pdf", json{{"filename", "a.pdf"}, {"data", json::array({-1})}},
       "invalid args `data` for command `qv_save_pdf`: invalid value: integer `-1`, expected u8"},
      {"qv_save_pdf", json{{"filename", "a.pdf"}, {"data", json::array({1.5})}},
       "invalid args `data` for command `qv_save_pdf`: invalid type: floating point `1.5`, expected u8"},
      {"qv_save_pdf", json{{"filename", "a.pdf"}, {"data", "AAEC"}},
       "invalid args `data` for command `qv_save_pdf`: invalid type: string \"AAEC\", expected a sequence"},
      {"qv_save_pdf", json{{"filename", "a.pdf"}, {"data", json::array()}, {"extra", true}}, ""},
      {"qv_set_autostart", json{{"enabled", 1}},
       "invalid args `enabled` for command `qv_set_autostart`: invalid type: integer `1`, expected a boolean"},
      {"qv_set_autostart", json{{"enabled", false}}, ""},
      {"qv_set_badge", json::object(), ""},
      {"qv_set_badge", json{{"count", nullptr}}, ""},
      {"qv_set_badge", json{{"count", -9223372036854775807LL - 1}}, ""},
      {"qv_set_badge", json{{"count", 9223372036854775808ULL}},
       "invalid args `count` for command `qv_set_badge`: invalid value: integer `9223372036854775808`, expected i64"},
      {"qv_set_badge", json{{"count", 2.5}},
       "invalid args `count` for command `qv_set_badge`: invalid type: floating point `2.5`, expected i64"},
      // A page's string is cut to 200 characters, then quoted.
      {"qv_set_badge", json{{"count", std::string(12 * 1024 * 1024, 'x')}},
       "invalid args `count` for command `qv_set_badge`: invalid type: string \"" + std::string(200, 'x') +
           "…\", expected i64"},
      {"qv_set_autostart", json{{"enabled", std::string(199, '"') + "\n" + std::string(12 * 1024 * 1024, 'y')}},
       "invalid args `enabled` for command `qv_set_autostart`: invalid type: string \"" + repeat("\\\"", 199) +
           "\\n…\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto call = call_with(c.command, c.args);
    std::string text;
    // Picks the reader by command name. A failed read supplies message(), and a successful read
    // leaves text empty.
    if (c.command == "qv_save_pdf") {
      auto r = shell::read_save_pdf_args(call);
      if (!r) text = r.message();
    } else if (c.command == "qv_set_autostart") {
      auto r = shell::read_set_autostart_args(call);
      if (!r) text = r.message();
    } else {
      auto r = shell::read_set_badge_args(call);
      if (!r) text = r.message();
    }
    EXPECT_EQ(text, c.text) << c.command;
  }
}

TEST(CommandArguments, ReadValues) {
  // The data is a JSON array of values from 0 to 255, read into bytes.
  auto pdf = shell::read_save_pdf_args(call_with("qv_save_pdf", json{{"filename", "x.pdf"}, {"data", {0, 127, 255}}}));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->filename, "x.pdf");
  EXPECT_EQ(pdf->data, (std::vector<std::uint8_t>{0, 127, 255}));
  auto badge = shell::read_set_badge_args(call_with("qv_set_badge", json{{"count", 42}}));
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->count, 42);
}

TEST(CommandEncoding, DoublesReadBackAsTheSameDouble) {
  for (double d : {1.0, 0.5, 1.1, 1.2000000000000002, 2.4000000000000012, 0.7000000000000001, 2.5}) {
    // dump must print enough digits for parsing to restore the exact double, so 1.2000000000000002
    // stays distinct from 1.2.
    EXPECT_EQ(json::parse(json(d).dump()).get<double>(), d);
  }
}
