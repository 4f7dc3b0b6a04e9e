// The certificates the web context accepts for given hosts (a test build's
// local stand-in) are handed to it when the first page that may reach a host
// is about to load, not when the context is made. Reading the first one
// loads GIO's TLS backend and its libraries, 8 to 13 ms here, which the
// application's own pages never need: done with the context, it held back
// the splash window's load and its showing by as much. Before the hand-over
// only pages of the application's own scheme have been built; any later page
// is built after it, and it comes, at the latest, once the loop is idle after
// the first window was built.
//
// The exceptions live in the engine's network process only: when that
// process ends (killed, or by a Ctrl+C that reached it), the engine starts
// another that has none of them. A main-frame load that then fails on
// exactly the certificate configured for its host hands them all over again.
#pragma once

#include "platform/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::gtk {

class DeferredCertificates {
 public:
  using HostCertificate = std::pair<std::string, std::string>;  // host, PEM path

  // The context outlives this object.
  DeferredCertificates(WebKitWebContext* context, std::vector<HostCertificate> certificates, std::string own_scheme);
  ~DeferredCertificates();
  DeferredCertificates(const DeferredCertificates&) = delete;
  DeferredCertificates& operator=(const DeferredCertificates&) = delete;

  // Before a window's first load: a page of another scheme than the
  // application's own gets the certificates first; one of the application's
  // own has them follow once the loop is idle.
  void before_window_load(const std::string& url);

  // Whether any host has a certificate (none in a production build).
  bool any() const { return !pending_.empty() || !handed_.empty(); }

  // After a load of `uri` failed on `certificate`: when `uri` is https and
  // `certificate` is exactly the one configured for its host, every
  // configured exception is handed over again, `then` runs once the network
  // process has answered a request sent after them (and so has taken them
  // in), and the answer is true. Otherwise nothing is done: false.
  bool allow_again(const char* uri, GTlsCertificate* certificate, std::function<void()> then);

 private:
  static gboolean on_idle(gpointer self);
  void hand_over();
  void allow_all();

  WebKitWebContext* context_;
  std::vector<HostCertificate> pending_;
  std::vector<std::pair<std::string, GObjectPtr<GTlsCertificate>>> handed_;  // host, its certificate
  std::string own_prefix_;  // "scheme:"
  guint idle_source_ = 0;
};

}  // namespace platform::gtk
