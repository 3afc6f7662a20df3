// The link opener: opens an address (already checked against the opener scope) in the
// desktop's default handler for its scheme.
#pragma once

#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

// The opener's own rule beyond the address patterns: a mailto address may carry only the
// fields a mail program fills in for the user to review (subject, body, cc, bcc); others
// (attach=, a file to send along, or any header) are refused.
Status link_in_scope(std::string_view command, const nlohmann::json& args);

void open_link(const std::string& url, bridge::Reply reply);

// "opener.open".
void add_opener_commands(bridge::Dispatcher& dispatcher);

}  // namespace orvella::services
