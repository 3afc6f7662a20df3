#pragma once
// Station logos from the favicon addresses the directory gives: fetched
// through the address-checked fetch (bounded in bytes and time, at most a few
// at once, one fetch per host per gap), kept on disk with their validators
// (ETag, Last-Modified) and asked for again, conditionally, once stale;
// decoded and scaled by GdkPixbuf to the size a logo address promises. When
// any of it fails the caller draws its own logo.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "nowplaying/fetch.hpp"

namespace orv {

struct FaviconSettings {
  std::string cache_dir;  // folder of the fetched images; made when missing
  AddressPolicy policy;
  std::string user_agent;
  size_t max_bytes = 512 * 1024;
  std::chrono::milliseconds time{5000};
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds host_gap{1000};  // least time between two fetches from one host
  std::chrono::seconds fresh{7 * 24 * 3600};  // then asked for again, conditionally
  std::chrono::seconds retry_failed{3600};    // a failed address is not asked for sooner
  int max_fetches = 8;                        // at once; beyond, the drawn logo answers
  size_t max_scaled = 4096;                   // scaled logos kept in memory
};

class Favicons {
 public:
  explicit Favicons(FaviconSettings settings);

  enum class Outcome { image, none, later };
  struct Logo {
    Outcome outcome = Outcome::none;  // later: not tried now (gap, too many fetches at once)
    std::string png;
  };
  // The logo for `url` fitted into width × height (aspect kept, centred on
  // transparency), as PNG.
  Logo logo(const std::string& url, int width, int height);

  // Counters, for tests and the log.
  struct Counts {
    int fetches = 0, not_modified = 0, failures = 0;
  };
  Counts counts();

 private:
  struct Meta {
    std::string etag, last_modified;
    int64_t fetched_ms = 0;  // last good answer (200 or 304)
    int64_t failed_ms = 0;   // last failure since then
    bool has_image = false;
  };
  std::string path_of(const std::string& url, const char* ext) const;
  Meta read_meta(const std::string& url);
  void write_meta(const std::string& url, const Meta& m);

  FaviconSettings settings_;
  std::mutex mu_;
  std::map<std::string, Meta> meta_;
  std::map<std::string, std::chrono::steady_clock::time_point> host_last_;
  std::set<std::string> in_flight_;
  int fetching_ = 0;
  std::map<std::string, std::string> scaled_;  // url + size → PNG
  Counts counts_;
};

// Any image GdkPixbuf reads, fitted into width × height as PNG; nullopt when
// it cannot be read or is larger than 4096 pixels a side before scaling.
std::optional<std::string> scale_to_png(const std::string& bytes, int width, int height);

}  // namespace orv
