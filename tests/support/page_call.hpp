// One command call as a page of the in-memory backend sends it, and its answer.
#pragma once

#include "platform/base/json.hpp"
#include "support/memory_app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test {

inline constexpr const char* LOCAL_PAGE = "kelvara-app://localhost/index.html";

struct PageAnswer {
  bool called = false;
  bool ok = false;
  std::string text;
  std::string str() const { return !called ? "unanswered" : (ok ? "ok " : "error ") + text; }
};

// Sends `body` from the page at `page` in window `label`. The answer is filled
// in whenever the platform replies, which may be after this returns (a task
// still to run): it is shared, so a late reply never writes into a dead frame.
inline std::shared_ptr<PageAnswer> send_page_call(MemoryApp& app, const std::string& label,
                                                  const platform::json& body, const std::string& page = LOCAL_PAGE) {
  auto answer = std::make_shared<PageAnswer>();
  app.backend->host().on_ipc(label, platform::IpcMessage{page, body.dump(), [answer](bool ok, const std::string& text) {
                                                           *answer = {true, ok, text};
                                                         }});
  return answer;
}

// The answer of one call of `command` from window `label`, once the platform
// has settled: "ok JSON" or "error TEXT".
inline std::string settled_call(MemoryApp& app, const std::string& label, const std::string& command,
                                const platform::json& args) {
  auto answer = send_page_call(app, label, {{"cmd", command}, {"args", args}});
  app.settle();
  return answer->str();
}

// The value of a call that must succeed; null (and a failure) otherwise.
inline platform::json settled_value(MemoryApp& app, const std::string& label, const std::string& command,
                                    const platform::json& args) {
  const std::string answer = settled_call(app, label, command, args);
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << command << ": " << answer;
  return answer.rfind("ok ", 0) == 0 ? platform::json::parse(answer.substr(3)) : platform::json();
}

}  // namespace test
