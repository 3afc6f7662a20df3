#pragma once
// Now playing of stations whose stream carries it: one read per station at a
// time (later askers wait for it and share its answer), answers kept for a
// short while, and at most a set number of reads running at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "nowplaying/reader.hpp"

namespace orv {

struct NowPlayingSettings {
  int max_reads = 8;                // reads running at once
  std::chrono::seconds fresh{25};   // a read song is answered this long
  std::chrono::seconds quiet{300};  // a stream without metadata is not read again for this long
  std::chrono::seconds retry{60};   // a failed or refused read is not repeated for this long
  FetchLimits limits;
  AddressPolicy policy;
};

// What is known of one station's stream now.
struct NowPlayingAnswer {
  bool known = false;  // false: no data (no metadata, failure, refused, busy)
  SongInfo info;
};

// The read itself, replaceable in tests of the cache.
using StreamReader =
    std::function<ReadOutcome(const std::string&, const FetchLimits&, const AddressPolicy&)>;

class NowPlaying {
 public:
  explicit NowPlaying(NowPlayingSettings s, StreamReader reader = read_now_playing);

  // The answer for a station; `address` is asked only when a read is needed
  // (empty: nothing to read).
  NowPlayingAnswer get(int64_t station_id, const std::function<std::string()>& address);

  struct Stats {
    long reads = 0;    // reads started
    long refused = 0;  // reads the address policy stopped
    long busy = 0;     // askers turned away because every read slot stayed taken
  };
  Stats stats() const { return {reads_.load(), refused_.load(), busy_.load()}; }
  const NowPlayingSettings& settings() const { return s_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    NowPlayingAnswer answer;
    Clock::time_point until{};  // answered from the slot until then
    bool reading = false;
  };

  bool take_read_slot();
  void give_read_slot();
  void sweep(Clock::time_point now);

  NowPlayingSettings s_;
  StreamReader reader_;
  std::mutex mu_;
  std::condition_variable done_;  // a read finished
  std::unordered_map<int64_t, Slot> slots_;
  Clock::time_point next_sweep_{};
  std::mutex read_mu_;
  std::condition_variable read_free_;
  int reading_ = 0;
  std::atomic<long> reads_{0}, refused_{0}, busy_{0};
};

}  // namespace orv
