#pragma once
// Keeps a running service's directory index current: syncs with the
// directory's source when one is configured (at start when the last sync is
// older than the sync interval or there was none, then at every interval;
// failed syncs again after a growing pause), and rebuilds the index when
// another process on the same database changed the stations (a sync or an
// import bumps the "directory_version" meta row, read every poll interval)
// or at once when asked (SIGHUP). The index is swapped by the reload
// callback; requests in flight keep the index they started on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config.hpp"
#include "directory/sync.hpp"
#include "store/store.hpp"
#include "util/log.hpp"

namespace orv {

struct KeeperSettings {
  bool sync = false;  // a source is configured
  SyncSettings sync_settings;
  std::chrono::seconds sync_every{24 * 3600};
  std::chrono::milliseconds poll{std::chrono::seconds(30)};
  std::chrono::milliseconds first_retry{std::chrono::minutes(5)};
  int log_level = 2;  // a LogLevel as its number
};

// Syncs that keep failing: the last one's reason and when the next is tried.
struct SyncTrouble {
  std::string error;
  int failures = 0;                    // in a row
  std::chrono::milliseconds pause{0};  // from the last failure to the next try
  std::chrono::system_clock::time_point next_try;
};

// The sync settings the options give (source, --fetch-allow, page size; the
// lease owner names this host and process).
SyncSettings directory_sync_settings(const Config& config);

class DirectoryKeeper {
 public:
  // `reload` swaps in a new index and answers the one it replaced, whose
  // release (the last request on it done) the log reports.
  using Reload = std::function<std::weak_ptr<const void>()>;
  DirectoryKeeper(Store& store, KeeperSettings settings, Reload reload);
  ~DirectoryKeeper();
  void start();
  void stop();
  // The stations changed (SIGHUP): rebuild the index now.
  void changed();
  // While syncs with the source fail: the last failure; empty once one succeeds.
  std::optional<SyncTrouble> trouble() const;

 private:
  void loop();
  void reload(const char* why);
  std::chrono::system_clock::time_point sync_due();

  Store& store_;
  KeeperSettings settings_;
  const Log log_;
  Reload reload_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool hup_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string seen_version_;
  mutable std::mutex trouble_mu_;
  std::optional<SyncTrouble> trouble_;
};

}  // namespace orv
