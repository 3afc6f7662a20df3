#include "nowplaying/now_playing.hpp"

namespace orv {

namespace {
constexpr size_t kSweepAbove = 4096;  // slots kept before expired ones are dropped
constexpr std::chrono::seconds kBusyRetry{5};
}  // namespace

NowPlaying::NowPlaying(NowPlayingSettings s, StreamReader reader)
    : s_(std::move(s)), reader_(std::move(reader)) {
  if (s_.max_reads < 1) s_.max_reads = 1;
}

bool NowPlaying::take_read_slot() {
  std::unique_lock lock(read_mu_);
  // Waiting longer than one read takes would only pile up askers.
  if (!read_free_.wait_for(lock, s_.limits.time, [this] { return reading_ < s_.max_reads; }))
    return false;
  ++reading_;
  return true;
}

void NowPlaying::give_read_slot() {
  {
    std::lock_guard lock(read_mu_);
    --reading_;
  }
  read_free_.notify_one();
}

void NowPlaying::sweep(Clock::time_point now) {
  if (slots_.size() < kSweepAbove || now < next_sweep_) return;
  next_sweep_ = now + s_.fresh;
  std::erase_if(slots_,
                [now](const auto& kv) { return !kv.second.reading && kv.second.until < now; });
}

NowPlayingAnswer NowPlaying::get(int64_t station_id, const std::function<std::string()>& address) {
  std::unique_lock lock(mu_);
  auto now = Clock::now();
  Slot& slot = slots_[station_id];
  if (slot.until > now) return slot.answer;
  if (slot.reading) {
    // Someone reads this station now: share its answer. A read ends within
    // its time bound, plus the wait for a read slot.
    done_.wait_for(lock, s_.limits.time * 2 + std::chrono::seconds(1),
                   [&] { return !slots_[station_id].reading; });
    return slots_[station_id].answer;
  }
  slot.reading = true;
  lock.unlock();

  NowPlayingAnswer answer;
  auto hold = s_.retry;
  std::string url;
  try {
    url = address();
  } catch (...) {  // the store could not be read: try again later
  }
  if (url.empty()) {
    hold = s_.quiet;
  } else if (!take_read_slot()) {
    busy_++;
    hold = kBusyRetry;
  } else {
    reads_++;
    ReadOutcome o;
    try {
      o = reader_(url, s_.limits, s_.policy);
    } catch (...) {
      o.kind = ReadOutcome::failed;
    }
    give_read_slot();
    switch (o.kind) {
      case ReadOutcome::song:
        answer = {true, std::move(o.info)};
        hold = s_.fresh;
        break;
      case ReadOutcome::no_metadata:
        hold = s_.quiet;
        break;
      case ReadOutcome::refused:
        refused_++;
        hold = s_.quiet;
        break;
      case ReadOutcome::failed:
        hold = s_.retry;
        break;
    }
  }

  lock.lock();
  now = Clock::now();
  Slot& after = slots_[station_id];
  after.answer = answer;
  after.until = now + hold;
  after.reading = false;
  sweep(now);
  lock.unlock();
  done_.notify_all();
  return answer;
}

}  // namespace orv
