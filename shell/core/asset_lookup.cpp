/*
 * Maps a request path to a file of the sorted asset table. The path is percent-decoded and looked
 * up exactly by binary search. If that fails, it is tried with each lookup suffix from the
 * generated rules, and as a last resort the client's page document is returned. Also tells whether
 * a served path has a segment that starts with the hidden prefix.
 */
#include "core/asset_lookup.hpp"

#include <algorithm>
#include <optional>

#include "generated/web_asset_rules.hpp"

namespace kelvra_desktop {
namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Binary search relies on the table being sorted by path, as AssetTable promises. lower_bound
// finds the first path not below the key, which counts as a match only if it is equal.
const StoredAsset* find_exact(AssetTable table, std::string_view path) {
  const auto found = std::lower_bound(
      table.begin(), table.end(), path,
      [](const StoredAsset& asset, std::string_view key) { return asset.path < key; });
  return found != table.end() && found->path == path ? &*found : nullptr;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Needs two characters after the "%": "%41" decodes to "A", while "%4" or "%zz" are copied as
    // they are.
    if (text[at] == '%' && at + 2 < text.size()) {
      const auto high = hex_digit(text[at + 1]);
      const auto low = hex_digit(text[at + 2]);
      if (high && low) {
        decoded.push_back(static_cast<char>(*high * 16 + *low));
        at += 2;
        continue;
      }
    }
    decoded.push_back(text[at]);
  }
  return decoded;
}

const StoredAsset* find_stored_asset(AssetTable table, std::string_view request_path) {
  // Only one trailing slash is dropped, so "/docs/" looks up "/docs" and then its suffixed forms.
  // A path that is empty after stripping serves the page document.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) return find_exact(table, web_asset_rules::kPageDocument);
  const std::string key = "/" + path;
  if (const StoredAsset* asset = find_exact(table, key)) return asset;
  for (const std::string_view suffix : web_asset_rules::kLookupSuffixes) {
    if (const StoredAsset* asset = find_exact(table, key + std::string(suffix))) return asset;
  }
  // Any path without a match gets the page document. Null comes back only if that document is not
  // in the table.
  return find_exact(table, web_asset_rules::kPageDocument);
}

bool is_hidden_path(std::string_view served_path) {
  for (std::size_t slash = served_path.find('/'); slash != std::string_view::npos;
       slash = served_path.find('/', slash + 1)) {
    // Looks at the text right after every slash, so a folder name or a file name beginning with
    // the hidden prefix marks the whole path.
    if (served_path.substr(slash + 1).starts_with(web_asset_rules::kHiddenPrefix)) return true;
  }
  return false;
}

}  // namespace kelvra_desktop
