/*
 * Connects WebKit's custom scheme to serve_asset. Registration hands WebKit a callback; for each
 * request the callback gets a complete answer, wraps its body in a memory stream without copying
 * it, adds status and headers, and finishes the request before returning.
 */
#include "assets/scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "identity.hpp"
#include "assets/asset_server.hpp"

namespace orvella::assets {
namespace {

void handle_request(WebKitURISchemeRequest* request, gpointer) {
  AssetResponse answer = serve_asset(webkit_uri_scheme_request_get_uri(request));

  // The decoded text moves into the GBytes, which frees it when WebKit is done reading.
  auto owned = std::make_unique<std::string>(std::move(answer.body));
  // Size and pointer are read before release() empties the unique_ptr; inside the call below, the
  // argument order is unspecified and they could be read through null.
  const gsize size = owned->size();
  const char* data = owned->data();
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      data, size, [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      owned.release());
  // The stream takes its own reference to the bytes, so the local one may drop at return while
  // WebKit still reads.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);

  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", identity::kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  // A cached copy must be revalidated before reuse.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, identity::kAssetScheme, handle_request, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure makes WebKit treat the scheme like https, for example in mixed content checks;
  // CORS-enabled lets cross-origin requests address it.
  webkit_security_manager_register_uri_scheme_as_secure(security, identity::kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, identity::kAssetScheme);
}

}  // namespace orvella::assets
