/*
 * Encodes bytes as unpadded base64url, turning each three bytes into four characters.
 */
#include "core/base64url.hpp"

namespace kelvra_desktop {

std::string encode_base64url(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string encoded;
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    // Packs three bytes into 24 bits, read as four 6-bit indexes from the top: bytes 0x00 0x00
    // 0x3F give "AAA_".
    const unsigned group = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
    for (int shift : {18, 12, 6, 0}) encoded.push_back(kAlphabet[(group >> shift) & 63]);
  }
  const std::size_t left = bytes.size() - at;
  // One leftover byte gives two characters and two give three. No "=" is added, so 4 bytes encode
  // to 6 characters.
  if (left == 1) {
    const unsigned group = bytes[at] << 16;
    for (int shift : {18, 12}) encoded.push_back(kAlphabet[(group >> shift) & 63]);
  } else if (left == 2) {
    const unsigned group = bytes[at] << 16 | bytes[at + 1] << 8;
    for (int shift : {18, 12, 6}) encoded.push_back(kAlphabet[(group >> shift) & 63]);
  }
  return encoded;
}

}  // namespace kelvra_desktop
