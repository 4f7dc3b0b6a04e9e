// The default window icon: the first image of icons/icon.ico, decoded when the
// program is built (tools/ico_to_rgba).
#pragma once

#include "platform/base/types.hpp"

namespace shell {

platform::Image embedded_window_icon();

}  // namespace shell
