// The opener's link-click script in the real web engine: which clicks it
// cancels and hands to the opener's page operation, and which it leaves to
// the page and the web view.
#include "platform/plugins/opener.hpp"
#include "support/gui_app.hpp"
#include "support/gui_gtk_app.hpp"

#include <gtest/gtest.h>

using platform::json;

namespace {

// The policy allows scripts only from the page's own origin, so the link script has to be served
// as /links.js; an inline script in LINKS_PAGE would be refused.
const char* const POLICY = "default-src 'self'; script-src 'self'";

// The page is empty apart from the script, which builds every link itself once the document has
// loaded.
const char* const LINKS_PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script src="/links.js"></script></head><body></body></html>
)HTML";

// Each case: a link, and the click made on it (on a span inside it for
// "inner"). A listener on the link itself cancels first for "pageCancels".
const char* const LINKS_SCRIPT = R"JS(window.addEventListener('DOMContentLoaded', function () {
  const cases = [
    { name: 'blank', href: 'https://www.example.org/blank', target: '_blank' },
    { name: 'ctrl', href: 'https://www.example.org/ctrl', click: { ctrlKey: true } },
    { name: 'shift', href: 'http://www.example.org/shift', click: { shiftKey: true } },
    { name: 'plain', href: 'https://www.example.org/plain' },
    { name: 'self target', href: 'https://www.example.org/self', target: '_self' },
    { name: 'meta', href: 'https://www.example.org/meta', target: '_blank', click: { metaKey: true } },
    { name: 'alt', href: 'https://www.example.org/alt', click: { ctrlKey: true, altKey: true } },
    { name: 'middle button', href: 'https://www.example.org/middle', target: '_blank', click: { button: 1 } },
    { name: 'page cancels', href: 'https://www.example.org/cancelled', target: '_blank', pageCancels: true },
    { name: 'mailto', href: 'mailto:someone@example.org?subject=Hi', target: '_blank' },
    { name: 'tel', href: 'tel:+971400000000', click: { shiftKey: true } },
    { name: 'javascript', href: 'javascript:void(0)', target: '_blank' },
    { name: 'file', href: 'file:///etc/passwd', target: '_blank' },
    { name: 'relative on a local page', href: '/other.html', click: { ctrlKey: true } },
    { name: 'upper-case target', href: 'https://www.example.org/upper', target: '_BLANK' },
    { name: 'inner', href: 'https://www.example.org/inner', target: '_blank', inner: true },
    { name: 'no href', target: '_blank' }
  ];
  const seen = {};
  // After the opener's listener (the plug-in's script ran first): note
  // whether the click was cancelled, then cancel it so nothing navigates.
  window.addEventListener('click', function (e) {
    seen[e.target.closest('a').dataset.name] = e.defaultPrevented;
    e.preventDefault();
  });
  for (const c of cases) {
    const link = document.createElement('a');
    link.dataset.name = c.name;
    if (c.href) link.href = c.href;
    if (c.target) link.target = c.target;
    const span = document.createElement('span');
    span.textContent = c.name;
    link.appendChild(span);
    document.body.appendChild(link);
    if (c.pageCancels) link.addEventListener('click', function (e) { e.preventDefault(); });
    const init = Object.assign({ bubbles: true, cancelable: true, composed: true, button: 0 }, c.click || {});
    (c.inner ? span : link).dispatchEvent(new MouseEvent('click', init));
  }
  window.__KELVARA__.core.invoke('report', seen);
});
)JS";

// Read from the expectations below: a primary click is cancelled and handed over when the link
// targets a new window (in any letter case), or when Ctrl or Shift alone is held. Meta, Alt, the
// middle button, javascript: and file: links, a relative link and a link without href are left
// alone. mailto: and tel: links are handed over.
TEST(OpenerLinks, HandsPrimaryClicksMeantForANewWindowToTheOpener) {
  test::gui::TempHome home;
  // The gate is shared with the app, so the calls it records can still be read after the page has
  // run.
  auto gate = std::make_shared<test::RecordingGate>();
  // The context serves both paths under POLICY, and the builder callback adds the opener plug-in
  // to the app.
  auto app = test::gui::make_gtk_app(
      test::gui_context({{"/links.html", LINKS_PAGE}, {"/links.js", LINKS_SCRIPT}}, POLICY, gate), {},
      [](platform::Builder& b) { b.plugin(std::make_unique<platform::plugins::OpenerPlugin>()); });
  // What the script hands over is recorded here instead of being opened.
  std::vector<std::string> opened;
  // The handler takes the "url" argument ("?" when it is absent) and resolves with null, so the
  // page's call settles without anything opening.
  app.handle().register_platform_command(
      std::string(platform::plugins::OPEN_URL_COMMAND),
      [&](const platform::AppHandle&, platform::CommandCall& call, const platform::Admission&) {
        opened.push_back(std::get<json>(call.args).value("url", "?"));
        call.responder.resolve(nullptr);
      });
  // Building the window loads links.html, whose script dispatches every click and then reports.
  ASSERT_TRUE(platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("links.html")).build().ok());

  // The result is the page's `seen` map: for each link name, whether the click was already
  // cancelled when the page's window listener ran.
  const json cancelled = app.report(1);
  const json expected = {
      {"blank", true},        {"ctrl", true},           {"shift", true},       {"plain", false},
      {"self target", false}, {"meta", false},          {"alt", false},        {"middle button", false},
      {"page cancels", true}, {"mailto", true},         {"tel", true},         {"javascript", false},
      {"file", false},        {"relative on a local page", false},             {"upper-case target", true},
      {"inner", true},        {"no href", false},
  };
  // The page's own cancel comes first: that link is not handed over.
  EXPECT_EQ(cancelled, expected);
  // The URLs come in the order of the cases array. "page cancels" is missing although it was
  // cancelled, because the page cancelled it before the opener's listener saw it.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.example.org/blank", "https://www.example.org/ctrl",
                                              "http://www.example.org/shift", "mailto:someone@example.org?subject=Hi",
                                              "tel:+971400000000", "https://www.example.org/upper",
                                              "https://www.example.org/inner"}));
  // Every command call the gate saw must come from the one window this test builds.
  for (const auto& call : gate->calls()) EXPECT_EQ(call.window, "main");
}

}  // namespace
