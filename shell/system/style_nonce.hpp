#pragma once

#include <string>

namespace kelvra_desktop {

// 128 random bits from the kernel's CSPRNG, base64url without padding.
std::string make_style_nonce();

}  // namespace kelvra_desktop
