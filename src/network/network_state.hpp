// The shared online flag: written by the connectivity monitor after every probe.
#pragma once

#include "platform/core/app.hpp"

#include <atomic>

namespace shell {

struct NetworkState {
  std::atomic<bool> online{true};
};

// Offline only when the state is registered and says so.
inline bool known_offline(const platform::AppHandle& app) {
  auto state = app.find_state<NetworkState>();
  return state && !state->online.load();
}

}  // namespace shell
