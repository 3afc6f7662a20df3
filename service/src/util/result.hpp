#pragma once
#include <orvella/result.hpp>

namespace orv {
using orvella::Error;
using orvella::Result;
}  // namespace orv
