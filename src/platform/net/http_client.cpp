/*
 * Runs one blocking GET that stops at the final response head. get_status creates a Request, which
 * pushes a private main context, arms an optional deadline, then follows redirects hop by hop.
 * Each hop builds a fresh session and message, sends asynchronously and spins the context until
 * the callback fires. It then reads the status and Location, closes the body unread and aborts the
 * session. The client's single GCancellable is shared by the deadline and by canceller(), so
 * either one ends whichever hop is running.
 */
#include "platform/net/http_client.hpp"

#include "platform/net/glib_owned.hpp"
#include "platform/net/http1_only.hpp"
#include "platform/net/http_proxy.hpp"
#include "platform/net/tls_trust.hpp"

#include <libsoup/soup.h>

#include <algorithm>

namespace platform {
namespace {

using net_glib::message_of;
using net_glib::Owned;

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct SourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using OwnedUri = std::unique_ptr<GUri, UriUnref>;

constexpr auto URI_FLAGS = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

bool web_scheme(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  return scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
}

// A response head that sends the client on: any 3xx but 304, with a place.
bool is_redirect(unsigned status, const char* location) {
  // For example, 302 with Location "/next" is a redirect. A 304, or a 301 whose Location is
  // missing or empty, is not, and ends the request with that status.
  return status >= 300 && status < 400 && status != 304 && location != nullptr && *location != '\0';
}

// The head of one response, and where it sends the client, if anywhere.
struct Head {
  unsigned status = 0;
  std::string location;
  bool redirect = false;
};

// One request in a main context of its own, made the calling thread's
// default for as long as it runs.
class Request {
 public:
  Request(const HttpClientOptions& options, GCancellable* cancellable)
      : options_(options), cancellable_(cancellable) {}

  // The resolver and trust store are made before the private context is pushed. The context is
  // popped only after the deadline source is destroyed and pending work is drained.
  Result<std::uint16_t> run(std::string_view url) {
    Owned<GProxyResolver> proxies(new_request_proxy_resolver());
    auto loaded = tls_trust(options_.ca_file);
    // If the trust store cannot be loaded, its error is returned before any context exists or
    // anything is sent.
    if (!loaded) return loaded.error();
    Owned<GTlsDatabase> trust(*loaded);
    std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    Result<std::uint16_t> status = make_error("no response head");
    {
      // The inner scope destroys the deadline source as soon as follow returns, so it cannot fire
      // during the draining below.
      std::unique_ptr<GSource, SourceDestroy> deadline;
      if (options_.total_timeout) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*options_.total_timeout).count();
        // GLib timeouts take a guint of milliseconds. A duration of zero or less becomes 1 ms, and
        // a huge one is capped at G_MAXUINT (about 49.7 days). For example, 1500 µs truncates to 1
        // ms, and 2.5 s gives 2500.
        deadline.reset(g_timeout_source_new(static_cast<guint>(std::clamp<long long>(ms, 1, G_MAXUINT))));
        // Passing this as the callback data is valid because the source is destroyed within run,
        // while the Request still lives.
        g_source_set_callback(deadline.get(), &Request::on_deadline, this, nullptr);
        g_source_attach(deadline.get(), context.get());
      }
      status = follow(url, proxies.get(), trust.get());
    }
    // What closing left to do (a socket's own close, say) runs before the
    // context goes.
    for (int i = 0; i < 64 && g_main_context_iteration(context.get(), FALSE); ++i) {
    }
    // This must pair with the push above, on the same thread, before the context is unreferenced
    // at the end of scope.
    g_main_context_pop_thread_default(context.get());
    return status;
  }

 private:
  // Runs on the request's own context during a hop's iteration. It sets timed_out_ before
  // cancelling, so failure() reports the time-out rather than GIO's cancellation text. It returns
  // G_SOURCE_REMOVE because it fires only once.
  static gboolean on_deadline(gpointer self) {
    auto* request = static_cast<Request*>(self);
    request->timed_out_ = true;
    g_cancellable_cancel(request->cancellable_);
    return G_SOURCE_REMOVE;
  }

  // Takes ownership of error, which may be null. After the deadline has fired, any error is
  // replaced by the time-out message.
  Error failure(GError* error) {
    if (timed_out_) {
      g_clear_error(&error);
      return make_error("the request timed out");
    }
    return make_error(message_of(error, "the request failed"));
  }

  Result<std::uint16_t> follow(std::string_view url, GProxyResolver* proxies, GTlsDatabase* trust) {
    GError* error = nullptr;
    // Copying into a std::string gives g_uri_parse the NUL-terminated text that a string_view does
    // not guarantee.
    OwnedUri uri(g_uri_parse(std::string(url).c_str(), URI_FLAGS, &error));
    if (!uri) return make_error("invalid URL: " + message_of(error, "unparsable"));
    if (!web_scheme(uri.get())) return make_error("only http and https URLs are fetched");
    // redirects counts hops already followed. With the default limit of 10, up to 11 requests are
    // sent, and an 11th response that is still a redirect fails. With a limit of 0, the first
    // redirect fails.
    for (unsigned redirects = 0;; ++redirects) {
      auto head = send(uri.get(), proxies, trust);
      if (!head) return head.error();
      if (!head->redirect) return static_cast<std::uint16_t>(head->status);
      if (redirects >= options_.redirect_limit) return make_error("too many redirects");
      // Location is resolved against the current URI, so a relative value such as "../b" keeps the
      // current host and scheme. The scheme check below then rejects anything but http or https.
      OwnedUri next(g_uri_parse_relative(uri.get(), head->location.c_str(), URI_FLAGS, &error));
      if (!next) return make_error("invalid redirect: " + message_of(error, "unparsable"));
      if (!web_scheme(next.get())) return make_error("a redirect to another protocol");
      uri = std::move(next);
    }
  }

  struct Sent {
    bool done = false;
    GInputStream* body = nullptr;
    GError* error = nullptr;
  };

  // Runs during an iteration of the request's context. A null body means failure, with error set
  // by soup_session_send_finish.
  static void on_sent(GObject* session, GAsyncResult* result, gpointer data) {
    auto* sent = static_cast<Sent*>(data);
    sent->body = soup_session_send_finish(SOUP_SESSION(session), result, &sent->error);
    sent->done = true;
  }

  // One hop on a session and connection of its own, up to its response head.
  Result<Head> send(GUri* uri, GProxyResolver* proxies, GTlsDatabase* trust) {
    // A hop cancelled before it starts, by the deadline or the canceller between hops, fails
    // without creating a session.
    if (g_cancellable_is_cancelled(cancellable_)) return failure(nullptr);
    // No user agent, no I/O time-outs of its own (the deadline bounds the
    // whole request) and none of the features that would add headers.
    Owned<SoupSession> session(SOUP_SESSION(g_object_new(SOUP_TYPE_SESSION, "proxy-resolver", proxies, "timeout", 0U,
                                                         "idle-timeout", 0U, "max-conns", 1, nullptr)));
    // Peer certificates are checked against the given trust store rather than the session's
    // default.
    soup_session_set_tls_database(session.get(), trust);
    // Removing the content decoder keeps the session from adding an Accept-Encoding header.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    Owned<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
    // NO_REDIRECT leaves redirects to follow(), so every hop passes the scheme check.
    // NEW_CONNECTION keeps the hop off any pooled connection.
    soup_message_add_flags(message.get(), static_cast<SoupMessageFlags>(SOUP_MESSAGE_NO_REDIRECT |
                                                                        SOUP_MESSAGE_NEW_CONNECTION));
    soup_message_headers_append(soup_message_get_request_headers(message.get()), "Accept", "*/*");
    offer_http1_only(message.get());

    Sent sent;
    soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable_, &Request::on_sent,
                            &sent);
    // The thread default is the context run() pushed. Blocking iterations there both deliver
    // on_sent and let the deadline source fire.
    GMainContext* context = g_main_context_get_thread_default();
    while (!sent.done) g_main_context_iteration(context, TRUE);
    // A null body means failure. failure() takes the error whether it came from the network or
    // from cancellation.
    if (sent.body == nullptr) return failure(sent.error);

    Head head;
    head.status = soup_message_get_status(message.get());
    // An https head that came over no TLS connection is a proxy's answer to
    // the tunnel, never the server's: no tunnel, no answer.
    const bool https = g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0;
    if (https && soup_message_get_tls_peer_certificate(message.get()) == nullptr) {
      close_unread(sent.body);
      soup_session_abort(session.get());
      return make_error("the proxy refused the tunnel: status " + std::to_string(head.status));
    }
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    // A 3xx with no usable Location is treated as the final status, not followed.
    head.redirect = is_redirect(head.status, location);
    if (head.redirect) head.location = location;
    // The body is closed and the session aborted before the range check, so an invalid head still
    // releases its connection.
    close_unread(sent.body);
    soup_session_abort(session.get());
    // Only a status of three digits is kept; follow later narrows it to uint16_t.
    if (head.status < 100 || head.status > 999) return make_error("no valid response head");
    return head;
  }

  // Closes a body without reading it: a plain close would read it to its
  // end so the connection could serve again, and no connection does here.
  static void close_unread(GInputStream* body) {
    // The close is given an already-cancelled cancellable and its result is ignored. The stream's
    // reference is dropped either way.
    Owned<GCancellable> now(g_cancellable_new());
    g_cancellable_cancel(now.get());
    (void)g_input_stream_close(body, now.get(), nullptr);
    g_object_unref(body);
  }

  const HttpClientOptions& options_;
  GCancellable* cancellable_;
  // Set only by on_deadline and read only by failure().
  bool timed_out_ = false;
};

}  // namespace

struct HttpClient::Handle {
  Owned<GCancellable> cancellable{g_cancellable_new()};
  // Each client serves a single get_status, and used stays set even if that request fails.
  bool used = false;
};

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Handle> handle)
    : options_(std::move(options)), handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> build_http_client(const HttpClientOptions& options) {
  auto handle = std::make_unique<HttpClient::Handle>();
  // The cancellable is checked for null before any client is handed out.
  if (!handle->cancellable) return make_error("the HTTP client could not be created");
  return HttpClient(options, std::move(handle));
}

std::function<void()> HttpClient::canceller() const {
  if (!handle_) return [] {};
  // The canceller holds its own reference, so it stays callable after the client is moved or
  // destroyed. A moved-from client yields a canceller that does nothing.
  std::shared_ptr<GCancellable> cancellable(G_CANCELLABLE(g_object_ref(handle_->cancellable.get())),
                                            [](GCancellable* c) { g_object_unref(c); });
  return [cancellable] { g_cancellable_cancel(cancellable.get()); };
}

Result<std::uint16_t> HttpClient::get_status(std::string_view url) {
  // A second call, or a call on a moved-from client, fails without sending anything.
  if (!handle_ || handle_->used) return make_error("the HTTP client has been used already");
  handle_->used = true;
  // The Request borrows options_ and the cancellable, and lives only for the duration of this
  // call.
  Request request(options_, handle_->cancellable.get());
  return request.run(url);
}

}  // namespace platform
