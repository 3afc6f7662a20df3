#pragma once
// The storage interface. SQLite implements it (sqlite_store), and PostgreSQL
// (pg_store) for installations that run several service instances.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace orv {

// A read the store could not complete (a damaged file, a lost connection).
// Reads that return values throw it rather than answer "no rows", which the
// caller would take as the truth; writes return an Error instead.
struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Country {
  int64_t id = 0;
  std::string name;     // as the client's country-name table knows it (native form)
  std::string english;  // names the flag image
  std::string code;     // ISO 3166 alpha-2, for imports
};

struct Region {
  int64_t id = 0;
  int64_t country_id = 0;
  std::string name;
};

// Every field the station-details answer carries.
struct Station {
  int64_t id = 0;
  std::string ext_id;  // key of the source record (import, demo); makes writes idempotent
  std::string name;
  std::string stream;
  int bitrate = 0;
  std::string codec;
  std::string stream_hq;
  int bitrate_hq = 0;
  std::string codec_hq;
  std::string play_mode;      // "", "popup", "flash", "frame"
  int logo[3] = {0, 0, 0};    // tile logo 1x 2x 4x
  int big[3] = {0, 0, 0};     // big logo
  int square[3] = {0, 0, 0};  // square logo
  int logo_version = 1;
  int64_t country_id = 0;
  int64_t region_id = 0;
  std::string city;
  std::string genres;  // comma-separated tags
  std::string description, homepage, slogan, phone, email, facebook, call_sign;
  std::string app_ios, app_android, app_windows;
  std::string areas;
  int confirmed = 1;
  int dead = 0;
  int dim = 0;
  bool now_playing = false;
  std::string page_url;   // "s2"
  std::string page_mode;  // "u2"
  double rank = 0;        // popularity; higher first
  int64_t added = 0;      // order of arrival; newest suggested first
  // ms since 1970 when the directory's source stopped listing the station; 0
  // while listed. Removed stations stay (favourites and history name them)
  // but lists leave them out.
  int64_t removed = 0;
  std::string source_url;  // the stream address as the source gave it (before playlist resolution)
  std::string favicon;     // the source's logo address; fetched, scaled and cached for the logos
};

struct Report {
  int64_t id = 0;
  std::string kind;  // "works", "problem", "error"
  int64_t station_id = 0;
  std::string country_id, mode, suggestion, text, user_agent;
  std::string created;
};

// What reports and checks say about a station's stream.
struct StationHealth {
  int64_t station_id = 0;
  int64_t day = 0;           // days since 1970 (UTC) that `reports_today` counts
  int reports_today = 0;     // works and problem reports on that day
  int64_t last_working = 0;  // ms since 1970: last works report or good check; 0 never
  int64_t last_problem = 0;  // ms since 1970: last problem report
  int problems = 0;          // problem reports since the last working one
  std::string reporters;     // distinct reporters of those problems: short hashes, comma-separated
  int failed_checks = 0;     // failed checks in a row
  int64_t last_check = 0;    // ms since 1970
  int dead = 0;              // the station's `de`
};

struct Announcement {
  int64_t id = 0;
  std::string title, text, link, link_name;
  int dismissable = 1;
};

class Store {
 public:
  virtual ~Store() = default;

  virtual std::vector<Country> countries() = 0;
  virtual std::vector<Region> regions() = 0;
  virtual void each_station(const std::function<void(const Station&)>& fn) = 0;
  virtual std::optional<Station> station(int64_t id) = 0;
  virtual int64_t station_count() = 0;

  // Runs fn inside one transaction; rolled back when fn returns false.
  virtual Result<bool> transaction(const std::function<bool()>& fn) = 0;
  virtual Result<int64_t> upsert_region(int64_t country_id, const std::string& name) = 0;
  // Inserts or updates by ext_id; returns the station id.
  virtual Result<int64_t> upsert_station(const Station& s) = 0;
  // Many stations at once (an import); returns how many were written. The
  // stations' ids are not reported. One by one unless the store can do better.
  virtual Result<int64_t> upsert_stations(const std::vector<Station>& batch) {
    for (const auto& s : batch)
      if (auto id = upsert_station(s); !id) return Error{id.error().text};
    return static_cast<int64_t>(batch.size());
  }

  virtual Result<int64_t> add_report(const Report& r) = 0;
  virtual std::vector<Report> reports(const std::string& kind) = 0;

  // One record per station, written whole.
  virtual std::optional<StationHealth> health(int64_t station_id) = 0;
  virtual Status put_health(const StationHealth& h) = 0;
  virtual void each_health(const std::function<void(const StationHealth&)>& fn) = 0;
  // Read, change and write one station's record as one step, safe against
  // other writers of the same database. A station without a record starts
  // from its stored dead flag; an unknown station is an error.
  virtual Result<StationHealth> change_health(
      int64_t station_id, const std::function<StationHealth(StationHealth)>& change) = 0;

  virtual Status set_announcement(const Announcement& a) = 0;
  virtual std::optional<Announcement> announcement() = 0;

  // Marks the stations removed at `when_ms` (those already removed keep their date).
  virtual Result<int64_t> mark_removed(const std::vector<int64_t>& ids, int64_t when_ms) = 0;
  // A lease in the meta table, shared by every process on the database: takes
  // `key` for `owner` until `until_ms` when it is free, expired (before
  // `now_ms`) or the owner's already; answers whether the owner holds it.
  virtual Result<bool> claim_lease(const std::string& key, const std::string& owner,
                                   int64_t now_ms, int64_t until_ms) = 0;
  virtual Status release_lease(const std::string& key, const std::string& owner) = 0;

  virtual std::string meta(const std::string& key) = 0;
  virtual Status set_meta(const std::string& key, const std::string& value) = 0;
  // Stores `value` unless the key has one already, and answers the stored
  // value: instances starting together agree on one.
  virtual Result<std::string> first_meta(const std::string& key, const std::string& value) = 0;
};

}  // namespace orv
