// Files dragged onto a window from outside: taken from the web view before
// it sees them, so that a dropped file never becomes a navigation of the
// page, and reported to the host as the window's drag-and-drop phases
// (enter and drop with the files' paths). Drags that start in the web view
// itself, and drags that carry no URI list, stay the web view's.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace platform::gtk {

// The local paths of a URI list's file URIs, in order; other URIs are left out.
std::vector<std::string> file_paths_of(const std::vector<std::string>& uris);

class FileDropTarget {
 public:
  FileDropTarget(GtkWidget* view, BackendHost& host, std::string label);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  static gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_leave(GtkWidget* view, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget* view, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                      guint info, guint time, gpointer self);
  static gboolean deliver_leave(gpointer self);

  bool takes(GdkDragContext* context) const;
  PhysicalPosition physical(gint x, gint y) const;
  void deliver(DragDropPhase phase, std::vector<std::string> paths);

  GtkWidget* view_;
  BackendHost& host_;
  const std::string label_;
  SignalGroup signals_;
  GdkDragContext* current_ = nullptr;  // the drag being taken, not owned
  bool entered_ = false;
  bool dropping_ = false;
  PhysicalPosition position_;
  guint leave_source_ = 0;
};

}  // namespace platform::gtk
