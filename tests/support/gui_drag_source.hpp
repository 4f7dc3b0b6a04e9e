// Dragging files in GUI and end-to-end tests: a window of the test's own
// that offers a URI list when dragged, and the pointer driven through the X
// server by xdotool. Each step of a drag waits for what it brings about
// (the press reaching the source, the drag beginning, the target answering,
// the drag ending), so that a slow target or a loaded machine only makes the
// steps take longer. Header only: it needs GTK.
#pragma once

#include "support/gui_loop.hpp"

#include <gtk/gtk.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace test::gui {

// A window of the test's own that offers a URI list when dragged, and what
// it has seen of its drag.
struct DragSource {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::vector<std::string> uris;
  bool pressed = false;            // the first button went down over the window
  GdkDragContext* drag = nullptr;  // the drag once it has begun
  bool ended = false;              // the drag is over, dropped or not

  explicit DragSource(std::vector<std::string> offered) : uris(std::move(offered)) {
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(window, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) {
                       if (event->button == 1) static_cast<DragSource*>(self)->pressed = true;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer self) {
                       auto* source = static_cast<DragSource*>(self);
                       if (source->drag) g_object_unref(source->drag);
                       source->drag = GDK_DRAG_CONTEXT(g_object_ref(context));
                       source->ended = false;
                     }),
                     this);
    g_signal_connect(window, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
                       static_cast<DragSource*>(self)->ended = true;
                     }),
                     this);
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
  ~DragSource() {
    gtk_widget_destroy(window);
    if (drag) g_object_unref(drag);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // The window the drag is over takes drops and answered the drag's last
  // position with an action: letting go now drops there.
  bool taken() const {
    return drag && gdk_drag_context_get_dest_window(drag) && gdk_drag_context_get_selected_action(drag) != 0;
  }
};

// Runs xdotool with the arguments and waits until it has ended (by then the
// X server has the input it made); whether it succeeded.
inline bool pointer(const std::vector<std::string>& args) {
  std::vector<gchar*> argv = {const_cast<gchar*>("xdotool")};
  for (const auto& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, &error)) {
    const std::string why = error ? error->message : "xdotool did not start";
    if (error) g_error_free(error);
    throw std::runtime_error(why);
  }
  struct Exit {
    bool done = false;
    gint status = 0;
  } exit;
  g_child_watch_add(
      pid,
      [](GPid child, gint status, gpointer data) {
        auto* e = static_cast<Exit*>(data);
        e->status = status;
        e->done = true;
        g_spawn_close_pid(child);
      },
      &exit);
  if (!wait_until([&] { return exit.done; })) throw std::runtime_error("xdotool did not end");
  return g_spawn_check_wait_status(exit.status, nullptr) != FALSE;
}

// Presses the first button over the source and moves the pointer past the
// drag threshold; what went wrong, or nothing once the drag has begun.
inline std::string begin_drag(DragSource& source) {
  if (!pointer({"mousemove", "60", "60", "mousedown", "1"})) return "xdotool failed to press the button";
  if (!wait_until([&] { return source.pressed; })) return "the press did not reach the drag source";
  if (!pointer({"mousemove", "80", "80"})) return "xdotool failed to move the pointer";
  if (!wait_until([&] { return source.drag != nullptr; })) return "the drag did not begin";
  return {};
}

// Moves the pointer while dragging (xdotool mousemove arguments) and waits
// until the window under it takes the drag; what went wrong, or nothing.
inline std::string drag_onto(DragSource& source, const std::vector<std::string>& move) {
  std::vector<std::string> args = {"mousemove"};
  args.insert(args.end(), move.begin(), move.end());
  if (!pointer(args)) return "xdotool failed to move the pointer";
  if (!wait_until([&] { return source.taken(); })) return "the window under the pointer did not take the drag";
  return {};
}

// Lets go of the button and waits until the drag has ended; what went
// wrong, or nothing.
inline std::string release(DragSource& source) {
  if (!pointer({"mouseup", "1"})) return "xdotool failed to let go of the button";
  if (!wait_until([&] { return source.ended; })) return "the drag did not end";
  return {};
}

}  // namespace test::gui
