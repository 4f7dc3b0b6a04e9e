// A small HTTP server on 127.0.0.1 for GUI tests: a second origin next to the
// application's own. It answers on the default main context, so it serves
// while a test waits.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <stdexcept>
#include <string>

namespace test::gui {

class LocalHttpServer {
 public:
  struct Page {
    std::string mime_type;
    std::string body;
  };

  LocalHttpServer() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, &LocalHttpServer::on_request, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::string text = error ? error->message : "listen failed";
      if (error) g_error_free(error);
      throw std::runtime_error(text);
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    for (GSList* item = uris; item; item = item->next) g_uri_unref(static_cast<GUri*>(item->data));
    g_slist_free(uris);
  }
  ~LocalHttpServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  void add(const std::string& path, std::string mime_type, std::string body) {
    pages_[path] = Page{std::move(mime_type), std::move(body)};
  }
  // "http://HOST:PORT"; "localhost" names the same server as another origin.
  std::string origin(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_);
  }

 private:
  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    auto& pages = static_cast<LocalHttpServer*>(self)->pages_;
    auto it = pages.find(path ? path : "");
    if (it == pages.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, it->second.mime_type.c_str(), SOUP_MEMORY_COPY,
                                     it->second.body.data(), it->second.body.size());
  }

  SoupServer* server_;
  int port_ = 0;
  std::map<std::string, Page> pages_;
};

}  // namespace test::gui
