// The web view's own keys and the window's menu bar.
#include "platform/gtk/web_window.hpp"

#include "platform/gtk/gtk_casts.hpp"

namespace platform::gtk {

Result<void> WebWindow::reload(bool bypass_cache) {
  if (auto r = alive(); !r) return r;
  if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view());
  } else {
    webkit_web_view_reload(view());
  }
  return ok();
}

Result<void> WebWindow::go_history(int step) {
  if (auto r = alive(); !r) return r;
  // Only the sign of step counts: -3 goes back a single entry, 0 does nothing, and a step with no
  // history in its direction still returns ok.
  if (step < 0 && webkit_web_view_can_go_back(view())) webkit_web_view_go_back(view());
  if (step > 0 && webkit_web_view_can_go_forward(view())) webkit_web_view_go_forward(view());
  return ok();
}

Result<double> WebWindow::zoom() {
  if (auto r = alive(); !r) return r.error();
  // The view's zoom level, the same one that set_zoom writes.
  return webkit_web_view_get_zoom_level(view());
}

Result<void> WebWindow::edit_page(const std::string& command) {
  if (auto r = alive(); !r) return r;
  webkit_web_view_execute_editing_command(view(), command.c_str());
  return ok();
}

Result<void> WebWindow::set_menu_bar(const std::optional<std::vector<MenuBarItem>>& bar,
                                     std::function<void(const std::string& id)> chosen) {
  if (auto r = alive(); !r) return r;
  // The window keeps its size: the page gives up the bar's height.
  menu_bar_.reset();
  if (!bar) return ok();
  menu_bar_ = std::make_unique<MenuBar>(*bar, std::move(chosen));
  // Packed at the start of the box, the bar sits above the view, which was packed at its end.
  gtk_box_pack_start(as_box(box_.get()), menu_bar_->widget(), FALSE, FALSE, 0);
  return ok();
}

}  // namespace platform::gtk
