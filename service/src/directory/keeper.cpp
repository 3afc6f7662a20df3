/*
 * Runs one background thread that sleeps until the next poll or sync is due, or until stop() or
 * changed() wakes it, and then syncs or rebuilds as needed. mu_ guards the wake-up flags, while
 * the last failure has its own mutex, so trouble() can be asked during a sync. seen_version_ is
 * set by start() before the thread exists and afterwards touched only by the loop, so it needs no
 * lock.
 */
#include "directory/keeper.hpp"

#include <unistd.h>

#include <cstdio>

#include "util/text.hpp"

namespace orv {

namespace {
using SysClock = std::chrono::system_clock;

// Answers an empty string when the store cannot be read. The loop takes that as "not known" and
// does not rebuild for it.
std::string version_of(Store& store) {
  try {
    return store.meta("directory_version");
  } catch (const StorageError&) {
    return {};
  }
}
}  // namespace

SyncSettings directory_sync_settings(const Config& config) {
  SyncSettings st;
  st.source = config.directory_source;
  st.policy.parse(config.fetch_allow);
  st.user_agent = sync_user_agent();
  st.page_size = static_cast<size_t>(config.sync_page_size);
  // Zero-filled and passed one byte short, so the name stays terminated even when it is cut off.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  st.owner = std::string(host) + ":" + std::to_string(getpid());
  return st;
}

DirectoryKeeper::DirectoryKeeper(Store& store, KeeperSettings settings, Reload reload)
    : store_(store),
      settings_(std::move(settings)),
      log_(settings_.log_level),
      reload_(std::move(reload)) {
  // A sync in progress watches this flag, so stop() does not have to wait for a long sync to
  // finish.
  settings_.sync_settings.stop = &stop_;
}

DirectoryKeeper::~DirectoryKeeper() {
  // The thread uses the members, and destroying a joinable std::thread ends the process, so it
  // must be joined first.
  stop();
}

void DirectoryKeeper::start() {
  if (thread_.joinable()) return;
  // The index was built from the database as it is now.
  seen_version_ = version_of(store_);
  thread_ = std::thread([this] { loop(); });
}

void DirectoryKeeper::stop() {
  {
    std::lock_guard lock(mu_);
    // Set under the mutex although it is atomic: otherwise the loop could test it, miss the
    // notification and sleep on until its next deadline.
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DirectoryKeeper::changed() {
  {
    // Takes a mutex, which a signal handler must not do, so call this from an ordinary thread.
    // Several calls before the loop wakes lead to one rebuild.
    std::lock_guard lock(mu_);
    hup_ = true;
  }
  cv_.notify_all();
}

SysClock::time_point DirectoryKeeper::sync_due() {
  std::string at;
  try {
    at = store_.meta("directory_synced_at");
  } catch (const StorageError&) {
  }
  auto ms = to_int(at);
  // A missing, unreadable or non-positive time makes a sync due at once. With a 24-hour interval,
  // a sync 20 hours ago makes the next one due in 4.
  if (!ms || *ms <= 0) return SysClock::now();
  return SysClock::time_point(std::chrono::milliseconds(*ms)) + settings_.sync_every;
}

void DirectoryKeeper::reload(const char* why) {
  using Ms = std::chrono::duration<double, std::milli>;
  auto start = std::chrono::steady_clock::now();
  // A weak pointer, so that waiting for the release does not itself keep the old index alive.
  std::weak_ptr<const void> old;
  try {
    old = reload_();
  } catch (const std::exception& e) {
    log_.line(LogLevel::error, "orvella-service: cannot rebuild the directory index: %s",
                       e.what());
    return;
  }
  auto swapped = std::chrono::steady_clock::now();
  log_.line(LogLevel::info, "orvella-service: directory index rebuilt (%s) in %.0f ms", why,
                     Ms(swapped - start).count());
  // The old index lives while requests that started on it run; say how long.
  while (!old.expired() && !stop_ && std::chrono::steady_clock::now() - swapped < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (old.expired())
    log_.line(LogLevel::info,
                       "orvella-service: the replaced index was released %.1f ms after the swap",
                       Ms(std::chrono::steady_clock::now() - swapped).count());
}

std::optional<SyncTrouble> DirectoryKeeper::trouble() const {
  std::lock_guard lock(trouble_mu_);
  return trouble_;
}

void DirectoryKeeper::loop() {
  using namespace std::chrono;
  auto next_poll = SysClock::now() + settings_.poll;
  // Without a source the sync time is never reached, and the wait below always ends at the poll
  // time.
  auto next_sync = settings_.sync ? sync_due() : SysClock::time_point::max();
  int failures = 0;
  while (!stop_) {
    bool hup = false;
    {
      std::unique_lock lock(mu_);
      cv_.wait_until(lock, std::min(next_poll, next_sync), [&] { return stop_ || hup_; });
      if (stop_) break;
      hup = hup_;
      // Cleared before the rebuild, so a request arriving during it causes another one.
      hup_ = false;
    }
    if (hup) {
      // Read before rebuilding: a change that lands meanwhile carries a newer version and is
      // noticed at the next poll.
      seen_version_ = version_of(store_);
      reload("asked by a signal");
      continue;
    }
    if (settings_.sync && SysClock::now() >= next_sync) {
      auto r = sync_directory(store_, settings_.sync_settings);
      if (stop_) break;
      if (r) {
        failures = 0;
        {
          std::lock_guard lock(trouble_mu_);
          trouble_.reset();
        }
        for (const auto& w : r->warnings)
          log_.line(LogLevel::info, "orvella-service: directory sync: %s", w.c_str());
        log_.line(LogLevel::info, "orvella-service: %s", sync_summary(r.value()).c_str());
        // Notes the version after our own sync, so the next poll does not rebuild for it again.
        seen_version_ = version_of(store_);
        reload("after a sync");
        next_sync = SysClock::now() + settings_.sync_every;
      } else if (r.error().text == "another directory sync is running") {
        // Another process syncs: its change arrives through the version;
        // then the next sync is due from its time.
        next_sync = SysClock::now() + settings_.poll;
        // Once the other process has recorded its sync, the due time lies further ahead and is
        // used. Until then the lease is tried again after one poll interval.
        if (SysClock::now() + settings_.poll < sync_due()) next_sync = sync_due();
      } else {
        ++failures;
        // Doubles with each failure in a row: 5, 10, 20 minutes with the default. The exponent
        // stops at 8, a factor of 256, which keeps the shift in range however long the failures
        // last.
        auto pause = settings_.first_retry * (1 << std::min(failures - 1, 8));
        auto cap = duration_cast<milliseconds>(settings_.sync_every);
        if (pause > cap) pause = cap;
        next_sync = SysClock::now() + pause;
        {
          std::lock_guard lock(trouble_mu_);
          trouble_ = SyncTrouble{r.error().text, failures, pause, next_sync};
        }
        log_.line(LogLevel::error,
                           "orvella-service: directory sync failed (again in %lld s): %s",
                           static_cast<long long>(duration_cast<seconds>(pause).count()),
                           r.error().text.c_str());
      }
    }
    if (SysClock::now() >= next_poll) {
      std::string v = version_of(store_);
      if (!v.empty() && v != seen_version_) {
        seen_version_ = v;
        reload("the stations changed");
      }
      next_poll = SysClock::now() + settings_.poll;
    }
  }
}

}  // namespace orv
