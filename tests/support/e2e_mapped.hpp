// End-to-end test pieces: waiting for a program's window to be mapped.
#pragma once

#include "support/e2e_program.hpp"
#include "support/e2e_windows.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace test::e2e {

// The index of the event that maps a window of the program with this title
// and size, from event `from` on; none when the program ends first or the
// timeout passes.
inline std::optional<std::size_t> wait_for_mapped_window(Waiter& waiter, WindowWatch& windows, Program& program,
                                                         const std::string& title, int width, int height,
                                                         std::size_t from = 0,
                                                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto match = [&](const WindowEvent& e) {
    return e.kind == WindowEvent::Kind::Mapped && e.pid == program.pid() && e.title == title && e.width == width &&
           e.height == height;
  };
  std::optional<std::size_t> found;
  waiter.until(
      [&] {
        windows.refresh();
        found = windows.find(match, from);
        return found || program.ended();
      },
      {windows.fd(), program.exit_fd()}, timeout);
  return found;
}

}  // namespace test::e2e
