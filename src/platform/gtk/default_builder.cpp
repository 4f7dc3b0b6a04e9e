/*
 * Builds the application on a GTK backend after limiting heap arenas.
 */
#include "platform/gtk/default_builder.hpp"

#include "platform/gtk/gtk_backend.hpp"
#include "platform/os/heap_arenas.hpp"

namespace platform {

Builder default_builder() {
  os::limit_heap_arenas();
  return Builder(std::make_unique<gtk::GtkBackend>());
}

}  // namespace platform
