// The shell's own command: `greet` {name} → a greeting text.
#pragma once

#include <nlohmann/json.hpp>

#include <orvella/result.hpp>
#include "bridge/dispatcher.hpp"

namespace orvella::services {

Result<nlohmann::json> greet(const nlohmann::json& args);

// "greet".
void add_greet_commands(bridge::Dispatcher& dispatcher);

}  // namespace orvella::services
