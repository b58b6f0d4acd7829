/*
 * Checks the address builders and own_origin_path against exact expected strings.
 */
#include "core/addresses.hpp"

#include <gtest/gtest.h>

namespace kelvra_desktop {
namespace {

TEST(Addresses, StartAddressIsTheStoredClientAsDesktop) {
  EXPECT_EQ(start_address(), "kelvra://app/index.html?shell=desktop");
}

TEST(Addresses, EnginePageCarriesTheTokenVerbatim) {
  EXPECT_EQ(engine_page_address(43210, "a-B_9"),
            "http://127.0.0.1:43210/?shell=desktop&local=1&t=a-B_9");
  // Port 1 and an empty token still make a full address, which then ends in an empty t value.
  EXPECT_EQ(engine_page_address(1, ""), "http://127.0.0.1:1/?shell=desktop&local=1&t=");
}

TEST(Addresses, FallbackEncodesTheReason) {
  // Spaces in the reason are percent-encoded as %20.
  EXPECT_EQ(fallback_address("the main window is gone"),
            "kelvra://app/index.html?shell=desktop&fallback=the%20main%20window%20is%20gone");
}

TEST(Addresses, OwnOriginPath) {
  // Only the host app under the kelvra scheme gives a path; a longer host such as application is
  // refused. The returned path keeps its percent escapes and drops the query and the fragment.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"kelvra://app/", "/"},
      {"kelvra://app/index.html?shell=desktop", "/index.html"},
      {"kelvra://app/lib/x.mjs#top", "/lib/x.mjs"},
      {"kelvra://app/a%20b/", "/a%20b/"},
      {"kelvra://application/index.html", std::nullopt},
      {"kelvra://other/index.html", std::nullopt},
      {"http://127.0.0.1:8080/", std::nullopt},
  };
  for (const auto& [address, want] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(own_origin_path(address), want);
  }
}

}  // namespace
}  // namespace kelvra_desktop
