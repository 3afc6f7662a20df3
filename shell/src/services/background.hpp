// Runs blocking work (file reads and writes) on GIO's worker threads and answers on the
// main loop, so the loop never waits on the disk.
#pragma once

#include <functional>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

void run_in_background(std::function<Result<nlohmann::json>()> work, bridge::Reply reply);

}  // namespace orvella::services
