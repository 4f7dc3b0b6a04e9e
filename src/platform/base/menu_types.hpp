// What a backend needs to build menus, tray icons and system-wide shortcuts,
// and the native objects it hands back. Native objects live on the main
// thread: they are made, used and destroyed there.
#pragma once

#include "platform/base/result.hpp"
#include "platform/base/types.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A submenu item holds a menu of its own (NativeMenuItem::set_submenu).
enum class MenuItemKind { Item, Check, Separator, Submenu };

struct MenuItemSpec {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;     // empty for a separator
  std::string label;  // shown as given: no mnemonics
  bool enabled = true;
  bool checked = false;  // check items only
  // Shown beside the label in a menu bar; the platform itself reacts to it.
  std::string accelerator;
};

// One entry of a window's menu bar, drawn from a menu's current state; a
// submenu's entries are its children.
struct MenuBarItem {
  MenuItemSpec spec;
  std::vector<MenuBarItem> children;
};

class NativeMenu;

class NativeMenuItem {
 public:
  virtual ~NativeMenuItem() = default;
  // The tick of a check item; an error for other kinds.
  virtual Result<bool> checked() = 0;
  virtual Result<void> set_checked(bool checked) = 0;
  // The shown text and whether the item can be chosen.
  virtual Result<void> set_label(const std::string& label) = 0;
  virtual Result<void> set_enabled(bool enabled) = 0;
  // A submenu item's menu, which then belongs to the item; an error for
  // other kinds.
  virtual Result<void> set_submenu(NativeMenu& menu) = 0;
};

class NativeMenu {
 public:
  virtual ~NativeMenu() = default;
  // Puts an item that belongs to no menu at this position (0 first, the
  // item count last); takes an item of this menu out again, so that it
  // belongs to none.
  virtual Result<void> insert(NativeMenuItem& item, std::size_t position) = 0;
  virtual Result<void> remove(NativeMenuItem& item) = 0;
};

// One event of a tray icon, as far as the notification area reports it.
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };

struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;    // clicks only
  MouseButtonState state = MouseButtonState::Up;  // clicks only
  PhysicalPosition position;
  PhysicalPosition icon_position;
  PhysicalSize icon_size;
};

struct TraySpec {
  std::string id;
  std::optional<std::string> tooltip;
  std::optional<Image> icon;
  // A folder of the application's own where the icon may be written as a file.
  std::string icon_dir;
  bool menu_on_left_click = true;
};

class NativeTray {
 public:
  virtual ~NativeTray() = default;
};

// A system-wide key combination: modifiers and one key, named as the
// keyboard's symbols name it ("B", "F5").
struct Shortcut {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;

  // "Ctrl+Shift+B"
  std::string text() const {
    std::string out;
    if (control) out += "Ctrl+";
    if (shift) out += "Shift+";
    if (alt) out += "Alt+";
    if (super) out += "Super+";
    return out + key;
  }
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { Pressed, Released };

}  // namespace platform
