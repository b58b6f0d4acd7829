#pragma once

#include <string>
#include <string_view>

namespace kelvra_desktop {

// The policy sent with every stored HTML document, its style nonce included.
std::string content_policy(std::string_view style_nonce);

// The document with every style nonce placeholder replaced by the nonce.
std::string insert_style_nonce(std::string html, std::string_view style_nonce);

}  // namespace kelvra_desktop
