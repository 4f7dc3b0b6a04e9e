// Hash sources of the content-security policy, computed when the program is built.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// The text with every CR LF pair replaced by a single LF.
std::string lf_line_ends(std::string_view text);

// "'sha256-" + standard Base64 (with padding) of the SHA-256 digest of the
// text with LF line ends + "'": 53 characters.
std::string csp_hash_source(std::string_view text);

}  // namespace tools
