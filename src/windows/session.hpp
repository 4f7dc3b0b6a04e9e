// The last session: the most recent page of the web application worth
// reopening, kept as its URL text in "last-session.txt" in the application's
// local data folder, and the rules that decide what is saved and what is
// accepted back at start-up.
#pragma once

#include "config/build_config.hpp"
#include "platform/core/app.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Second path segments (after a locale) that name pages of the public site.
inline constexpr std::array<std::string_view, 19> MARKETING_SLUGS = {
    "marketing", "e-invoicing-landing", "pint-ae-guide", "accredited-asp-partners", "free-zone-e-invoicing-uae",
    "white-label-e-invoicing-uae", "consultancies", "download", "blog", "contact", "pricing", "vs", "tools",
    "integrations", "erp", "documentation", "privacy", "terms", "support"};
// Prefixes of second path segments that also name such pages.
inline constexpr std::array<std::string_view, 2> MARKETING_SLUG_PREFIXES = {"e-invoicing-", "uae-e-invoicing-"};
inline constexpr std::array<std::string_view, 2> LOCALE_SEGMENTS = {"en", "ar"};
inline constexpr std::array<std::string_view, 2> SIGN_IN_ROUTES = {"sign-in", "sign-up"};

inline constexpr std::string_view LAST_SESSION_FILE_NAME = "last-session.txt";
// The largest last-session file read back at start-up; a larger one counts as
// no file. Far above any page URL of the web application.
inline constexpr std::size_t LAST_SESSION_MAX_BYTES = 8 * 1024;

// A URL path's segments: every trailing "/" removed, then every leading one,
// and the rest split at each "/". Empty segments count; an empty rest gives
// one empty segment.
std::vector<std::string_view> path_segments(std::string_view path);

// True when the text is an absolute URL whose path is a locale root or whose
// second segment names a page of the public site. Case-sensitive; host,
// port, query and fragment play no part.
bool is_marketing_url(std::string_view text);

// The last-session file in the local data folder; none when that folder
// cannot be resolved. Creates nothing.
std::optional<std::filesystem::path> last_session_path(const platform::AppHandle& app);

// Remembers the page unless it is a root or locale root, a sign-in or
// sign-up page (or below one) or a page of the public site, or it is not a
// page of the web application at all (another scheme, host or port than the
// base URL's: about:blank, an error page's, another site's), which the
// start-up read would refuse anyway. The file then holds exactly the URL
// text. Every failure is silent.
void save_last_session(const platform::AppHandle& app, std::string_view url_text,
                       std::string_view base_url = config::KELVARA_WEB_URL);

// The start-up acceptance of the file's content: the content with Unicode
// white space trimmed at both ends, when it is UTF-8, holds no control
// character (a serialized URL has none, and the text goes into a log line
// that must stay one line), is an absolute URL with the base URL's scheme,
// host and port (explicit or default), and no page of the public site. The
// text is given as read, not re-serialized.
std::optional<std::string> accept_last_session(std::string_view content, std::string_view base_url);

// The base URL with every trailing "/" removed, followed by "/en/sign-in".
std::string default_start_url(std::string_view base_url);

}  // namespace shell
