/*
 * Turns menu specs into GTK widgets and reports what the user picks. A GtkNativeMenuItem builds
 * its widget from its spec (a separator, a check item, or a labelled item for plain and submenu
 * kinds), keeps the spec, and on "activate" passes the spec's id to the host. A GtkNativeMenu owns
 * a GtkMenu, lets items in and out with checks against a widget in two menus, and pops up at the
 * pointer over a mapped window. The popup's closing callback is stored and run later from an idle
 * source, so it runs after the chosen item's activation. Items and menus are cast to these GTK
 * classes, so both must come from this backend.
 */
#include "platform/gtk/menus.hpp"

#include "platform/gtk/gtk_casts.hpp"

#include <memory>

namespace platform::gtk {
namespace {

// The tick is set here, before the constructor connects "activate", so the initial state is not
// reported as a choice.
GtkWidget* new_item_widget(const MenuItemSpec& spec) {
  switch (spec.kind) {
    case MenuItemKind::Separator:
      return gtk_separator_menu_item_new();
    case MenuItemKind::Check: {
      GtkWidget* item = gtk_check_menu_item_new_with_label(spec.label.c_str());
      gtk_check_menu_item_set_active(as_check_menu_item(item), spec.checked ? TRUE : FALSE);
      return item;
    }
    case MenuItemKind::Item:
    case MenuItemKind::Submenu:
      break;
  }
  return gtk_menu_item_new_with_label(spec.label.c_str());
}

// Shared by checked() and set_checked() so both refuse non-check items with the same message.
Error not_a_check_item() { return make_error("the menu item is not a check item"); }

}  // namespace

GtkNativeMenuItem::GtkNativeMenuItem(BackendHost& host, const MenuItemSpec& spec)
    : host_(host), spec_(spec), widget_(GObjectPtr<GtkWidget>::ref(new_item_widget(spec))) {
  gtk_widget_set_sensitive(widget_.get(), spec.enabled ? TRUE : FALSE);
  // Shown now so the item appears as soon as it is appended to a menu.
  gtk_widget_show(widget_.get());
  // A submenu item is activated when its menu opens: that is no choice.
  if (spec.kind != MenuItemKind::Separator && spec.kind != MenuItemKind::Submenu) {
    activate_ = connect_signal(widget_.get(), "activate", &GtkNativeMenuItem::on_activate, this);
  }
}

// For a check item GTK has flipped the tick before this runs, so the host can read the new state
// through checked().
void GtkNativeMenuItem::on_activate(GtkMenuItem*, gpointer self) {
  auto* item = static_cast<GtkNativeMenuItem*>(self);
  item->host_.on_menu_item_chosen(*item, item->spec_.id);
}

Result<void> GtkNativeMenuItem::set_submenu(NativeMenu& menu) {
  if (spec_.kind != MenuItemKind::Submenu) return make_error("the menu item is not a submenu item");
  GtkMenu* submenu = static_cast<GtkNativeMenu&>(menu).menu();
  // A menu that popup() has attached to a window also has an attach widget, so it is refused here
  // too.
  if (gtk_menu_get_attach_widget(submenu)) return make_error("the menu already belongs to an item");
  gtk_menu_item_set_submenu(as_menu_item(widget_.get()), as_widget(submenu));
  return ok();
}

Result<bool> GtkNativeMenuItem::checked() {
  if (spec_.kind != MenuItemKind::Check) return not_a_check_item();
  // Reads the widget, not spec_, so the user's own toggles are seen.
  return gtk_check_menu_item_get_active(as_check_menu_item(widget_.get())) != FALSE;
}

Result<void> GtkNativeMenuItem::set_checked(bool checked) {
  if (spec_.kind != MenuItemKind::Check) return not_a_check_item();
  // Setting the tick activates the item in GTK; that is no choice of the user's.
  g_signal_handlers_block_by_func(widget_.get(), reinterpret_cast<gpointer>(&GtkNativeMenuItem::on_activate), this);
  gtk_check_menu_item_set_active(as_check_menu_item(widget_.get()), checked ? TRUE : FALSE);
  g_signal_handlers_unblock_by_func(widget_.get(), reinterpret_cast<gpointer>(&GtkNativeMenuItem::on_activate), this);
  return ok();
}

Result<void> GtkNativeMenuItem::set_label(const std::string& label) {
  if (spec_.kind == MenuItemKind::Separator) return make_error("a separator has no text");
  // spec_ is const and keeps its original label; only the widget shows the new text.
  gtk_menu_item_set_label(as_menu_item(widget_.get()), label.c_str());
  return ok();
}

Result<void> GtkNativeMenuItem::set_enabled(bool enabled) {
  // Applies to every kind, separators included.
  gtk_widget_set_sensitive(widget_.get(), enabled ? TRUE : FALSE);
  return ok();
}

GtkNativeMenu::GtkNativeMenu(const std::vector<GtkWidget*>& items)
    : menu_(GObjectPtr<GtkWidget>::ref(gtk_menu_new())) {
  // Widgets are appended in the order given.
  for (GtkWidget* item : items) gtk_menu_shell_append(as_menu_shell(menu_.get()), item);
  deactivate_ = connect_signal(menu_.get(), "deactivate", &GtkNativeMenu::on_deactivate, this);
}

GtkNativeMenu::~GtkNativeMenu() {
  // The signal is cut first, so nothing from the teardown reaches on_deactivate with this object.
  deactivate_.disconnect();
  if (gtk_menu_get_attach_widget(menu())) gtk_menu_detach(menu());
  gtk_widget_destroy(menu_.get());
}

GtkMenu* GtkNativeMenu::menu() const { return as_menu(menu_.get()); }

Result<void> GtkNativeMenu::insert(NativeMenuItem& item, std::size_t position) {
  GtkWidget* widget = static_cast<GtkNativeMenuItem&>(item).widget();
  if (gtk_widget_get_parent(widget)) return make_error("the menu item already belongs to a menu");
  GList* children = gtk_container_get_children(as_container(menu_.get()));
  const std::size_t count = g_list_length(children);
  g_list_free(children);
  // The position counts every child, separators included: with 3 children, 3 appends at the end
  // and 4 is refused.
  if (position > count) return make_error("the position lies beyond the menu's items");
  gtk_menu_shell_insert(as_menu_shell(menu_.get()), widget, static_cast<gint>(position));
  return ok();
}

Result<void> GtkNativeMenu::remove(NativeMenuItem& item) {
  GtkWidget* widget = static_cast<GtkNativeMenuItem&>(item).widget();
  // Only a widget whose parent is this menu is removed; one in another menu is refused.
  if (gtk_widget_get_parent(widget) != menu_.get()) return make_error("the menu item is not in this menu");
  gtk_container_remove(as_container(menu_.get()), widget);
  return ok();
}

Result<void> GtkNativeMenu::popup(GtkWidget* window, std::function<void()> closed) {
  if (gtk_widget_get_visible(menu_.get())) return make_error("the menu is already open");
  GdkWindow* surface = gtk_widget_get_window(window);
  // The window must be realized and mapped, since the pointer position and the popup both need its
  // GdkWindow.
  if (!surface || !gtk_widget_get_mapped(window)) return make_error("the window is not on screen");
  // A menu attached to another widget is moved to this window first.
  if (gtk_menu_get_attach_widget(menu()) != window) {
    if (gtk_menu_get_attach_widget(menu())) gtk_menu_detach(menu());
    gtk_menu_attach_to_widget(menu(), window, nullptr);
  }
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  GdkRectangle at{0, 0, 1, 1};
  // Without a pointer the 1x1 rectangle stays at the window's top-left corner.
  if (pointer) gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
  closed_ = std::move(closed);
  // North-west on both sides puts the menu's top-left corner at the pointer.
  gtk_menu_popup_at_rect(menu(), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  // If GTK did not show the menu, no deactivate will follow, so the callback is dropped and not
  // run.
  if (!gtk_widget_get_visible(menu_.get())) {
    closed_ = nullptr;
    return make_error("the menu could not be shown");
  }
  return ok();
}

void GtkNativeMenu::on_deactivate(GtkMenuShell*, gpointer self) {
  auto* menu = static_cast<GtkNativeMenu*>(self);
  // Nothing is pending when the menu closes outside popup(), for example as a submenu.
  if (!menu->closed_) return;
  // GTK deactivates the menu before it activates the chosen item: the
  // closing is told once that has run.
  auto* closed = new std::function<void()>(std::move(menu->closed_));
  // Cleared so the callback runs at most once per popup; the heap copy does not depend on this
  // object, so it still runs if the menu is destroyed before the idle source fires.
  menu->closed_ = nullptr;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes the destroy notify delete the heap copy.
        return G_SOURCE_REMOVE;
      },
      closed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform::gtk
