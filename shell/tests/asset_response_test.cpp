/*
 * Checks serve_stored_asset. The page gets a fresh style nonce, put into every placeholder and
 * into the content policy. Other files are served byte for byte with no policy, and unknown paths
 * get the page with status 200. It also covers make_style_nonce and encode_base64url.
 */
#include "core/asset_response.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/base64url.hpp"
#include "core/content_policy.hpp"
#include "system/style_nonce.hpp"
#include "test_table.hpp"

namespace kelvra_desktop {
namespace {

using testing::TestTable;

// Two placeholders check that every occurrence is replaced, not only the first one.
const char kPage[] =
    "<!doctype html><style nonce=\"__KELVRA_STYLE_NONCE__\">a{}</style>"
    "<style nonce=\"__KELVRA_STYLE_NONCE__\">b{}</style>";

TestTable client() {
  return TestTable({{"/index.html", kPage},
                    {"/app.mjs", "export const app = 1;\n"},
                    {"/fonts/f.woff2", std::string("wOF2\x00\x01\xFF", 7)}});
}

// Pulls the nonce out of the policy's quoted nonce source. A failed match is recorded as a test
// failure.
std::string nonce_in(const std::string& policy) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(policy, match, std::regex("'nonce-([A-Za-z0-9_-]+)'")));
  return match[1];
}

TEST(ServeStoredAsset, ADocumentGetsAFreshNonceInBodyAndPolicy) {
  const TestTable table = client();
  const AssetResponse page = serve_stored_asset(table.table(), "/", make_style_nonce);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html; charset=utf-8");
  ASSERT_TRUE(page.content_policy.has_value());
  const std::string nonce = nonce_in(*page.content_policy);
  // The whole policy must equal content_policy built from that same nonce, not merely contain it.
  EXPECT_EQ(*page.content_policy, content_policy(nonce));
  EXPECT_EQ(page.body, "<!doctype html><style nonce=\"" + nonce + "\">a{}</style><style nonce=\"" +
                           nonce + "\">b{}</style>");
}

TEST(ServeStoredAsset, TwoLoadsCarryDifferentNonces) {
  const TestTable table = client();
  const AssetResponse first = serve_stored_asset(table.table(), "/index.html", make_style_nonce);
  // Both requests reach the page, and each serve calls make_style_nonce again, so the bodies
  // differ as well.
  const AssetResponse second = serve_stored_asset(table.table(), "/index.html?x", make_style_nonce);
  EXPECT_NE(nonce_in(*first.content_policy), nonce_in(*second.content_policy));
  EXPECT_NE(first.body, second.body);
}

TEST(ServeStoredAsset, OtherFilesAreServedAsStoredWithoutPolicy) {
  const TestTable table = client();
  const AssetResponse module = serve_stored_asset(table.table(), "/app.mjs", make_style_nonce);
  EXPECT_EQ(module.status, 200);
  EXPECT_EQ(module.media_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(module.body, "export const app = 1;\n");
  EXPECT_FALSE(module.content_policy.has_value());

  const AssetResponse font = serve_stored_asset(table.table(), "/fonts/f.woff2", make_style_nonce);
  // The media type follows the file's extension, and the body comes back unchanged, including its
  // binary bytes.
  EXPECT_EQ(font.media_type, "font/woff2");
  EXPECT_EQ(font.body, std::string("wOF2\x00\x01\xFF", 7));
}

TEST(ServeStoredAsset, AnUnknownAddressGetsThePageWithSuccess) {
  const TestTable table = client();
  const AssetResponse page = serve_stored_asset(table.table(), "/settings", make_style_nonce);
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.content_policy.has_value());
}

TEST(ServeStoredAsset, NotFoundOnlyWithoutAPage) {
  const TestTable table({{"/app.mjs", "x"}, {"/lib/x.mjs", "x"}});
  // With no /index.html in the table, even / gets status 404.
  EXPECT_EQ(serve_stored_asset(table.table(), "/", make_style_nonce).status, 404);
}

TEST(StyleNonce, Has128RandomBitsInBase64url) {
  const std::string first = make_style_nonce();
  // 16 bytes are 128 bits, and at 6 bits per character that gives 21.3, which rounds up to 22
  // characters with no padding.
  EXPECT_TRUE(std::regex_match(first, std::regex("[A-Za-z0-9_-]{22}")));
  EXPECT_NE(first, make_style_nonce());
}

TEST(EncodeBase64url, WithoutPadding) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xFB\xFF", "-_8"}};
  for (const auto& [bytes, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(
        encode_base64url({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}),
        want);
  }
}

}  // namespace
}  // namespace kelvra_desktop
