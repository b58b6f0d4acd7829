/*
 * Decides whether a page may use the shell bridge, and matches a press the page reports to the one
 * the window saw.
 */
#include "core/bridge_policy.hpp"

#include <cmath>

#include "core/addresses.hpp"

namespace kelvra_desktop {

std::optional<std::string> bridge_refusal(std::string_view page_address,
                                          std::string_view operation) {
  if (!is_own_origin(page_address)) return "this page has no access to the shell";
  if (operation != kDragOperation) {
    return "the shell does not allow \"" + std::string(operation) + "\"";
  }
  return std::nullopt;
}

bool is_same_press(double page_x, double page_y, double view_x, double view_y, double zoom) {
  // Page coordinates are rounded to whole CSS pixels on the way.
  constexpr double kTolerance = 2.0;
  // Page coordinates times zoom give view coordinates. With zoom 1.5, page (100, 40) matches view
  // (150, 60), allowing 2 units on each axis.
  return std::abs(page_x * zoom - view_x) <= kTolerance &&
         std::abs(page_y * zoom - view_y) <= kTolerance;
}

}  // namespace kelvra_desktop
