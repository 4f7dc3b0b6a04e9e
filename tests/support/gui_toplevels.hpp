// GUI test helpers: the visible toplevel windows of a GTK type, and a gate
// that judges pages by the program's own access table.
#pragma once

#include "config/access_data.hpp"
#include "platform/core/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

namespace test::gui {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
template <class T>
std::vector<T*> toplevels_of_type(GType type) {
  std::vector<T*> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found.push_back(static_cast<T*>(item->data));
    }
  }
  g_list_free(toplevels);
  return found;
}

// The web view of one of the application's windows (below its menu bar).
inline GtkWidget* web_view_of(GtkWindow* window) {
  GtkWidget* found = nullptr;
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  GList* children = box && GTK_IS_CONTAINER(box) ? gtk_container_get_children(GTK_CONTAINER(box)) : nullptr;
  for (GList* item = children; item; item = item->next) {
    if (WEBKIT_IS_WEB_VIEW(item->data)) found = GTK_WIDGET(item->data);
  }
  g_list_free(children);
  return found;
}
#pragma GCC diagnostic pop

// The program's access table, which also admits the test's report command.
class ProgramGate final : public platform::CommandGate {
 public:
  ProgramGate() : table_(shell::build_access_table(shell::build_permission_manifests())) {}
  std::optional<platform::Admission> check_command_access(const platform::CallOrigin& origin) const override {
    if (origin.command == "report") return platform::Admission{};
    return table_->check_command_access(origin);
  }

 private:
  std::shared_ptr<const platform::AccessTable> table_;
};

}  // namespace test::gui
