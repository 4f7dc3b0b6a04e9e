#include "platform/gtk/deferred_certificates.hpp"

#include "platform/gtk/gtk_casts.hpp"
#include "platform/url/url.hpp"

#include <algorithm>
#include <memory>

namespace platform::gtk {
namespace {

// The host of an https URI; empty for any other.
std::string https_host(const char* uri) {
  if (uri == nullptr) return {};
  const auto url = Url::parse(uri);
  if (!url || url->scheme() != "https" || !url->host()) return {};
  return *url->host();
}

void on_network_answer(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
  GError* raw = nullptr;
  GList* found = webkit_website_data_manager_fetch_finish(as_data_manager(manager), result, &raw);
  GErrorPtr error(raw);
  g_list_free_full(found, reinterpret_cast<GDestroyNotify>(&webkit_website_data_unref));
  // Whatever the answer, an error too, the load may go again: one that
  // fails once more is a failure like any other.
  (*then)();
}

}  // namespace

DeferredCertificates::DeferredCertificates(WebKitWebContext* context, std::vector<HostCertificate> certificates,
                                           std::string own_scheme)
    : context_(context), pending_(std::move(certificates)), own_prefix_(std::move(own_scheme) + ":") {}

DeferredCertificates::~DeferredCertificates() {
  if (idle_source_ != 0) g_source_remove(idle_source_);
}

void DeferredCertificates::before_window_load(const std::string& url) {
  if (pending_.empty()) return;
  const bool own_page = url.size() >= own_prefix_.size() &&
                        g_ascii_strncasecmp(url.c_str(), own_prefix_.c_str(), own_prefix_.size()) == 0;
  if (!own_page) return hand_over();
  // Below the priority of redrawing and resizing: the window shown meanwhile
  // gets its first layout before this.
  if (idle_source_ == 0) idle_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &on_idle, this, nullptr);
}

gboolean DeferredCertificates::on_idle(gpointer self) {
  auto* certificates = static_cast<DeferredCertificates*>(self);
  certificates->idle_source_ = 0;
  certificates->hand_over();
  return G_SOURCE_REMOVE;
}

void DeferredCertificates::hand_over() {
  if (idle_source_ != 0) g_source_remove(std::exchange(idle_source_, 0U));
  const auto certificates = std::exchange(pending_, {});
  for (const auto& [host, pem_path] : certificates) {
    GError* raw = nullptr;
    auto certificate = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(pem_path.c_str(), &raw));
    GErrorPtr error(raw);
    if (!certificate) continue;  // an unreadable file: the host gets no exception
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate.get(), host.c_str());
    handed_.emplace_back(host, std::move(certificate));
  }
}

void DeferredCertificates::allow_all() {
  for (const auto& [host, certificate] : handed_)
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate.get(), host.c_str());
}

bool DeferredCertificates::allow_again(const char* uri, GTlsCertificate* certificate, std::function<void()> then) {
  if (certificate == nullptr) return false;
  hand_over();
  const std::string host = https_host(uri);
  if (host.empty()) return false;
  // Host names match whatever their case.
  const bool configured = std::any_of(handed_.begin(), handed_.end(), [&](const auto& entry) {
    return g_ascii_strcasecmp(entry.first.c_str(), host.c_str()) == 0 &&
           g_tls_certificate_is_same(entry.second.get(), certificate) != FALSE;
  });
  if (!configured) return false;
  allow_all();
  // The exceptions go to the network process on the context's connection to
  // it, and that process takes its messages in order: a request for its
  // cookies, sent after them, is answered once it has them. A load started
  // before then reaches it on another connection (the web process's) and
  // might come first.
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context_);
  webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr, &on_network_answer,
                                    new std::function<void()>(std::move(then)));
  return true;
}

}  // namespace platform::gtk
