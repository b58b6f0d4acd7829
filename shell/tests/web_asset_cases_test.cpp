/*
 * Runs the shared lookup cases against a table built the way the generator builds one. Each case's
 * files, minus hidden ones, are compressed into a TestTable, and every request is served from it.
 * The status, media type and body are then compared with what the case expects.
 */
#include "web_asset_cases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/asset_lookup.hpp"
#include "core/asset_response.hpp"
#include "system/style_nonce.hpp"
#include "test_table.hpp"

namespace kelvra_desktop {
namespace {

using testing::TestTable;
using testing::WebAssetCases;
using testing::WebAssetFile;

// Hex is read two digits at a time, and a trailing odd digit is dropped; with no hex, the text is
// used.
std::string bytes_of(const WebAssetFile& file) {
  if (file.hex.empty()) return std::string(file.text);
  std::string bytes;
  for (std::size_t at = 0; at + 1 < file.hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(file.hex.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

// The tree as the asset table generator stores it: hidden files left out.
TestTable stored_tree(const WebAssetCases& cases) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const WebAssetFile& file : cases.files) {
    if (!is_hidden_path(file.path)) files.emplace_back(file.path, bytes_of(file));
  }
  return TestTable(std::move(files));
}

// Searches every file, hidden ones too; a missing path records a non-fatal failure and yields an
// empty body.
std::string content_of(const WebAssetCases& cases, std::string_view path) {
  for (const WebAssetFile& file : cases.files) {
    if (file.path == path) return bytes_of(file);
  }
  ADD_FAILURE() << "no file " << path << " in the cases";
  return {};
}

// The same cases the engine's tests run, from shared/web-asset-cases.json.
void expect_answers(const WebAssetCases& cases) {
  const TestTable table = stored_tree(cases);
  for (const auto& request : cases.requests) {
    SCOPED_TRACE(std::string(request.path));
    const AssetResponse response =
        serve_stored_asset(table.table(), request.path, make_style_nonce);
    EXPECT_EQ(response.status, request.status);
    // A request answered with anything but 200 names no file or type, so only its status is
    // compared.
    if (request.status != 200) continue;
    EXPECT_EQ(response.media_type, request.type);
    EXPECT_EQ(response.body, content_of(cases, request.file));
  }
}

TEST(SharedWebAssetCases, AClientTree) { expect_answers(testing::web_asset_cases()); }

TEST(SharedWebAssetCases, ATreeWithoutAPage) {
  expect_answers(testing::web_asset_cases_without_page());
}

}  // namespace
}  // namespace kelvra_desktop
