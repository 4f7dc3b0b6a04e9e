// Small value types shared by the platform's public API and its backends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, straight alpha
};

enum class Theme { Light, Dark };

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool primary = false;  // the one the desktop names primary
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class PageLoadKind { Started, Finished };

// Something that left a window without its page: a main-frame load that
// failed (not one that the next navigation cancelled), or the end of the web
// process that rendered the page.
struct PageFailure {
  enum class Kind { LoadFailed, WebProcessEnded };
  Kind kind = Kind::LoadFailed;
  std::string url;     // the page that could not be loaded, or the one that was shown
  std::string reason;  // the engine's own words
};

// A page that says what went wrong, with a button that loads `retry_url`
// again.
struct ErrorPage {
  std::string heading;
  std::string message;
  std::string button = "Try again";
  std::string retry_url;
};

enum class NewWindowDecision { Allow, Deny };

enum class DragDropPhase { Enter, Over, Drop, Leave };

struct DragDrop {
  DragDropPhase phase = DragDropPhase::Drop;
  std::vector<std::string> paths;  // raw file-system paths, as the system reports them
  PhysicalPosition position;
};

}  // namespace platform
