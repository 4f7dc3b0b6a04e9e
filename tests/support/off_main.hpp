// Runs a call on a thread of its own while the in-memory backend's main
// thread runs nothing, as a command's worker does while the main thread is
// busy.
#pragma once

#include "commands/dispatch.hpp"
#include "support/memory_app.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace test {

// True when `fn` returned within `bound` without the main thread running any
// posted work. Afterwards the main thread runs posted work until `fn` has
// returned, so a call that waits for the main thread still ends.
inline bool returns_without_the_main_thread(MemoryApp& app, const std::function<void()>& fn,
                                            std::chrono::seconds bound = std::chrono::seconds(20)) {
  std::promise<void> returned;
  auto future = returned.get_future();
  std::thread worker([&] {
    fn();
    returned.set_value();
  });
  const bool in_time = future.wait_for(bound) == std::future_status::ready;
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    app.backend->pump_for(std::chrono::milliseconds(10));
  }
  worker.join();
  return in_time;
}

// How a worker's request fares: carried out, failing once the main thread
// carries it out, or refused because the event loop has ended.
enum class HandOver { Done, FailsLater, Refused };

inline const char* describe(HandOver how) {
  switch (how) {
    case HandOver::Done: return "carried out";
    case HandOver::FailsLater: return "fails once carried out";
    case HandOver::Refused: return "refused: the loop has ended";
  }
  return "";
}

// Calls a command body from a worker while the main thread runs nothing,
// with `operation` of the backend failing (FailsLater) or the loop ended
// (Refused). The answer: "ok " and the JSON value, "error " and the text, or
// "waited for the main thread".
inline std::string answer_from_a_worker(MemoryApp& app, HandOver how, const std::string& operation,
                                        const std::function<shell::CommandResult()>& body) {
  if (how == HandOver::FailsLater) app.backend->fail(operation);
  if (how == HandOver::Refused) app.backend->end_loop();
  std::optional<shell::CommandResult> result;
  if (!returns_without_the_main_thread(app, [&] { result = body(); })) return "waited for the main thread";
  return result->ok() ? "ok " + result->value().dump() : "error " + result->message();
}

// What a command that only hands its request over answers for it.
inline std::string hand_over_answer(HandOver how) {
  return how == HandOver::Refused ? "error runtime error: the event loop has ended" : "ok null";
}

}  // namespace test
