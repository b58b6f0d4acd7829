/*
 * Reads the engine's port and token from its standard output. Each chunk is turned into UTF-8 text
 * by utf8_lossy and split into lines. Every line that starts with a known prefix overwrites that
 * field of the running announcement, so a later line replaces an earlier one.
 */
#include "core/announcement.hpp"

#include "core/utf8_text.hpp"

namespace kelvra_desktop {
namespace {

// Lines with neither prefix leave the announcement unchanged. A port line whose value does not
// parse sets the port back to nothing.
Announcement read_line(Announcement known, std::string_view line) {
  if (line.starts_with(kPortPrefix)) {
    known.port = parse_port(trim_white_space(line.substr(kPortPrefix.size())));
  } else if (line.starts_with(kTokenPrefix)) {
    known.token = std::string(trim_white_space(line.substr(kTokenPrefix.size())));
  }
  return known;
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The check runs after each digit, so a long input such as "99999999999" stops before unsigned
    // overflow, and "65536" fails at its last digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

Announcement read_announcement(Announcement known, std::string_view output) {
  const std::string text = utf8_lossy(output);
  std::string_view rest = text;
  while (true) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Strips CRLF endings. The text after the last newline is read as a line too, and an empty
    // chunk reads as one empty line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    known = read_line(std::move(known), line);
    if (end == std::string_view::npos) return known;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace kelvra_desktop
