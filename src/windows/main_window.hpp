// The main window: the remote web application, built hidden on the initial
// URL until the splash swap shows it, and the check that brings it back onto
// a monitor.
#pragma once

#include "lib/setup.hpp"
#include "platform/core/app.hpp"
#include "shell_scripts.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view MAIN_TITLE = "Kelvara E-Invoice";
inline constexpr double MAIN_WIDTH = 1440;
inline constexpr double MAIN_HEIGHT = 900;
inline constexpr double MAIN_MIN_WIDTH = 1024;
inline constexpr double MAIN_MIN_HEIGHT = 640;
inline constexpr double MAIN_MAX_WIDTH = 2560;
inline constexpr double MAIN_MAX_HEIGHT = 1600;
// #FCFCFD, for the window and its web view.
inline constexpr platform::Rgba MAIN_BACKGROUND{252, 252, 253, 255};

inline constexpr std::string_view USER_AGENT_BASE =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
// Names the desktop shell and its version to the web application.
inline constexpr std::string_view USER_AGENT_TOKEN = "KelvaraEinvoiceDesktop/1.0.10";

// The script that every top-level document of the main window runs first.
inline const std::string_view& MAIN_INIT_SCRIPT = script_text::main_init_js;

// The least part of the window, in physical pixels, that one monitor must
// hold for the window to count as on screen.
struct OverlapSize {
  std::int32_t width;
  std::int32_t height;
};
inline constexpr OverlapSize OFFSCREEN_MIN_OVERLAP{120, 40};

// USER_AGENT_BASE, one space, USER_AGENT_TOKEN.
std::string main_user_agent();

// Steps of the main window's description.
platform::WindowBuilder& apply_main_min_size(platform::WindowBuilder& builder);
platform::WindowBuilder& apply_main_max_size(platform::WindowBuilder& builder);
platform::WindowBuilder& set_main_user_agent(platform::WindowBuilder& builder, std::string agent);
// For the top-level document only, never for frames.
platform::WindowBuilder& attach_main_init_script(platform::WindowBuilder& builder);

// Builds the main window, hidden and centred, on the URL, with the page-load
// handler holding the flag.
platform::Result<platform::Window> build_main_window(const platform::AppHandle& app, const platform::Url& url,
                                                     PageLoadedFlag page_loaded);

// Centres the window unless one single monitor holds at least
// OFFSCREEN_MIN_OVERLAP of its outer rectangle. When its position, its size or
// the monitor list cannot be read, nothing happens.
void recenter_if_offscreen(const platform::Window& window);

}  // namespace shell
