/*
 * Answers each request of the registered scheme inside WebKit's callback: on_request reads the
 * request's URI, answer parses it, refuses any host but localhost with 404 and unparsable or
 * undecodable URIs with 400, and otherwise asks the host for the decoded path. finish then turns
 * the resulting AssetResponse into a WebKit response carrying its status, media type, extra
 * headers and body. The only state shared is the host pointer given at registration, which reaches
 * on_request as callback data.
 */
#include "platform/gtk/asset_scheme.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/url/url.hpp"

#include <libsoup/soup.h>

#include <optional>

namespace platform::gtk {
namespace {

constexpr const char* LOCAL_HOST = "localhost";

// Builds the short text answers for requests refused before the host is asked; the body is the
// text's bytes as given.
AssetResponse plain_response(int status, const std::string& text) {
  AssetResponse response;
  response.status = status;
  response.mime_type = "text/plain";
  response.body.assign(text.begin(), text.end());
  return response;
}

// The request's path with its percent escapes decoded; nothing when it
// decodes to a NUL byte or an invalid escape.
std::optional<std::string> decoded_path(const Url& url) {
  GCharPtr path(g_uri_unescape_string(url.path().c_str(), nullptr));
  if (!path) return std::nullopt;
  return std::string(path.get());
}

AssetResponse answer(BackendHost& host, const char* uri) {
  // A null URI becomes the empty string, so Url::parse is never handed a null pointer.
  auto url = Url::parse(uri ? uri : "");
  if (!url) return plain_response(400, "bad request");
  // The host is checked before the path is decoded, so a request for a foreign host gets 404 even
  // when its path is malformed.
  if (url->host() != LOCAL_HOST) return plain_response(404, "not found");
  auto path = decoded_path(*url);
  if (!path) return plain_response(400, "bad request");
  return host.on_asset_request(*path);
}

void finish(WebKitURISchemeRequest* request, const AssetResponse& asset) {
  auto bytes = make_bytes(asset.body.data(), asset.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset.body.size())));
  // soup_status_get_phrase supplies the standard reason phrase for the code; for example, 404
  // gives "Not Found".
  const auto status = static_cast<guint>(asset.status);
  webkit_uri_scheme_response_set_status(response.get(), status, soup_status_get_phrase(status));
  webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
  // The header list replaces the response's headers: the media type goes
  // there too, or fetch() sees none.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", asset.mime_type.c_str());
  for (const auto& [name, value] : asset.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers over
  // Each request is finished here, within the same callback that received it.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<BackendHost*>(data);
  finish(request, answer(host, webkit_uri_scheme_request_get_uri(request)));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, BackendHost& host) {
  // The host is passed as callback data with no destroy function, so the context never frees it;
  // the caller keeps ownership, which is why the host must outlive the context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_request, &host, nullptr);
}

}  // namespace platform::gtk
