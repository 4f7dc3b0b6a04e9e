// The asset scheme as a page of the local origin sees it: HTML pages carry
// the policy the core completes and WebKit enforces it; other assets carry
// none; unknown paths get 404; the origin is a secure context.
#include "support/gui_app.hpp"
#include "support/gui_gtk_app.hpp"

#include <gtest/gtest.h>

using platform::json;

namespace {

const char* const POLICY = "default-src 'self'; script-src 'self'; object-src 'none'";

// The first script records policy violations; the inline script would set a
// flag if it ran; the last one reports once the page has loaded.
const char* const PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>assets</title>
<script src="/watch.js"></script>
<script>window.inlineRan = true;</script>
<script src="/probe.js"></script>
</head><body>assets</body></html>
)HTML";

const char* const WATCH = R"JS(window.violations = [];
document.addEventListener('securitypolicyviolation', function (e) {
  window.violations.push(e.effectiveDirective);
});
)JS";

const char* const PROBE = R"JS(window.addEventListener('load', async function () {
  const api = window.__KELVARA__;
  const out = { inlineRan: !!window.inlineRan, externalRan: true, violations: window.violations,
                secure: window.isSecureContext, origin: location.origin };
  try {
    const page = await fetch('/index.html');
    out.pageStatus = page.status;
    out.pagePolicy = page.headers.get('content-security-policy');
    out.pageType = page.headers.get('content-type');
    const root = await fetch('/');
    out.rootStatus = root.status;
    out.rootPolicy = root.headers.get('content-security-policy');
    const data = await fetch('/data.json');
    out.dataPolicy = data.headers.get('content-security-policy');
    out.dataType = data.headers.get('content-type');
    out.data = await data.json();
    const missing = await fetch('/missing.txt');
    out.missingStatus = missing.status;
    out.missingPolicy = missing.headers.get('content-security-policy');
  } catch (error) {
    out.error = String(error);
  }
  await api.core.invoke('report', out);
});
)JS";

}  // namespace

TEST(GtkAssetScheme, PolicyIsServedAndEnforcedOnPagesOnly) {
  test::gui::TempHome home;
  auto app = test::gui::make_gtk_app(test::gui_context(
      {{"/index.html", PAGE}, {"/watch.js", WATCH}, {"/probe.js", PROBE}, {"/data.json", R"({"k":[1,2]})"}}, POLICY,
      std::make_shared<test::RecordingGate>()));
  ASSERT_TRUE(platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("index.html")).build().ok());

  const json report = app.report(1);
  EXPECT_FALSE(report.contains("error")) << report.dump();
  // The policy is enforced: the inline script was blocked, the external ones ran.
  EXPECT_FALSE(report["inlineRan"]);
  EXPECT_TRUE(report["externalRan"]);
  ASSERT_TRUE(report["violations"].is_array());
  ASSERT_FALSE(report["violations"].empty());
  EXPECT_TRUE(report["violations"][0].get<std::string>().starts_with("script-src")) << report["violations"];
  EXPECT_TRUE(report["secure"]);
  EXPECT_EQ(report["origin"], "kelvara-app://localhost");

  // HTML pages, the bare origin included, carry the completed policy.
  EXPECT_EQ(report["pageStatus"], 200);
  EXPECT_EQ(report["pagePolicy"], POLICY);
  EXPECT_EQ(report["pageType"], "text/html");
  EXPECT_EQ(report["rootStatus"], 200);
  EXPECT_EQ(report["rootPolicy"], POLICY);
  // Other assets carry none.
  EXPECT_TRUE(report["dataPolicy"].is_null());
  EXPECT_EQ(report["dataType"], "application/json");
  EXPECT_EQ(report["data"], json::parse(R"({"k":[1,2]})"));
  // A path that names no asset.
  EXPECT_EQ(report["missingStatus"], 404);
  EXPECT_TRUE(report["missingPolicy"].is_null());
}
