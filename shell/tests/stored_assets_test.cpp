#include <gtest/gtest.h>

#include <algorithm>

#include "core/asset_response.hpp"
#include "core/asset_table.hpp"
#include "core/brotli_decode.hpp"
#include "system/style_nonce.hpp"

namespace kelvra_desktop {
namespace {

// The table generated from web/ at build time; web/ itself keeps changing, so
// only what holds for any tree is checked.
TEST(StoredAssets, HoldsThePageSortedAndDecodable) {
  const AssetTable table = stored_assets();
  ASSERT_TRUE(std::any_of(table.begin(), table.end(),
                          [](const StoredAsset& asset) { return asset.path == "/index.html"; }));
  EXPECT_TRUE(
      std::is_sorted(table.begin(), table.end(),
                     [](const StoredAsset& a, const StoredAsset& b) { return a.path < b.path; }));
  for (const StoredAsset& asset : table) {
    SCOPED_TRACE(std::string(asset.path));
    EXPECT_TRUE(asset.path.starts_with('/'));
    EXPECT_TRUE(brotli_decode(asset.compressed, asset.size));
  }
}

TEST(StoredAssets, ThePageHasNoPlaceholderLeft) {
  const AssetResponse page =
      serve_stored_asset(stored_assets(), "/index.html?shell=desktop", make_style_nonce);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("__KELVRA_STYLE_NONCE__"), std::string::npos);
}

}  // namespace
}  // namespace kelvra_desktop
