#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/asset_table.hpp"

namespace kelvra_desktop::testing {

// An asset table built in the test, Brotli-compressed like the real one.
class TestTable {
 public:
  explicit TestTable(std::vector<std::pair<std::string, std::string>> files);
  AssetTable table() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> files_;  // path, compressed
  std::vector<StoredAsset> entries_;
};

}  // namespace kelvra_desktop::testing
