// An application on the GTK backend for GUI tests, with a command handler
// that records what pages report.
#pragma once

#include "platform/core/app.hpp"
#include "platform/core/app_core.hpp"
#include "platform/gtk/default_builder.hpp"
#include "support/gui_loop.hpp"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test::gui {

// Pages report with invoke('report', value); other commands go to `extra`.
struct GtkApp {
  std::optional<platform::App> app;
  std::shared_ptr<std::vector<platform::json>> reports = std::make_shared<std::vector<platform::json>>();

  platform::AppHandle handle() const { return app->handle(); }
  platform::NativeWindow& native(const std::string& label) const {
    auto record = app->handle().core().find(label);
    if (!record || !record->native) throw std::runtime_error("no window " + label);
    return *record->native;
  }
  // Waits for the n-th report (1-based) and returns it.
  platform::json report(std::size_t n) const {
    if (!wait_until([&] { return reports->size() >= n; })) throw std::runtime_error("no report " + std::to_string(n));
    return (*reports)[n - 1];
  }
};

using ExtraCommands = std::function<bool(const platform::AppHandle&, platform::CommandCall&)>;

inline GtkApp make_gtk_app(platform::AppContext context, ExtraCommands extra = {},
                           const std::function<void(platform::Builder&)>& configure = {}) {
  GtkApp out;
  auto builder = platform::default_builder();
  builder.process({"/usr/bin/gui-test"}, "/tmp");
  builder.invoke_handler([reports = out.reports, extra](const platform::AppHandle& app, platform::CommandCall& call) {
    if (call.name == "report") {
      const auto* args = std::get_if<platform::json>(&call.args);
      reports->push_back(args ? *args : platform::json(nullptr));
      call.responder.resolve(nullptr);
      return true;
    }
    return extra ? extra(app, call) : false;
  });
  if (configure) configure(builder);
  auto app = builder.build(std::move(context));
  if (!app) throw std::runtime_error("build failed: " + app.message());
  out.app.emplace(std::move(*app));
  return out;
}

}  // namespace test::gui
