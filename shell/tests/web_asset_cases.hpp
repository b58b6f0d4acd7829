#pragma once

#include <span>
#include <string_view>

namespace kelvra_desktop::testing {

// One file of a client tree in the shared lookup cases.
struct WebAssetFile {
  std::string_view path;
  std::string_view text;
  std::string_view hex;  // the bytes, when they are not text
};

// A request and what must answer it; file and type are empty for a 404.
struct WebAssetRequest {
  std::string_view path;
  int status;
  std::string_view file;
  std::string_view type;
};

struct WebAssetCases {
  std::span<const WebAssetFile> files;
  std::span<const WebAssetRequest> requests;
};

// The cases of shared/web-asset-cases.json, which the engine's tests read too.
WebAssetCases web_asset_cases();
WebAssetCases web_asset_cases_without_page();

}  // namespace kelvra_desktop::testing
