/*
 * Pins the exact content security policy string built around a nonce, and checks that the
 * style-nonce placeholder is replaced everywhere it occurs.
 */
#include "core/content_policy.hpp"

#include <gtest/gtest.h>

namespace kelvra_desktop {
namespace {

TEST(ContentPolicy, NamesEveryDirectiveWithTheNonce) {
  // The nonce appears only in style-src, and script-src stays 'self' alone; the whole-string
  // comparison also catches any directive that is added, dropped or reordered.
  EXPECT_EQ(content_policy("abc_-9"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "
            "'nonce-abc_-9'; img-src 'self' data:; connect-src 'self' http://127.0.0.1:* "
            "http://localhost:* https: wss:; frame-ancestors 'none'; base-uri 'none'; "
            "form-action 'none'");
}

TEST(InsertStyleNonce, ReplacesEveryPlaceholder) {
  EXPECT_EQ(insert_style_nonce("<style nonce=\"__KELVRA_STYLE_NONCE__\"></style>"
                               "<style nonce=\"__KELVRA_STYLE_NONCE__\">",
                               "N1"),
            "<style nonce=\"N1\"></style><style nonce=\"N1\">");
  EXPECT_EQ(insert_style_nonce("no placeholder", "N1"), "no placeholder");
  // Replacement text that itself begins like the placeholder is not scanned again: two
  // placeholders give exactly two copies of the replacement.
  EXPECT_EQ(insert_style_nonce("__KELVRA_STYLE_NONCE____KELVRA_STYLE_NONCE__", "__KELVRA"),
            "__KELVRA__KELVRA");
}

}  // namespace
}  // namespace kelvra_desktop
