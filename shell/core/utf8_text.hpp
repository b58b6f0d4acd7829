#pragma once

#include <string>
#include <string_view>

namespace kelvra_desktop {

// The bytes as UTF-8 text; each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace kelvra_desktop
