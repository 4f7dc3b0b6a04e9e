// The stand-in's certificate reaches the web engine when the program's first
// window shows one of its own pages, as the splash does: a remote page that
// window reaches afterwards, and one of a window built later, load over TLS
// like any other (the certificates follow the first window once the loop is
// idle, or come before the first remote window, whichever is first).
#include "support/e2e_app.hpp"
#include "support/e2e_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/demo";
const std::string SIGN_IN = "https://app.kelvara.test/en/sign-in";

// The URLs of the finished loads of each window, in order.
using FinishedLoads = std::vector<std::pair<std::string, std::string>>;

platform::Window open_recorded(const platform::AppHandle& app, const std::string& label, platform::WebviewUrl url,
                               const std::shared_ptr<FinishedLoads>& finished) {
  platform::WindowBuilder builder(app, label, std::move(url));
  builder.inner_size(640, 480);
  builder.on_page_load([finished](const platform::Window& window, platform::PageLoadKind kind, const platform::Url& at) {
    if (kind == platform::PageLoadKind::Finished) finished->emplace_back(window.label(), at.str());
  });
  auto window = builder.build();
  if (!window) throw std::runtime_error("window " + label + ": " + window.message());
  return *window;
}

bool finished_at(const FinishedLoads& finished, const std::string& label, const std::string& prefix) {
  return std::any_of(finished.begin(), finished.end(),
                     [&](const auto& load) { return load.first == label && load.second.starts_with(prefix); });
}

}  // namespace

TEST(LocalFirstWindow, RemotePagesLoadOverTlsAfterAFirstWindowOnTheProgramsOwnPage) {
  test::gui::TempHome home;
  test::e2e::Standin standin(test::e2e::StandinOptions{PAGES});
  auto app = test::e2e::make_e2e_app();
  auto finished = std::make_shared<FinishedLoads>();
  {
    auto local = open_recorded(app.handle(), "local", platform::WebviewUrl::app("index.html"), finished);
    ASSERT_TRUE(test::gui::wait_until([&] { return finished_at(*finished, "local", "kelvara-app://localhost/"); },
                                      std::chrono::seconds(30)));

    // The first window's own page leaves for a remote one.
    ASSERT_TRUE(local.run_page_script("location.href = '" + SIGN_IN + "';"));
    EXPECT_TRUE(test::gui::wait_until([&] { return finished_at(*finished, "local", SIGN_IN); },
                                      std::chrono::seconds(30)));

    // A window built afterwards on a remote page.
    auto remote = open_recorded(app.handle(), "remote",
                                platform::WebviewUrl::external(*platform::Url::parse(SIGN_IN)), finished);
    EXPECT_TRUE(test::gui::wait_until([&] { return finished_at(*finished, "remote", SIGN_IN); },
                                      std::chrono::seconds(30)));
    EXPECT_TRUE(test::e2e::close_window(remote));
    EXPECT_TRUE(test::e2e::close_window(local));
  }
  EXPECT_TRUE(test::e2e::release_app(app));
}
