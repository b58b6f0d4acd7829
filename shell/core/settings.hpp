/*
 * Constants the shell shares: identifiers, window and icon sizes, and one background colour kept
 * both as byte channels and as CSS.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include "generated/version.hpp"

// The application's fixed settings.
namespace kelvra_desktop::settings {

inline constexpr std::string_view kProductName = "Kelvra";
inline constexpr std::string_view kApplicationId = "app.kelvra.desktop";
inline constexpr std::string_view kAutomationName = "kelvra";

inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 540;
inline constexpr int kIconSize = 32;
// #0A1A33, opaque.
inline constexpr std::uint8_t kBackgroundRed = 0x0A;
inline constexpr std::uint8_t kBackgroundGreen = 0x1A;
inline constexpr std::uint8_t kBackgroundBlue = 0x33;
// Keep this in step with the three bytes above: the window style sheet reads the string, while the
// view and the icon read the bytes.
inline constexpr std::string_view kBackgroundCss = "#0A1A33";

}  // namespace kelvra_desktop::settings
