// One command call as a page of the in-memory backend sends it, and its answer.
#pragma once

#include "platform/json.hpp"
#include "support/memory_app.hpp"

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

}  // namespace test
