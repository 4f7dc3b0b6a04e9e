/*
 * Creates a tray icon as an AppIndicator. The icon's pixels are written as a PNG into the icon
 * folder under a name built from the tray's id, and the indicator is made with that name and
 * folder, or with an empty icon name when there is no icon or it could not be written. The tooltip
 * becomes the title, and the given menu, or a new empty one, is attached. IndicatorTray then holds
 * references to both for the tray's lifetime.
 */
#include "platform/gtk/tray_icon.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_casts.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

// Only keeps the indicator and its menu alive; dropping the tray drops both references.
class IndicatorTray final : public NativeTray {
 public:
  IndicatorTray(GObjectPtr<AppIndicator> indicator, GObjectPtr<GtkWidget> menu)
      : indicator_(std::move(indicator)), menu_(std::move(menu)) {}

 private:
  GObjectPtr<AppIndicator> indicator_;
  GObjectPtr<GtkWidget> menu_;
};

// The icon as a PNG file in the folder (made private to the user when
// missing); its theme name, or none when it cannot be written.
std::optional<std::string> write_icon(const Image& icon, const std::string& dir, const std::string& id) {
  // Four bytes of RGBA per pixel: a 16x16 icon needs 64-byte rows and 1024 bytes.
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  if (dir.empty() || icon.width == 0 || icon.height == 0 || icon.rgba.size() != row * icon.height) {
    return std::nullopt;
  }
  // The application's folder and the icon's are the user's alone.
  const fs::path app_dir = fs::path(dir).parent_path();
  std::error_code ec;
  fs::create_directories(app_dir.parent_path(), ec);
  for (const fs::path& folder : {app_dir, fs::path(dir)}) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  }
  auto bytes = make_bytes(icon.rgba.data(), icon.rgba.size());
  // RGBA with alpha, 8 bits per channel, rows of the width computed above.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
      static_cast<int>(row)));
  // The icon's name is the tray's id with only safe characters.
  std::string name = "tray-";
  // Every other character becomes '-': id "my.app" gives "tray-my-app".
  for (char c : id) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '-';
  const std::string file = (fs::path(dir) / (name + ".png")).string();
  // Saved beside the target and renamed over it, so the file is either the old icon or a complete
  // new one; on failure the temporary file is removed.
  const std::string temp = file + ".new";
  GError* raw = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf.get(), temp.c_str(), "png", &raw, nullptr) != FALSE;
  GErrorPtr error(raw);
  if (!saved || std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return std::nullopt;
  }
  // The name without ".png" is what the indicator looks up in the icon folder.
  return name;
}

}  // namespace

Result<std::unique_ptr<NativeTray>> make_tray_icon(const TraySpec& spec, GtkMenu* menu) {
  if (spec.id.empty()) return make_error("a tray icon needs an id");
  std::optional<std::string> icon_name;
  // An icon that cannot be written does not stop the tray; it is created without one.
  if (spec.icon) icon_name = write_icon(*spec.icon, spec.icon_dir, spec.id);
  auto indicator = GObjectPtr<AppIndicator>::adopt(
      icon_name ? app_indicator_new_with_path(spec.id.c_str(), icon_name->c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS, spec.icon_dir.c_str())
                : app_indicator_new(spec.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!indicator) return make_error("the tray icon could not be created");
  if (spec.tooltip) app_indicator_set_title(indicator.get(), spec.tooltip->c_str());
  // A new menu is made when none is given, so the indicator always has one.
  GObjectPtr<GtkWidget> shown = GObjectPtr<GtkWidget>::ref(menu ? as_widget(menu) : gtk_menu_new());
  app_indicator_set_menu(indicator.get(), as_menu(shown.get()));
  // Active status shows the icon.
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<NativeTray>(std::make_unique<IndicatorTray>(std::move(indicator), std::move(shown)));
}

}  // namespace platform::gtk
