// The main window's zoom factor, shared through the state manager.
#pragma once

#include <mutex>

namespace shell {

inline constexpr double ZOOM_MIN = 0.5;
inline constexpr double ZOOM_MAX = 2.5;
inline constexpr double ZOOM_STEP = 0.1;
inline constexpr double ZOOM_DEFAULT = 1.0;

struct ZoomState {
  std::mutex mutex;
  double factor = ZOOM_DEFAULT;
};

}  // namespace shell
