/*
 * Turns GDK key presses into the platform's Shortcut values and gives each one to the host up to
 * twice per window. KeyRouter connects two handlers to the window's key-press-event, one normal
 * and one with G_CONNECT_AFTER. Both go through route, which names the key with shortcut_of and
 * returns the host's answer. A TRUE from the host ends the event's handling there. A press with no
 * name, such as a lone modifier, passes on untouched.
 */
#include "platform/gtk/key_router.hpp"

#include <array>
#include <utility>

namespace platform::gtk {
namespace {

// Keypad keys map to the same names as the main block, so a shortcut does not depend on which key
// was used. GDK reports Shift+Tab as ISO_Left_Tab, so that keyval also names "Tab".
constexpr std::array<std::pair<guint, const char*>, 26> NAMED = {{
    {GDK_KEY_Home, "Home"},         {GDK_KEY_KP_Home, "Home"},       {GDK_KEY_End, "End"},
    {GDK_KEY_KP_End, "End"},        {GDK_KEY_Page_Up, "PageUp"},     {GDK_KEY_KP_Page_Up, "PageUp"},
    {GDK_KEY_Page_Down, "PageDown"}, {GDK_KEY_KP_Page_Down, "PageDown"}, {GDK_KEY_Left, "Left"},
    {GDK_KEY_KP_Left, "Left"},      {GDK_KEY_Right, "Right"},        {GDK_KEY_KP_Right, "Right"},
    {GDK_KEY_Up, "Up"},             {GDK_KEY_KP_Up, "Up"},           {GDK_KEY_Down, "Down"},
    {GDK_KEY_KP_Down, "Down"},      {GDK_KEY_Return, "Enter"},       {GDK_KEY_KP_Enter, "Enter"},
    {GDK_KEY_Escape, "Escape"},     {GDK_KEY_Tab, "Tab"},            {GDK_KEY_ISO_Left_Tab, "Tab"},
    {GDK_KEY_space, "Space"},       {GDK_KEY_BackSpace, "Backspace"}, {GDK_KEY_Delete, "Delete"},
    {GDK_KEY_KP_Delete, "Delete"},  {GDK_KEY_Insert, "Insert"},
}};

std::optional<std::string> key_name(guint keyval) {
  for (const auto& [value, name] : NAMED) {
    if (value == keyval) return std::string(name);
  }
  // The function keys are consecutive keyvals: GDK_KEY_F5 - GDK_KEY_F1 + 1 = 5, which gives "F5".
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  // The keyval is upper-cased first, so a and A both name "A". Only printable ASCII other than
  // space (0x21 to 0x7e) gets a one-character name; a Cyrillic letter, for example, falls outside
  // and gives none.
  const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
  if (c > 0x20 && c < 0x7f) return std::string(1, static_cast<char>(c));
  return std::nullopt;
}

}  // namespace

std::optional<Shortcut> shortcut_of(const GdkEventKey& event) {
  auto key = key_name(event.keyval);
  const auto state = static_cast<GdkModifierType>(event.state);
  // Another layout's letters: the key of the first layout, as accelerators
  // are written in Latin letters.
  if (!key && (state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) {
    guint latin = 0;
    // This looks the same hardware key up in group 0, the first layout, with the same modifiers.
    // With a Cyrillic layout active, the key under Latin C gives c, so Ctrl on that key reports
    // "C".
    if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event.window)),
                                            event.hardware_keycode, state, 0, &latin, nullptr, nullptr,
                                            nullptr)) {
      key = key_name(latin);
    }
  }
  if (!key) return std::nullopt;
  Shortcut shortcut;
  shortcut.control = (state & GDK_CONTROL_MASK) != 0;
  shortcut.shift = (state & GDK_SHIFT_MASK) != 0;
  shortcut.alt = (state & GDK_MOD1_MASK) != 0;
  // Super and Meta both count as super.
  shortcut.super = (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0;
  shortcut.key = std::move(*key);
  return shortcut;
}

KeyRouter::KeyRouter(GtkWidget* window, BackendHost& host, std::string label)
    : host_(host), label_(std::move(label)) {
  before_ = connect_signal(window, "key-press-event", &KeyRouter::on_before, this);
  // The after handler runs after the window's default key handling, and only when nothing earlier
  // returned TRUE.
  after_ = SignalConnection(window, g_signal_connect_data(window, "key-press-event",
                                                          reinterpret_cast<GCallback>(&KeyRouter::on_after), this,
                                                          nullptr, G_CONNECT_AFTER));
}

gboolean KeyRouter::on_before(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<KeyRouter*>(self)->route(*event, KeyPhase::BeforePage);
}

gboolean KeyRouter::on_after(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<KeyRouter*>(self)->route(*event, KeyPhase::AfterPage);
}

gboolean KeyRouter::route(const GdkEventKey& event, KeyPhase phase) {
  const auto shortcut = shortcut_of(event);
  if (!shortcut) return FALSE;
  return host_.on_key_press(label_, *shortcut, phase) ? TRUE : FALSE;
}

}  // namespace platform::gtk
