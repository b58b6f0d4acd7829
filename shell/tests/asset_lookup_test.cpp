/*
 * Checks how find_stored_asset maps a request path to a stored file, along with the hidden-path
 * and percent-decoding helpers, using small in-memory tables.
 */
#include "core/asset_lookup.hpp"

#include <gtest/gtest.h>

#include "test_table.hpp"

namespace kelvra_desktop {
namespace {

using testing::TestTable;

TestTable client() {
  return TestTable({{"/index.html", "page"},
                    {"/404.html", "missing"},
                    {"/app.mjs", "app"},
                    {"/lib/shell.mjs", "shell"},
                    {"/guide.html", "guide"},
                    {"/docs/index.html", "docs"},
                    {"/a b.txt", "spaced"}});
}

TEST(FindStoredAsset, FollowsTheLookupSteps) {
  const TestTable table = client();
  // The cases trace the lookup. The empty path and / give the index page, escapes are decoded
  // first, and a single trailing slash is dropped. A bare name finds name.html or name/index.html.
  // Anything that matches nothing, including a path whose escape is broken, falls back to
  // /index.html.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/app.mjs", "/app.mjs"},
      {"/lib/shell.mjs/", "/lib/shell.mjs"},   // one trailing slash dropped
      {"/lib/shell%2Emjs", "/lib/shell.mjs"},  // decoded before the lookup
      {"/lib/shell%2emjs", "/lib/shell.mjs"},
      {"/a%20b.txt", "/a b.txt"},
      {"/guide", "/guide.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/settings", "/index.html"},
      {"/favicon.svg", "/index.html"},
      {"/lib/shell.mjs//", "/index.html"},  // only one slash is dropped
      {"/404.html", "/404.html"},
      {"/%zz", "/index.html"},
      {"/app.mjs%", "/index.html"},
  };
  for (const auto& [request, want] : cases) {
    SCOPED_TRACE(request);
    const StoredAsset* found = find_stored_asset(table.table(), request);
    // This table holds /index.html, so every lookup must return some asset.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->path, want);
  }
}

TEST(FindStoredAsset, NothingWithoutAPage) {
  const TestTable table({{"/app.mjs", "app"}, {"/lib/x.mjs", "x"}});
  // Without /index.html an unknown path finds nothing, while an exact path is still found.
  EXPECT_EQ(find_stored_asset(table.table(), "/nowhere"), nullptr);
  EXPECT_NE(find_stored_asset(table.table(), "/app.mjs"), nullptr);
}

// A path segment that begins with a dot makes the path hidden at any depth, but a dot inside a
// name such as a.b does not.
TEST(IsHiddenPath, AnyNameStartingWithADot) {
  const std::pair<const char*, bool> cases[] = {
      {"/.hidden", true},    {"/lib/.x.mjs.swp", true}, {"/.git/config", true},
      {"/a/.b/c.mjs", true}, {"/app.mjs", false},       {"/lib/shell.mjs", false},
      {"/a.b/c.mjs", false}, {"/index.html", false},    {"/_headers", false},
  };
  for (const auto& [path, hidden] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_hidden_path(path), hidden);
  }
}

TEST(PercentDecode, LeavesBrokenEscapesAlone) {
  // Valid escapes decode with hex letters in either case. A trailing %, a short escape or a
  // non-hex escape is copied through unchanged.
  EXPECT_EQ(percent_decode("%41%4a%"), "AJ%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1"), "%g1");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

}  // namespace
}  // namespace kelvra_desktop
