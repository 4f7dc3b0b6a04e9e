/*
 * Builds a GTK menu bar from a tree of MenuBarItem entries and reports which item the user picks.
 * fill walks the entries recursively. It makes a separator, check item or plain item for each, and
 * a nested GtkMenu holding the children for a submenu. Each clickable item gets its id as object
 * data. on_activate reads that id back and passes it to the chosen callback. The bar is built and
 * shown in the constructor and destroyed with the MenuBar.
 */
#include "platform/gtk/menu_bar.hpp"

#include "platform/gtk/gtk_casts.hpp"

namespace platform::gtk {
namespace {

constexpr const char* ID_KEY = "qv-menu-bar-id";

// The label, and the accelerator's text beside it where there is one.
void add_label(GtkWidget* item, const MenuItemSpec& spec) {
  // The 24-pixel spacing separates the label from the accelerator text. That text is only shown
  // here, not bound as a key.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* label = gtk_label_new(spec.label.c_str());
  gtk_label_set_xalign(as_label(label), 0.0F);
  gtk_box_pack_start(as_box(box), label, TRUE, TRUE, 0);
  if (!spec.accelerator.empty()) {
    GtkWidget* keys = gtk_label_new(spec.accelerator.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), "accelerator");
    gtk_box_pack_end(as_box(box), keys, FALSE, FALSE, 0);
  }
  gtk_container_add(as_container(item), box);
}

}  // namespace

MenuBar::MenuBar(const std::vector<MenuBarItem>& entries, std::function<void(const std::string&)> chosen)
    : bar_(GObjectPtr<GtkWidget>::ref(gtk_menu_bar_new())), chosen_(std::move(chosen)) {
  fill(bar_.get(), entries);
  gtk_widget_show_all(bar_.get());
}

MenuBar::~MenuBar() { gtk_widget_destroy(bar_.get()); }

void MenuBar::fill(GtkWidget* shell, const std::vector<MenuBarItem>& entries) {
  for (const auto& entry : entries) {
    const MenuItemSpec& spec = entry.spec;
    GtkWidget* item = nullptr;
    switch (spec.kind) {
      case MenuItemKind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuItemKind::Check:
        item = gtk_check_menu_item_new();
        // Before the handler: setting the tick activates the item.
        gtk_check_menu_item_set_active(as_check_menu_item(item), spec.checked ? TRUE : FALSE);
        break;
      case MenuItemKind::Item:
      case MenuItemKind::Submenu:
        item = gtk_menu_item_new();
        break;
    }
    if (spec.kind != MenuItemKind::Separator) {
      add_label(item, spec);
      gtk_widget_set_sensitive(item, spec.enabled ? TRUE : FALSE);
    }
    if (spec.kind == MenuItemKind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill(submenu, entry.children);
      gtk_menu_item_set_submenu(as_menu_item(item), submenu);
    } else if (spec.kind != MenuItemKind::Separator) {
      // The id is copied with g_strdup and freed with g_free when the item is finalized, so the
      // spec may go away.
      g_object_set_data_full(as_object(item), ID_KEY, g_strdup(spec.id.c_str()), g_free);
      // The handler keeps this; the destructor destroys the bar and its items, so no activation
      // reaches a deleted MenuBar.
      connect_for_life(item, "activate", &MenuBar::on_activate, this);
    }
    gtk_menu_shell_append(as_menu_shell(shell), item);
  }
}

void MenuBar::on_activate(GtkMenuItem* item, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(as_object(item), ID_KEY));
  auto* bar = static_cast<MenuBar*>(self);
  // An item without an id, or an empty callback, drops the choice.
  if (id && bar->chosen_) bar->chosen_(id);
}

}  // namespace platform::gtk
