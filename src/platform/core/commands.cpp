// Command calls from pages: the answer to each call, the gate every call
// passes (the calling document, its origin, the access table), dispatch to a
// platform operation or the application's handler, and the platform
// operations of the page API's core (events, application queries).
#include "platform/core/app_core.hpp"

#include "platform/gate/quoted_text.hpp"
#include "platform/page_ops/menu_page_commands.hpp"
#include "platform/page_ops/window_page_commands.hpp"

namespace platform {

// ---------------------------------------------------------------- responder

ResponderState::~ResponderState() {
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
  if (done.exchange(true)) return;
  auto fn = std::move(reply);
  if (!fn) return;
  auto c = core.lock();
  if (c && !c->on_main()) {
    c->post([fn = std::move(fn), ok, text = std::move(text)] { fn(ok, text); });
  } else {
    fn(ok, text);
  }
}

void Responder::resolve(const json& value) const {
  if (state_) state_->answer(true, write_json(value));
}
void Responder::reject(const std::string& text) const {
  if (state_) state_->answer(false, text);
}
bool Responder::answered() const { return !state_ || state_->done.load(); }

// ---------------------------------------------------------------- calls

namespace {

// The command name is the page's, cut to a bounded length.
std::string not_allowed(const std::string& command) {
  return "Command " + bounded_quote(command) + " not allowed by ACL";
}

}  // namespace

void AppCore::on_ipc(const std::string& label, IpcMessage message) {
  auto reject = [&](const std::string& text) { message.reply(false, text); };
  auto record = find(label);
  if (!record || !record->native) return reject("window not found");

  auto body = parse_json(message.body);
  if (!body || !body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string()) {
    return reject("invalid command call");
  }
  std::string command = (*body)["cmd"].get<std::string>();

  // The calling document's URL comes from the backend's own records; it must
  // agree in origin with what the web view shows.
  auto url = Url::parse(message.document_url);
  auto shown = Url::parse(record->native->current_url());
  if (!url || !shown || url->origin() == "null" || url->origin() != shown->origin()) {
    return reject(not_allowed(command));
  }
  // A document that relaxed document.domain shares itself with frames of
  // the parent domain, which would then call as this page: refused while
  // relaxed.
  if (message.document_domain && (!url->host() || *message.document_domain != *url->host())) {
    return reject(not_allowed(command));
  }
  const bool local = url->origin() == ASSET_ORIGIN;

  std::optional<Admission> admission;
  if (context.access) {
    admission = context.access->check_command_access(CallOrigin{command, label, label, *url, local});
  }
  if (!admission) return reject(not_allowed(command));

  CommandCall call;
  call.name = command;
  call.window = label;
  call.webview = label;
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
  state->reply = std::move(message.reply);
  state->core = weak_from_this();
  state->command = command;
  call.responder = Responder(state);

  AppHandle app = handle();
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

// The platform operations of the page API object's core.
void AppCore::register_core_commands() {
  auto window_record = [this](const CommandCall& call) { return find(call.window); };

  platform_commands["event:listen"] = [window_record](const AppHandle& app, CommandCall& call, const Admission&) {
    const json* args = std::get_if<json>(&call.args);
    if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string()) {
      return call.responder.reject("invalid args `event` for command `event:listen`");
    }
    auto record = window_record(call);
    if (!record) return call.responder.reject("window not found");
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
    call.responder.resolve(nullptr);
  };
  platform_commands["event:emit"] = [](const AppHandle& app, CommandCall& call, const Admission&) {
    const json* args = std::get_if<json>(&call.args);
    if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string()) {
      return call.responder.reject("invalid args `event` for command `event:emit`");
    }
    json payload = args->contains("payload") ? (*args)["payload"] : json(nullptr);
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
  register_window_page_commands(*this);
  register_menu_page_commands(*this);
}

}  // namespace platform
