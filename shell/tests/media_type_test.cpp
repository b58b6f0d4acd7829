/*
 * Checks that media_type_for takes the type from the path's extension first and, when the
 * extension gives none, decides between text and binary from the content.
 */
#include "core/media_type.hpp"

#include <gtest/gtest.h>

namespace kelvra_desktop {
namespace {

TEST(MediaType, FromExtensionThenContent) {
  // Paths with no known extension, including a dotfile and a dot that appears only in a directory
  // name, are plain text for text content and octet-stream for binary bytes; empty content does
  // not override a known extension.
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"/index.html", "<!doctype html>", "text/html; charset=utf-8"},
      {"/app.mjs", "export {}", "text/javascript; charset=utf-8"},
      {"/vendor/relay/client.mjs", "", "text/javascript; charset=utf-8"},
      {"/fonts/fraunces-latin.woff2", "wOF2", "font/woff2"},
      {"/fonts/OFL.txt", "licence", "text/plain; charset=utf-8"},
      {"/vendor/README.md", "# note", "text/markdown; charset=utf-8"},
      {"/favicon.svg", "<svg/>", "image/svg+xml"},
      {"/_headers", "/*\n  X: y\n", "text/plain; charset=utf-8"},
      {"/.hidden", "text", "text/plain; charset=utf-8"},
      {"/blob", std::string("\x00\xFF\xFE", 3), "application/octet-stream"},
      {"/dir.d/noext", "text", "text/plain; charset=utf-8"},
  };
  for (const auto& [path, content, want] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(media_type_for(path, content), want);
  }
}

}  // namespace
}  // namespace kelvra_desktop
