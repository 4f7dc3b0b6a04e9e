// Menus on GTK: items and check items as GtkMenuItem widgets, menus as
// GtkMenu, popped up at the pointer over a window. Choosing an item tells
// the host its id; GTK flips a check item's tick before that.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::gtk {

class GtkNativeMenuItem final : public NativeMenuItem {
 public:
  GtkNativeMenuItem(BackendHost& host, const MenuItemSpec& spec);
  Result<bool> checked() override;
  Result<void> set_checked(bool checked) override;
  Result<void> set_label(const std::string& label) override;
  Result<void> set_enabled(bool enabled) override;
  Result<void> set_submenu(NativeMenu& menu) override;
  GtkWidget* widget() const { return widget_.get(); }

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);

  BackendHost& host_;
  const MenuItemSpec spec_;
  GObjectPtr<GtkWidget> widget_;
  SignalConnection activate_;
};

class GtkNativeMenu final : public NativeMenu {
 public:
  explicit GtkNativeMenu(const std::vector<GtkWidget*>& items);
  ~GtkNativeMenu() override;
  GtkNativeMenu(const GtkNativeMenu&) = delete;
  GtkNativeMenu& operator=(const GtkNativeMenu&) = delete;

  GtkMenu* menu() const;
  Result<void> insert(NativeMenuItem& item, std::size_t position) override;
  Result<void> remove(NativeMenuItem& item) override;
  // At the pointer, over the window; `closed` runs once the menu has gone.
  Result<void> popup(GtkWidget* window, std::function<void()> closed);

 private:
  static void on_deactivate(GtkMenuShell* shell, gpointer self);

  GObjectPtr<GtkWidget> menu_;
  SignalConnection deactivate_;
  std::function<void()> closed_;
};

}  // namespace platform::gtk
