/*
 * Serves the application's own scheme from the stored assets. register_stored_client_scheme
 * installs on_request and marks the scheme secure and CORS-enabled. Each request whose address
 * own_origin_path maps to a path is answered with serve_stored_asset, given make_style_nonce to
 * draw nonces from; any other request fails with a not-found error. answer streams the body from
 * memory and sets the status, the content type and, when present, a Content-Security-Policy
 * header.
 */
#include "platform/gtk/stored_client_scheme.hpp"

#include <memory>
#include <string>

#include "core/addresses.hpp"
#include "core/asset_response.hpp"
#include "platform/gtk/owned.hpp"
#include "system/style_nonce.hpp"

namespace kelvra_desktop {
namespace {

void refuse(WebKitURISchemeRequest* request) {
  const Owned<GError, g_error_free> error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not on the application's own origin"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer(WebKitURISchemeRequest* request, AssetResponse response) {
  // The bytes travel without a copy: the GBytes takes over the string.
  auto body = std::make_unique<std::string>(std::move(response.body));
  // text points into the heap string, which does not move when body hands it over to the GBytes.
  const std::string& text = *body;
  const Owned<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
      text.data(), text.size(),
      [](gpointer data) {
        const std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
      },
      body.release()));
  const Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const Owned<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.media_type.c_str());
  if (response.content_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                response.content_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::optional<std::string_view> path =
      own_origin_path(webkit_uri_scheme_request_get_uri(request));
  if (!path) {
    refuse(request);
    return;
  }
  // The nonce maker is passed as a function, so a nonce is made only if serve_stored_asset calls
  // it for this response.
  answer(request, serve_stored_asset(stored_assets(), *path, make_style_nonce));
}

}  // namespace

void register_stored_client_scheme(WebKitWebContext* context) {
  const std::string scheme(kOwnScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kelvra_desktop
