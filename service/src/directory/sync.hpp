#pragma once
// Keeps the stations in step with the open community station directory
// through its public JSON API: the server list (mirrors), then the station
// list page by page (`hidebroken`, ordered by station id), with the record
// rules of the import. Stations the source stops listing are marked removed,
// never deleted; playlist addresses are resolved to their first stream.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nowplaying/fetch.hpp"
#include "store/store.hpp"
#include "util/result.hpp"

namespace orv {

struct SyncSettings {
  std::string source;  // the API's base address, e.g. https://api.directory.example/
  AddressPolicy policy;
  std::string user_agent;
  size_t page_size = 10000;
  size_t max_page_bytes = 64u << 20;  // a page of 10,000 records is about 12 MiB
  std::chrono::milliseconds page_time{120000};
  std::chrono::milliseconds connect_time{10000};
  // Tries per mirror for each page; the pauses between them (then the next mirror).
  std::vector<std::chrono::milliseconds> backoff{std::chrono::seconds(2),
                                                 std::chrono::seconds(10)};
  FetchLimits playlist_limits{64 * 1024, std::chrono::milliseconds(4000),
                              std::chrono::milliseconds(2000), 3};
  // Who holds the sync lease while this sync runs (process and host).
  std::string owner;
  std::chrono::milliseconds lease_time{std::chrono::minutes(15)};
  const std::atomic<bool>* stop = nullptr;  // set: the sync ends at the next step
  // Records read so far and the source's count (0 when it did not say).
  std::function<void(size_t done, size_t total)> progress;
};

struct SyncReport {
  int added = 0;      // new stations, and removed ones listed again
  int changed = 0;    // listed before, some field differs
  int unchanged = 0;
  int removed = 0;    // no longer listed: marked removed
  int skipped = 0;    // malformed records, unresolvable playlists
  double seconds = 0;
  std::string mirror;                 // the address that answered the last page
  std::vector<std::string> warnings;  // the first few: skipped records, retries, fail-overs
};

// One sync. Fails (and changes nothing further) when another sync holds the
// lease, or when no mirror answers a page; pages written before such a
// failure stay, but no station is marked removed unless the whole list came.
Result<SyncReport> sync_directory(Store& store, const SyncSettings& settings);

// "Orvella/<version> (orvella-service; +https://www.orvella.net/)".
std::string sync_user_agent();

// The summary line of a sync.
std::string sync_summary(const SyncReport& r);

// Resolves a .pls, .m3u or .asx address to the first stream it lists (empty
// when it cannot); other addresses come back as they are.
bool is_playlist_address(const std::string& url);
std::string first_stream_of_playlist(const std::string& body, const std::string& base);

}  // namespace orv
