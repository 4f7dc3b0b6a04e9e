/*
 * Implements the opener plug-in's single page command and the scope check it relies on.
 * open_url_command requires a text "url", parses it, serializes it again, and checks that
 * serialized text against the caller's denied and allowed scope globs. It then asks Opener to hand
 * the URL to the desktop on the main thread. initialize stores the plug-in's configured settings
 * entry and registers the command.
 */
#include "platform/plugins/opener.hpp"

#include "platform/gate/access.hpp"
#include "platform/core/app_core.hpp"
#include "platform/url/mail_link.hpp"
#include "platform/gate/quoted_text.hpp"
#include "plugin_script_texts.hpp"

#include <algorithm>

namespace platform::plugins {
namespace {

// Scope values that are not objects, lack a text "url", or whose glob fails to compile never
// match. Each glob is compiled again on every check.
bool any_url_matches(const std::vector<json>& values, std::string_view url) {
  return std::any_of(values.begin(), values.end(), [&](const json& value) {
    if (!value.is_object()) return false;
    const auto pattern = value.find("url");
    if (pattern == value.end() || !pattern->is_string()) return false;
    const auto glob = GlobPattern::compile(pattern->get<std::string>());
    return glob && glob->matches(url);
  });
}

// The page operation: {"url": text}. What is checked against the scope and
// what is opened is the URL as the URL reader serializes it, never the raw text.
void open_url_command(const AppHandle& app, CommandCall& call, const Admission& admission) {
  const json* args = std::get_if<json>(&call.args);
  // The default iterator is never compared, because the check below stops at !args or a non-object
  // first.
  const auto url = args && args->is_object() ? args->find("url") : json::const_iterator();
  if (!args || !args->is_object() || url == args->end() || !url->is_string()) {
    return call.responder.reject("invalid args `url` for command `open_url`");
  }
  const auto parsed = Url::parse(url->get<std::string>());
  if (!parsed) return call.responder.reject("invalid args `url` for command `open_url`: not a URL");
  // Both the scope check and the open use this text, so the check sees exactly what is opened.
  const std::string text = parsed->str();
  if (!url_in_scope(admission, text)) return call.responder.reject("Not allowed to open url " + bounded_quote(text));
  auto opened = app.state<Opener>().open_external_url(app, text);
  if (!opened) return call.responder.reject(opened.message());
  call.responder.resolve(nullptr);
}

}  // namespace

Result<void> Opener::open_external_url(const AppHandle& app, const std::string& url) const {
  auto core = app.core_ptr();
  // The mail-field filtering happens in the capture on the calling thread; only open_uri runs on
  // the main thread, and its result is returned to the caller.
  return core->main_thread_call<void>(
      [core, url = with_standard_mail_fields(url)] { return core->backend->open_uri(url); });
}

// A denied match always wins; with no allowed values every URL is refused.
bool url_in_scope(const Admission& scope, std::string_view url) {
  return !any_url_matches(scope.denied_scope, url) && any_url_matches(scope.allowed_scope, url);
}

void OpenerPlugin::initialize(const AppHandle& app) {
  const auto& entries = app.context().config.plug_in_settings;
  auto entry = entries.find(std::string(name()));
  (void)app.manage(std::make_shared<Opener>(entry == entries.end() ? json() : entry->second));
  app.register_platform_command(std::string(OPEN_URL_COMMAND), open_url_command);
}

std::vector<std::string> OpenerPlugin::page_scripts() const {
  return {std::string(plugin_script_text::opener_links_js)};
}

}  // namespace platform::plugins
