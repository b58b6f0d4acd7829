#include "core/content_policy.hpp"

#include "generated/web_asset_rules.hpp"

namespace kelvra_desktop {

// connect-src names no bridge endpoint: the bridge talks through the
// webview's script message handlers, which are not fetches. The shell's own
// page scripts are user scripts, which the page's policy does not govern.
std::string content_policy(std::string_view style_nonce) {
  std::string policy;
  for (const auto& [name, sources] : web_asset_rules::kPolicyDirectives) {
    if (!policy.empty()) policy += "; ";
    policy.append(name).append(" ").append(sources);
    if (name == web_asset_rules::kNonceDirective) {
      policy.append(" 'nonce-").append(style_nonce).append("'");
    }
  }
  return policy;
}

std::string insert_style_nonce(std::string html, std::string_view style_nonce) {
  constexpr std::string_view placeholder = web_asset_rules::kStylePlaceholder;
  std::size_t at = 0;
  while ((at = html.find(placeholder, at)) != std::string::npos) {
    html.replace(at, placeholder.size(), style_nonce);
    at += style_nonce.size();
  }
  return html;
}

}  // namespace kelvra_desktop
