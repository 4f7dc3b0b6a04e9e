// libsoup 3.2 offers HTTP/2 by ALPN on every TLS connection and has no
// public switch for one message or session (only the process-wide
// SOUP_FORCE_HTTP1 variable, which the web view's own processes would
// inherit). The health check speaks HTTP/1.1 only: when the message's TLS
// handshake is about to start, its connection is told to offer "http/1.1"
// and nothing else, so the server can only pick that.
#pragma once

#include <libsoup/soup.h>

namespace platform {

void offer_http1_only(SoupMessage* message);

}  // namespace platform
