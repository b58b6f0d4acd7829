/*
 * Checks that encode_query_value percent-encodes every byte outside the unreserved set using
 * uppercase hex, and that percent_decode brings arbitrary non-ASCII bytes back intact.
 */
#include "core/query_value.hpp"

#include <gtest/gtest.h>

#include "core/asset_lookup.hpp"

namespace kelvra_desktop {
namespace {

TEST(EncodeQueryValue, KeepsOnlyUnreservedBytes) {
  // A space becomes %20, not +, and a literal % is itself encoded so decoding cannot misread it;
  // empty input gives empty output.
  const std::pair<const char*, const char*> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a+b&c=d#e?f/g%h", "a%2Bb%26c%3Dd%23e%3Ff%2Fg%25h"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"\n\x7F\xFF", "%0A%7F%FF"},
      {"the Kelvra engine did not answer on 127.0.0.1:8080",
       "the%20Kelvra%20engine%20did%20not%20answer%20on%20127.0.0.1%3A8080"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(encode_query_value(text), want);
  }
}

TEST(EncodeQueryValue, NonAsciiArrivesIntactAfterDecoding) {
  const std::string reason =
      "this machine would not start the Kelvra engine: Zugriff verweigert \xE2\x80\x94 "
      "\xE6\x8B\x92\xE5\x90\xA6 \xF0\x9F\x94\x92";
  const std::string encoded = encode_query_value(reason);
  // Apart from unreserved characters only % may remain, which shows that every other byte was
  // escaped.
  EXPECT_EQ(encoded.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
            std::string::npos);
  EXPECT_EQ(percent_decode(encoded), reason);
}

}  // namespace
}  // namespace kelvra_desktop
