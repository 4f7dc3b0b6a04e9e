// The icon of every window that sets none of its own.
#pragma once

#include "platform/base/types.hpp"

namespace platform::gtk {

// Ignored when the pixel data does not match the stated size.
void set_default_window_icon(const Image& icon);

}  // namespace platform::gtk
