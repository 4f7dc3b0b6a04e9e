/*
 * Takes external file drags from a web view before the view's own handlers and reports them to the
 * host as phases. The first motion of a new drag asks for its URI list, and when the data arrives
 * Enter is delivered with the local paths; later motions deliver Over. A leave is put off to an
 * idle callback, because a drop comes straight after its own leave; the drop sets dropping_ first,
 * so the idle callback then skips the Leave. The drop asks for the data again, and its arrival
 * finishes the drag and delivers Drop. The state current_, entered_ and dropping_ is reset
 * whenever a drag ends.
 */
#include "platform/gtk/file_drop.hpp"

namespace platform::gtk {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

}  // namespace

std::vector<std::string> file_paths_of(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    // Only files of this machine: a URI of another scheme or host, or a
    // malformed one, gives no path.
    gchar* raw_host = nullptr;
    GCharPtr path(g_filename_from_uri(uri.c_str(), &raw_host, nullptr));
    // The host string is freed even when no path was returned.
    GCharPtr host(raw_host);
    const bool local = !host || g_ascii_strcasecmp(host.get(), "localhost") == 0 ||
                       g_ascii_strcasecmp(host.get(), g_get_host_name()) == 0;
    if (path && local) paths.emplace_back(path.get());
  }
  return paths;
}

FileDropTarget::FileDropTarget(GtkWidget* view, BackendHost& host, std::string label)
    : view_(view), host_(host), label_(std::move(label)) {
  // Connected before the web view's own handlers run (they are the class's).
  signals_.connect(view, "drag-motion", &FileDropTarget::on_motion, this);
  signals_.connect(view, "drag-leave", &FileDropTarget::on_leave, this);
  signals_.connect(view, "drag-drop", &FileDropTarget::on_drop, this);
  signals_.connect(view, "drag-data-received", &FileDropTarget::on_data, this);
}

FileDropTarget::~FileDropTarget() {
  signals_.clear();
  if (leave_source_ != 0) g_source_remove(leave_source_);
}

bool FileDropTarget::takes(GdkDragContext* context) const {
  // Drags that start in the view itself are left to the web view.
  if (gtk_drag_get_source_widget(context) == view_) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

PhysicalPosition FileDropTarget::physical(gint x, gint y) const {
  // Scales the view's logical coordinates to device pixels: (10, 20) at scale 2 gives (20, 40).
  const int scale = gtk_widget_get_scale_factor(view_);
  return {x * scale, y * scale};
}

void FileDropTarget::deliver(DragDropPhase phase, std::vector<std::string> paths) {
  host_.on_drag_drop(label_, DragDrop{phase, std::move(paths), position_});
}

gboolean FileDropTarget::on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer self) {
  auto* target = static_cast<FileDropTarget*>(self);
  if (!target->takes(context)) return FALSE;
  target->position_ = target->physical(x, y);
  // A context different from current_ means a new drag: its state is reset and its data is
  // requested, and on_data delivers the Enter.
  if (context != target->current_) {
    // A new drag: its paths come with the data asked for here.
    target->current_ = context;
    target->entered_ = false;
    target->dropping_ = false;
    gtk_drag_get_data(view, context, uri_list_atom(), time);
  } else if (target->entered_) {
    target->deliver(DragDropPhase::Over, {});
  }
  // Always offers a copy; returning TRUE claims the motion, so the web view's handler does not see
  // it.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void FileDropTarget::on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer self) {
  auto* target = static_cast<FileDropTarget*>(self);
  // Leaves of drags not taken here go on to the web view.
  if (context != target->current_) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // A drop follows its own leave at once: report the leave only when none came.
  if (target->leave_source_ == 0) target->leave_source_ = g_idle_add(&FileDropTarget::deliver_leave, target);
}

gboolean FileDropTarget::deliver_leave(gpointer self) {
  auto* target = static_cast<FileDropTarget*>(self);
  target->leave_source_ = 0;
  // A drop since the leave sets dropping_, and a finished drop clears current_, so in both cases
  // no Leave is sent.
  if (!target->dropping_ && target->current_) {
    const bool entered = target->entered_;
    target->current_ = nullptr;
    target->entered_ = false;
    // A Leave is reported only for a drag whose Enter was.
    if (entered) target->deliver(DragDropPhase::Leave, {});
  }
  return G_SOURCE_REMOVE;
}

gboolean FileDropTarget::on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self) {
  auto* target = static_cast<FileDropTarget*>(self);
  if (!target->takes(context)) return FALSE;
  // The drop may come for a context seen in no motion, so it is made current here.
  target->current_ = context;
  target->dropping_ = true;
  target->position_ = target->physical(x, y);
  // The paths come with the data, and on_data delivers the Drop.
  gtk_drag_get_data(view, context, uri_list_atom(), time);
  return TRUE;
}

void FileDropTarget::on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                             guint time, gpointer self) {
  auto* target = static_cast<FileDropTarget*>(self);
  // Data for any other drag belongs to the web view.
  if (context != target->current_) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  std::vector<std::string> uris;
  // Null when the selection holds no URI list, which leaves the paths empty.
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  std::vector<std::string> paths = file_paths_of(uris);
  if (target->dropping_) {
    target->current_ = nullptr;
    target->dropping_ = false;
    target->entered_ = false;
    // The drag is reported to its source as done, and not as a move (no delete), before the host
    // hears of it.
    gtk_drag_finish(context, TRUE, FALSE, time);
    target->deliver(DragDropPhase::Drop, std::move(paths));
    return;
  }
  // Enter is delivered once per drag; later data replies outside a drop are ignored.
  if (!target->entered_) {
    target->entered_ = true;
    target->deliver(DragDropPhase::Enter, std::move(paths));
  }
}

}  // namespace platform::gtk
