#include "platform/gtk/stored_client_scheme.hpp"

#include <string>

#include "core/addresses.hpp"
#include "core/asset_response.hpp"

namespace kelvra_desktop {
namespace {

void refuse(WebKitURISchemeRequest* request) {
  GError* error =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not on the application's own origin");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, AssetResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.media_type.c_str());
  if (response.content_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                response.content_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::optional<std::string_view> path =
      own_origin_path(webkit_uri_scheme_request_get_uri(request));
  if (!path) {
    refuse(request);
    return;
  }
  answer(request, serve_stored_asset(stored_assets(), *path));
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
