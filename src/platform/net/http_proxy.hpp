// The HTTP client's proxy choice. The desktop's settings come first, read
// through GIO's default proxy resolver as the web view reads them; where
// they give no proxy for a URL (or cannot be read), the environment's
// variables decide as they always have: HTTPS_PROXY / https_proxy for https
// URLs, HTTP_PROXY / http_proxy for http URLs, else ALL_PROXY / all_proxy,
// upper case first, with NO_PROXY / no_proxy naming the hosts that go
// direct. When REQUEST_METHOD is set (a CGI environment, where HTTP_PROXY
// may come from a request header) no proxy is used at all.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The proxy a request of the URL takes from the environment; "" for none.
std::string proxy_from_environment(std::string_view url);

// Whether a NO_PROXY list names the host: "*" names every host; an entry
// names the host itself and every name below it (a leading dot is
// optional); an IP address entry names that address, and one with a prefix
// length ("10.0.0.0/8") every address in that network. Case-insensitive.
bool no_proxy_names(std::string_view list, std::string_view host);

// The resolver a request uses: none at all under REQUEST_METHOD; else one
// that asks GIO's default resolver first and the environment where that
// gives only "direct://". A new reference, or null.
GProxyResolver* new_request_proxy_resolver();

}  // namespace platform
