// The application builder on the GTK backend, the product's platform.
#pragma once

#include "platform/core/app.hpp"

namespace platform {

// A builder on a new GTK backend; the calling thread becomes the main thread.
Builder default_builder();

}  // namespace platform
