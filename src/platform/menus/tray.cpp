/*
 * Builds tray icons and routes their events. The builder gathers a spec, a menu and two callbacks,
 * and build hands them to the main thread, which refuses a duplicate id, asks the backend for the
 * native icon and appends a TrayRecord to core->trays. Menu and icon events later walk a copy of
 * that list and match a record either by its menu's items or by its id.
 */
#include "platform/menus/tray.hpp"

#include "platform/core/app_core.hpp"

#include <algorithm>

namespace platform {

TrayIconBuilder::TrayIconBuilder(std::string id) { spec_.id = std::move(id); }

TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
  spec_.tooltip = std::move(text);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::icon(Image image) {
  spec_.icon = std::move(image);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
  menu_ = std::move(menu);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::menu_on_left_click(bool value) {
  spec_.menu_on_left_click = value;
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_menu_event(TrayMenuHandler handler) {
  on_menu_ = std::move(handler);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconHandler handler) {
  on_icon_ = std::move(handler);
  return *this;
}

Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) {
  auto core = app.core_ptr();
  if (auto dir = app.local_data_dir()) spec_.icon_dir = (*dir / "tray-icon").string();
  auto record = std::make_shared<TrayRecord>();
  record->id = spec_.id;
  record->menu = menu_;
  record->on_menu = on_menu_;
  record->on_icon = on_icon_;
  return core->main_thread_call<TrayIcon>([core, record, spec = spec_]() -> Result<TrayIcon> {
    // Ids are unique among built icons, so a second build with the same id fails before any native
    // icon is made.
    for (const auto& tray : core->trays) {
      if (tray->id == spec.id) return make_error("a tray icon with id `" + spec.id + "` already exists");
    }
    auto native = core->backend->create_tray(spec, record->menu ? record->menu->native().get() : nullptr);
    if (!native) return native.error();
    // The record joins core->trays only once the native icon exists, so a failed build leaves no
    // record behind.
    record->native = std::move(native.value());
    core->trays.push_back(record);
    return TrayIcon(spec.id);
  });
}

void deliver_menu_event_to_trays(AppCore& core, const NativeMenuItem& item, const std::string& id) {
  auto trays = core.trays;  // a callback may build another icon
  AppHandle app = core.handle();
  for (const auto& tray : trays) {
    if (!tray->on_menu || !tray->menu) continue;
    const auto& items = tray->menu->items();
    // The item that fired is matched by the address of its native object, not by id, so two trays
    // whose items share an id each hear only their own.
    const bool its_own = std::any_of(items.begin(), items.end(),
                                     [&](const MenuItem& entry) { return entry.native().get() == &item; });
    if (its_own) tray->on_menu(app, id);
  }
}

void AppCore::on_tray_event(const std::string& tray_id, const TrayIconEvent& event) {
  // This iterates a copy, as the menu path does, so a callback that builds another icon cannot
  // disturb the loop.
  auto trays = this->trays;
  AppHandle app = handle();
  for (const auto& tray : trays) {
    if (tray->id == tray_id && tray->on_icon) tray->on_icon(app, event);
  }
}

}  // namespace platform
