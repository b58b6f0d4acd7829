#pragma once

#include <span>
#include <string>

namespace kelvra_desktop {

// 128 random bits from the kernel's CSPRNG, base64url without padding.
std::string make_style_nonce();

std::string encode_base64url(std::span<const unsigned char> bytes);

}  // namespace kelvra_desktop
