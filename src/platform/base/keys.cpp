/*
 * Turns accelerator texts into Shortcut values and compares key presses with them.
 * parse_accelerator splits the text at its last "+" into a run of modifier names and a key token.
 * It maps each modifier name to a flag and hands the token to key_of, which upper-cases a single
 * printable character and maps any other name or alias to one fixed spelling. accelerator_matches
 * and view_key_action compare keys as plain strings, so a press matches only when its key is
 * spelled exactly as key_of spells it ("Left", "F5", "=").
 */
#include "platform/base/keys.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Each byte goes to std::tolower as unsigned char, so bytes above 0x7f never reach it as negative
// values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Lower-case aliases and the key each stands for; several aliases share a key, as "arrowleft" and
// "left" both give "Left". The lookup below is a linear scan, and no alias appears twice, so order
// does not matter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> KEY_NAMES = {{
    {"home", "Home"},       {"end", "End"},         {"pageup", "PageUp"},     {"pagedown", "PageDown"},
    {"left", "Left"},       {"right", "Right"},     {"up", "Up"},             {"down", "Down"},
    {"arrowleft", "Left"},  {"arrowright", "Right"}, {"arrowup", "Up"},       {"arrowdown", "Down"},
    {"enter", "Enter"},     {"return", "Enter"},    {"escape", "Escape"},     {"esc", "Escape"},
    {"tab", "Tab"},         {"space", "Space"},     {"backspace", "Backspace"}, {"delete", "Delete"},
    {"insert", "Insert"},   {"plus", "+"},          {"minus", "-"},
}};

std::optional<std::string> key_of(std::string_view token) {
  // A one-character token is taken literally: "r" gives "R" and "/" stays "/". Space, control
  // bytes, DEL and any byte from 0x7f up are refused. The token "+" yields "+", which is how
  // "Ctrl++" gets its key.
  if (token.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(token.front());
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
    return std::string(1, static_cast<char>(std::toupper(c)));
  }
  // Names are compared lower-cased, so "PageUp", "PAGEUP" and "pageup" all give "PageUp".
  const std::string name = lower(token);
  if (name == "equal") return "=";
  for (const auto& [alias, key] : KEY_NAMES) {
    if (name == alias) return std::string(key);
  }
  // One or two digits after "f": "f05" gives "F5", while "F0" and "F25" are refused. Because the
  // digits are checked first and there are at most two, stoi cannot throw here.
  if (name.size() >= 2 && name.size() <= 3 && name.front() == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  return std::nullopt;
}

// Among the keys key_of returns, only F1 to F24 pass this test; a lone "F" is a letter and fails
// the length check.
bool is_function_key(const std::string& key) { return key.size() >= 2 && key.front() == 'F'; }

// "Space" or "Enter" is not a symbol because it is longer than one character.
bool is_symbol(const std::string& key) {
  return key.size() == 1 && !std::isalnum(static_cast<unsigned char>(key.front()));
}

Error bad(std::string_view text, std::string_view why) {
  return make_error("invalid accelerator `" + std::string(text) + "`: " + std::string(why));
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view text) {
  if (text.empty()) return bad(text, "empty");
  // An overlong text is quoted only up to the limit, which keeps the message bounded.
  if (text.size() > MAX_ACCELERATOR_TEXT) return bad(text.substr(0, MAX_ACCELERATOR_TEXT), "too long");
  // The key is what follows the last "+", or "+" itself when the text ends
  // with "++" (or is "+").
  std::string_view modifiers;
  std::string_view key;
  // "Ctrl++" gives key "+" and modifiers "Ctrl+". A bare "+" gives no modifiers and is refused
  // further down for lacking one.
  if (text.ends_with("++") || text == "+") {
    key = "+";
    modifiers = text.substr(0, text.size() - 1);
  } else {
    // "Ctrl+Shift+R" gives key "R" and modifiers "Ctrl+Shift+", trailing "+" included. Text
    // without "+", such as "F5", is all key. "Ctrl+" leaves an empty key, which key_of refuses.
    const auto split = text.rfind('+');
    key = split == std::string_view::npos ? text : text.substr(split + 1);
    modifiers = split == std::string_view::npos ? std::string_view{} : text.substr(0, split + 1);
  }
  Shortcut shortcut;
  // Modifiers always end in "+" here, so each turn finds one and drops a name together with its
  // "+". "Ctrl++R" yields the names "ctrl" and "", so it is refused as an empty modifier.
  // Repeating a modifier only sets its flag again.
  while (!modifiers.empty()) {
    const auto end = modifiers.find('+');
    const std::string name = lower(modifiers.substr(0, end));
    modifiers.remove_prefix(end + 1);
    if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol" ||
        name == "cmdorcontrol" || name == "commandorctrl" || name == "cmd" || name == "command") {
      shortcut.control = true;
    } else if (name == "shift") {
      shortcut.shift = true;
    } else if (name == "alt" || name == "option") {
      shortcut.alt = true;
    } else if (name == "super" || name == "meta") {
      shortcut.super = true;
    } else {
      return bad(text, name.empty() ? "an empty modifier" : "unknown modifier `" + name + "`");
    }
  }
  auto named = key_of(key);
  if (!named) return bad(text, "unknown key `" + std::string(key) + "`");
  shortcut.key = std::move(*named);
  // Shift alone is enough, so "Shift+A" passes. "A" and "Home" alone are refused, while "F5" alone
  // is accepted.
  if (!shortcut.control && !shortcut.alt && !shortcut.super && !shortcut.shift && !is_function_key(shortcut.key)) {
    return bad(text, "a key other than a function key needs a modifier");
  }
  return shortcut;
}

// Shift is ignored whenever the pressed key is a symbol. "Ctrl++" parses with shift false, yet a
// press reported as Ctrl+Shift with key "+" still matches it.
bool accelerator_matches(const Shortcut& accelerator, const Shortcut& press) {
  if (accelerator.key != press.key || accelerator.control != press.control || accelerator.alt != press.alt ||
      accelerator.super != press.super) {
    return false;
  }
  return is_symbol(press.key) || accelerator.shift == press.shift;
}

// ctrl_only allows Shift, but alt_only does not. Ctrl+Shift+P finds nothing, because the first
// block needs Shift up. Ctrl+Shift+= still zooms in. Shift+F5 does nothing, since bare F5 needs
// every modifier up.
std::optional<ViewKeyAction> view_key_action(const Shortcut& press) {
  const bool ctrl_only = press.control && !press.alt && !press.super;
  const bool alt_only = press.alt && !press.control && !press.super && !press.shift;
  const std::string& key = press.key;
  if (ctrl_only && !press.shift) {
    if (key == "R") return ViewKeyAction::Reload;
    if (key == "F5") return ViewKeyAction::ReloadBypassingCache;
    if (key == "P") return ViewKeyAction::Print;
    if (key == "0") return ViewKeyAction::ZoomReset;
  }
  if (ctrl_only && press.shift && key == "R") return ViewKeyAction::ReloadBypassingCache;
  // Symbols: Shift only chooses the symbol.
  if (ctrl_only && (key == "=" || key == "+")) return ViewKeyAction::ZoomIn;
  if (ctrl_only && key == "-") return ViewKeyAction::ZoomOut;
  if (alt_only && key == "Left") return ViewKeyAction::Back;
  if (alt_only && key == "Right") return ViewKeyAction::Forward;
  if (!press.control && !press.alt && !press.super && !press.shift && key == "F5") return ViewKeyAction::Reload;
  return std::nullopt;
}

}  // namespace platform
