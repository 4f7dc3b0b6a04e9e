// Reads a small file that the program keeps between runs, so that whatever
// stands at its path cannot hold or exhaust the reading thread: only a
// regular file is read (a FIFO, a device or a link to one, or a folder
// counts as no file), the open never waits, and content over the cap counts
// as no file too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The whole content of the regular file at `path`, at most `max_bytes`
// long; none when the path is missing, is a symbolic link or anything other
// than a regular file, cannot be read, or holds more than `max_bytes`.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace platform
