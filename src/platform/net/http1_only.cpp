/*
 * Hooks the message's network-event signal so that, as its TLS handshake starts, the connection
 * advertises only "http/1.1"; other events and non-TLS connections are left alone.
 */
#include "platform/net/http1_only.hpp"

namespace platform {
namespace {

void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer) {
  if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
  const gchar* const protocols[] = {"http/1.1", nullptr};
  g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(connection), protocols);
}

}  // namespace

void offer_http1_only(SoupMessage* message) {
  g_signal_connect(message, "network-event", G_CALLBACK(on_network_event), nullptr);
}

}  // namespace platform
