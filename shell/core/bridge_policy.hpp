#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvra_desktop {

// The one operation the page may ask of the shell.
inline constexpr std::string_view kDragOperation = "drag";

// Why a page at this address may not have this operation, or nothing when it
// may: only a window drag is granted, and only on the application's origin.
std::optional<std::string> bridge_refusal(std::string_view page_address,
                                          std::string_view operation);

// Whether the press the page reacted to (in page coordinates) is the one the
// window saw (in view coordinates), allowing for the page's zoom.
bool is_same_press(double page_x, double page_y, double view_x, double view_y, double zoom);

}  // namespace kelvra_desktop
