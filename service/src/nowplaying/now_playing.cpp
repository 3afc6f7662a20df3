/*
 * Answers from a slot per station and fills the slots from background threads, so a caller never
 * waits for a stream. get() returns what the slot holds or queues a job; run_reads() takes jobs in
 * order and passes them to read_one(), which stores the outcome with an expiry time. mu_ guards
 * slots, queue and threads, and is released while an address is asked for or a stream is read.
 */
#include "nowplaying/now_playing.hpp"

namespace orv {

namespace {
constexpr size_t kSweepAbove = 4096;  // slots kept before expired ones are dropped
constexpr size_t kMaxWaiting = 4096;  // reads waiting for a reader; then "busy"
constexpr std::chrono::seconds kBusyRetry{5};
}  // namespace

NowPlaying::NowPlaying(NowPlayingSettings s, StreamReader reader)
    : s_(std::move(s)), reader_(std::move(reader)) {
  if (s_.max_reads < 1) s_.max_reads = 1;
}

NowPlaying::~NowPlaying() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    jobs_.clear();
  }
  // The lock is released first: a reader in the middle of a read needs mu_ in read_one() before it
  // can see stopping_ and return, so joining under the lock would deadlock.
  work_.notify_all();
  for (auto& t : readers_) t.join();  // a read ends within its time bound
}

void NowPlaying::sweep(Clock::time_point now) {
  // Erasing walks the whole map under mu_, so it runs at most once per `fresh` period and only
  // from 4096 slots up.
  if (slots_.size() < kSweepAbove || now < next_sweep_) return;
  next_sweep_ = now + s_.fresh;
  std::erase_if(slots_,
                [now](const auto& kv) { return !kv.second.reading && kv.second.until < now; });
}

NowPlayingAnswer NowPlaying::get(int64_t station_id, const std::function<std::string()>& address) {
  {
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    Slot& slot = slots_[station_id];
    if (slot.until > now || slot.reading) {
      NowPlayingAnswer a = slot.answer;
      if (slot.reading && !a.known) a.pending = true;
      return a;
    }
    // Set before the lock is released: other callers for this station now return above instead of
    // queueing a second read, and sweep() leaves the slot alone.
    slot.reading = true;
    running_++;
  }
  std::string url;
  try {
    url = address();
  } catch (...) {  // the store could not be read: try again later
  }
  std::lock_guard lock(mu_);
  auto now = Clock::now();
  Slot& slot = slots_[station_id];
  if (url.empty() || stopping_ || jobs_.size() >= kMaxWaiting) {
    if (!url.empty()) busy_++;
    slot.reading = false;
    running_--;
    slot.answer = {};
    slot.until = now + (url.empty() ? s_.quiet : kBusyRetry);
    return {};
  }
  jobs_.push_back({station_id, std::move(url)});
  if (idle_readers_ == 0 && readers_.size() < static_cast<size_t>(s_.max_reads))
    readers_.emplace_back([this] { run_reads(); });
  else
    work_.notify_one();
  NowPlayingAnswer a = slot.answer;  // a title past its time is still the best answer
  if (!a.known) a.pending = true;
  return a;
}

void NowPlaying::run_reads() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_readers_;
    work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_readers_;
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    read_one(job);
    lock.lock();
  }
}

void NowPlaying::read_one(const Job& job) {
  reads_++;
  ReadOutcome o;
  try {
    o = reader_(job.url, s_.limits, s_.policy);
  } catch (...) {
    o.kind = ReadOutcome::failed;
  }
  NowPlayingAnswer answer;
  auto hold = s_.retry;
  switch (o.kind) {
    case ReadOutcome::song:
      answer = {true, false, std::move(o.info)};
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
  std::lock_guard lock(mu_);
  auto now = Clock::now();
  Slot& after = slots_[job.station];
  after.answer = std::move(answer);
  // With the default settings a song is kept 25 s and a failed read 60 s. An outcome without a
  // song also replaces an older title, since `answer` is then still empty.
  after.until = now + hold;
  after.reading = false;
  running_--;
  sweep(now);
}

}  // namespace orv
