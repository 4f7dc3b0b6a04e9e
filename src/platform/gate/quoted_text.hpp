// Outside values quoted in error texts. An error text names the value it
// refused, but a page's 12 MB string must not come back as a 12 MB answer:
// the value is cut to its first MAX_QUOTED_CHARS characters and "…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t MAX_QUOTED_CHARS = 200;

// The text when it has at most MAX_QUOTED_CHARS characters (UTF-8 sequences;
// a stray byte counts as one), else its first MAX_QUOTED_CHARS characters and
// "…". A character is never split, so valid UTF-8 stays valid.
std::string bounded_quote(std::string_view text);

// The same with another bound, for texts shown elsewhere.
std::string bounded_text(std::string_view text, std::size_t max_characters);

}  // namespace platform
