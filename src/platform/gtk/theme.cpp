#include "platform/gtk/theme.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform::gtk {

Theme theme_of(bool prefer_dark, std::string_view theme_name) {
  constexpr std::string_view suffix = "-dark";
  if (prefer_dark) return Theme::Dark;
  if (theme_name.size() < suffix.size()) return Theme::Light;
  const auto tail = theme_name.substr(theme_name.size() - suffix.size());
  const bool dark = std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return dark ? Theme::Dark : Theme::Light;
}

ThemeWatcher::ThemeWatcher(GtkSettings* settings, std::function<void(Theme)> on_change)
    : settings_(GObjectPtr<GtkSettings>::ref(settings)), on_change_(std::move(on_change)) {
  // Here, not in the initialiser list: theme() reads portal_, which is
  // constructed after last_.
  last_ = theme();
  signals_.connect(settings, "notify::gtk-application-prefer-dark-theme", &ThemeWatcher::on_notify, this);
  signals_.connect(settings, "notify::gtk-theme-name", &ThemeWatcher::on_notify, this);
  portal_ = std::make_unique<PortalColorScheme>([this] {
    follow_portal();
    recheck();
  });
}

// Web views take prefers-color-scheme from GTK's dark-theme setting, so a
// preference stated only by the portal is copied there; once the portal
// states none, a value set here goes back to what it was.
void ThemeWatcher::follow_portal() {
  const auto preferred = portal_ ? portal_->preference() : std::nullopt;
  gboolean current = FALSE;
  g_object_get(settings_.get(), "gtk-application-prefer-dark-theme", &current, nullptr);
  if (!preferred) {
    if (set_here_ && current == *set_here_) {
      g_object_set(settings_.get(), "gtk-application-prefer-dark-theme", own_prefer_dark_, nullptr);
    }
    set_here_.reset();
    return;
  }
  if (!set_here_) own_prefer_dark_ = current;
  const gboolean wanted = *preferred == Theme::Dark ? TRUE : FALSE;
  set_here_ = wanted;
  if (current != wanted) g_object_set(settings_.get(), "gtk-application-prefer-dark-theme", wanted, nullptr);
}

Theme ThemeWatcher::theme() const {
  if (portal_) {
    if (auto preferred = portal_->preference()) return *preferred;
  }
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings_.get(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  GCharPtr owned(name);
  return theme_of(prefer_dark != FALSE, owned ? std::string_view(owned.get()) : std::string_view());
}

void ThemeWatcher::on_notify(GObject*, GParamSpec*, gpointer self) { static_cast<ThemeWatcher*>(self)->recheck(); }

void ThemeWatcher::recheck() {
  const Theme now = theme();
  if (now == last_) return;
  last_ = now;
  on_change_(now);
}

}  // namespace platform::gtk
