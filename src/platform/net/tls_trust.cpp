#include "platform/net/tls_trust.hpp"

#include "platform/net/glib_owned.hpp"

#include <map>
#include <mutex>

namespace {

// The wrapper type: each virtual function of GTlsDatabase goes to `real`.
// The asynchronous forms are GTlsDatabase's own, which run these on a
// worker thread.
struct KelvaraTrust {
  GTlsDatabase parent;
  GTlsDatabase* real;
};
struct KelvaraTrustClass {
  GTlsDatabaseClass parent_class;
};

GType kelvara_trust_get_type();
#define KELVARA_TRUST(object) (G_TYPE_CHECK_INSTANCE_CAST((object), kelvara_trust_get_type(), KelvaraTrust))

// GLib's type macro casts in C's way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(KelvaraTrust, kelvara_trust, G_TYPE_TLS_DATABASE)
#pragma GCC diagnostic pop

GTlsDatabase* real_of(GTlsDatabase* self) { return KELVARA_TRUST(self)->real; }

GTlsCertificateFlags verify_chain(GTlsDatabase* self, GTlsCertificate* chain, const gchar* purpose,
                                  GSocketConnectable* identity, GTlsInteraction* interaction,
                                  GTlsDatabaseVerifyFlags flags, GCancellable* cancellable, GError** error) {
  return g_tls_database_verify_chain(real_of(self), chain, purpose, identity, interaction, flags, cancellable,
                                     error);
}

gchar* create_certificate_handle(GTlsDatabase* self, GTlsCertificate* certificate) {
  return g_tls_database_create_certificate_handle(real_of(self), certificate);
}

GTlsCertificate* lookup_certificate_for_handle(GTlsDatabase* self, const gchar* handle, GTlsInteraction* interaction,
                                               GTlsDatabaseLookupFlags flags, GCancellable* cancellable,
                                               GError** error) {
  return g_tls_database_lookup_certificate_for_handle(real_of(self), handle, interaction, flags, cancellable, error);
}

GTlsCertificate* lookup_certificate_issuer(GTlsDatabase* self, GTlsCertificate* certificate,
                                           GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                           GCancellable* cancellable, GError** error) {
  return g_tls_database_lookup_certificate_issuer(real_of(self), certificate, interaction, flags, cancellable, error);
}

GList* lookup_certificates_issued_by(GTlsDatabase* self, GByteArray* issuer, GTlsInteraction* interaction,
                                     GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  return g_tls_database_lookup_certificates_issued_by(real_of(self), issuer, interaction, flags, cancellable, error);
}

void kelvara_trust_finalize(GObject* object) {
  g_clear_object(&KELVARA_TRUST(object)->real);
  G_OBJECT_CLASS(kelvara_trust_parent_class)->finalize(object);
}

void kelvara_trust_class_init(KelvaraTrustClass* type) {
  G_OBJECT_CLASS(type)->finalize = kelvara_trust_finalize;
  GTlsDatabaseClass* database = G_TLS_DATABASE_CLASS(type);
  database->verify_chain = verify_chain;
  database->create_certificate_handle = create_certificate_handle;
  database->lookup_certificate_for_handle = lookup_certificate_for_handle;
  database->lookup_certificate_issuer = lookup_certificate_issuer;
  database->lookup_certificates_issued_by = lookup_certificates_issued_by;
}

void kelvara_trust_init(KelvaraTrust* self) { self->real = nullptr; }

// Takes over the reference to `real`.
GTlsDatabase* wrap(GTlsDatabase* real) {
  auto* wrapper = KELVARA_TRUST(g_object_new(kelvara_trust_get_type(), nullptr));
  wrapper->real = real;
  return G_TLS_DATABASE(wrapper);
}

}  // namespace

namespace platform {

Result<GTlsDatabase*> tls_trust(const std::string& ca_file) {
  static std::mutex mutex;
  static std::map<std::string, net_glib::Owned<GTlsDatabase>> made;
  static GTlsDatabase* installed = nullptr;  // one of `made`
  std::lock_guard lock(mutex);
  GTlsBackend* backend = g_tls_backend_get_default();
  auto& trust = made[ca_file];
  if (!trust) {
    GTlsDatabase* real = nullptr;
    GError* error = nullptr;
    if (ca_file.empty()) {
      // The system's own, also once another is the default.
      if (installed != nullptr) g_tls_backend_set_default_database(backend, nullptr);
      real = g_tls_backend_get_default_database(backend);
      if (installed != nullptr) g_tls_backend_set_default_database(backend, installed);
    } else {
      real = g_tls_file_database_new(ca_file.c_str(), &error);
    }
    if (real == nullptr) {
      made.erase(ca_file);
      if (ca_file.empty()) return make_error("the system's trusted certificates could not be read");
      return make_error("the trusted certificates could not be read: " +
                        net_glib::message_of(error, "unknown error"));
    }
    trust.reset(wrap(real));
  }
  // A connection takes the default before it is given its own: with a
  // wrapper as the default, no connection of the process builds a list.
  // The program asks for one database a run, which becomes the default; the
  // system's is then read only where it is the one asked for.
  if (installed == nullptr) {
    installed = trust.get();
    g_tls_backend_set_default_database(backend, installed);
  }
  return G_TLS_DATABASE(g_object_ref(trust.get()));
}

}  // namespace platform
