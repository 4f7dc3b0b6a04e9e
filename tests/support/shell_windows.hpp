// The splash and main windows as setup leaves them, on the in-memory backend
// with the manual run time, for tests of what happens while the main page
// loads: page-load events, splash progress, the failsafe.
#pragma once

#include "config/build_config.hpp"
#include "lib/setup.hpp"
#include "network/network_state.hpp"
#include "support/shell_app.hpp"
#include "windows/main_window.hpp"
#include "windows/session.hpp"
#include "windows/splash_window.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

struct ShellWindows {
  // The main window on the default start URL; SplashShownAt is now unless told otherwise.
  explicit ShellWindows(const ShellAppOptions& options = {}, bool splash_shown_at = true)
      : app(make_shell_app(options)) {
    const auto url = platform::Url::parse(shell::default_start_url(config::KELVARA_WEB_URL));
    if (!shell::build_splash_window(app.handle()) || !shell::build_main_window(app.handle(), *url, page_loaded)) {
      throw std::runtime_error("windows not built");
    }
    if (splash_shown_at) shell::manage_splash_shown_at(app.handle(), app.runtime->now());
    app.backend->clear_operations();
  }

  void load(platform::PageLoadKind kind, const std::string& url) {
    app.backend->host().on_page_load("main", kind, url);
    app.settle();
  }
  void set_online(bool online) { app.handle().state<shell::NetworkState>().online.store(online); }
  std::vector<std::string> operations() const { return app.backend->operations(); }
  std::optional<std::string> session() const { return read_text(*shell::last_session_path(app.handle())); }

  TempHome home;
  MemoryApp app;
  shell::PageLoadedFlag page_loaded = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace test
