// The baseline of the start-up benchmark: the least a WebKitGTK program does
// to show a page: one GtkWindow with one WebKitWebView, dressed like the
// shell's splash window (560 x 360, no frame, not resizable, centred,
// background #0A0F1E on the window and the web view), opening the URI it is
// given. With a second URI it also opens that one in a second web view, in
// a 1440 x 900 window that is never shown, as the shell does with its main
// window during the splash. When a page has loaded it writes
// "load-finished NS" to standard error, NS being CLOCK_MONOTONIC in nanoseconds.
// --size=WxH gives the first window another size (the idle benchmark shows
// the shell's main page at the main window's size). --trust=HOST=PEM accepts
// that certificate for that host, as the shell's test build does for the
// stand-in, so both can show the same https page.
//   bare_webview [--size=WxH] [--trust=HOST=PEM]... URI [SECOND_URI]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int WIDTH = 560;
constexpr int HEIGHT = 360;
constexpr GdkRGBA BACKGROUND{10 / 255.0, 15 / 255.0, 30 / 255.0, 1.0};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "load-finished %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stderr);
}

void set_window_background(GtkWidget* window) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, "window { background-color: rgba(10, 15, 30, 1); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

bool trust_certificates(const std::vector<std::pair<std::string, std::string>>& trusted) {
  for (const auto& [host, pem] : trusted) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(pem.c_str(), &error);
    if (certificate == nullptr) {
      std::fprintf(stderr, "bare_webview: %s: %s\n", pem.c_str(), error->message);
      g_error_free(error);
      return false;
    }
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate, host.c_str());
    g_object_unref(certificate);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int width = WIDTH, height = HEIGHT;
  std::vector<std::pair<std::string, std::string>> trusted;
  while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    const std::string option = argv[1];
    if (std::sscanf(argv[1], "--size=%dx%d", &width, &height) == 2) {
    } else if (option.starts_with("--trust=") && option.find('=', 8) != std::string::npos) {
      const auto equals = option.find('=', 8);
      trusted.emplace_back(option.substr(8, equals - 8), option.substr(equals + 1));
    } else {
      break;
    }
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bare_webview [--size=WxH] [--trust=HOST=PEM]... URI [SECOND_URI]\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  // The certificates are handed over before the first page that needs them:
  // with two pages after the first window is shown, as the shell does.
  if (argc == 2 && !trust_certificates(trusted)) return 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  set_window_background(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &BACKGROUND);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

  gtk_widget_show_all(window);

  if (argc == 3) {
    if (!trust_certificates(trusted)) return 2;
    GtkWidget* hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(hidden), 1440, 900);
    GtkWidget* second = webkit_web_view_new();
    g_signal_connect(second, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(hidden), second);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(second), argv[2]);
    gtk_widget_show(second);
  }
  gtk_main();
  return 0;
}
