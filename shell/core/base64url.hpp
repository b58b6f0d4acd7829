#pragma once

#include <span>
#include <string>

namespace kelvra_desktop {

// Base64url (RFC 4648, section 5) without padding.
std::string encode_base64url(std::span<const unsigned char> bytes);

}  // namespace kelvra_desktop
