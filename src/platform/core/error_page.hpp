// The error page that takes a page's place when it cannot be shown: what it
// says for a failed load, and its markup (plain text only, no outside
// resources; its one button loads the page again).
#pragma once

#include "platform/base/types.hpp"

#include <string>
#include <string_view>

namespace platform {

// The page for a main-frame load of `url` that failed for `reason`.
ErrorPage load_failure_page(std::string_view url, std::string_view reason);

// A whole HTML document; every text of the page is escaped, none is markup.
std::string error_page_html(const ErrorPage& page);

}  // namespace platform
