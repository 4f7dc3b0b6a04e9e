// Every operation targets the window named by the argument "label", else
// the calling page's own window, and runs on the main thread. Answers are
// JSON values; a malformed argument, a missing window or a failed request
// is answered with its text.
#include "platform/page_ops/window_page_commands.hpp"

#include "platform/core/app_core.hpp"
#include "platform/gate/page_args.hpp"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Longest window label a page may name.
constexpr std::size_t MAX_LABEL_BYTES = 256;
// Zoom factors a page may set.
constexpr double MIN_ZOOM = 0.1;
// zoom_value's error text spells out 0.1 and 10 itself, so that text must follow any change to
// these bounds.
constexpr double MAX_ZOOM = 10.0;

json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
json monitor_json(const Monitor& m) {
  return {{"name", m.name}, {"position", position_json(m.position)}, {"size", size_json(m.size)},
          {"scale_factor", m.scale_factor}};
}

// A failed read passes its error through untouched. Otherwise the value goes through `convert`
// into a JSON answer.
template <class T, class F>
Result<json> as_json(Result<T> value, F convert) {
  if (!value) return value.error();
  return json(convert(*value));
}

// A request that succeeds answers with null, as every action below does.
Result<json> done(Result<void> result) {
  if (!result) return result.error();
  return json(nullptr);
}

// Resolves with the value, or rejects with the error's message text.
void answer(const Responder& responder, const Result<json>& result) {
  if (result) return responder.resolve(*result);
  responder.reject(result.message());
}

// The label is read through optional_text with MAX_LABEL_BYTES as its bound. An absent label means
// the caller's own window. A label that is present but empty is rejected rather than taken as the
// caller's window.
Result<std::string> target_label(const CommandCall& call, const json& args) {
  auto label = page_args::optional_text(call, args, "label", MAX_LABEL_BYTES);
  if (!label) return label.error();
  if (!*label) return call.window;
  if ((*label)->empty()) return make_error(page_args::invalid(call, "label", "expected a window label"));
  return **label;
}

// One operation on the target window; it answers through the responder, at
// once or later.
using WindowOperation = std::function<void(AppCore&, const CommandCall&, const json& args, WindowRecord&)>;
// One that answers at once.
using WindowAnswer = std::function<Result<json>(AppCore&, const CommandCall&, const json& args, NativeWindow&)>;

// On the main thread the function runs inline. Otherwise a copy of the call is posted, so it
// outlives the caller's stack. If the loop no longer takes work, the call is rejected with the
// loop-closed message and `fn` never runs.
void run_on_main(AppCore& core, CommandCall& call, std::function<void(CommandCall&)> fn) {
  if (core.on_main()) return fn(call);
  if (!core.post([call, fn = std::move(fn)]() mutable { fn(call); })) {
    call.responder.reject(loop_closed_error().message);
  }
}

// The checks run in a fixed order, each rejecting with its own message: arguments must be an
// object, then the label must parse, then the window must exist with a native object. Only then
// does `operation` run. An operation that answers later must keep its own copy of the responder.
void add_window_operation(AppCore& core, const std::string& name, WindowOperation operation) {
  core.platform_commands[name] = [operation](const AppHandle& app, CommandCall& call, const Admission&) {
    AppCore& c = app.core();
    run_on_main(c, call, [&c, operation](CommandCall& own) {
      auto args = page_args::object_of(own);
      if (!args) return own.responder.reject(args.message());
      auto label = target_label(own, **args);
      if (!label) return own.responder.reject(label.message());
      auto record = c.find(*label);
      if (!record || !record->native) return own.responder.reject(window_not_found_error().message);
      operation(c, own, **args, *record);
    });
  };
}

// Wraps a synchronous answer: the result resolves or rejects the call before the handler returns.
void add_window_answer(AppCore& core, const std::string& name, WindowAnswer fn) {
  add_window_operation(core, name, [fn](AppCore& c, const CommandCall& call, const json& args, WindowRecord& r) {
    answer(call.responder, fn(c, call, args, *r.native));
  });
}

// An operation that needs no window.
void add_app_answer(AppCore& core, const std::string& name, std::function<Result<json>(AppCore&)> fn) {
  // Skips the label and window checks entirely, so such commands answer even when no window
  // exists.
  core.platform_commands[name] = [fn](const AppHandle& app, CommandCall& call, const Admission&) {
    AppCore& c = app.core();
    run_on_main(c, call, [&c, fn](CommandCall& own) { answer(own.responder, fn(c)); });
  };
}

// The labels of the windows that are still there, in order.
json live_labels(AppCore& core) {
  // A label whose record is gone, or whose native window has been destroyed, is left out.
  json labels = json::array();
  for (const auto& label : core.window_labels()) {
    if (auto record = core.find(label); record && record->native) labels.push_back(label);
  }
  return labels;
}

// The monitor that holds the largest part of the window; null when none does.
Result<json> current_monitor(AppCore& core, NativeWindow& window) {
  // Each monitor's overlap with the window's outer rectangle is computed in 64-bit. For example, a
  // window at (100,100) sized 800×600 on a 1920×1080 monitor at (0,0) gives
  // w=min(900,1920)−max(100,0)=800 and h=600, so the area is 480000. A monitor at (1920,0) gives
  // w=900−1920<0 and is skipped.
  auto monitors = core.backend->monitors();
  if (!monitors) return monitors.error();
  auto position = window.outer_position();
  if (!position) return position.error();
  auto size = window.outer_size();
  if (!size) return size.error();
  const std::int64_t left = position->x, top = position->y;
  const std::int64_t right = left + size->width, bottom = top + size->height;
  const Monitor* best = nullptr;
  std::int64_t best_area = 0;
  for (const auto& m : *monitors) {
    const std::int64_t w = std::min<std::int64_t>(right, m.position.x + std::int64_t{m.size.width}) -
                           std::max<std::int64_t>(left, m.position.x);
    const std::int64_t h = std::min<std::int64_t>(bottom, m.position.y + std::int64_t{m.size.height}) -
                           std::max<std::int64_t>(top, m.position.y);
    // The comparison is strict, so on equal areas the earlier monitor in the backend's list is
    // kept. A window touching no monitor answers null.
    if (w > 0 && h > 0 && w * h > best_area) {
      best = &m;
      best_area = w * h;
    }
  }
  return best ? monitor_json(*best) : json(nullptr);
}

// The monitor the desktop names primary; where it names none, the first.
Result<json> primary_monitor(AppCore& core) {
  // An empty monitor list answers null, not an error.
  auto monitors = core.backend->monitors();
  if (!monitors) return monitors.error();
  if (monitors->empty()) return json(nullptr);
  auto primary = std::find_if(monitors->begin(), monitors->end(), [](const Monitor& m) { return m.primary; });
  return monitor_json(primary != monitors->end() ? *primary : monitors->front());
}

Result<json> available_monitors(AppCore& core) {
  auto monitors = core.backend->monitors();
  if (!monitors) return monitors.error();
  json list = json::array();
  for (const auto& m : *monitors) list.push_back(monitor_json(m));
  return list;
}

// "count": a non-negative integer, or null (or absent) to clear the badge.
Result<std::optional<std::int64_t>> badge_count(const CommandCall& call, const json& args) {
  // Only unsigned JSON integers are accepted. Negative numbers, fractions, strings and values
  // above INT64_MAX are rejected.
  const auto it = args.find("count");
  if (it == args.end() || it->is_null()) return std::optional<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t{INT64_MAX}) {
    return std::optional<std::int64_t>(static_cast<std::int64_t>(it->get<std::uint64_t>()));
  }
  return make_error(page_args::invalid(call, "count", "expected a non-negative integer or null"));
}

// "value": a finite zoom factor from MIN_ZOOM to MAX_ZOOM.
Result<double> zoom_value(const CommandCall& call, const json& args) {
  // The bounds are inclusive: 10 is accepted, while 0.05, NaN and infinity are rejected. A number
  // given as a string is not converted.
  const auto it = args.find("value");
  if (it == args.end() || !it->is_number()) return make_error(page_args::invalid(call, "value", "expected a number"));
  const double value = it->get<double>();
  if (!std::isfinite(value) || value < MIN_ZOOM || value > MAX_ZOOM) {
    return make_error(page_args::invalid(call, "value", "expected a zoom factor from 0.1 to 10"));
  }
  return value;
}

void register_window_family(AppCore& core) {
  // Takes no arguments and never validates them, unlike the window operations.
  core.platform_commands["window:list"] = [](const AppHandle& app, CommandCall& call, const Admission&) {
    AppCore& c = app.core();
    run_on_main(c, call, [&c](CommandCall& own) { own.responder.resolve(live_labels(c)); });
  };
  add_window_answer(core, "window:scale_factor", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return Result<json>(json(w.scale_factor()));
  });
  add_window_answer(core, "window:inner_position", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return as_json(w.inner_position(), position_json);
  });
  add_window_answer(core, "window:outer_position", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return as_json(w.outer_position(), position_json);
  });
  add_window_answer(core, "window:inner_size", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return as_json(w.inner_size(), size_json);
  });
  add_window_answer(core, "window:outer_size", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return as_json(w.outer_size(), size_json);
  });
  // The identity conversion that lets as_json answer a bool as itself.
  const auto flag = [](bool value) { return value; };
  // Each flag query is a NativeWindow member pointer registered under its command name, so a new
  // flag needs only a row here.
  const std::pair<const char*, Result<bool> (NativeWindow::*)()> flags[] = {
      {"window:is_fullscreen", &NativeWindow::is_fullscreen}, {"window:is_maximized", &NativeWindow::is_maximized},
      {"window:is_minimized", &NativeWindow::is_minimized},   {"window:is_focused", &NativeWindow::is_focused},
      {"window:is_decorated", &NativeWindow::is_decorated},   {"window:is_visible", &NativeWindow::is_visible},
  };
  for (const auto& [name, query] : flags) {
    // `query` is captured by value for each row, so every command keeps its own member pointer
    // after the loop ends.
    add_window_answer(core, name, [query, flag](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
      return as_json((w.*query)(), flag);
    });
  }
  add_window_answer(core, "window:title", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return as_json(w.title(), [](const std::string& title) { return title; });
  });
  add_window_answer(core, "window:theme", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    // Any theme other than Dark answers "light".
    return as_json(w.theme(), [](Theme theme) { return theme == Theme::Dark ? "dark" : "light"; });
  });
  add_window_answer(core, "window:current_monitor", [](AppCore& c, const CommandCall&, const json&, NativeWindow& w) {
    return current_monitor(c, w);
  });
  add_app_answer(core, "window:primary_monitor", primary_monitor);
  add_app_answer(core, "window:available_monitors", available_monitors);

  add_window_answer(core, "window:show", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return done(w.show());
  });
  add_window_answer(core, "window:hide", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return done(w.hide());
  });
  // A close that the window's close handlers may turn down, as the close
  // button's; the window may be gone when this answers.
  add_window_answer(core, "window:close", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return done(w.request_close());
  });
  add_window_answer(core, "window:set_focus", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return done(w.focus());
  });
  add_window_answer(core, "window:set_badge_count",
                    [](AppCore& c, const CommandCall& call, const json& args, NativeWindow&) -> Result<json> {
                      // The count is checked before the backend is asked. The badge itself is set
                      // through the backend, not on the target window. The window lookup still
                      // runs first, so an unknown label rejects the call.
                      auto count = badge_count(call, args);
                      if (!count) return count.error();
                      return done(c.backend->set_badge(*count));
                    });
}

void register_webview_family(AppCore& core) {
  // Each window holds one web view, under the window's label.
  core.platform_commands["webview:list"] = [](const AppHandle& app, CommandCall& call, const Admission&) {
    AppCore& c = app.core();
    run_on_main(c, call, [&c](CommandCall& own) {
      json views = json::array();
      // Since each window holds one web view, every entry carries the same label twice.
      for (const auto& label : live_labels(c)) views.push_back({{"label", label}, {"window_label", label}});
      own.responder.resolve(views);
    });
  };
  // The web view fills its window's content area.
  add_window_answer(core, "webview:position", [](AppCore&, const CommandCall&, const json&, NativeWindow&) {
    // Always (0,0), relative to the window's content area.
    return Result<json>(position_json({0, 0}));
  });
  add_window_answer(core, "webview:size", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return as_json(w.inner_size(), size_json);
  });
  add_window_answer(core, "webview:print", [](AppCore&, const CommandCall&, const json&, NativeWindow& w) {
    return done(w.print());
  });
  add_window_answer(core, "webview:set_zoom",
                    [](AppCore&, const CommandCall& call, const json& args, NativeWindow& w) -> Result<json> {
                      auto value = zoom_value(call, args);
                      if (!value) return value.error();
                      return done(w.set_zoom(*value));
                    });
  // Answers once every kind of browsing data is gone.
  add_window_operation(core, "webview:clear_all_browsing_data",
                       [](AppCore& c, const CommandCall& call, const json&, WindowRecord&) {
                         // The responder is copied because the callback may fire after this
                         // handler, and its `call`, are gone.
                         Responder responder = call.responder;
                         c.backend->clear_browsing_data(
                             [responder](Result<void> result) { answer(responder, done(std::move(result))); });
                       });
  // Only a build made for testing or debugging lets a page open the
  // developer tools: in the product a remote page must not reach them.
  add_window_answer(core, "webview:internal_toggle_devtools",
                    [](AppCore& c, const CommandCall&, const json&, NativeWindow& w) -> Result<json> {
                      // Refused before the window is touched when the configuration disables the
                      // developer tools.
                      if (!c.context.config.devtools) {
                        return make_error("the developer tools are not available in this build");
                      }
                      return done(w.toggle_devtools());
                    });
}

void register_app_family(AppCore& core) {
  // The program is not installed from a bundle of the platform's own kinds.
  add_app_answer(core, "app:bundle_type", [](AppCore&) { return Result<json>(json(nullptr)); });
  add_app_answer(core, "app:platform_version",
                 [](AppCore& c) { return Result<json>(json(c.backend->engine_version())); });
  // A constant answer; no backend query is made.
  add_app_answer(core, "app:supports_multiple_windows", [](AppCore&) { return Result<json>(json(true)); });
}

}  // namespace

// Each family writes into core.platform_commands by name. Registering a name again replaces the
// earlier handler.
void register_window_page_commands(AppCore& core) {
  register_window_family(core);
  register_webview_family(core);
  register_app_family(core);
}

}  // namespace platform
