/*
 * Counts requests in a ring of 64 one-second slots and derives a mean rate and a load word from
 * it; a separate map, emptied when the minute changes, counts requests per address. The ring uses
 * atomics, the map a mutex.
 */
#include "load_meter.hpp"

namespace orv {

int64_t LoadMeter::now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void LoadMeter::count() {
  int64_t s = now_s();
  auto& slot_stamp = stamp_[static_cast<size_t>(s % kSlots)];
  auto& slot_hits = hits_[static_cast<size_t>(s % kSlots)];
  int64_t old = slot_stamp.load(std::memory_order_relaxed);
  // The slot still holds an older second's count; the one thread whose exchange succeeds clears
  // it.
  if (old != s && slot_stamp.compare_exchange_strong(old, s)) slot_hits.store(0);
  slot_hits.fetch_add(1, std::memory_order_relaxed);
}

double LoadMeter::rate(int seconds) const {
  int64_t s = now_s();
  int64_t total = 0;
  // Starts at 1 because the current second is still filling; a stamp that differs adds nothing.
  for (int k = 1; k <= seconds && k < kSlots; ++k) {
    auto i = static_cast<size_t>((s - k) % kSlots);
    if (stamp_[i].load() == s - k) total += hits_[i].load();
  }
  return static_cast<double>(total) / seconds;
}

const char* LoadMeter::level(double rate, int capacity) {
  double share = capacity > 0 ? rate / capacity : 0;
  if (share < 0.05) return "verylow";
  if (share < 0.15) return "low";
  if (share < 0.30) return "medium";
  if (share < 0.50) return "mediumhigh";
  if (share < 0.70) return "high";
  if (share < 0.90) return "veryhigh";
  return "overloaded";
}

bool RateLimiter::allow(const std::string& address) {
  if (limit_ <= 0) return true;
  int64_t minute = std::chrono::duration_cast<std::chrono::minutes>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  std::lock_guard lock(mu_);
  if (minute != minute_) {
    used_.clear();
    minute_ = minute;
  }
  // A new address starts at 0: with a limit of 3 the fourth call is refused, and refused calls
  // count too.
  return ++used_[address] <= limit_;
}

}  // namespace orv
