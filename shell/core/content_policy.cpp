#include "core/content_policy.hpp"

namespace kelvra_desktop {

// connect-src names no bridge endpoint: the bridge talks through the
// webview's script message handlers, which are not fetches. The shell's own
// page scripts are user scripts, which the page's policy does not govern.
std::string content_policy(std::string_view style_nonce) {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-" +
         std::string(style_nonce) +
         "'; img-src 'self' data:; connect-src 'self' http://127.0.0.1:* http://localhost:* "
         "https: wss:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
}

std::string insert_style_nonce(std::string html, std::string_view style_nonce) {
  std::size_t at = 0;
  while ((at = html.find(kStyleNoncePlaceholder, at)) != std::string::npos) {
    html.replace(at, kStyleNoncePlaceholder.size(), style_nonce);
    at += style_nonce.size();
  }
  return html;
}

}  // namespace kelvra_desktop
