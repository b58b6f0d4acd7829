#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/asset_table.hpp"

namespace kelvra_desktop {

// What the own origin answers to one request.
struct AssetResponse {
  int status;
  std::string media_type;
  std::string body;
  std::optional<std::string> content_policy;  // set for HTML documents
};

// Looks the path up, decompresses the file and, for an HTML document, puts a
// fresh style nonce (one call of make_nonce) into it and into its content policy.
AssetResponse serve_stored_asset(AssetTable table, std::string_view request_path,
                                 const std::function<std::string()>& make_nonce);

}  // namespace kelvra_desktop
