/*
 * Makes a nonce from sixteen kernel random bytes and encodes it as base64url without padding.
 */
#include "core/style_nonce.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace kelvra_desktop {
namespace {

void fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so each call goes on at filled until the span is
    // full; a call cut short by a signal is retried.
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // Without the kernel's random source no policy nonce can be trusted.
    if (got < 0) std::abort();
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string encode_base64url(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string encoded;
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const unsigned group = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
    // The three bytes form a 24-bit group read as four 6-bit indices, most significant first.
    for (int shift : {18, 12, 6, 0}) encoded.push_back(kAlphabet[(group >> shift) & 63]);
  }
  // One leftover byte gives two characters and two give three, with no '=' padding; the nonce's 16
  // bytes are five full groups plus one, so 22 characters.
  const std::size_t left = bytes.size() - at;
  if (left == 1) {
    const unsigned group = bytes[at] << 16;
    for (int shift : {18, 12}) encoded.push_back(kAlphabet[(group >> shift) & 63]);
  } else if (left == 2) {
    const unsigned group = bytes[at] << 16 | bytes[at + 1] << 8;
    for (int shift : {18, 12, 6}) encoded.push_back(kAlphabet[(group >> shift) & 63]);
  }
  return encoded;
}

std::string make_style_nonce() {
  std::array<unsigned char, 16> bytes{};
  fill_random(bytes);
  return encode_base64url(bytes);
}

}  // namespace kelvra_desktop
