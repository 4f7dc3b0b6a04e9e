#include "platform/gtk/deferred_certificates.hpp"

#include "platform/gtk/gobject_ptr.hpp"

namespace platform::gtk {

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
  }
}

}  // namespace platform::gtk
