// The single-instance plug-in: one instance per log-on session, keyed by the
// application identifier. The first launch holds a lock file in the runtime
// folder and serves a socket beside it; a later launch in the same session
// hands its arguments and working folder over through that socket and ends
// with exit code 0, before any window opens; one the running instance does
// not take over in time ends with exit code 1. The exit removes the lock
// file and the socket.
#pragma once

#include "platform/core/app.hpp"
#include "platform/plugins/handover_server.hpp"
#include "platform/os/unique_fd.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::plugins {

// Called on the main thread of the running instance with a later launch's
// arguments (program path first) and working folder.
using SecondInstanceCallback =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

class SingleInstance {
 public:
  explicit SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  const SecondInstanceCallback& callback() const { return callback_; }

 private:
  SecondInstanceCallback callback_;
};

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  // Takes the lock or hands over; a launch that hands over ends here.
  void initialize(const AppHandle& app) override;
  // Stops serving and removes the socket and the lock file, still holding
  // the lock, then lets go of it.
  void on_exit(const AppHandle& app) override;

  // How long a later launch tries to hand over to the running instance; it
  // then ends with exit code 1 and a line on standard error, never running
  // as a second instance.
  static constexpr std::chrono::milliseconds HANDOVER_PATIENCE{15000};

 private:
  void serve(const AppHandle& app, const std::filesystem::path& socket_path);

  std::shared_ptr<SingleInstance> state_;
  UniqueFd lock_;
  std::filesystem::path lock_path_;  // set while held
  std::filesystem::path socket_path_;  // set while served
  std::unique_ptr<HandoverServer> server_;
};

}  // namespace platform::plugins
