// Keys as the platform names them, accelerator texts, and the web view's own
// keys. A key press and an accelerator are both a Shortcut: modifiers and
// one key, the key being an upper-case letter, a digit, one other printable
// character ("/", "=", "+", "[") or a name ("F5", "Home", "Left", "Enter").
#pragma once

#include "platform/base/menu_types.hpp"
#include "platform/base/result.hpp"

#include <optional>
#include <string_view>

namespace platform {

// Accelerator texts are at most this long.
inline constexpr std::size_t MAX_ACCELERATOR_TEXT = 64;

// Reads an accelerator text: modifiers and a key joined by "+", such as
// "Ctrl+R", "Ctrl+Shift+R", "Alt+Home", "Ctrl+/", "Ctrl++". Modifiers, in
// any letter case: Ctrl, Control, Shift, Alt, Option, Super, Meta; the
// modifier that means Command on a Mac and Ctrl elsewhere (CmdOrCtrl,
// CommandOrControl, CmdOrControl, CommandOrCtrl, Cmd, Command) is Ctrl.
// Keys: a letter (either case), a digit, one printable ASCII character,
// F1–F24 or one of the names Home, End, PageUp, PageDown, Left, Right, Up,
// Down (also ArrowLeft …), Enter (Return), Escape (Esc), Tab, Space,
// Backspace, Delete, Insert, Plus, Minus, Equal; a key needs at least one
// modifier unless it is a function key.
Result<Shortcut> parse_accelerator(std::string_view text);

// Whether a key press is the accelerator's. Shift is compared except for a
// printable symbol (not a letter or digit), whose Shift only chooses the
// symbol: "Ctrl++" is Ctrl with Shift and "=" on many keyboards.
bool accelerator_matches(const Shortcut& accelerator, const Shortcut& press);

// The web view's own keys in every window that shows a page.
enum class ViewKeyAction { Reload, ReloadBypassingCache, Print, Back, Forward, ZoomIn, ZoomOut, ZoomReset };

// Ctrl+R and F5 reload; Ctrl+Shift+R and Ctrl+F5 reload bypassing the cache;
// Ctrl+P prints; Alt+Left and Alt+Right go back and forward; Ctrl+= (Ctrl++),
// Ctrl+- and Ctrl+0 zoom in, out and to 100 %.
std::optional<ViewKeyAction> view_key_action(const Shortcut& press);

}  // namespace platform
