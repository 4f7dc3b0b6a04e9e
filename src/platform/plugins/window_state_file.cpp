/*
 * Converts between the map of window records and its JSON file. Reading reads the file within a
 * size cap and parses it. It turns each object-valued member into a record through `parse_record`,
 * which keeps only well-typed, in-range fields through `integer` and `boolean`. Writing builds the
 * document with `to_json` and writes it to a new temporary file beside the target. It then flushes
 * that file to disk and renames it over the target.
 */
#include "platform/plugins/window_state_file.hpp"

#include "platform/base/json.hpp"
#include "platform/os/paths.hpp"
#include "platform/os/small_file.hpp"
#include "platform/os/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::plugins {
namespace fs = std::filesystem;

namespace {

// Answers a value only when the key exists, holds a JSON integer and lies within [min, max];
// otherwise it answers nothing.
std::optional<std::int64_t> integer(const json& record, const char* key, std::int64_t min, std::int64_t max) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_number_integer()) return std::nullopt;
  // Large unsigned values do not fit the signed type: they are above any range.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) return std::nullopt;
  auto value = it->get<std::int64_t>();
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<bool> boolean(const json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Coordinates must both be present and within the 32-bit signed range, or the position is dropped.
// Width and height must both lie within 1..MAX_WINDOW_EXTENT: a width of 0 or 40000 drops the size
// but keeps the other fields. An absent or non-boolean flag stays empty.
SavedWindow parse_record(const json& record) {
  constexpr std::int64_t int_min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t int_max = std::numeric_limits<std::int32_t>::max();
  SavedWindow saved;
  auto x = integer(record, "x", int_min, int_max);
  auto y = integer(record, "y", int_min, int_max);
  if (x && y) saved.position = PhysicalPosition{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  auto width = integer(record, "width", 1, MAX_WINDOW_EXTENT);
  auto height = integer(record, "height", 1, MAX_WINDOW_EXTENT);
  if (width && height) saved.size = PhysicalSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
  saved.maximized = boolean(record, "maximized");
  saved.fullscreen = boolean(record, "fullscreen");
  saved.decorated = boolean(record, "decorated");
  return saved;
}

// Writes only the fields that are present, so an empty record becomes {}. A width above
// MAX_WINDOW_EXTENT is written but dropped when read back.
json to_json(const SavedWindow& saved) {
  json record = json::object();
  if (saved.position) {
    record["x"] = saved.position->x;
    record["y"] = saved.position->y;
  }
  if (saved.size) {
    record["width"] = saved.size->width;
    record["height"] = saved.size->height;
  }
  if (saved.maximized) record["maximized"] = *saved.maximized;
  if (saved.fullscreen) record["fullscreen"] = *saved.fullscreen;
  if (saved.decorated) record["decorated"] = *saved.decorated;
  return record;
}

// Reads `errno`, so it must run before any other call that could change it.
Error system_error(const std::string& what) { return make_error(what + ": " + std::strerror(errno)); }

}  // namespace

SavedWindows read_window_states(const fs::path& file) {
  // Any read or parse failure, and a document that is not an object, yields an empty map; members
  // that are not objects are skipped.
  auto text = read_small_file(file, MAX_WINDOW_STATE_BYTES);
  if (!text) return {};
  auto document = parse_json(*text);
  if (!document || !document->is_object()) return {};
  SavedWindows windows;
  for (const auto& [label, record] : document->items()) {
    if (record.is_object()) windows[label] = parse_record(record);
  }
  return windows;
}

Result<void> write_window_states(const fs::path& file, const SavedWindows& windows) {
  json document = json::object();
  // Labels are written in the map's sorted order.
  for (const auto& [label, saved] : windows) document[label] = to_json(saved);
  const std::string text = write_json(document);

  // The folder must exist before `mkostemp` can create the temporary file in it.
  if (auto made = create_private_dirs(file.parent_path()); !made) return made.error();
  // `mkostemp` replaces the trailing XXXXXX in place, so afterwards `temp` holds the real name of
  // the file it made.
  std::string temp = file.string() + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // owner-only, never an existing file
  if (!fd.valid()) return system_error("cannot create " + temp);
  // The error is built before the unlink, so the message carries the failing call's `errno` and
  // not the unlink's.
  auto fail = [&](const std::string& what) {
    Error error = system_error(what);
    ::unlink(temp.c_str());
    return error;
  };
  std::size_t written = 0;
  // A write may accept fewer bytes than asked; the loop resumes at the offset reached and retries
  // after an interrupt.
  while (written < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot write " + temp);
    written += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the name points at it, so the renamed file is never empty or
  // partial.
  if (::fsync(fd.get()) != 0) return fail("cannot write " + temp);
  fd.reset();
  // The temporary file is in the target's folder, so the rename replaces the target in one step.
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot replace " + file.string());
  return ok();
}

}  // namespace platform::plugins
