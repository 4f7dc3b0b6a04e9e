/*
 * Forms the centre of the application. Builder collects the backend, plug-ins, handlers and
 * trusted certificates. build moves them into one shared AppCore, registers the platform commands,
 * initialises the plug-ins and then the backend. App::run posts the setup routine and runs the
 * backend's loop. The backend calls back into AppCore for page messages, page loads, window events
 * and asset requests. AppCore keeps the windows in a label-keyed map under a mutex. It sends page
 * calls through the origin and access checks to platform_commands or the command handler. Each
 * call is answered once through a Responder, on the main thread. Events go to page subscriptions
 * on the main thread and to program listeners on the calling thread.
 */
#include "platform/app.hpp"

#include "platform/app_core.hpp"
#include "platform/csp.hpp"
#include "platform/menu_page_commands.hpp"
#include "platform/paths.hpp"
#include "platform/quoted_text.hpp"
#include "platform/tray.hpp"
#include "platform/window_page_commands.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {

// Demangles through the C++ ABI, and falls back to the mangled name when demangling fails.
std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  return name;
}

// ---------------------------------------------------------------- responder

ResponderState::~ResponderState() {
  // A call that is never answered still gets one failure reply when its last Responder goes. The
  // reply is posted to the main thread when the destructor runs elsewhere, and called directly
  // otherwise or when the core is gone.
  if (!done.exchange(true) && reply) {
    auto fn = std::move(reply);
    std::string text = "command " + command + " ended without an answer";
    if (auto c = core.lock(); c && !c->on_main()) {
      c->post([fn, text] { fn(false, text); });
    } else {
      fn(false, text);
    }
  }
}

void ResponderState::answer(bool ok, std::string text) {
  // Only the first answer counts: done is set atomically, so later resolves, rejects and the
  // destructor do nothing.
  if (done.exchange(true)) return;
  auto fn = std::move(reply);
  // A state without a reply function takes the answer and sends nothing.
  if (!fn) return;
  auto c = core.lock();
  // Replies run on the main thread when possible. Once the core is gone there is no loop left, so
  // the reply runs on the current thread.
  if (c && !c->on_main()) {
    c->post([fn = std::move(fn), ok, text = std::move(text)] { fn(ok, text); });
  } else {
    fn(ok, text);
  }
}

// The value goes to the page as JSON text. A default Responder without state ignores both resolve
// and reject.
void Responder::resolve(const json& value) const {
  if (state_) state_->answer(true, write_json(value));
}
void Responder::reject(const std::string& text) const {
  if (state_) state_->answer(false, text);
}
// A Responder without state counts as answered, so callers that check this never wait for it.
bool Responder::answered() const { return !state_ || state_->done.load(); }

// ---------------------------------------------------------------- core

AppCore::AppCore(std::unique_ptr<Backend> b, AppContext ctx, std::shared_ptr<StateManager> s)
    : backend(std::move(b)), context(std::move(ctx)), states(std::move(s)) {}

// False means the loop no longer takes work; callers report this as loop_closed_error.
bool AppCore::post(std::function<void()> fn) { return backend->post(std::move(fn)); }

std::shared_ptr<WindowRecord> AppCore::find(const std::string& label) const {
  // The record is copied out under the lock, so it stays valid when another thread removes it from
  // the map.
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> AppCore::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

Result<void> AppCore::window_request(const std::string& label,
                                     std::function<Result<void>(WindowRecord&)> fn) {
  auto record = find(label);
  if (!record) return window_not_found_error();
  // On the main thread, fn runs now and its result is returned. Off it, fn is queued and ok comes
  // back at once, so fn's own error is lost.
  if (on_main()) {
    if (!record->native) return window_not_found_error();
    return fn(*record);
  }
  // Through the weak reference, a window destroyed before the queued step runs is skipped without
  // notice.
  std::weak_ptr<WindowRecord> weak = record;
  if (!post([weak, fn = std::move(fn)] {
        if (auto r = weak.lock(); r && r->native) (void)fn(*r);
      })) {
    return loop_closed_error();
  }
  return ok();
}

Result<Window> AppCore::build_window(WindowSpec spec, bool visible, PageLoadHandler page_load,
                                     NewWindowHandler new_window, PageFailureHandler page_failure,
                                     ViewKeyHandler view_key) {
  auto self = shared_from_this();
  return main_thread_call<Window>([self, spec = std::move(spec), visible, page_load = std::move(page_load),
                                   new_window = std::move(new_window), page_failure = std::move(page_failure),
                                   view_key = std::move(view_key)]() mutable -> Result<Window> {
    // Labels are unique: a second window with the same label is refused before anything is made.
    if (self->find(spec.label)) return make_error("a window with label `" + spec.label + "` already exists");
    // The application's page scripts come first, so the window's own scripts run after the page
    // API and plug-in scripts.
    std::vector<InitScript> scripts = self->page_scripts;
    scripts.insert(scripts.end(), spec.init_scripts.begin(), spec.init_scripts.end());
    spec.init_scripts = std::move(scripts);

    auto record = std::make_shared<WindowRecord>();
    record->label = spec.label;
    record->on_page_load = std::move(page_load);
    record->on_new_window = std::move(new_window);
    record->on_page_failure = std::move(page_failure);
    record->on_view_key = std::move(view_key);
    record->view_keys = spec.view_keys;
    {
      // The record is put in the map before the native window exists, so backend callbacks during
      // creation can find it. It is taken out again when creation fails.
      std::lock_guard lock(self->windows_mutex_);
      self->windows_[spec.label] = record;
    }
    auto native = self->backend->create_window(spec);
    if (!native) {
      std::lock_guard lock(self->windows_mutex_);
      self->windows_.erase(spec.label);
      return native.error();
    }
    record->native = std::move(native.value());
    // Centred first, so a position the window-state plug-in restores wins.
    if (spec.centered) (void)record->native->center();
    Window window(self->handle(), spec.label);
    show_page_menu_bars(*self);
    // Plug-ins see each new window after centring and before it is shown.
    for (auto& plugin : self->plugins) plugin->on_window_created(window);
    // The window is shown only after every plug-in's on_window_created has run.
    if (visible) (void)record->native->show();
    return window;
  });
}

Result<void> AppCore::emit(std::string_view name, const json& payload, std::optional<std::string> page_payload,
                           EventSender sender) {
  // The name is copied because the view may not outlive a queued delivery.
  std::string event(name);
  auto self = shared_from_this();
  // Page delivery takes a snapshot of the records under the lock and runs scripts only after
  // releasing it.
  auto deliver = [self, event, payload, page_payload = std::move(page_payload)] {
    std::vector<std::shared_ptr<WindowRecord>> records;
    {
      std::lock_guard lock(self->windows_mutex_);
      for (auto& [label, record] : self->windows_) records.push_back(record);
    }
    for (auto& record : records) {
      // A record whose native window is already gone is skipped.
      if (!record->native) continue;
      std::vector<std::uint64_t> ids;
      {
        std::lock_guard lock(record->subscriptions_mutex);
        for (auto& [id, subscribed] : record->subscriptions)
          if (subscribed == event) ids.push_back(id);
      }
      if (ids.empty()) continue;
      // One script run per document: the page API hands the record to each
      // of the listed listeners in turn.
      (void)record->native->deliver_event("{\"event\":" + write_json(event) + ",\"ids\":" + write_json(ids) +
                                          ",\"payload\":" + (page_payload ? *page_payload : write_json(payload)) +
                                          "}");
    }
  };
  Result<void> result = ok();
  if (on_main()) {
    deliver();
  } else if (!post(deliver)) {
    result = loop_closed_error();
  }

  if (!reaches_program_listeners(sender, event)) return result;
  std::vector<std::pair<ListenerId, EventListener>> matching;
  {
    // Listeners are copied out and called after the lock is released, so a listener may call
    // listen or unlisten without blocking on this mutex.
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, entry] : listeners_)
      if (entry.first == event) matching.emplace_back(id, entry.second);
  }
  // Program listeners run on the emitting thread, one after another, before emit returns.
  for (auto& [id, listener] : matching) listener(Event{event, id, payload});
  return result;
}

ListenerId AppCore::listen(std::string name, EventListener listener) {
  // Listener ids come from the same counter as page subscription ids.
  ListenerId id = next_id();
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace(id, std::make_pair(std::move(name), std::move(listener)));
  return id;
}

void AppCore::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

Runtime& AppCore::runtime() {
  // The runtime is created once on first use, unless the builder set one; concurrent first calls
  // still make only one.
  std::call_once(runtime_once_, [this] {
    if (!runtime_) runtime_ = std::make_shared<ThreadPoolRuntime>();
  });
  return *runtime_;
}

void AppCore::exit(int code) {
  // The code is stored first, so run_return returns it once the loop ends.
  exit_code.store(code);
  auto self = shared_from_this();
  if (on_main()) {
    backend->quit();
  } else if (!post([self] { self->backend->quit(); })) {
    // The loop is gone: end at once.
    std::fflush(nullptr);
    ::_exit(code);
  }
}

// ---------------------------------------------------------------- backend callbacks

namespace {

// The command name is the page's, cut to a bounded length.
std::string not_allowed(const std::string& command) {
  // The page's command name is quoted by bounded_quote, so a long name cannot make the error text
  // long.
  return "Command " + bounded_quote(command) + " not allowed by ACL";
}

}  // namespace

void AppCore::on_ipc(const std::string& label, IpcMessage message) {
  // Every early rejection answers the page's reply at once, with failure.
  auto reject = [&](const std::string& text) { message.reply(false, text); };
  auto record = find(label);
  if (!record || !record->native) return reject("window not found");

  auto body = parse_json(message.body);
  // A call must be a JSON object whose "cmd" is a string; anything else is refused before the name
  // is known.
  if (!body || !body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string()) {
    return reject("invalid command call");
  }
  std::string command = (*body)["cmd"].get<std::string>();

  // The calling document's URL comes from the backend's own records; it must
  // agree in origin with what the web view shows.
  auto url = Url::parse(message.document_url);
  auto shown = Url::parse(record->native->current_url());
  // The caller's origin must equal the origin the web view shows. An opaque "null" origin is
  // always refused, even when both sides say "null".
  if (!url || !shown || url->origin() == "null" || url->origin() != shown->origin()) {
    return reject(not_allowed(command));
  }
  // A document that relaxed document.domain shares itself with frames of
  // the parent domain, which would then call as this page: refused while
  // relaxed.
  if (message.document_domain && (!url->host() || *message.document_domain != *url->host())) {
    return reject(not_allowed(command));
  }
  // Calls from the asset origin are marked local for the access check.
  const bool local = url->origin() == ASSET_ORIGIN;

  std::optional<Admission> admission;
  // Without an access controller no admission is made, so every command that reaches this point is
  // refused.
  if (context.access) {
    admission = context.access->check_command_access(CallOrigin{command, label, label, *url, local});
  }
  if (!admission) return reject(not_allowed(command));

  CommandCall call;
  call.name = command;
  call.window = label;
  call.webview = label;
  // A "bytes" array becomes raw bytes, and each element must be an unsigned number up to 255. For
  // example, [1, 256] refuses the whole call, and [] gives empty bytes. Without "bytes", "args" is
  // passed as it is; without either, the args are an empty object.
  if (auto bytes = body->find("bytes"); bytes != body->end() && bytes->is_array()) {
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes->size());
    for (auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return reject("invalid command call");
      raw.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.args = std::move(raw);
  } else if (auto args = body->find("args"); args != body->end()) {
    call.args = *args;
  } else {
    call.args = json::object();
  }
  auto state = std::make_shared<ResponderState>();
  // The reply is moved into the responder state, so it is answered once, either by the handler or
  // by the state's destructor.
  state->reply = std::move(message.reply);
  state->core = weak_from_this();
  state->command = command;
  call.responder = Responder(state);

  AppHandle app = handle();
  // Platform commands are looked up first, so the application's handler cannot take over one of
  // their names.
  if (auto it = platform_commands.find(command); it != platform_commands.end()) {
    it->second(app, call, *admission);
    return;
  }
  // The access table admitted it: an operation of the platform's families
  // that has no body here.
  if (command.find(':') != std::string::npos) {
    call.responder.reject("`" + bounded_quote(command) + "` is not available on this platform");
  } else if (!command_handler || !command_handler(app, call)) {
    call.responder.reject("Command " + bounded_quote(command) + " not found");
  }
}

void AppCore::on_page_load(const std::string& label, PageLoadKind kind, const std::string& url) {
  auto record = find(label);
  if (!record || !record->on_page_load) return;
  auto parsed = Url::parse(url);
  // Loads whose URL does not parse are not reported.
  if (!parsed) return;
  record->on_page_load(Window(handle(), label), kind, *parsed);
}

NewWindowDecision AppCore::on_new_window(const std::string& label, const std::string& url) {
  auto record = find(label);
  // A window with no handler allows new windows, but an unparsable target URL is denied.
  if (!record || !record->on_new_window) return NewWindowDecision::Allow;
  auto parsed = Url::parse(url);
  if (!parsed) return NewWindowDecision::Deny;
  return record->on_new_window(*parsed);
}

void AppCore::dispatch_window_event(const std::string& label, const WindowEvent& event) {
  auto record = find(label);
  if (!record) return;
  // The handlers are copied, so a handler that adds another does not change the list being walked.
  auto handlers = record->handlers;  // a handler may add another
  for (auto& handler : handlers) handler(event);
}

bool AppCore::on_close_requested(const std::string& label) {
  // Any handler can prevent the close through the shared flag. Plug-ins hear of the closing only
  // when no handler did.
  CloseRequest request{std::make_shared<std::atomic<bool>>(false)};
  dispatch_window_event(label, request);
  if (request.prevented->load()) return false;
  window_closing(label);
  return true;
}

void AppCore::window_closing(const std::string& label) {
  Window window(handle(), label);
  for (auto& plugin : plugins) plugin->on_window_closing(window);
}

void AppCore::on_destroyed(const std::string& label) {
  std::shared_ptr<WindowRecord> record;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    record = it->second;
    // The record leaves the map under the lock, so later finds miss it while it is torn down.
    windows_.erase(it);
  }
  drop_page_menus(*this, label);
  // The native object may be the caller of this callback: release it later.
  if (record->native) {
    // The native window moves into a posted empty task and is destroyed on a later turn of the
    // loop, not inside its own callback.
    auto native = std::shared_ptr<NativeWindow>(std::move(record->native));
    (void)post([native] {});
  }
}

// Page subscriptions belong to the document that made them.
void AppCore::on_document_committed(const std::string& label) {
  // A newly committed document starts with no page menus and no event subscriptions.
  drop_page_menus(*this, label);
  auto record = find(label);
  if (!record) return;
  std::lock_guard lock(record->subscriptions_mutex);
  record->subscriptions.clear();
}

void AppCore::on_theme_changed(const std::string& label, Theme theme) {
  dispatch_window_event(label, ThemeChanged{theme});
}

void AppCore::on_drag_drop(const std::string& label, const DragDrop& drop) { dispatch_window_event(label, drop); }

// An event of no tray's item: the application's handlers only.
void AppCore::on_menu_event(const std::string& id) {
  AppHandle app = handle();
  // Every registered menu handler is called, in the order of registration.
  for (auto& handler : menu_handlers) handler(app, id);
}

AssetResponse AppCore::on_asset_request(const std::string& path) {
  AssetResponse response;
  // An empty path or "/" maps to "/index.html", and a path without a leading slash gets one, so
  // "app.js" becomes "/app.js".
  std::string key = path.empty() || path == "/" ? "/index.html" : path;
  if (key.front() != '/') key.insert(key.begin(), '/');
  std::optional<std::vector<std::uint8_t>> bytes;
  if (context.assets) bytes = context.assets->get_asset(key);
  // An asset that is missing, or a context without assets, gives a 404 with the plain text "not
  // found".
  if (!bytes) {
    response.status = 404;
    response.mime_type = "text/plain";
    const std::string text = "not found";
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.status = 200;
  response.mime_type = std::string(mime_type_for(key));
  response.body = std::move(*bytes);
  // HTML pages get the configured Content-Security-Policy, completed with the hashes the asset
  // store keeps for that page.
  if (key.size() >= 5 && key.ends_with(".html") && context.config.content_security_policy) {
    response.headers.emplace_back("Content-Security-Policy",
                                  complete_csp(*context.config.content_security_policy,
                                               context.assets->page_csp_hashes(key)));
  }
  return response;
}

// The platform operations of the page API object's core.
void AppCore::register_core_commands() {
  // A command's window record is looked up by the calling window's label at call time.
  auto window_record = [this](const CommandCall& call) { return find(call.window); };

  platform_commands["event:listen"] = [window_record](const AppHandle& app, CommandCall& call, const Admission&) {
    const json* args = std::get_if<json>(&call.args);
    if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string()) {
      return call.responder.reject("invalid args `event` for command `event:listen`");
    }
    auto record = window_record(call);
    if (!record) return call.responder.reject("window not found");
    // The new subscription's id is sent back to the page, which uses it to unlisten later.
    std::uint64_t id = app.core().next_id();
    {
      std::lock_guard lock(record->subscriptions_mutex);
      record->subscriptions[id] = (*args)["event"].get<std::string>();
    }
    call.responder.resolve(id);
  };
  platform_commands["event:unlisten"] = [window_record](const AppHandle&, CommandCall& call, const Admission&) {
    const json* args = std::get_if<json>(&call.args);
    if (auto record = window_record(call); record && args && args->is_object() && args->contains("id") &&
                                           (*args)["id"].is_number_unsigned()) {
      std::lock_guard lock(record->subscriptions_mutex);
      record->subscriptions.erase((*args)["id"].get<std::uint64_t>());
    }
    // Unlisten always resolves, even for bad args, an unknown id or a missing window.
    call.responder.resolve(nullptr);
  };
  platform_commands["event:emit"] = [](const AppHandle& app, CommandCall& call, const Admission&) {
    const json* args = std::get_if<json>(&call.args);
    if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string()) {
      return call.responder.reject("invalid args `event` for command `event:emit`");
    }
    // An emit without "payload" sends null.
    json payload = args->contains("payload") ? (*args)["payload"] : json(nullptr);
    // The event is emitted as sent by a page, which reaches_program_listeners takes into account.
    auto result = app.core().emit((*args)["event"].get<std::string>(), payload, std::nullopt, EventSender::Page);
    if (!result) return call.responder.reject(result.message());
    call.responder.resolve(nullptr);
  };
  platform_commands["app:name"] = [](const AppHandle& app, CommandCall& call, const Admission&) {
    call.responder.resolve(app.context().identity.name);
  };
  platform_commands["app:version"] = [](const AppHandle& app, CommandCall& call, const Admission&) {
    call.responder.resolve(app.context().identity.version.to_string());
  };
  platform_commands["app:identifier"] = [](const AppHandle& app, CommandCall& call, const Admission&) {
    call.responder.resolve(app.context().config.identifier);
  };
  // The window and menu command families go into the same table.
  register_window_page_commands(*this);
  register_menu_page_commands(*this);
}

// ---------------------------------------------------------------- handle

const AppContext& AppHandle::context() const { return core_->context; }
const std::vector<std::string>& AppHandle::args() const { return core_->args; }
const std::string& AppHandle::working_dir() const { return core_->working_dir; }
StateManager& AppHandle::states() const { return *core_->states; }

std::optional<Window> AppHandle::find_window(std::string_view label) const {
  // Existence is checked only here; the returned Window holds just the label, and the window may
  // be gone later.
  if (!core_->find(std::string(label))) return std::nullopt;
  return Window(*this, std::string(label));
}

std::vector<Window> AppHandle::windows() const {
  std::vector<Window> out;
  for (const auto& label : core_->window_labels()) out.emplace_back(*this, label);
  return out;
}

Result<std::vector<Monitor>> AppHandle::monitors() const {
  auto core = core_;
  // The monitor list is read on the main thread.
  return core_->main_thread_call<std::vector<Monitor>>([core] { return core->backend->monitors(); });
}

Result<void> AppHandle::emit_event(std::string_view name, const json& payload) const {
  return core_->emit(name, payload);
}
Result<void> AppHandle::emit_event_ordered(std::string_view name, const ordered_json& payload) const {
  // Pages get the ordered text with keys in insertion order, and invalid UTF-8 replaced. Program
  // listeners get the payload as an unordered json.
  return core_->emit(name, json(payload), payload.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}
ListenerId AppHandle::listen_event(std::string name, EventListener listener) const {
  return core_->listen(std::move(name), std::move(listener));
}
void AppHandle::unlisten_event(ListenerId id) const { core_->unlisten(id); }
void AppHandle::exit(int code) const { core_->exit(code); }
Runtime& AppHandle::runtime() const { return core_->runtime(); }

Result<std::filesystem::path> AppHandle::roaming_data_dir() const {
  return platform::roaming_data_dir(core_->context.config.identifier);
}
Result<std::filesystem::path> AppHandle::local_data_dir() const {
  return platform::local_data_dir(core_->context.config.identifier);
}
bool AppHandle::is_main_thread() const { return core_->on_main(); }
bool AppHandle::run_on_main_thread(std::function<void()> fn) const { return core_->post(std::move(fn)); }
void AppHandle::register_platform_command(std::string name, PlatformCommand command) const {
  // A later registration of the same name replaces the earlier one, including a core command.
  core_->platform_commands[std::move(name)] = std::move(command);
}

// ---------------------------------------------------------------- builder

Builder::Builder(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), states_(std::make_shared<StateManager>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::on_menu_event(MenuHandler handler) {
  // Menu handlers add up, while a second setup handler replaces the first.
  menu_handlers_.push_back(std::move(handler));
  return *this;
}
Builder& Builder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}
Builder& Builder::runtime(std::shared_ptr<Runtime> runtime) {
  runtime_ = std::move(runtime);
  return *this;
}
Builder& Builder::process(std::vector<std::string> args, std::string working_dir) {
  process_ = std::make_pair(std::move(args), std::move(working_dir));
  return *this;
}

Builder& Builder::trust_certificate(std::string host, std::string pem_path) {
  // The pairs are handed to the backend's config in build.
  trusted_certificates_.emplace_back(std::move(host), std::move(pem_path));
  return *this;
}

namespace {

std::vector<std::string> own_arguments() {
  // Arguments are read as the NUL-separated entries of /proc/self/cmdline. Where that file cannot
  // be read, the list is empty.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::string own_working_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // When the working directory cannot be read, it is an empty string.
  return ec ? std::string() : cwd.string();
}

}  // namespace

Result<App> Builder::build(AppContext context) {
  // build moves the backend out, so a second build on the same builder fails here.
  if (!backend_) return make_error("the builder has no backend");
  auto core = std::make_shared<AppCore>(std::move(backend_), std::move(context), states_);
  core->plugins = std::move(plugins_);
  core->command_handler = std::move(command_handler_);
  core->menu_handlers = std::move(menu_handlers_);
  core->setup = std::move(setup_);
  if (runtime_) core->set_runtime(runtime_);
  if (process_) {
    core->args = std::move(process_->first);
    core->working_dir = std::move(process_->second);
  } else {
    core->args = own_arguments();
    core->working_dir = own_working_dir();
  }
  // The page API scripts are added only when the global page API is on; plug-in scripts always
  // follow them.
  if (core->context.config.global_page_api && core->context.page_api_scripts) {
    for (const auto& script : *core->context.page_api_scripts) core->page_scripts.push_back({script, true});
  }
  for (auto& plugin : core->plugins) {
    for (auto& script : plugin->page_scripts()) core->page_scripts.push_back({std::move(script), true});
  }
  // Core commands are registered before plug-ins initialise, so a plug-in can replace one through
  // register_platform_command.
  core->register_core_commands();
  if (core->context.assets) core->context.assets->setup();

  AppHandle app = core->handle();
  for (auto& plugin : core->plugins) plugin->initialize(app);

  BackendConfig config;
  config.asset_scheme = std::string(ASSET_SCHEME);
  // Without a local data directory, the web view's data and cache paths stay at the backend's
  // defaults.
  if (auto dir = app.local_data_dir()) {
    config.data_dir = (*dir / "webview").string();
    config.cache_dir = (*dir / "webview-cache").string();
  }
  config.default_icon = core->context.default_window_icon;
  config.trusted_certificates = trusted_certificates_;
  // The backend is initialised last, once commands, scripts and plug-ins are in place.
  core->backend->init(*core, config);
  return App(core);
}

// ---------------------------------------------------------------- run

int App::run_return() {
  auto core = core_;
  AppHandle app(core);
  (void)core->post([core, app] {
    if (!core->setup) return;
    auto result = core->setup(app);
    if (!result) panic("Failed to setup app: " + result.message());
  });
  core->backend->run();
  // Plug-ins' on_exit runs only after the loop returns normally.
  for (auto& plugin : core->plugins) plugin->on_exit(app);
  return core->exit_code.load();
}

void App::run() {
  int code = run_return();
  // _exit skips static destructors and atexit handlers, so stdio is flushed first.
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace platform
