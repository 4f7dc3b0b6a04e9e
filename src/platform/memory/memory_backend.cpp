/*
 * Implements the backend as in-memory records for tests. Each MemoryWindow edits a WindowState it
 * shares with the backend's windows_ map, so a test can still read a window's record through
 * window() after the window is gone. Window operations go through act, which records
 * "label.operation" and then checks the failing set, or through get, which only checks it. Posted
 * work waits in a mutex-guarded queue that run drains on its own thread or pump drains on demand.
 * Save dialogs, notifications and clearings can be held, their callbacks queued until a test
 * answers them.
 */
#include "platform/memory/memory_backend.hpp"

#include "platform/core/error_page.hpp"

#include <utility>

namespace platform::memory {
namespace {

// Every operation reads or writes the shared WindowState; fail() with an operation's name makes
// that operation return an error and leaves the state unchanged.
class MemoryWindow final : public NativeWindow {
 public:
  MemoryWindow(MemoryBackend& backend, std::shared_ptr<WindowState> state)
      : backend_(backend), state_(std::move(state)) {}

  Result<void> show() override { return act("show", [&] { s().visible = true; }); }
  // Hiding also drops focus, so is_focused reports false until focus is called again.
  Result<void> hide() override { return act("hide", [&] { s().visible = false; s().focused = false; }); }
  Result<void> focus() override { return act("focus", [&] { s().focused = true; }); }
  Result<void> unminimize() override { return act("unminimize", [&] { s().minimized = false; }); }
  // Only recorded; the position stays as it was.
  Result<void> center() override { return act("center", [] {}); }
  Result<void> request_close() override {
    // "close" is recorded and can be made to fail; after that the host decides, and a true answer
    // from on_close_requested destroys the window while false leaves it open.
    if (auto r = act("close", [] {}); !r) return r;
    if (backend_.host().on_close_requested(s().spec.label)) return destroy_now();
    return ok();
  }
  Result<void> destroy() override {
    // Unlike request_close, this does not ask the host first.
    if (auto r = act("destroy", [] {}); !r) return r;
    return destroy_now();
  }

  Result<bool> is_visible() override { return get<bool>("is_visible", s().visible); }
  Result<bool> is_maximized() override { return get<bool>("is_maximized", s().maximized); }
  Result<bool> is_fullscreen() override { return get<bool>("is_fullscreen", s().fullscreen); }
  Result<bool> is_decorated() override { return get<bool>("is_decorated", s().decorated); }
  Result<PhysicalPosition> outer_position() override { return get<PhysicalPosition>("outer_position", s().position); }
  Result<PhysicalSize> outer_size() override { return get<PhysicalSize>("outer_size", s().size); }
  // Inner and outer size both read the same size field, so they never differ here.
  Result<PhysicalSize> inner_size() override { return get<PhysicalSize>("inner_size", s().size); }
  // Cannot be made to fail.
  double scale_factor() override { return s().scale; }
  Result<Theme> theme() override { return get<Theme>("theme", s().theme); }

  Result<void> set_outer_position(PhysicalPosition p) override { return act("set_outer_position", [&] { s().position = p; }); }
  Result<void> set_inner_size(PhysicalSize z) override { return act("set_inner_size", [&] { s().size = z; }); }
  Result<void> set_maximized(bool v) override { return act("set_maximized", [&] { s().maximized = v; }); }
  Result<void> set_fullscreen(bool v) override { return act("set_fullscreen", [&] { s().fullscreen = v; }); }
  Result<void> set_decorated(bool v) override { return act("set_decorated", [&] { s().decorated = v; }); }

  Result<void> eval_script(const std::string& script) override {
    return act("eval", [&] { s().scripts.push_back(script); });
  }
  Result<void> deliver_event(const std::string& record) override {
    // Not recorded in operations, unlike act, but it can still be made to fail.
    if (backend_.fails("deliver_event")) return make_error("simulated failure: deliver_event");
    s().events.push_back(record);
    return ok();
  }
  Result<void> set_zoom(double factor) override { return act("set_zoom", [&] { s().zoom = factor; }); }
  Result<void> print() override { return act("print", [] {}); }
  std::string current_url() override { return s().url; }
  Result<void> show_error_page(const ErrorPage& page) override {
    return act("error_page", [&] { s().error_page = page; });
  }

  Result<bool> is_focused() override { return get<bool>("is_focused", s().focused); }
  Result<bool> is_minimized() override { return get<bool>("is_minimized", s().minimized); }
  Result<std::string> title() override { return get<std::string>("title", s().spec.title); }
  Result<PhysicalPosition> inner_position() override {
    // The outer position plus inner_offset: the default (100, 100) with an offset of (4, 30) gives
    // (104, 130).
    return get<PhysicalPosition>("inner_position", PhysicalPosition{s().position.x + s().inner_offset.x,
                                                                    s().position.y + s().inner_offset.y});
  }
  Result<void> toggle_devtools() override {
    return act("toggle_devtools", [&] { s().devtools_open = !s().devtools_open; });
  }
  Result<void> reload(bool bypass_cache) override {
    return act("reload", [&] {
      // Like a committed document, a reload removes any error page.
      s().error_page.reset();
      s().reloads.push_back(bypass_cache ? "reload bypassing the cache" : "reload");
    });
  }
  // Steps add up: go_history(-1) and then go_history(2) leaves history_steps at 1.
  Result<void> go_history(int step) override { return act("go_history", [&] { s().history_steps += step; }); }
  Result<double> zoom() override { return get<double>("zoom", s().zoom); }
  Result<void> edit_page(const std::string& command) override {
    return act("edit_page", [&] { s().edits.push_back(command); });
  }
  Result<void> set_menu_bar(const std::optional<std::vector<MenuBarItem>>& bar,
                            std::function<void(const std::string&)> chosen) override {
    return act("set_menu_bar", [&] {
      s().menu_bar = bar;
      // Setting no bar also drops the callback, so a later choice has no handler to reach.
      s().bar_chosen = bar ? std::move(chosen) : nullptr;
    });
  }

 private:
  WindowState& s() { return *state_; }

  // The call is recorded before the failure check, so failed operations still show in
  // operations(); f runs only when the operation does not fail.
  template <class F>
  Result<void> act(const std::string& op, F&& f) {
    backend_.record(s().spec.label, op);
    if (backend_.fails(op)) return make_error("simulated failure: " + op);
    f();
    return ok();
  }
  template <class T>
  Result<T> get(const std::string& op, T value) {
    if (backend_.fails(op)) return make_error("simulated failure: " + op);
    return value;
  }
  // The record is marked destroyed and hidden but stays in windows_; only then does the host hear
  // of it.
  Result<void> destroy_now() {
    s().destroyed = true;
    s().visible = false;
    backend_.host().on_destroyed(s().spec.label);
    return ok();
  }

  MemoryBackend& backend_;
  std::shared_ptr<WindowState> state_;
};

}  // namespace

// Whichever thread constructs the backend counts as the main thread.
MemoryBackend::MemoryBackend() : main_thread_(std::this_thread::get_id()) {}
MemoryBackend::~MemoryBackend() = default;

void MemoryBackend::init(BackendHost& host, const BackendConfig& config) {
  host_ = &host;
  config_ = config;
}

void MemoryBackend::run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      // Wakes on posted work or on quit; work queued before quit still runs, since the loop
      // returns only once the queue is empty.
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      // With the queue empty, the wait ended because quit_ is set.
      if (queue_.empty()) {
        // Under the same lock as the last look at the queue: nothing posted
        // from now on is left waiting in it.
        loop_ended_ = true;
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so the work can post more work or call quit without deadlocking.
    fn();
  }
}

// Posting keeps working until run finds the queue empty and ends the loop.
void MemoryBackend::quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  cv_.notify_all();
}

void MemoryBackend::end_loop() {
  std::lock_guard lock(mutex_);
  loop_ended_ = true;
}

bool MemoryBackend::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // Once the loop has ended, work is refused and the caller learns, from false, that it will not
  // run.
  if (loop_ended_) return false;
  queue_.push_back(std::move(fn));
  cv_.notify_all();
  return true;
}

bool MemoryBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Result<std::unique_ptr<NativeWindow>> MemoryBackend::create_window(const WindowSpec& spec) {
  record(spec.label, "create");
  // A failure can target a single label with "create:label" or every creation with "create"; the
  // attempt is recorded either way.
  if (fails("create:" + spec.label) || fails("create")) return make_error("simulated failure: create " + spec.label);
  auto state = std::make_shared<WindowState>();
  state->spec = spec;
  state->url = spec.url;
  state->decorated = spec.decorations;
  state->size = {static_cast<std::uint32_t>(spec.inner_size.width), static_cast<std::uint32_t>(spec.inner_size.height)};
  {
    std::lock_guard lock(mutex_);
    // A label used again replaces the map's entry; the older window keeps its own record through
    // its shared pointer.
    windows_[spec.label] = state;
  }
  return std::unique_ptr<NativeWindow>(std::make_unique<MemoryWindow>(*this, state));
}

Result<std::vector<Monitor>> MemoryBackend::monitors() {
  if (fails("monitors")) return make_error("simulated failure: monitors");
  std::lock_guard lock(mutex_);
  // A list set by set_monitors wins; otherwise there is one 1920x1080 monitor at the origin with
  // scale 1.
  if (monitors_) return *monitors_;
  return std::vector<Monitor>{Monitor{"memory-0", {0, 0}, {1920, 1080}, 1.0}};
}

void MemoryBackend::clear_browsing_data(std::function<void(Result<void>)> done) {
  // Counted before the failure check, so calls that fail count too.
  ++clear_data_calls_;
  if (fails("clear_browsing_data")) return done(make_error("simulated failure: clear_browsing_data"));
  if (hold_clearings_) return held_clearings_.push_back(std::move(done));
  done(ok());
}

void MemoryBackend::end_held_clearings() {
  hold_clearings_ = false;
  // The hold is lifted and the list swapped out before any callback runs, so a clearing started
  // from a callback ends at once instead of joining the list being walked.
  for (auto& done : std::exchange(held_clearings_, {})) done(ok());
}

Result<void> MemoryBackend::open_uri(const std::string& uri) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so failed URIs appear in opened_uris.
    opened_uris_.push_back(uri);
  }
  if (fails("open_uri")) return make_error("simulated failure: open_uri");
  return ok();
}

std::vector<std::string> MemoryBackend::opened_uris() const {
  std::lock_guard lock(mutex_);
  return opened_uris_;
}

void MemoryBackend::save_dialog(const SaveDialogSpec& spec, std::function<void(std::optional<SaveLocation>)> done) {
  std::function<std::optional<SaveLocation>(const SaveDialogSpec&)> answer;
  {
    std::lock_guard lock(mutex_);
    save_dialogs_.push_back(spec);
    // A held dialog records its spec but never consults the scripted answer; its callback waits,
    // oldest first.
    if (hold_saves_) return held_saves_.push_back(std::move(done));
    // Copied under the lock and called outside it, so the answer function may call back into the
    // backend.
    answer = save_answer_;
  }
  // With no answer set, the dialog is cancelled.
  done(answer ? answer(spec) : std::nullopt);
}

void MemoryBackend::hold_save_dialogs() {
  std::lock_guard lock(mutex_);
  hold_saves_ = true;
}

bool MemoryBackend::answer_held_save_dialog(std::optional<SaveLocation> location) {
  std::function<void(std::optional<SaveLocation>)> done;
  {
    std::lock_guard lock(mutex_);
    if (held_saves_.empty()) return false;
    done = std::move(held_saves_.front());
    held_saves_.pop_front();
  }
  // The callback runs outside the lock, so it can open another dialog.
  done(std::move(location));
  return true;
}

std::size_t MemoryBackend::held_save_dialogs() const {
  std::lock_guard lock(mutex_);
  return held_saves_.size();
}

void MemoryBackend::message_dialog(const MessageDialogSpec& spec, std::function<void(bool accepted)> done) {
  std::function<bool(const MessageDialogSpec&)> answer;
  {
    std::lock_guard lock(mutex_);
    message_dialogs_.push_back(spec);
    answer = message_answer_;
  }
  // With no answer set, the message dialog is declined.
  done(answer ? answer(spec) : false);
}

void MemoryBackend::open_dialog(const OpenDialogSpec& spec,
                                std::function<void(std::optional<std::vector<SaveLocation>>)> done) {
  std::function<std::optional<std::vector<SaveLocation>>(const OpenDialogSpec&)> answer;
  {
    std::lock_guard lock(mutex_);
    open_dialogs_.push_back(spec);
    answer = open_answer_;
  }
  done(answer ? answer(spec) : std::nullopt);
}

void MemoryBackend::answer_open_dialogs(
    std::function<std::optional<std::vector<SaveLocation>>(const OpenDialogSpec&)> answer) {
  std::lock_guard lock(mutex_);
  open_answer_ = std::move(answer);
}

std::vector<OpenDialogSpec> MemoryBackend::open_dialogs() const {
  std::lock_guard lock(mutex_);
  return open_dialogs_;
}

void MemoryBackend::notify(const NotificationSpec& spec, std::function<void(Result<void>)> done) {
  // A failing notification is not recorded in notifications().
  if (fails("notify")) return done(make_error("simulated failure: notify"));
  {
    std::lock_guard lock(mutex_);
    notifications_.push_back(spec);
    if (hold_notifications_) {
      held_notifications_.push_back(std::move(done));
      return;
    }
  }
  done(ok());
}

void MemoryBackend::hold_notifications() {
  std::lock_guard lock(mutex_);
  hold_notifications_ = true;
}

bool MemoryBackend::answer_held_notification(Result<void> answer) {
  std::function<void(Result<void>)> done;
  {
    std::lock_guard lock(mutex_);
    if (held_notifications_.empty()) return false;
    done = std::move(held_notifications_.front());
    held_notifications_.pop_front();
  }
  done(std::move(answer));
  return true;
}

std::size_t MemoryBackend::held_notifications() const {
  std::lock_guard lock(mutex_);
  return held_notifications_.size();
}

Result<void> MemoryBackend::set_badge(std::optional<std::int64_t> count) {
  // A failing badge request is not recorded in badges().
  if (fails("set_badge")) return make_error("simulated failure: set_badge");
  std::lock_guard lock(mutex_);
  badges_.push_back(count);
  return ok();
}

void MemoryBackend::answer_save_dialogs(std::function<std::optional<SaveLocation>(const SaveDialogSpec&)> answer) {
  std::lock_guard lock(mutex_);
  save_answer_ = std::move(answer);
}

void MemoryBackend::answer_message_dialogs(std::function<bool(const MessageDialogSpec&)> answer) {
  std::lock_guard lock(mutex_);
  message_answer_ = std::move(answer);
}

std::vector<SaveDialogSpec> MemoryBackend::save_dialogs() const {
  std::lock_guard lock(mutex_);
  return save_dialogs_;
}

std::vector<MessageDialogSpec> MemoryBackend::message_dialogs() const {
  std::lock_guard lock(mutex_);
  return message_dialogs_;
}

std::vector<NotificationSpec> MemoryBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<std::optional<std::int64_t>> MemoryBackend::badges() const {
  std::lock_guard lock(mutex_);
  return badges_;
}

// Also runs work posted by the work it runs, until the queue is empty; each item runs outside the
// lock.
std::size_t MemoryBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

std::size_t MemoryBackend::pump_for(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // Returns at once if work is already queued; after a timeout with nothing posted, pump runs
    // nothing and returns 0.
    cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
  }
  return pump();
}

std::shared_ptr<WindowState> MemoryBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> MemoryBackend::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

void MemoryBackend::clear_operations() {
  std::lock_guard lock(mutex_);
  operations_.clear();
}

void MemoryBackend::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void MemoryBackend::fail(std::string operation) {
  std::lock_guard lock(mutex_);
  failing_.insert(std::move(operation));
}

void MemoryBackend::record(const std::string& label, const std::string& operation) {
  std::lock_guard lock(mutex_);
  operations_.push_back(label + "." + operation);
}

void MemoryBackend::commit_document(const std::string& label, const std::string& url) {
  // The record is updated only for a known label, but the host hears of the commit in any case.
  if (auto state = window(label)) {
    state->url = url;
    state->error_page.reset();
  }
  host_->on_document_committed(label);
}

void MemoryBackend::fail_load(const std::string& label, const std::string& url, const std::string& reason) {
  if (auto state = window(label)) {
    // Recorded as "error_page", as show_error_page is, but this path cannot be made to fail.
    record(label, "error_page");
    state->error_page = load_failure_page(url, reason);
  }
  host_->on_page_failure(label, PageFailure{PageFailure::Kind::LoadFailed, url, reason});
}

void MemoryBackend::end_web_process(const std::string& label, const std::string& reason) {
  const auto state = window(label);
  // The URL is empty when the label has no record.
  host_->on_page_failure(label, PageFailure{PageFailure::Kind::WebProcessEnded, state ? state->url : "", reason});
}

// Names must match exactly; "create:main" does not match "create".
bool MemoryBackend::fails(const std::string& operation) const {
  std::lock_guard lock(mutex_);
  return failing_.count(operation) != 0;
}

}  // namespace platform::memory
