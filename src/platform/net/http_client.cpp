#include "platform/net/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool global_init() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::optional<std::string> env_value(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

// Watches the response heads as they arrive and stops the transfer at the end
// of the final one, before any of its body is read.
struct HeadWatch {
  long status = 0;
  bool location = false;
  std::optional<std::uint16_t> final_status;

  bool line(std::string_view text) {
    if (text.starts_with("HTTP/")) {
      const auto space = text.find(' ');
      status = space == std::string_view::npos ? 0 : std::strtol(std::string(text.substr(space + 1, 3)).c_str(), nullptr, 10);
      location = false;
      return true;
    }
    if (text == "\r\n" || text == "\n") {
      const bool redirect = status >= 300 && status < 400 && status != 304 && location;
      if (status >= 200 && !redirect) {
        final_status = static_cast<std::uint16_t>(status);
        return false;  // stop here: the body is not wanted
      }
      return true;
    }
    if (text.size() >= 9) {
      std::string name(text.substr(0, 9));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "location:") location = true;
    }
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  return static_cast<HeadWatch*>(user)->line(std::string_view(data, length)) ? length : 0;
}

std::size_t on_body(char*, std::size_t, std::size_t, void*) { return 0; }

}  // namespace

struct HttpClient::Handle {
  std::unique_ptr<CURL, CurlDeleter> curl;
};

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Handle> handle)
    : options_(std::move(options)), handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::string proxy_from_environment(std::string_view url) {
  if (std::getenv("REQUEST_METHOD") != nullptr) return "";
  std::optional<std::string> proxy;
  if (starts_with_scheme(url, "https")) {
    proxy = env_value("HTTPS_PROXY", "https_proxy");
  } else if (starts_with_scheme(url, "http")) {
    proxy = env_value("HTTP_PROXY", "http_proxy");
  }
  if (!proxy) proxy = env_value("ALL_PROXY", "all_proxy");
  return proxy.value_or("");
}

Result<HttpClient> build_http_client(const HttpClientOptions& options) {
  if (!global_init()) return make_error("the HTTP library could not be initialised");
  auto handle = std::make_unique<HttpClient::Handle>();
  handle->curl.reset(curl_easy_init());
  CURL* curl = handle->curl.get();
  if (curl == nullptr) return make_error("the HTTP client could not be created");

  bool set = true;
  auto option = [&](CURLoption name, auto value) { set = set && curl_easy_setopt(curl, name, value) == CURLE_OK; };
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  option(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, static_cast<long>(options.redirect_limit));
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  option(CURLOPT_FRESH_CONNECT, 1L);
  option(CURLOPT_FORBID_REUSE, 1L);
  option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options.total_timeout) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*options.total_timeout).count();
    option(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, ms)));
  }
  if (!options.ca_file.empty()) option(CURLOPT_CAINFO, options.ca_file.c_str());
  if (!set) return make_error("the HTTP client could not be configured");
  return HttpClient(options, std::move(handle));
}

Result<std::uint16_t> HttpClient::get_status(std::string_view url) {
  if (!handle_ || !handle_->curl) return make_error("the HTTP client has been used already");
  CURL* curl = handle_->curl.get();
  const std::string target(url);
  const std::string proxy = proxy_from_environment(target);
  const std::optional<std::string> no_proxy =
      proxy.empty() ? std::nullopt : env_value("NO_PROXY", "no_proxy");
  HeadWatch watch;
  char message[CURL_ERROR_SIZE] = {};
  bool set = true;
  auto option = [&](CURLoption name, auto value) { set = set && curl_easy_setopt(curl, name, value) == CURLE_OK; };
  option(CURLOPT_URL, target.c_str());
  option(CURLOPT_HTTPGET, 1L);
  // Set either way, so libcurl reads no proxy variable of its own.
  option(CURLOPT_PROXY, proxy.c_str());
  if (no_proxy) option(CURLOPT_NOPROXY, no_proxy->c_str());
  option(CURLOPT_HEADERFUNCTION, &on_header);
  option(CURLOPT_HEADERDATA, &watch);
  option(CURLOPT_WRITEFUNCTION, &on_body);
  option(CURLOPT_ERRORBUFFER, message);
  if (!set) return make_error("the request could not be configured");

  const CURLcode code = curl_easy_perform(curl);
  long last_status = 0;
  if (code == CURLE_OK) (void)curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &last_status);
  // The connection goes with the handle, now.
  handle_->curl.reset();
  if (watch.final_status) return *watch.final_status;
  if (code == CURLE_OK && last_status >= 100 && last_status <= 999) return static_cast<std::uint16_t>(last_status);
  if (code == CURLE_OK) return make_error("no response head");
  return make_error(message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(code)));
}

}  // namespace platform
