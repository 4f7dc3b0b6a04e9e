#include "platform/net/http_proxy.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The upper-case name wins, and an empty value counts as unset. So HTTPS_PROXY set to "" still
// lets https_proxy through.
std::optional<std::string> env_value(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string_view unbracket(std::string_view text) {
  // Strips exactly one pair of brackets, so "[::1]" becomes "::1".
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}

std::optional<boost::asio::ip::address> address_of(std::string_view text) {
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

bool in_network(const boost::asio::ip::address& host, const boost::asio::ip::address& network, unsigned bits) {
  if (host.is_v4() != network.is_v4()) return false;
  auto compare = [bits](const auto& a, const auto& b) {
    if (bits > a.size() * 8) return false;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned mask = 0x80u >> (i % 8);
      if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
    }
    return true;
  };
  if (host.is_v4()) return compare(host.to_v4().to_bytes(), network.to_v4().to_bytes());
  return compare(host.to_v6().to_bytes(), network.to_v6().to_bytes());
}

// A proxy text as libcurl took it, in the form GIO's proxies want: a name
// without a scheme is an HTTP proxy, and GIO's SOCKS 5 always leaves the
// name lookup to the proxy.
std::string proxy_uri(std::string text) {
  if (text.find("://") == std::string::npos) return "http://" + text;
  if (starts_with_scheme(text, "socks5h")) return "socks5" + text.substr(7);
  return text;
}

std::string uri_host(const char* uri) {
  // Returns an empty string when the URI does not parse or has no host. An empty host matches only
  // a "*" entry in no_proxy_names.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return "";
  const char* host = g_uri_get_host(parsed);
  std::string out = host ? host : "";
  g_uri_unref(parsed);
  return out;
}

bool only_direct(gchar** proxies) {
  return proxies == nullptr || proxies[0] == nullptr ||
         (std::strcmp(proxies[0], "direct://") == 0 && proxies[1] == nullptr);
}

// The desktop's answer when it names a proxy, else the environment's.
gchar** with_environment(const char* uri, gchar** desktop) {
  // The desktop's vector is either returned as is or freed here. Otherwise a new one-entry,
  // null-terminated vector is built.
  if (!only_direct(desktop)) return desktop;
  g_strfreev(desktop);
  std::string proxy = proxy_from_environment(uri);
  if (!proxy.empty()) {
    const auto no_proxy = env_value("NO_PROXY", "no_proxy");
    if (no_proxy && no_proxy_names(*no_proxy, uri_host(uri))) proxy.clear();
  }
  gchar** out = g_new0(gchar*, 2);
  out[0] = g_strdup(proxy.empty() ? "direct://" : proxy_uri(std::move(proxy)).c_str());
  return out;
}

// ---------------------------------------------------------------- resolver

struct DesktopOrEnvironmentResolver {
  GObject parent_instance;
  // A reference to GIO's default resolver, taken in init and dropped in finalize.
  GProxyResolver* desktop;
};
struct DesktopOrEnvironmentResolverClass {
  GObjectClass parent_class;
};

void resolver_interface_init(GProxyResolverInterface* iface);

G_DEFINE_TYPE_WITH_CODE(DesktopOrEnvironmentResolver, desktop_or_environment_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER, resolver_interface_init))

DesktopOrEnvironmentResolver* self_of(GProxyResolver* resolver) {
  return G_TYPE_CHECK_INSTANCE_CAST(resolver, desktop_or_environment_resolver_get_type(), DesktopOrEnvironmentResolver);
}

void desktop_or_environment_resolver_init(DesktopOrEnvironmentResolver* self) {
  self->desktop = G_PROXY_RESOLVER(g_object_ref(g_proxy_resolver_get_default()));
}

void resolver_finalize(GObject* object) {
  auto* self = G_TYPE_CHECK_INSTANCE_CAST(object, desktop_or_environment_resolver_get_type(),
                                          DesktopOrEnvironmentResolver);
  g_clear_object(&self->desktop);
  G_OBJECT_CLASS(desktop_or_environment_resolver_parent_class)->finalize(object);
}

void desktop_or_environment_resolver_class_init(DesktopOrEnvironmentResolverClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = resolver_finalize;
}

gboolean resolver_is_supported(GProxyResolver*) { return TRUE; }

gchar** resolver_lookup(GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable, GError** error) {
  // The desktop's error is discarded, so a failing desktop lookup behaves like "no proxy" and the
  // environment is tried. Only cancellation fails the lookup.
  gchar** desktop = g_proxy_resolver_lookup(self_of(resolver)->desktop, uri, cancellable, nullptr);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
    g_strfreev(desktop);
    return nullptr;
  }
  return with_environment(uri, desktop);
}

void on_desktop_answer(GObject* source, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  gchar** desktop = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, nullptr);
  // Cancellation is checked once the desktop's answer arrives; as in the blocking lookup, the
  // desktop's own error is dropped.
  if (g_task_return_error_if_cancelled(task)) {
    g_strfreev(desktop);
  } else {
    g_task_return_pointer(task, with_environment(static_cast<const char*>(g_task_get_task_data(task)), desktop),
                          reinterpret_cast<GDestroyNotify>(g_strfreev));
  }
  // Drops the reference that g_task_new gave to this lookup.
  g_object_unref(task);
}

void resolver_lookup_async(GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable,
                           GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(resolver, cancellable, callback, data);
  // The URI is copied into the task data so on_desktop_answer can read it after the caller's
  // string is gone.
  g_task_set_task_data(task, g_strdup(uri), g_free);
  g_proxy_resolver_lookup_async(self_of(resolver)->desktop, uri, cancellable, on_desktop_answer, task);
}

gchar** resolver_lookup_finish(GProxyResolver*, GAsyncResult* result, GError** error) {
  return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
}

void resolver_interface_init(GProxyResolverInterface* iface) {
  iface->is_supported = resolver_is_supported;
  iface->lookup = resolver_lookup;
  iface->lookup_async = resolver_lookup_async;
  iface->lookup_finish = resolver_lookup_finish;
}

}  // namespace

std::string proxy_from_environment(std::string_view url) {
  // While REQUEST_METHOD is set, the proxy variables are ignored entirely.
  if (std::getenv("REQUEST_METHOD") != nullptr) return "";
  std::optional<std::string> proxy;
  // The scheme picks the variable: https URLs read HTTPS_PROXY and http URLs read HTTP_PROXY.
  // ALL_PROXY fills in when that variable is unset or the scheme is neither.
  if (starts_with_scheme(url, "https")) {
    proxy = env_value("HTTPS_PROXY", "https_proxy");
  } else if (starts_with_scheme(url, "http")) {
    proxy = env_value("HTTP_PROXY", "http_proxy");
  }
  if (!proxy) proxy = env_value("ALL_PROXY", "all_proxy");
  return proxy.value_or("");
}

bool no_proxy_names(std::string_view list, std::string_view host) {
  // The host is normalised: brackets are stripped, it is lower-cased and trailing dots are
  // dropped. So "[::1]" becomes "::1" and "Example.COM." becomes "example.com".
  std::string name = lower(unbracket(host));
  while (!name.empty() && name.back() == '.') name.pop_back();
  const auto host_address = address_of(name);
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view entry = trim(list.substr(0, comma));
    // Entries are split on commas and trimmed. Leading and trailing dots are stripped only after
    // the "*" test, so ".example.com" acts as "example.com".
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry == "*") return true;
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (entry.empty()) continue;
    const auto slash = entry.find('/');
    if (slash != std::string_view::npos) {
      unsigned bits = 0;
      const std::string_view length = entry.substr(slash + 1);
      const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bits);
      const auto network = address_of(unbracket(entry.substr(0, slash)));
      if (host_address && network && error == std::errc() && end == length.data() + length.size() &&
          in_network(*host_address, *network, bits)) {
        return true;
      }
      continue;
    }
    const std::string wanted = lower(unbracket(entry));
    // An address host compares only with address entries, by value, so "::1" matches
    // "0:0:0:0:0:0:0:1". Name rules never apply to it.
    if (host_address) {
      const auto address = address_of(wanted);
      if (address && *address == *host_address) return true;
      continue;
    }
    if (name == wanted) return true;
    // A name entry matches the host itself or any subdomain at a dot boundary. "example.com"
    // matches "a.example.com" but not "badexample.com".
    if (name.size() > wanted.size() && name.ends_with(wanted) && name[name.size() - wanted.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

GProxyResolver* new_request_proxy_resolver() {
  // Made here, before any request has a main context of its own: the
  // desktop resolver follows its settings in the program's main context.
  (void)g_proxy_resolver_get_default();
  // When REQUEST_METHOD is set, the caller gets no resolver at all.
  if (std::getenv("REQUEST_METHOD") != nullptr) return nullptr;
  // Each request gets a new resolver, which takes its own reference to the default resolver in
  // init.
  return G_PROXY_RESOLVER(g_object_new(desktop_or_environment_resolver_get_type(), nullptr));
}

}  // namespace platform
