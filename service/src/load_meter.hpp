#pragma once
// Counts requests per second over the last minute: the measured load behind
// "GSL", and per-address limits for HTTP 429.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orv {

class LoadMeter {
 public:
  void count();
  // Mean requests per second over the last `seconds` full seconds.
  double rate(int seconds = 10) const;
  // "verylow" … "overloaded" for a rate against the capacity (requests/s).
  static const char* level(double rate, int capacity);

 private:
  static int64_t now_s();
  static constexpr int kSlots = 64;
  std::array<std::atomic<int64_t>, kSlots> stamp_{};
  std::array<std::atomic<int64_t>, kSlots> hits_{};
};

class RateLimiter {
 public:
  explicit RateLimiter(int per_minute) : limit_(per_minute) {}
  // False when the address has used up this minute's requests.
  bool allow(const std::string& address);

 private:
  int limit_;
  std::mutex mu_;
  int64_t minute_ = 0;
  std::unordered_map<std::string, int> used_;
};

}  // namespace orv
