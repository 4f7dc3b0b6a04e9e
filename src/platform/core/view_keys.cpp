// Keys pressed in a window: the accelerators of the window's page menu
// before the page sees a key, the web view's own keys once the page let it
// pass; and chosen menu items, whose events reach the application's menu
// handlers and the tray that holds the item.
#include "platform/core/app_core.hpp"
#include "platform/page_ops/menu_page_commands.hpp"
#include "platform/menus/tray.hpp"

#include <algorithm>

namespace platform {
namespace {

// The steps and bounds of a window's zoom keys where the window's owner does
// not carry them out itself.
constexpr double VIEW_ZOOM_STEP = 0.1;
constexpr double VIEW_ZOOM_MIN = 0.5;
constexpr double VIEW_ZOOM_MAX = 2.5;

Result<void> zoom_by(NativeWindow& native, double step) {
  auto zoom = native.zoom();
  if (!zoom) return zoom.error();
  return native.set_zoom(std::clamp(*zoom + step, VIEW_ZOOM_MIN, VIEW_ZOOM_MAX));
}

Result<void> carry_out(NativeWindow& native, ViewKeyAction action) {
  switch (action) {
    case ViewKeyAction::Reload:
      return native.reload(false);
    case ViewKeyAction::ReloadBypassingCache:
      return native.reload(true);
    case ViewKeyAction::Print:
      return native.print();
    case ViewKeyAction::Back:
      return native.go_history(-1);
    case ViewKeyAction::Forward:
      return native.go_history(1);
    case ViewKeyAction::ZoomIn:
      return zoom_by(native, VIEW_ZOOM_STEP);
    case ViewKeyAction::ZoomOut:
      return zoom_by(native, -VIEW_ZOOM_STEP);
    case ViewKeyAction::ZoomReset:
      return native.set_zoom(1.0);
  }
  return ok();
}

}  // namespace

void AppCore::on_menu_item_chosen(const NativeMenuItem& item, const std::string& id) {
  on_menu_event(id);
  deliver_menu_event_to_trays(*this, item, id);
}

bool AppCore::on_key_press(const std::string& label, const Shortcut& key, KeyPhase phase) {
  if (phase == KeyPhase::BeforePage) return take_menu_accelerator(*this, label, key);
  auto record = find(label);
  if (!record || !record->native || !record->view_keys) return false;
  const auto action = view_key_action(key);
  if (!action) return false;
  if (record->on_view_key && record->on_view_key(Window(handle(), label), *action)) return true;
  // A failure has nobody to answer: the key is spent either way.
  (void)carry_out(*record->native, *action);
  return true;
}

}  // namespace platform
