#include "system/style_nonce.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/base64url.hpp"

namespace kelvra_desktop {
namespace {

void fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // Without the kernel's random source no policy nonce can be trusted.
    if (got < 0) std::abort();
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string make_style_nonce() {
  std::array<unsigned char, 16> bytes{};
  fill_random(bytes);
  return encode_base64url(bytes);
}

}  // namespace kelvra_desktop
