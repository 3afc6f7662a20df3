// What the shell answers when a page asks whether it may use a feature that needs a
// permission (WebKit's "query-permission-state"). Only the screen wake lock is granted,
// and only to the app's own documents: a station page in the popup never keeps the
// display on.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

namespace orvella::bridge {

// The answer for the feature `name` asked by a document of origin scheme://host; nothing for
// features the shell does not decide (WebKit's own default stands for them).
std::optional<WebKitPermissionState> permission_for(std::string_view name,
                                                    std::string_view scheme,
                                                    std::string_view host);

// Answers the view's permission queries with permission_for.
void answer_permission_queries(WebKitWebView* view);

}  // namespace orvella::bridge
