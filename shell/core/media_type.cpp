/*
 * Picks the media type for a stored file. A known extension from the generated rules wins,
 * compared case-insensitively. Otherwise the content decides between the text and binary types, by
 * whether it is valid UTF-8.
 */
#include "core/media_type.hpp"

#include <algorithm>
#include <string>

#include "core/utf8_text.hpp"
#include "generated/web_asset_rules.hpp"

namespace kelvra_desktop {
namespace {

// Lower case, so "/MARK.PNG" is an image like "/mark.png".
std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name with no dot, or with only a leading dot such as ".env", has no extension. "a.tar.gz"
  // gives ".gz", dot included.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return extension;
}

}  // namespace

std::string_view media_type_for(std::string_view path, std::string_view content) {
  const std::string extension = extension_of(path);
  for (const auto& [known, media_type] : web_asset_rules::kMediaTypes) {
    if (extension == known) return media_type;
  }
  return is_valid_utf8(content) ? web_asset_rules::kTextMediaType
                                : web_asset_rules::kBinaryMediaType;
}

// A prefix match, so a type with parameters such as "; charset=utf-8" still counts as HTML.
bool is_html_media_type(std::string_view media_type) { return media_type.starts_with("text/html"); }

}  // namespace kelvra_desktop
