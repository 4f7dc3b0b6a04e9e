// The keyboard-shortcuts page in the real web view, served through the asset
// protocol with its policy: content, both colour schemes, layout.
#include "support/gui_pages_desktop.hpp"
#include "support/gui_pages_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::json;
using namespace test;

// The window size is in CSS pixels; the wrap test checks that innerWidth equals WIDTH exactly.
constexpr double WIDTH = 520;
constexpr double HEIGHT = 620;

// Each row as the page shows it: its keys (the key caps, then the Ctrl form),
// the whole key cell's text, and its action.
struct Row {
  // The text of each kbd in order. A row can repeat a key, as the zoom row does with ⌘ = ⌘ -.
  std::vector<std::string> caps;
  std::string alt;  // empty: none
  // This is dt.textContent: the caps and the alt form joined with whatever text lies between them.
  // That gives "⌘[ Ctrl+[" with a space, "AltHome" with none, and "⌘= / ⌘-" with a separator.
  std::string keys_text;
  std::string action;
};
// One card is one `main > section`: its h2 text and its dt rows, in page order.
struct Card {
  std::string title;
  std::vector<Row> rows;
};

// The list is built once on first use and then shared by every test that compares against it.
const std::vector<Card>& expected_cards() {
  static const std::vector<Card> cards = {
      {"Navigation",
       {{{"\u2318", "["}, "Ctrl+[", "\u2318[ Ctrl+[", "Back"},
        {{"\u2318", "]"}, "Ctrl+]", "\u2318] Ctrl+]", "Forward"},
        {{"Alt", "Home"}, "", "AltHome", "Home"}}},
      {"View",
       {{{"\u2318", "R"}, "Ctrl+R", "\u2318R Ctrl+R", "Reload"},
        {{"\u2318", "\u21e7", "R"}, "Ctrl+Shift+R", "\u2318\u21e7R Ctrl+Shift+R", "Force Reload (clears cache)"},
        {{"\u2318", "=", "\u2318", "-"}, "", "\u2318= / \u2318-", "Zoom In / Zoom Out"},
        {{"\u2318", "0"}, "", "\u23180", "Actual Size"}}},
      {"Window",
       {{{"\u2318", "P"}, "Ctrl+P", "\u2318P Ctrl+P", "Print"},
        {{"\u2318", "\u21e7", "B"}, "Ctrl+Shift+B", "\u2318\u21e7B Ctrl+Shift+B",
         "Focus Kelvara E-Invoice (from anywhere)"},
        {{"\u2318", "W"}, "", "\u2318W", "Close Window"}}},
      {"Help", {{{"\u2318", "/"}, "", "\u2318/", "Show this cheat sheet"}}},
  };
  return cards;
}

// Per row: caps, alt form, key cell text, the action next to it, and where the
// two cells sit (boxes: key cell left, top, right, bottom, then the action
// cell's), the key caps' tops and the right end of the last key.
constexpr const char* READ_ROWS = R"JS([...document.querySelectorAll('main > section')].map(function (s) {
  return { title: s.querySelector('h2').textContent, rows: [...s.querySelectorAll('dt')].map(function (dt) {
    var dd = dt.nextElementSibling, k = dt.getBoundingClientRect(), a = dd.getBoundingClientRect();
    var alt = dt.querySelector('.alt');
    return { caps: [...dt.querySelectorAll('kbd')].map(function (c) { return c.textContent; }),
             alt: alt ? alt.textContent : '', keys: dt.textContent,
             action: dd.tagName === 'DD' ? dd.textContent : null,
             boxes: [k.left, k.top, k.right, k.bottom, a.left, a.top, a.right, a.bottom],
             capTops: [...dt.querySelectorAll('kbd')].map(function (c) { return c.getBoundingClientRect().top; }),
             cellHeight: k.height, cardRight: s.getBoundingClientRect().right,
             parts: [...dt.children].map(function (c) {
               var r = c.getBoundingClientRect(); return [r.top, r.bottom]; }),
             lastRight: dt.lastElementChild.getBoundingClientRect().right };
  }) };
}))JS";

// The page is optional so that each test opens it at the height it needs, and so that TearDown can
// tell whether it was ever opened.
class ShortcutsPage : public testing::Test {
 protected:
  void open(double height = HEIGHT) { page.emplace("shortcuts", "shortcuts.html", WIDTH, height); }
  // After each test, the page's probe must have collected no script errors and no policy
  // violations.
  void TearDown() override {
    if (!page) return;
    EXPECT_EQ(page->eval("__pageProbe.errors"), json::array());
    EXPECT_EQ(page->eval("__pageProbe.violations"), json::array());
    // The window is closed here, so the next test starts with a fresh page.
    page.reset();
  }
  // This is the computed value of `property` for the first element matching `selector`. The call
  // fails if the value is not a string.
  std::string style(const std::string& selector, const std::string& property) {
    return page->eval("getComputedStyle(document.querySelector(" + js_string(selector) + "))[" + js_string(property) +
                      "]")
        .get<std::string>();
  }

  std::optional<PageWindow> page;
};

TEST_F(ShortcutsPage, StaticDocumentThatLoadsOnlyItsStyleSheet) {
  open();
  // Each pair is a script expression and the JSON value it must evaluate to in the page.
  const std::pair<std::string, json> facts[] = {
      {"document.title", "Keyboard Shortcuts"},
      {"document.documentElement.lang", "en"},
      {"document.characterSet", "UTF-8"},
      {"document.querySelector('meta[name=viewport]').content", "width=device-width,initial-scale=1"},
      {"document.querySelector('meta[name=color-scheme]').content", "light dark"},
      {"document.querySelector('main > header h1').textContent", "Keyboard Shortcuts"},
      {"document.querySelector('main > header p').textContent", "Kelvara E-Invoice desktop shell"},
      {"document.querySelectorAll('script, style').length", 0},
      {"[...document.querySelectorAll('*')].filter(e => [...e.attributes].some(a => a.name.startsWith('on')))"
       ".length",
       0},
      // Nothing to load but the one style sheet, which loads nothing itself.
      {"[...document.querySelectorAll('[src], [href], [srcset], [data]')].map(e => e.outerHTML)",
       json::array({"<link rel=\"stylesheet\" href=\"shortcuts.css\">"})},
      {"[...document.styleSheets].map(s => [s.href, [...s.cssRules].some(r => r.cssText.includes('url('))])",
       json::array({json::array({"kelvara-app://localhost/shortcuts.css", false})})},
  };
  // The failing expression is printed with its mismatch.
  for (const auto& [expression, expected] : facts) EXPECT_EQ(page->eval(expression), expected) << expression;
}

TEST_F(ShortcutsPage, EveryRowShowsItsActionBesideItsOwnKeysInPageOrder) {
  open();
  json cards = page->eval(READ_ROWS);
  // These are ASSERTs so that the indexing below stays in range.
  ASSERT_EQ(cards.size(), expected_cards().size());
  for (std::size_t c = 0; c < cards.size(); ++c) {
    const Card& want = expected_cards()[c];
    SCOPED_TRACE(want.title);
    EXPECT_EQ(cards[c]["title"], want.title);
    ASSERT_EQ(cards[c]["rows"].size(), want.rows.size());
    // Each row must start below the lower of the previous row's two cells; the first row is
    // compared with 0.
    double previous_bottom = 0;
    for (std::size_t r = 0; r < want.rows.size(); ++r) {
      const json& row = cards[c]["rows"][r];
      const Row& expected = want.rows[r];
      SCOPED_TRACE(expected.action);
      EXPECT_EQ(row["caps"], expected.caps);
      EXPECT_EQ(row["alt"], expected.alt);
      EXPECT_EQ(row["keys"], expected.keys_text);
      EXPECT_EQ(row["action"], expected.action);
      // Action on the left, keys on the right, on the same line; rows in order.
      const auto& b = row["boxes"];
      // The action cell's right edge (b[6]) lies left of the key cell's left edge (b[0]).
      EXPECT_LT(b[6].get<double>(), b[0].get<double>());
      // The two cells' tops are within 8 px of each other, so they sit on one line.
      EXPECT_LT(std::abs(b[5].get<double>() - b[1].get<double>()), 8.0);
      EXPECT_GT(std::min(b[1].get<double>(), b[5].get<double>()), previous_bottom);
      // For example, a key cell ending at 140 and an action cell ending at 143 make the next row
      // start below 143.
      previous_bottom = std::max(b[3].get<double>(), b[7].get<double>());
    }
  }
}

// Whatever the fonts: every key cell is one line box (each of its parts
// shares the first one's line, and the cell is less than two lines tall),
// right-aligned, and nothing scrolls sideways.
TEST_F(ShortcutsPage, KeyColumnNeverWrapsAtTheWindowsWidth) {
  open();
  EXPECT_EQ(page->eval("innerWidth"), WIDTH);
  // A wider document would mean the page scrolls sideways.
  EXPECT_EQ(page->eval("document.scrollingElement.scrollWidth <= innerWidth"), true);
  json cards = page->eval(READ_ROWS);
  for (const auto& card : cards) {
    for (const auto& row : card["rows"]) {
      SCOPED_TRACE(row["keys"].get<std::string>());
      const json& parts = row["parts"];
      ASSERT_FALSE(parts.empty());
      // Every other part must overlap this first part vertically.
      const double first_top = parts[0][0].get<double>(), first_bottom = parts[0][1].get<double>();
      double tallest = 0;
      for (const auto& part : parts) {
        EXPECT_LT(part[0].get<double>(), first_bottom) << "a part starts below the first line";
        EXPECT_GT(part[1].get<double>(), first_top);
        tallest = std::max(tallest, part[1].get<double>() - part[0].get<double>());
      }
      // If the tallest part is 22 px, the cell must stay under 44 px, so a second line would fail
      // the test.
      EXPECT_LT(row["cellHeight"].get<double>(), 2 * tallest);
      // All caps in a row share one top, so no cap dropped to another line.
      for (const auto& top : row["capTops"]) EXPECT_EQ(top, row["capTops"][0]);
      // Right-aligned within the card, inside its 20 px inner spacing.
      EXPECT_NEAR(row["lastRight"].get<double>(), row["cardRight"].get<double>() - 21, 1.0);
    }
  }
  // The layout checks pass with the fonts at hand; this check pins down the rule that keeps them
  // passing with other fonts.
  EXPECT_EQ(style("dt", "whiteSpace"), "nowrap");
}

TEST_F(ShortcutsPage, ScrollsVerticallyWhenTheWindowIsShort) {
  // At 300 px tall the content no longer fits, so the window must scroll vertically.
  open(300);
  json extent = page->eval("[document.scrollingElement.scrollHeight, innerHeight]");
  ASSERT_GT(extent[0].get<double>(), extent[1].get<double>());
  page->run("window.scrollTo(0, document.scrollingElement.scrollHeight);");
  page->wait_for("scrollY > 0");
  // Scrolled to the end, the bottom of the view reaches the full scroll height exactly.
  EXPECT_EQ(page->eval("scrollY + innerHeight"), extent[0]);
  EXPECT_EQ(page->eval("document.scrollingElement.scrollWidth <= innerWidth"), true);
  park_pointer();
  page->settle_paint();
  Screenshot(page->window()).save("shortcuts-short-scrolled");
}

// The colours each scheme must give the page, as hex values read through rgb_hex.
struct Palette {
  Scheme scheme;
  unsigned page, card, text, dim, card_border, key_bg, key_border, key_text;
};

// GoogleTest uses this to name the parameter in failure messages.
void PrintTo(const Palette& palette, std::ostream* out) { *out << scheme_name(palette.scheme) << " scheme"; }

class ShortcutsPalette : public ShortcutsPage, public testing::WithParamInterface<Palette> {
 protected:
  // The scheme is set before the test opens the page, so the page loads already in that scheme.
  void SetUp() override {
    set_desktop_scheme(GetParam().scheme);
    park_pointer();
  }
  // The base TearDown runs first, while the page is still open, and only then is the scheme put
  // back to Light for later tests.
  void TearDown() override {
    ShortcutsPage::TearDown();
    set_desktop_scheme(Scheme::Light);
  }
};

// This matches the form getComputedStyle uses, for example "rgb(246, 248, 252)".
std::string css(unsigned colour) {
  const Rgb c = rgb_hex(colour);
  return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

TEST_P(ShortcutsPalette, EveryColourTakesTheSchemesValue) {
  const Palette& p = GetParam();
  open();
  // This confirms the page sees the scheme that SetUp chose.
  EXPECT_EQ(page->eval("matchMedia('(prefers-color-scheme: dark)').matches"), p.scheme == Scheme::Dark);
  struct Use {
    const char* selector;
    const char* property;
    unsigned colour;
  };
  const Use uses[] = {
      {"body", "backgroundColor", p.page},        {"body", "color", p.text},
      {"section", "backgroundColor", p.card},     {"section", "borderTopColor", p.card_border},
      {"header p", "color", p.dim},               {"h2", "color", p.dim},
      {"dd", "color", p.text},                    {"dt", "color", p.dim},
      {".alt", "color", p.dim},                   {"kbd", "backgroundColor", p.key_bg},
      {"kbd", "borderTopColor", p.key_border},    {"kbd", "borderBottomColor", p.key_border},
      {"kbd", "color", p.key_text},
  };
  for (const auto& use : uses) {
    EXPECT_EQ(style(use.selector, use.property), css(use.colour)) << use.selector << " " << use.property;
  }

  page->settle_paint();
  // Screenshots are retaken until the pixel at (4, 4) is within 2 of the page colour, so the saved
  // image shows the new scheme painted.
  Screenshot shot = screenshot_when(page->window(), [&](const Screenshot& s) {
    return static_cast<bool>(near_colour(s.at(4, 4), rgb_hex(p.page), 2));
  });
  shot.save(std::string("shortcuts-") + scheme_name(p.scheme));
  // Gives the screenshot pixel at (dx, dy) from the element's top-left corner; the coordinates are
  // truncated to whole pixels.
  auto inside = [&](const char* selector, double dx, double dy) {
    json r = page->eval("(function (r) { return [r.left, r.top]; })(document.querySelector(" + js_string(selector) +
                        ").getBoundingClientRect())");
    return shot.at(static_cast<int>(r[0].get<double>() + dx), static_cast<int>(r[1].get<double>() + dy));
  };
  EXPECT_TRUE(near_colour(shot.at(4, 4), rgb_hex(p.page), 2));
  // The points are chosen a few pixels inside the card and the key cap, clear of their borders and
  // text.
  EXPECT_TRUE(near_colour(inside("section", 8, 8), rgb_hex(p.card), 2));
  EXPECT_TRUE(near_colour(inside("kbd", 3, 5), rgb_hex(p.key_bg), 2));
}

// Light and Dark use the same fields in the same order: page, card, text, dim, card border, key
// background, key border, key text.
INSTANTIATE_TEST_SUITE_P(Schemes, ShortcutsPalette,
                         testing::Values(Palette{Scheme::Light, 0xf6f8fc, 0xffffff, 0x0f172a, 0x64748b, 0xe2e8f0,
                                                 0xf1f5f9, 0xcbd5e1, 0x0f172a},
                                         Palette{Scheme::Dark, 0x0b1220, 0x101a33, 0xe6edf7, 0x94a3b8, 0x1e293b,
                                                 0x1e293b, 0x334155, 0xe6edf7}),
                         [](const testing::TestParamInfo<Palette>& param_info) {
                           // Test names end in /Light or /Dark.
                           return std::string(param_info.param.scheme == Scheme::Dark ? "Dark" : "Light");
                         });

}  // namespace

int main(int argc, char** argv) { return test::run_page_tests(argc, argv); }
