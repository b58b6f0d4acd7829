#pragma once

#include <string_view>

namespace kelvra_desktop {

// The media type a stored file is served with, from its extension and, for
// a name without a known extension, from whether its bytes are text.
std::string_view media_type_for(std::string_view path, std::string_view content);

bool is_html_media_type(std::string_view media_type);

}  // namespace kelvra_desktop
