/*
 * Percent-encodes text for a query value, byte by byte.
 */
#include "core/query_value.hpp"

namespace kelvra_desktop {
namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Reserves the worst case of three characters per byte.
  encoded.reserve(text.size() * 3);
  for (char c : text) {
    // The byte is taken as unsigned so bytes above 0x7F index kHex correctly: byte 0xE9 becomes
    // "%E9", and a space becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace kelvra_desktop
