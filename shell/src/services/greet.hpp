// The shell's own command: `greet` {name} → a greeting text.
#pragma once

#include <nlohmann/json.hpp>

#include <orvella/result.hpp>

namespace orvella::services {

Result<nlohmann::json> greet(const nlohmann::json& args);

}  // namespace orvella::services
