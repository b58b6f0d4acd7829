#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kelvra_desktop {

// The bytes of a Brotli stream whose decoded length is known.
Result<std::string> brotli_decode(std::string_view compressed, std::size_t size);

}  // namespace kelvra_desktop
