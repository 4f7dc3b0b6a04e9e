// The running instance's side of the hand-over: a thread that serves the
// connections on the instance socket side by side, each within its own time
// limit, and passes each valid message from a process of the same user to
// `deliver`, with the connection to acknowledge it on.
#pragma once

#include "platform/plugins/handover.hpp"
#include "platform/os/unique_fd.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace platform::plugins {

// The connection of one valid message. Acknowledging tells the sender that
// this instance has taken the message over; dropped unacknowledged, the
// connection closes and the sender carries on by itself.
class HandoverReply {
 public:
  explicit HandoverReply(UniqueFd connection) : connection_(std::make_shared<UniqueFd>(std::move(connection))) {}
  // Sends HANDOVER_ACK and closes; never blocks. Once only.
  void acknowledge() const;

 private:
  std::shared_ptr<UniqueFd> connection_;
};

using HandoverSink = std::function<void(Handover, HandoverReply)>;

class HandoverServer {
 public:
  // Serves the listening socket until destroyed; null when no thread could
  // be set up.
  static std::unique_ptr<HandoverServer> start(UniqueFd listening, HandoverSink deliver);
  ~HandoverServer();
  HandoverServer(const HandoverServer&) = delete;
  HandoverServer& operator=(const HandoverServer&) = delete;

  // How long one connection may take to deliver its message.
  static constexpr std::chrono::milliseconds CONNECTION_TIMEOUT{1000};
  // How many connections are read at once; further ones wait to be accepted.
  static constexpr std::size_t MAX_CONNECTIONS = 32;

 private:
  struct Shared;
  explicit HandoverServer(std::shared_ptr<Shared> shared);
  // Accepts and reads until woken; a connection is closed once its message
  // is refused or its time is up, or handed on with a valid message.
  static void serve(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace platform::plugins
