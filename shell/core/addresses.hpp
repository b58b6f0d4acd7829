#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra_desktop {

// The application's own origin, which serves the stored client.
inline constexpr std::string_view kOwnScheme = "kelvra";
inline constexpr std::string_view kOwnOrigin = "kelvra://app/";
inline constexpr std::string_view kStartPage = "index.html?shell=desktop";

std::string start_address();

// The engine's page; the token goes in verbatim.
std::string engine_page_address(std::uint16_t port, std::string_view token);

// The stored client with the reason of a failed start.
std::string fallback_address(std::string_view reason);

bool is_own_origin(std::string_view address);

// The path of an address on the own origin ("/" at least), without query or
// fragment; nothing for any other origin.
std::optional<std::string_view> own_origin_path(std::string_view address);

}  // namespace kelvra_desktop
