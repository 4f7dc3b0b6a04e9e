/*
 * Writes a background colour as a CSS rule and adds it to a window through an application-priority
 * style provider, and strips the maximise function from a realized window's frame.
 */
#include "platform/gtk/window_style.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_casts.hpp"

namespace platform::gtk {
namespace {

// Alpha in [0, 1] with three decimals, always with a point.
std::string alpha_text(std::uint8_t alpha) {
  // Rounds to the nearest thousandth: alpha 128 gives (128000 + 127) / 255 = 502, so "0.502".
  const int thousandths = (alpha * 1000 + 127) / 255;
  // Only alpha 255 reaches 1000; 254 gives 996.
  if (thousandths >= 1000) return "1";
  std::string digits = std::to_string(thousandths);
  // Pads to three digits: alpha 1 gives 4 thousandths, written "0.004".
  return "0." + std::string(3 - digits.size(), '0') + digits;
}

}  // namespace

std::string background_css(Rgba color) {
  return "window { background-color: rgba(" + std::to_string(color.r) + ", " + std::to_string(color.g) + ", " +
         std::to_string(color.b) + ", " + alpha_text(color.a) + "); }";
}

void apply_background(GtkWidget* window, Rgba color) {
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  const std::string css = background_css(color);
  // No GError is passed, so a parse error is not reported here.
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), static_cast<gssize>(css.size()), nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), as_style_provider(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void disable_maximize(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return;
  // With GDK_FUNC_ALL set, the other bits name the functions to remove.
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

}  // namespace platform::gtk
