/*
 * Turns a request path into a response. It finds the stored file, decompresses it and picks its
 * media type. For HTML only, it draws one nonce that goes both into the document and into its
 * content policy.
 */
#include "core/asset_response.hpp"

#include "core/asset_lookup.hpp"
#include "core/brotli_decode.hpp"
#include "core/content_policy.hpp"
#include "core/media_type.hpp"

namespace kelvra_desktop {

AssetResponse serve_stored_asset(AssetTable table, std::string_view request_path,
                                 const std::function<std::string()>& make_nonce) {
  const StoredAsset* asset = find_stored_asset(table, request_path);
  if (asset == nullptr) return {404, "text/plain; charset=utf-8", "not found", std::nullopt};
  Result<std::string> bytes = brotli_decode(asset->compressed, asset->size);
  // A decoding failure becomes a 500 whose body is the decoder's error sentence.
  if (!bytes) return {500, "text/plain; charset=utf-8", bytes.error(), std::nullopt};
  const std::string_view media_type = media_type_for(asset->path, bytes.value());
  if (!is_html_media_type(media_type)) {
    return {200, std::string(media_type), std::move(bytes.value()), std::nullopt};
  }
  // The same nonce must reach both the document and the policy, or the policy would not allow the
  // document's nonce-marked styles.
  const std::string nonce = make_nonce();
  return {200, std::string(media_type), insert_style_nonce(std::move(bytes.value()), nonce),
          content_policy(nonce)};
}

}  // namespace kelvra_desktop
