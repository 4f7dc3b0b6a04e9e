// mailto: URLs on their way to the desktop's mail program. Mail programs
// honour header fields beyond the standard ones, among them "attach" and
// "attachment", which name a local file to attach to a message that the user
// may send without looking; so a mailto: URL keeps only the standard fields.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform {

// The header fields that a mailto: URL keeps; names compare case-insensitively.
inline constexpr std::array<std::string_view, 6> STANDARD_MAIL_FIELDS = {"to",   "cc",          "bcc",
                                                                         "subject", "body", "in-reply-to"};

// Whether the text is a mailto: URL (the scheme in any case).
bool is_mail_link(std::string_view url);

// The mailto: URL with only its standard header fields, each as written and
// in its order; every other field (a name compared once percent-decoded), an
// empty one and the fragment, which the mailto: syntax does not have, are
// dropped. Any other text comes back unchanged.
std::string with_standard_mail_fields(std::string_view url);

}  // namespace platform
