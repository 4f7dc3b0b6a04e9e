// The error page's text and markup.
#include "platform/core/error_page.hpp"

#include "platform/gate/quoted_text.hpp"

namespace platform {
namespace {

// The longest URL or reason put on the page, in characters; a longer one is
// cut short.
constexpr std::size_t MAX_SHOWN = 2048;

std::string shortened(std::string_view text) { return bounded_text(text, MAX_SHOWN); }

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

ErrorPage load_failure_page(std::string_view url, std::string_view reason) {
  ErrorPage page;
  page.heading = "Can\u2019t load this page";
  page.message = shortened(url) + " could not be loaded: " + shortened(reason);
  page.retry_url = std::string(url);
  return page;
}

std::string error_page_html(const ErrorPage& page) {
  // The button reloads the document, which for an error page loads the page
  // that it stands for again.
  // The button sits in the middle of the view, the texts above it.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escaped(page.heading) +
         "</title><style>"
         "body{font-family:sans-serif;background:#FCFCFD;color:#1d2433;margin:0;height:100vh;display:flex;"
         "align-items:center;justify-content:center}"
         "main{position:absolute;left:0;right:0;bottom:calc(50% + 2.5em);padding:0 2em;text-align:center}"
         "p{max-width:36em;margin:0 auto;overflow-wrap:anywhere;line-height:1.5}"
         "button{font-size:1.1em;padding:.6em 1.6em;border-radius:6px;border:1px solid #3056d3;"
         "background:#3056d3;color:#fff;cursor:pointer}"
         "</style></head><body><main><h1>" +
         escaped(page.heading) + "</h1><p id=\"qv-error-message\">" + escaped(page.message) +
         "</p></main><button id=\"qv-error-retry\" autofocus onclick=\"location.reload()\">" + escaped(page.button) +
         "</button></body></html>";
}

}  // namespace platform
