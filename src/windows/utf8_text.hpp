// UTF-8 text checks for the shell's small text files.
#pragma once

#include <string_view>

namespace shell {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points above U+10FFFF).
bool is_utf8(std::string_view bytes);

// The text without the Unicode white space (the White_Space property) at
// either end. The text must be well-formed UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace shell
