// The "app" URI scheme of the web context: serves the embedded asset table.
#pragma once

#include <webkit2/webkit2.h>

namespace orvella::assets {

void register_asset_scheme(WebKitWebContext* context);

}  // namespace orvella::assets
