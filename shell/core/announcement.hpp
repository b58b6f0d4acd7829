#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra_desktop {

inline constexpr std::string_view kPortPrefix = "KELVRA_APP_PORT=";
inline constexpr std::string_view kTokenPrefix = "KELVRA_APP_TOKEN=";

// What the engine has told about itself on its standard output so far.
struct Announcement {
  std::optional<std::uint16_t> port;
  std::optional<std::string> token;

  bool complete() const { return port.has_value() && token.has_value(); }
  bool operator==(const Announcement&) const = default;
};

// "+8080" or "8080" as a port; anything else, or above 65535, is no port.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The announcement after one chunk of the engine's output (raw bytes, any
// number of lines). Later announcements replace earlier ones.
Announcement read_announcement(Announcement known, std::string_view output);

}  // namespace kelvra_desktop
