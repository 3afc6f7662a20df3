#pragma once
// Now playing of stations whose stream carries it: one read per station at a
// time, in the background (askers never wait for a stream), answers kept for
// a short while, and at most a set number of reads running at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <deque>
#include <thread>
#include <unordered_map>
#include <vector>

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
  // No title known yet, but a read of the stream is under way: ask again.
  bool pending = false;
  SongInfo info;
};

// The read itself, replaceable in tests of the cache.
using StreamReader =
    std::function<ReadOutcome(const std::string&, const FetchLimits&, const AddressPolicy&)>;

class NowPlaying {
 public:
  explicit NowPlaying(NowPlayingSettings s, StreamReader reader = read_now_playing);
  ~NowPlaying();

  // The answer for a station, at once: what is kept (a title past its time
  // while the next read runs), else `pending` while the first read runs.
  // Reads run in the background; `address` is asked (here, on the caller's
  // thread) only when a read is needed (empty: nothing to read).
  NowPlayingAnswer get(int64_t station_id, const std::function<std::string()>& address);

  struct Stats {
    long reads = 0;    // reads started
    long refused = 0;  // reads the address policy stopped
    long busy = 0;     // reads not started because too many were waiting
    long running = 0;  // stations being read now (or waiting for a reader)
  };
  Stats stats() const { return {reads_.load(), refused_.load(), busy_.load(), running_.load()}; }
  const NowPlayingSettings& settings() const { return s_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    NowPlayingAnswer answer;
    Clock::time_point until{};  // answered from the slot until then
    bool reading = false;
  };
  struct Job {
    int64_t station;
    std::string url;
  };

  void run_reads();
  void read_one(const Job& job);
  void sweep(Clock::time_point now);

  NowPlayingSettings s_;
  StreamReader reader_;
  std::mutex mu_;  // slots_, jobs_, readers_, stopping_
  std::condition_variable work_;
  std::unordered_map<int64_t, Slot> slots_;
  std::deque<Job> jobs_;
  std::vector<std::thread> readers_;  // started as reads are asked for, at most max_reads
  int idle_readers_ = 0;
  bool stopping_ = false;
  Clock::time_point next_sweep_{};
  std::atomic<long> reads_{0}, refused_{0}, busy_{0}, running_{0};
};

}  // namespace orv
