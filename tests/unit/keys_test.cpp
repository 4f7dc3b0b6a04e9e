// Accelerator texts as pages write them, how a key press is matched against
// one, and which presses are the web view's own keys.
#include "platform/base/keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::Shortcut;
using platform::ViewKeyAction;

namespace {

// A key press; the fourth modifier flag is always false here.
Shortcut key(std::string name, bool ctrl = false, bool shift = false, bool alt = false) {
  return Shortcut{ctrl, shift, alt, false, std::move(name)};
}

}  // namespace

TEST(Accelerators, TextsAreReadWithTheCommandModifierAsCtrl) {
  const struct {
    const char* text;
    std::string read;  // Shortcut::text(), or the error
  } cases[] = {
      {"Ctrl+R", "Ctrl+R"},
      {"ctrl+shift+r", "Ctrl+Shift+R"},
      {"CmdOrCtrl+Shift+R", "Ctrl+Shift+R"},
      {"CommandOrControl+[", "Ctrl+["},
      {"Cmd+]", "Ctrl+]"},
      {"Command+P", "Ctrl+P"},
      {"Alt+Home", "Alt+Home"},
      {"Option+ArrowLeft", "Alt+Left"},
      {"Ctrl+/", "Ctrl+/"},
      {"Ctrl++", "Ctrl++"},
      {"Ctrl+Plus", "Ctrl++"},
      {"Ctrl+=", "Ctrl+="},
      {"Ctrl+-", "Ctrl+-"},
      {"Ctrl+0", "Ctrl+0"},
      {"F5", "F5"},
      {"Ctrl+F24", "Ctrl+F24"},
      {"Super+Esc", "Super+Escape"},
      {"R", "invalid accelerator `R`: a key other than a function key needs a modifier"},
      {"Ctrl+", "invalid accelerator `Ctrl+`: unknown key ``"},
      {"Hyper+R", "invalid accelerator `Hyper+R`: unknown modifier `hyper`"},
      {"Ctrl++R", "invalid accelerator `Ctrl++R`: an empty modifier"},
      {"Ctrl+F25", "invalid accelerator `Ctrl+F25`: unknown key `F25`"},
      {"Ctrl+Ä", "invalid accelerator `Ctrl+Ä`: unknown key `Ä`"},
      {"", "invalid accelerator ``: empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = platform::parse_accelerator(c.text);
    // A parsed text and an error both reduce to one string, so each case is a single comparison.
    EXPECT_EQ(read ? read->text() : read.message(), c.read);
  }
  // One character over MAX_ACCELERATOR_TEXT is refused, whatever the characters.
  EXPECT_FALSE(platform::parse_accelerator(std::string(platform::MAX_ACCELERATOR_TEXT + 1, 'x')));
}

// For letters and function keys Shift must agree exactly. "Ctrl++" matches a Ctrl+Shift press of
// "+", since Shift and "=" make "+", but "Ctrl+=" does not match that press.
TEST(Accelerators, APressMatchesWithShiftComparedExceptForSymbols) {
  const struct {
    const char* accelerator;
    Shortcut press;
    bool matches;
  } cases[] = {
      {"Ctrl+R", key("R", true), true},
      {"Ctrl+R", key("R", true, true), false},
      {"Ctrl+Shift+R", key("R", true, true), true},
      {"Ctrl+R", key("R", true, false, true), false},
      {"Ctrl+/", key("/", true), true},
      {"Ctrl++", key("+", true, true), true},  // Shift and "=" make "+"
      {"Ctrl+=", key("+", true, true), false},
      {"Alt+Home", key("Home", false, false, true), true},
      {"Alt+Home", key("Home"), false},
      {"F5", key("F5"), true},
      {"F5", key("F5", false, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.accelerator) + " / " + c.press.text());
    // Each accelerator here parses, so the result is dereferenced unchecked.
    EXPECT_EQ(platform::accelerator_matches(*platform::parse_accelerator(c.accelerator), c.press), c.matches);
  }
}

// nullopt marks presses the view does not own, e.g. Ctrl+Shift+P, Ctrl+Alt+Left or Shift+F5.
TEST(ViewKeys, TheWebViewsOwnKeys) {
  const struct {
    Shortcut press;
    std::optional<ViewKeyAction> action;
  } cases[] = {
      {key("R", true), ViewKeyAction::Reload},
      {key("F5"), ViewKeyAction::Reload},
      {key("R", true, true), ViewKeyAction::ReloadBypassingCache},
      {key("F5", true), ViewKeyAction::ReloadBypassingCache},
      {key("P", true), ViewKeyAction::Print},
      {key("Left", false, false, true), ViewKeyAction::Back},
      {key("Right", false, false, true), ViewKeyAction::Forward},
      {key("=", true), ViewKeyAction::ZoomIn},
      {key("+", true, true), ViewKeyAction::ZoomIn},
      {key("-", true), ViewKeyAction::ZoomOut},
      {key("0", true), ViewKeyAction::ZoomReset},
      {key("R"), std::nullopt},
      {key("R", true, false, true), std::nullopt},
      {key("P", true, true), std::nullopt},
      {key("Left"), std::nullopt},
      {key("Left", true, false, true), std::nullopt},
      {key("[", true), std::nullopt},
      {key("/", true), std::nullopt},
      {key("F5", false, true), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press.text());
    EXPECT_EQ(platform::view_key_action(c.press), c.action);
  }
}
