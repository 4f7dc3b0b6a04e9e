/*
 * Provides the page API's message dialog and an awaitable save dialog. read_message_args checks
 * the call's JSON and builds a MessageDialogSpec owned by the calling window; the backend's
 * callback resolves a copied responder. ask_save_path either takes a synchronous answer on the
 * main thread, or posts the dialog there and suspends until its callback answers.
 */
#include "platform/plugins/dialog.hpp"

#include "platform/core/app_core.hpp"
#include "platform/gate/page_args.hpp"
#include "plugin_script_texts.hpp"


namespace platform::plugins {
namespace {

std::string invalid_arg(const std::string& key, const std::string& reason) {
  return page_args::invalid_text("dialog:message", key, reason);
}

// An optional text argument: absent or null gives none.
Result<std::optional<std::string>> optional_text(const json& args, const std::string& key) {
  auto it = args.find(key);
  // A present value that is neither a string nor null is an error; it is not treated as absent.
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return make_error(invalid_arg(key, "expected a string"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<MessageDialogSpec> read_message_args(const CommandCall& call) {
  const json* args = std::get_if<json>(&call.args);
  // Arguments that are not an object, or have no "message", get the same missing-key rejection.
  if (!args || !args->is_object() || !args->contains("message")) {
    return make_error(invalid_arg("message", "missing required key message"));
  }
  if (!(*args)["message"].is_string()) return make_error(invalid_arg("message", "expected a string"));
  MessageDialogSpec spec;
  spec.message = (*args)["message"].get<std::string>();
  auto title = optional_text(*args, "title");
  if (!title) return title.error();
  spec.title = std::move(*title);
  auto kind = optional_text(*args, "kind");
  if (!kind) return kind.error();
  // An absent or unknown kind, like an unknown buttons value, leaves the spec's default; only the
  // listed texts change it.
  if (*kind == "warning") spec.kind = MessageKind::Warning;
  else if (*kind == "error") spec.kind = MessageKind::Error;
  auto buttons = optional_text(*args, "buttons");
  if (!buttons) return buttons.error();
  if (*buttons == "ok-cancel") spec.buttons = MessageButtons::OkCancel;
  else if (*buttons == "yes-no") spec.buttons = MessageButtons::YesNo;
  spec.parent = call.window;
  return spec;
}

}  // namespace

Task<Result<std::optional<SaveLocation>>> Dialog::ask_save_path(AppHandle app, SaveDialogSpec spec) const {
  auto core = app.core_ptr();
  if (core->on_main()) {
    // Only an answer given at once can be taken here.
    auto at_once = std::make_shared<std::optional<std::optional<SaveLocation>>>();
    core->backend->save_dialog(spec, [at_once](std::optional<SaveLocation> location) {
      if (!*at_once) at_once->emplace(std::move(location));
    });
    if (*at_once) co_return std::move(**at_once);
    // A dialog that answers later is not waited for here, so the task fails instead of suspending.
    co_return make_error("runtime error: the save dialog cannot be awaited on the main thread");
  }
  // The spec is moved into the closure so it lives until the main thread runs it; the backend's
  // answer, which is none on cancel, becomes a successful Result.
  std::function<void(Answer<Result<std::optional<SaveLocation>>>)> show =
      [core, spec = std::move(spec)](Answer<Result<std::optional<SaveLocation>>> answer) {
        core->backend->save_dialog(spec, [answer](std::optional<SaveLocation> location) { answer(std::move(location)); });
      };
  Result<std::optional<SaveLocation>> chosen = co_await core->main_thread_answer<std::optional<SaveLocation>>(std::move(show));
  co_return chosen;
}

void DialogPlugin::initialize(const AppHandle& app) {
  (void)app.manage(std::make_shared<Dialog>(settings_));
  // The message dialog of the page API: OK, OK/Cancel or Yes/No, owned by
  // the calling page's window; answers true for OK or Yes.
  app.register_platform_command("dialog:message", [](const AppHandle& handle, CommandCall& call, const Admission&) {
    auto spec = read_message_args(call);
    if (!spec) return call.responder.reject(spec.message());
    // The responder is copied because the backend's callback can run after this handler returns.
    Responder responder = call.responder;
    handle.core().backend->message_dialog(*spec, [responder](bool accepted) { responder.resolve(accepted); });
  });
  register_file_dialog_commands(app);
}

std::vector<std::string> DialogPlugin::page_scripts() const {
  // The dialog-defaults page script, as one text, replaces alert and confirm with the message
  // dialog.
  return {std::string(plugin_script_text::dialog_defaults_js)};
}

}  // namespace platform::plugins
