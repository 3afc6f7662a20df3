// Opens an address (already checked against the opener scope) in the desktop's default
// handler for its scheme.
#pragma once

#include <string>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

void open_link(const std::string& url, bridge::Reply reply);

}  // namespace orvella::services
