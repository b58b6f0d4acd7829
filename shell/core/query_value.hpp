#pragma once

#include <string>
#include <string_view>

namespace kelvra_desktop {

// The text's UTF-8 bytes for a query value: letters, digits, "-", ".", "_"
// and "~" stay; every other byte becomes %XX with uppercase hex digits.
std::string encode_query_value(std::string_view text);

}  // namespace kelvra_desktop
