/*
 * Lets only the program open pages of one scheme. guard_local_navigation hangs a Guard on the view
 * as object data, which is freed with the view, and connects handlers for decide-policy and
 * load-changed. load-changed records at each commit whether the committed URI has the scheme.
 * decide-policy uses that flag and a one-shot program_load URL to refuse other navigations to the
 * scheme. allow_program_load has to run before the program starts the load it names.
 * guard_popup_navigation gives a new view its opener's scheme and local state.
 */
#include "platform/gtk/local_navigation_guard.hpp"

#include "platform/gtk/gobject_ptr.hpp"

#include <optional>

namespace platform::gtk {
namespace {

constexpr const char* GUARD_KEY = "kelvara-local-navigation-guard";

struct Guard {
  std::string prefix;                       // "scheme:"
  std::optional<std::string> program_load;  // the next load the program asked for
  bool showing_local = false;               // the committed document is local
};

Guard* guard_of(WebKitWebView* view) { return static_cast<Guard*>(g_object_get_data(G_OBJECT(view), GUARD_KEY)); }

// The comparison ignores ASCII case, so "APP:x" matches the prefix "app:".
bool has_prefix_ignoring_case(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (g_ascii_tolower(text[i]) != g_ascii_tolower(prefix[i])) return false;
  }
  return true;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  Guard* guard = guard_of(view);
  // Response decisions pass untouched; only navigation and new-window decisions are judged.
  // Returning FALSE leaves the decision to later handlers and the default.
  if (guard == nullptr || type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  if (!has_prefix_ignoring_case(target, guard->prefix)) return FALSE;
  // The allowance is used up by the first exact, non-redirect navigation to that URL. A redirect
  // there, or a new-window request, never uses it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && guard->program_load &&
      *guard->program_load == target && !webkit_navigation_action_is_redirect(action)) {
    guard->program_load.reset();
    return FALSE;
  }
  // A committed local document may reach its own scheme: reloads, frames and windows it opens.
  if (guard->showing_local) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Guard* guard = guard_of(view);
  if (guard == nullptr) return;
  const char* uri = webkit_web_view_get_uri(view);
  guard->showing_local = uri != nullptr && has_prefix_ignoring_case(uri, guard->prefix);
}

}  // namespace

void guard_local_navigation(WebKitWebView* view, const std::string& scheme) {
  auto* guard = new Guard{scheme + ":", std::nullopt, false};
  g_object_set_data_full(G_OBJECT(view), GUARD_KEY, guard, [](gpointer data) { delete static_cast<Guard*>(data); });
  // Ahead of the view's own handlers and of any connected later.
  connect_for_life(view, "decide-policy", &on_decide_policy, nullptr);
  connect_for_life(view, "load-changed", &on_load_changed, nullptr);
}

void guard_popup_navigation(WebKitWebView* popup, WebKitWebView* opener) {
  Guard* guard = guard_of(opener);
  if (guard == nullptr) return;
  const bool opener_local = guard->showing_local;
  // The trailing colon is stripped because guard_local_navigation appends it again: "app:" becomes
  // "app", then "app:".
  guard_local_navigation(popup, guard->prefix.substr(0, guard->prefix.size() - 1));
  // Its first page is the opener's request: a local opener's is the program's.
  guard_of(popup)->showing_local = opener_local;
}

void allow_program_load(WebKitWebView* view, const std::string& url) {
  if (Guard* guard = guard_of(view)) guard->program_load = url;
}

}  // namespace platform::gtk
