// Menus on the GTK backend through the real core: a chosen check item is
// flipped before its menu event, setting a tick is no choice of the user's
// (GTK activates a check item when its tick is set), every menu event
// reaches both the application's handlers and the tray's callback, and a
// popup over a window answers a waiting task only once it has closed.
#include "platform/gtk/gtk_casts.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/menus/menu.hpp"
#include "platform/menus/tray.hpp"
#include "support/gui_app.hpp"
#include "support/gui_gtk_app.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wold-style-cast"  // GTK's cast macros

#include <future>

using test::gui::wait_until;

namespace {

class GtkMenus : public ::testing::Test {
 protected:
  GtkMenus() {
    app_ = test::gui::make_gtk_app(
        test::gui_context({{"/index.html", "<!doctype html><title>menu</title>menu"}}, std::nullopt,
                          std::make_shared<test::RecordingGate>()),
        {}, [this](platform::Builder& b) {
          b.on_menu_event([this](const platform::AppHandle&, const std::string& id) { app_events_.push_back(id); });
        });
  }

  // The GTK widget of an item (for activating it as the user would).
  static GtkWidget* widget_of(GtkMenu* menu, std::size_t index) {
    GList* children = gtk_container_get_children(platform::gtk::as_container(platform::gtk::as_widget(menu)));
    auto* widget = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
    g_list_free(children);
    return widget;
  }

  test::gui::TempHome home_;
  test::gui::GtkApp app_;
  std::vector<std::string> app_events_;
};

TEST_F(GtkMenus, ChecksFlipBeforeTheirEventAndSettingATickSendsNone) {
  const platform::AppHandle app = app_.handle();
  auto check = platform::new_check_menu_item(app, "tick", "Tick", true, false);
  auto plain = platform::new_menu_item(app, "plain", "Plain", true);
  auto separator = platform::new_menu_separator(app);
  ASSERT_TRUE(check && plain && separator);
  auto menu = platform::new_menu(app, {*plain, *separator, *check});
  ASSERT_TRUE(menu);
  EXPECT_FALSE(platform::new_menu(app, {*plain}).ok()) << "an item went into a second menu";

  std::vector<std::string> tray_events;
  std::vector<bool> ticks_seen;
  auto tray = platform::TrayIconBuilder("gui_tray")
                  .menu(*menu)
                  .on_menu_event([&](const platform::AppHandle&, const std::string& id) {
                    tray_events.push_back(id);
                    if (id == "tick") ticks_seen.push_back(*check->is_checked());
                  })
                  .build(app);
  ASSERT_TRUE(tray.ok()) << tray.message();

  ASSERT_TRUE(check->set_checked(true).ok());
  EXPECT_TRUE(*check->is_checked());
  EXPECT_TRUE(app_events_.empty()) << "setting the tick was reported as a choice";

  // The user chooses the check item, then the plain one.
  GtkMenu* native = static_cast<platform::gtk::GtkNativeMenu*>(menu->native().get())->menu();
  gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(native, 2)));
  gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(native, 0)));
  EXPECT_FALSE(*check->is_checked());
  EXPECT_EQ(ticks_seen, std::vector<bool>{false});
  EXPECT_EQ(app_events_, (std::vector<std::string>{"tick", "plain"}));
  EXPECT_EQ(tray_events, (std::vector<std::string>{"tick", "plain"}));
  EXPECT_FALSE(plain->is_checked().ok());
}

TEST_F(GtkMenus, APopupAnswersTheWaitingTaskOnceItHasClosed) {
  const platform::AppHandle app = app_.handle();
  auto window = platform::WindowBuilder(app, "main", platform::WebviewUrl::app("index.html")).build();
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(wait_until([&] { return *window->is_visible(); }));
  auto item = platform::new_menu_item(app, "only", "Only", true);
  ASSERT_TRUE(item);
  auto menu = platform::new_menu(app, {*item});
  ASSERT_TRUE(menu);
  GtkWidget* widget = platform::gtk::as_widget(static_cast<platform::gtk::GtkNativeMenu*>(menu->native().get())->menu());

  auto answer = test::start_task(app.runtime(), platform::open_popup_menu(*window, *menu));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(widget) != FALSE; })) << "the menu did not open";
  EXPECT_FALSE(wait_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::milliseconds(300)));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(widget));
  ASSERT_TRUE(wait_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(answer.get().ok());
  EXPECT_TRUE(app_events_.empty());

  // A window that is not on screen cannot hold a popup.
  ASSERT_TRUE(window->hide().ok());
  ASSERT_TRUE(wait_until([&] { return !*window->is_visible(); }));
  auto hidden = test::start_task(app.runtime(), platform::open_popup_menu(*window, *menu));
  ASSERT_TRUE(wait_until([&] { return hidden.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const auto refused = hidden.get();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "the window is not on screen");
}

// Menus change after they are built: items go in at a position and come
// out again (an item taken out may join another menu), texts and the
// enabled state change on the widgets, and an item put in later reports
// its choice like the others.
TEST_F(GtkMenus, ItemsGoInAndOutAndChangeOnTheWidgets) {
  const platform::AppHandle app = app_.handle();
  auto a = platform::new_menu_item(app, "a", "A", true);
  auto b = platform::new_menu_item(app, "b", "B", true);
  auto late = platform::new_menu_item(app, "late", "Late", true);
  ASSERT_TRUE(a && b && late);
  auto menu = platform::new_menu(app, {*a, *b});
  auto other = platform::new_menu(app, {});
  ASSERT_TRUE(menu && other);
  GtkMenu* native = static_cast<platform::gtk::GtkNativeMenu*>(menu->native().get())->menu();
  const auto labels = [&] {
    std::vector<std::string> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(native));
    for (GList* it = children; it; it = it->next) {
      GtkWidget* widget = GTK_WIDGET(it->data);
      out.push_back(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) +
                    (gtk_widget_is_sensitive(widget) ? "" : " (disabled)"));
    }
    g_list_free(children);
    return out;
  };

  ASSERT_TRUE(menu->native()->insert(*late->native(), 1).ok());
  EXPECT_FALSE(menu->native()->insert(*late->native(), 0).ok()) << "an item went in twice";
  EXPECT_FALSE(other->native()->insert(*a->native(), 0).ok()) << "an item went into a second menu";
  EXPECT_FALSE(menu->native()->insert(*platform::new_menu_item(app, "far", "Far", true)->native(), 9).ok());
  ASSERT_TRUE(late->native()->set_label("Later").ok());
  ASSERT_TRUE(b->native()->set_enabled(false).ok());
  EXPECT_EQ(labels(), (std::vector<std::string>{"A", "Later", "B (disabled)"}));

  gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(native, 1)));
  EXPECT_EQ(app_events_, std::vector<std::string>{"late"});

  ASSERT_TRUE(menu->native()->remove(*a->native()).ok());
  EXPECT_FALSE(menu->native()->remove(*a->native()).ok());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Later", "B (disabled)"}));
  ASSERT_TRUE(other->native()->insert(*a->native(), 0).ok());
  EXPECT_FALSE(platform::new_menu_separator(app)->native()->set_label("x").ok());
}

}  // namespace
