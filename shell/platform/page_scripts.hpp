#pragma once

#include <string_view>

// The shell's page scripts (shell/page/*.js), embedded at build time.
namespace kelvra_desktop::page_scripts {

// The page's own world, own origin: publishes __KELVRA_BRIDGE__.
extern const std::string_view bridge;
// The shell's isolated world, own origin: carries bridge requests.
extern const std::string_view bridge_relay;
// The shell's isolated world, own origin: drag-region presses.
extern const std::string_view drag_region;
// The shell's isolated world, every page: outside links opened in new windows.
extern const std::string_view link_opener;

}  // namespace kelvra_desktop::page_scripts
