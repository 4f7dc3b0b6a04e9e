// Tray icons in the notification area, built with a builder; each has a
// menu, a menu-event callback (which hears the events of its own menu's
// items) and an icon-event callback.
// The platform keeps a built icon until the process ends.
#pragma once

#include "platform/core/app.hpp"
#include "platform/menus/menu.hpp"

#include <functional>
#include <optional>
#include <string>

namespace platform {

using TrayMenuHandler = std::function<void(const AppHandle&, const std::string& id)>;
using TrayIconHandler = std::function<void(const AppHandle&, const TrayIconEvent&)>;

// The handle of a built icon; it owns nothing.
class TrayIcon {
 public:
  explicit TrayIcon(std::string id) : id_(std::move(id)) {}
  const std::string& id() const { return id_; }

 private:
  std::string id_;
};

class TrayIconBuilder {
 public:
  // new_tray_builder
  explicit TrayIconBuilder(std::string id);

  TrayIconBuilder& tooltip(std::string text);     // tray_builder_set_tooltip
  TrayIconBuilder& icon(Image image);
  TrayIconBuilder& menu(Menu menu);               // tray_builder_set_menu
  TrayIconBuilder& menu_on_left_click(bool value);
  TrayIconBuilder& on_menu_event(TrayMenuHandler handler);
  TrayIconBuilder& on_tray_icon_event(TrayIconHandler handler);

  // build_tray_icon (create_tray_icon): on any thread; waits for the main thread.
  Result<TrayIcon> build(const AppHandle& app);

 private:
  TraySpec spec_;
  std::optional<Menu> menu_;
  TrayMenuHandler on_menu_;
  TrayIconHandler on_icon_;
};

// The platform's record of one icon (main thread only).
struct TrayRecord {
  std::string id;
  std::unique_ptr<NativeTray> native;
  std::optional<Menu> menu;
  TrayMenuHandler on_menu;
  TrayIconHandler on_icon;
};

// Hands the event of a chosen item to the menu-event callback of the tray
// icon whose menu holds the item (main thread).
void deliver_menu_event_to_trays(AppCore& core, const NativeMenuItem& item, const std::string& id);

}  // namespace platform
