// Menus: items, check items and separators made for the application, menus
// made of them, and popping a menu up over a window. Every operation is
// carried out on the main thread, whoever asks; handles may be kept and
// dropped on any thread. Choosing an item reaches every menu-event handler
// of the application (Builder::on_menu_event), and the menu-event callback of
// the tray icon whose menu holds it, with the item's id.
#pragma once

#include "platform/core/app.hpp"
#include "platform/base/menu_types.hpp"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A native object of the main thread, shared by handles; the last handle
// hands it back to the main thread to be destroyed there.
template <class T>
using MainThreadPtr = std::shared_ptr<T>;

class MenuItem {
 public:
  MenuItem(const AppHandle& app, MenuItemSpec spec, MainThreadPtr<NativeMenuItem> native)
      : core_(app.core_ptr()), spec_(std::move(spec)), native_(std::move(native)) {}

  const std::string& id() const { return spec_.id; }
  MenuItemKind kind() const { return spec_.kind; }
  const std::string& label() const { return spec_.label; }

  // get_menu_item_checked, set_menu_item_checked: check items only; wait for
  // the main thread.
  Result<bool> is_checked() const;
  Result<void> set_checked(bool checked) const;

  const MainThreadPtr<NativeMenuItem>& native() const { return native_; }

 private:
  // Not an owner: the platform itself keeps menus (a tray's) alive.
  std::weak_ptr<AppCore> core_;
  MenuItemSpec spec_;
  MainThreadPtr<NativeMenuItem> native_;
};

class Menu {
 public:
  Menu(std::vector<MenuItem> items, MainThreadPtr<NativeMenu> native)
      : items_(std::move(items)), native_(std::move(native)) {}

  const std::vector<MenuItem>& items() const { return items_; }
  const MainThreadPtr<NativeMenu>& native() const { return native_; }

 private:
  std::vector<MenuItem> items_;
  MainThreadPtr<NativeMenu> native_;
};

// new_menu_item: enabled or not, without accelerator.
Result<MenuItem> new_menu_item(const AppHandle& app, std::string id, std::string label, bool enabled);
// new_check_menu_item
Result<MenuItem> new_check_menu_item(const AppHandle& app, std::string id, std::string label, bool enabled,
                                     bool checked);
// new_menu_separator
Result<MenuItem> new_menu_separator(const AppHandle& app);
// new_menu: the items in this order.
Result<Menu> new_menu(const AppHandle& app, const std::vector<MenuItem>& items);

// open_popup_menu: pops the menu up over the window at the mouse pointer.
// A task of the run time resumes once the menu has closed (after the chosen
// item's event) and holds no thread while the menu is up; on the main
// thread, which nothing may hold up, it resumes once the menu is up.
Task<Result<void>> open_popup_menu(Window window, Menu menu);

// Wraps a native object made on the main thread in a shared handle.
MainThreadPtr<NativeMenuItem> main_thread_owned(const AppHandle& app, std::unique_ptr<NativeMenuItem> native);
MainThreadPtr<NativeMenu> main_thread_owned(const AppHandle& app, std::unique_ptr<NativeMenu> native);

}  // namespace platform
