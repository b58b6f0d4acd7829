#include "core/media_type.hpp"

#include <array>
#include <utility>

#include "core/utf8_text.hpp"

namespace kelvra_desktop {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kByExtension{{
    {".html", kHtml},
    {".htm", kHtml},
    {".mjs", "text/javascript; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".md", "text/markdown; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
}};

std::string_view extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot);
}

}  // namespace

std::string_view media_type_for(std::string_view path, std::string_view content) {
  const std::string_view extension = extension_of(path);
  for (const auto& [known, media_type] : kByExtension) {
    if (extension == known) return media_type;
  }
  return is_valid_utf8(content) ? "text/plain; charset=utf-8" : "application/octet-stream";
}

bool is_html_media_type(std::string_view media_type) { return media_type.starts_with("text/html"); }

}  // namespace kelvra_desktop
