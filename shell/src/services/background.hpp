// Runs blocking work (file reads and writes) on GIO's worker threads and answers on the
// main loop, so the loop never waits on the disk.
#pragma once

#include <functional>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

void run_in_background(std::function<Result<nlohmann::json>()> work, bridge::Reply reply);

// Runs `work` from the main loop once the current bridge call has returned: closing the
// window or quitting inside the web view's message signal would tear the view down under
// its own feet.
void run_later(std::function<void()> work);

}  // namespace orvella::services
