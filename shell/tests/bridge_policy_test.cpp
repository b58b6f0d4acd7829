/*
 * Checks bridge_refusal and is_same_press. bridge_refusal lets only the drag operation through,
 * only from the own origin, and words each refusal. is_same_press tells whether a second point
 * still counts as the same press as the first.
 */
#include "core/bridge_policy.hpp"

#include <gtest/gtest.h>

namespace kelvra_desktop {
namespace {

TEST(BridgeRefusal, OnlyDragOnTheOwnOrigin) {
  // The operation name must match exactly, including case. Any page outside the own origin, even
  // one with a longer host or an empty address, gets the access refusal.
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"kelvra://app/index.html?shell=desktop", "drag", std::nullopt},
      {"kelvra://app/", "drag", std::nullopt},
      {"kelvra://app/index.html", "open", "the shell does not allow \"open\""},
      {"kelvra://app/index.html", "", "the shell does not allow \"\""},
      {"kelvra://app/index.html", "Drag", "the shell does not allow \"Drag\""},
      {"http://127.0.0.1:5000/?shell=desktop", "drag", "this page has no access to the shell"},
      {"kelvra://app.example/", "drag", "this page has no access to the shell"},
      {"", "drag", "this page has no access to the shell"},
  };
  for (const auto& [page, operation, want] : cases) {
    SCOPED_TRACE(std::string(page) + " " + operation);
    EXPECT_EQ(bridge_refusal(page, operation), want);
  }
}

TEST(IsSamePress, WithinTwoPixelsAtTheViewsZoom) {
  // In these cases the first point is scaled by the zoom before comparison. At 1.5, the point 100,
  // 20 becomes 150, 30 and matches exactly, while an unscaled identical pair is 50 pixels off. At
  // zoom 1, a 1.5-pixel move on each axis still counts as the same press and a 3-pixel move does
  // not.
  EXPECT_TRUE(is_same_press(100, 20, 100.4, 20, 1.0));
  EXPECT_TRUE(is_same_press(100, 20, 101.5, 18.5, 1.0));
  EXPECT_FALSE(is_same_press(100, 20, 103, 20, 1.0));
  EXPECT_TRUE(is_same_press(100, 20, 150, 30, 1.5));
  EXPECT_FALSE(is_same_press(100, 20, 100, 20, 1.5));
}

}  // namespace
}  // namespace kelvra_desktop
