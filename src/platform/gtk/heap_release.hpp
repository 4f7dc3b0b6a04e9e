// Hands the C library's free heap back to the system some seconds after a
// window has gone.
#pragma once

namespace platform::gtk {

// Main thread only. Several closings before the release share one.
void release_freed_heap_later();

}  // namespace platform::gtk
