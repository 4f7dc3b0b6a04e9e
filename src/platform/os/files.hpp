// File operations of the platform that the shell uses.
#pragma once

#include "platform/base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// write_file: the file holds exactly these bytes afterwards. They are written
// to a new file in the same folder, which is moved over the target only when
// every byte has reached it; a failed write leaves the target as it was. An
// existing target keeps its permission bits; a link is followed, so the file
// it names is replaced, not the link. The error is the system's own text.
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Result<void> write_file(const std::filesystem::path& path, std::string_view text);

// A file URL ("file:///…" or "file://localhost/…") as a local path; none for
// any other URL, a URL with another host, or a path that decodes to a NUL.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

}  // namespace platform
