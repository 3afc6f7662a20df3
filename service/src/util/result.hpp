#pragma once
#include <orvella/result.hpp>

namespace orv {
using orvella::Error;
using orvella::Result;
using orvella::Status;
using orvella::Unit;
using orvella::success;
}  // namespace orv
