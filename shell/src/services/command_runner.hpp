// Runs one of the named commands (fixed program and arguments) without blocking the main
// loop; answers {code, stdout, stderr}.
#pragma once

#include "bridge/dispatcher.hpp"
#include "bridge/grants.hpp"

namespace orvella::services {

void run_named_command(const bridge::NamedCommand& command, bridge::Reply reply);

}  // namespace orvella::services
