#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace kelvra_desktop {

// One file of the stored client, Brotli-compressed at build time.
struct StoredAsset {
  std::string_view path;  // the path under web/ with a leading "/"
  std::string_view compressed;
  std::size_t size;  // the length once decompressed
};

// Sorted by path; read-only for the life of the process.
using AssetTable = std::span<const StoredAsset>;

// The table generated from web/ at build time.
AssetTable stored_assets();

}  // namespace kelvra_desktop
