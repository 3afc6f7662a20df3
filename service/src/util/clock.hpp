#pragma once
#include <chrono>
#include <cstdint>

namespace orv {

// Wall-clock time in milliseconds since the epoch (list dates, token expiry).
inline int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace orv
