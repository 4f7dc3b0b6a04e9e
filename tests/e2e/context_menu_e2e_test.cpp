// The native context menu end to end: a stand-in page of the web
// application in window "main" calls qv_show_context_menu through the real
// gate and dispatcher; the menu is read back from GTK while it is open, then
// dismissed with Escape (xdotool) or an item is chosen, and the page's
// answer, which only comes once the menu has closed, reaches the stand-in.
#include "support/e2e_app.hpp"
#include "support/e2e_loop.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

namespace {

using platform::json;
using test::gui::wait_until;
using namespace std::chrono_literals;

// The page's answer has to report this origin's host and scheme.
const std::string APP = "https://app.kelvara.test";
const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/context-menu";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
// The menu on screen now, if any.
GtkMenuShell* open_menu() {
  // Looks for a menu that is the child of a toplevel and is mapped. With several such menus the
  // last one wins; with none the result is null.
  GtkMenuShell* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) found = GTK_MENU_SHELL(child);
  }
  g_list_free(toplevels);
  return found;
}

// Its entries in order: labels, "---" for separators.
std::vector<std::string> entries_of(GtkMenuShell* menu) {
  std::vector<std::string> entries;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = children; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
      entries.push_back("---");
    } else {
      std::string entry = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
      if (!gtk_widget_is_sensitive(widget)) entry += " (disabled)";
      if (GTK_IS_CHECK_MENU_ITEM(widget)) entry += " (check)";
      entries.push_back(entry);
    }
  }
  g_list_free(children);
  return entries;
}

// Exact label match with separators skipped; null when no item matches, the last match when
// several do.
GtkWidget* item_labelled(GtkMenuShell* menu, const std::string& label) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = children; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (!GTK_IS_SEPARATOR_MENU_ITEM(widget) && label == gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) found = widget;
  }
  g_list_free(children);
  return found;
}
#pragma GCC diagnostic pop

class ContextMenuEndToEnd : public testing::Test {
 protected:
  // The Standin is created before the app; the configure hook records each menu event id, so the
  // test can compare what a chosen item dispatched.
  ContextMenuEndToEnd() {
    test::e2e::StandinOptions options;
    options.pages = PAGES;
    standin_ = std::make_unique<test::e2e::Standin>(options);
    test::e2e::E2eAppOptions app_options;
    app_options.configure = [this](platform::Builder& b) {
      b.on_menu_event([this](const platform::AppHandle&, const std::string& id) { menu_events_.push_back(id); });
    };
    app_ = std::make_unique<test::e2e::E2eApp>(test::e2e::make_e2e_app(app_options));
  }
  // Only a constructed app is released, and releasing it must succeed.
  ~ContextMenuEndToEnd() override {
    if (app_) {
      EXPECT_TRUE(test::e2e::release_app(*app_));
    }
  }

  // Lines without "round" read as 0, which never equals rounds 1 and 2.
  std::optional<json> report_of_round(int round, std::chrono::milliseconds timeout = 30s) {
    return test::e2e::wait_for_line(
        standin_->reports(), [&](const json& line) { return line.value("round", 0) == round; }, timeout);
  }

  // Declared first, so it is set up before the Standin and the app and torn down after them.
  test::gui::TempHome home_;
  std::unique_ptr<test::e2e::Standin> standin_;
  std::unique_ptr<test::e2e::E2eApp> app_;
  std::vector<std::string> menu_events_;
};

TEST_F(ContextMenuEndToEnd, TheMenuShowsItsEntriesAndThePageHearsOnlyOnceItHasClosed) {
  test::e2e::ScopedWindow main(test::e2e::open_window(app_->handle(), "main", APP + "/index.html"));
  ASSERT_TRUE(test::e2e::wait_for_line(standin_->reports(), [](const json& l) { return l.contains("loaded"); }));
  ASSERT_EQ(std::system("xdotool mousemove 120 140"), 0);

  struct Round {
    int round;
    std::string choice;  // empty: dismissed with Escape
  };
  // Round 1 dismisses the menu with Escape; round 2 chooses Reload. Both must produce the same
  // answer.
  for (const Round& r : {Round{1, ""}, Round{2, "Reload"}}) {
    SCOPED_TRACE(r.round);
    menu_events_.clear();
    ASSERT_TRUE(main.window().run_page_script("askForMenu(" + std::to_string(r.round) + ")").ok());
    ASSERT_TRUE(wait_until([] { return open_menu() != nullptr; }, 30s)) << "no menu opened";
    EXPECT_EQ(entries_of(open_menu()),
              (std::vector<std::string>{"Back", "Forward", "Reload", "---", "Copy", "Paste"}));
    // Open for a while: the page has no answer yet.
    EXPECT_FALSE(report_of_round(r.round, 500ms)) << "answered while the menu was open";

    if (r.choice.empty()) {
      ASSERT_EQ(std::system("xdotool key Escape"), 0);
    } else {
      GtkMenuShell* menu = open_menu();
      // With force_deactivate TRUE the activation also closes the menu, which lets the page's
      // answer come.
      gtk_menu_shell_activate_item(menu, item_labelled(menu, r.choice), TRUE);
    }
    const auto answer = report_of_round(r.round);
    ASSERT_TRUE(answer) << "no answer after the menu closed";
    // Dismissed or chosen, the page's answer carries value null; only menu_events_ tells the two
    // apart.
    EXPECT_EQ(*answer, (json{{"round", r.round}, {"ok", true}, {"value", nullptr},
                             {"host", "app.kelvara.test"}, {"scheme", "https"}}));
    EXPECT_FALSE(open_menu());
    // Choosing Reload dispatches exactly one "qv_ctx_reload" event; Escape dispatches none.
    EXPECT_EQ(menu_events_, r.choice.empty() ? std::vector<std::string>{} : std::vector<std::string>{"qv_ctx_reload"});
  }
}

}  // namespace
