// Dragging files in GUI and end-to-end tests: a window of the test's own
// that offers a URI list when dragged, and the pointer driven through the X
// server by xdotool. Header only: it needs GTK.
#pragma once

#include <gtk/gtk.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace test::gui {

// A window of the test's own that offers a URI list when dragged.
struct DragSource {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::vector<std::string> uris;

  explicit DragSource(std::vector<std::string> offered) : uris(std::move(offered)) {
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(window, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                       auto* source = static_cast<DragSource*>(self);
                       std::vector<gchar*> list;
                       for (auto& uri : source->uris) list.push_back(uri.data());
                       list.push_back(nullptr);
                       gtk_selection_data_set_uris(data, list.data());
                     }),
                     this);
    gtk_widget_show(window);
  }
  ~DragSource() { gtk_widget_destroy(window); }
};

// Runs xdotool with the arguments without waiting for it.
inline void pointer(const std::vector<std::string>& args) {
  std::vector<gchar*> argv = {const_cast<gchar*>("xdotool")};
  for (const auto& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    throw std::runtime_error(error ? error->message : "xdotool did not start");
  }
}

}  // namespace test::gui
