// The page side of the bridge: one script-message handler with reply, "orvella", on a web
// view's content manager. Calls carry the window's label and the page's URI to the
// dispatcher; answers go back as {ok: value} or as a rejection with the error text.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "bridge/dispatcher.hpp"

namespace orvella::bridge {

inline constexpr const char* kHandlerName = "orvella";

void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, std::string window_label,
                   const Dispatcher& dispatcher);

}  // namespace orvella::bridge
