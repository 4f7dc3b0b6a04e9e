// The C library keeps what a closed window's web view freed (about 5 MiB
// after the splash) mapped and resident in its arenas: it returns memory
// only from the top of the main heap, and a quiet program never frees
// enough there again. Once the engine has finished tearing the view down, a
// trim gives the free pages of every arena back to the system.
#include "platform/gtk/heap_release.hpp"

#include <glib.h>
#include <malloc.h>

namespace platform::gtk {
namespace {

// Long enough for the view's teardown and its web process's goodbye.
constexpr guint RELEASE_DELAY_SECONDS = 3;

guint pending_release = 0;

gboolean release(gpointer) {
  pending_release = 0;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void release_freed_heap_later() {
  if (pending_release != 0) return;
  pending_release = g_timeout_add_seconds(RELEASE_DELAY_SECONDS, &release, nullptr);
}

}  // namespace platform::gtk
