/*
 * Answers WebKit's permission state queries by feature name and asking origin. The signal handler
 * reads both from the query, lets permission_for decide, and finishes the query only when there is
 * a decision.
 */
#include "bridge/permissions.hpp"

#include "identity.hpp"

namespace orvella::bridge {
namespace {

constexpr std::string_view kScreenWakeLock = "screen-wake-lock";

gboolean on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  const char* name = webkit_permission_state_query_get_name(query);
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  // Origin, scheme and host may each be null; they become empty text below, which matches no app
  // origin, so a wake lock query from there is denied.
  const char* scheme = origin ? webkit_security_origin_get_protocol(origin) : nullptr;
  const char* host = origin ? webkit_security_origin_get_host(origin) : nullptr;
  const auto state = permission_for(name ? name : "", scheme ? scheme : "", host ? host : "");
  // FALSE leaves the query to WebKit's default handling; TRUE below marks it as answered.
  if (!state) return FALSE;
  webkit_permission_state_query_finish(query, *state);
  return TRUE;
}

}  // namespace

std::optional<WebKitPermissionState> permission_for(std::string_view name,
                                                    std::string_view scheme,
                                                    std::string_view host) {
  // The name is tested before the origin, so other features stay undecided even for the app's own
  // pages.
  if (name != kScreenWakeLock) return std::nullopt;
  if (scheme == identity::kAssetScheme && host == identity::kAssetHost) {
    return WEBKIT_PERMISSION_STATE_GRANTED;
  }
  // Refused outright rather than left to a prompt nobody could answer.
  return WEBKIT_PERMISSION_STATE_DENIED;
}

void answer_permission_queries(WebKitWebView* view) {
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query), nullptr);
}

}  // namespace orvella::bridge
