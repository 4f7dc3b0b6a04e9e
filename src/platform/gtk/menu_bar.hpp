// A window's menu bar: GTK menu-bar widgets drawn from a menu's entries,
// each choice reported with the entry's id. The bar is drawn anew whenever
// the menu changes; it owns nothing of the menu it shows.
#pragma once

#include "platform/base/menu_types.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::gtk {

class MenuBar {
 public:
  MenuBar(const std::vector<MenuBarItem>& entries, std::function<void(const std::string&)> chosen);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  GtkWidget* widget() const { return bar_.get(); }

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);
  void fill(GtkWidget* shell, const std::vector<MenuBarItem>& entries);

  GObjectPtr<GtkWidget> bar_;
  std::function<void(const std::string&)> chosen_;
};

}  // namespace platform::gtk
