#pragma once

#include <string>
#include <string_view>

#include "core/asset_table.hpp"

namespace kelvra_desktop {

// %XX becomes the byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The stored file that answers a request path: the path itself, then with
// ".html", then with "/index.html", then the client's page. Null only when
// the table holds no page at all.
const StoredAsset* find_stored_asset(AssetTable table, std::string_view request_path);

// Whether a served path ("/lib/x.mjs") names a hidden file or lies in a
// hidden folder; such files (editor swap files, version control) are not part
// of the client and are never stored.
bool is_hidden_path(std::string_view served_path);

}  // namespace kelvra_desktop
