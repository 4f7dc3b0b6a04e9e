// Completion of the content-security policy for one page of the local origin.
#pragma once

#include "platform/core/context.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Appends the script hash sources to "script-src" and the style ones to
// "style-src", each after the directive's own sources; every other directive
// stays as written. A missing directive gets no hashes.
std::string complete_csp(std::string_view policy, const std::vector<CspHashSource>& hashes);

// Media type of an asset by its key's extension.
std::string_view mime_type_for(std::string_view key);

}  // namespace platform
