#pragma once
// Import of the community radio directory's station export (a JSON array of
// station objects) into the store.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace orv {

struct ImportReport {
  int imported = 0;                   // records written (new or updated)
  int skipped = 0;                    // malformed records, each with a warning
  std::vector<std::string> warnings;  // the first few, for the log
};

// The record rules of the directory's station format, shared by the import
// and the directory sync: fills `s` (ext_id "import:<stationuuid>", stream,
// source_url, …) and `state` (the region's name) from one record, or answers
// why the record is skipped. `country_by_code` maps ISO codes to country ids.
std::optional<std::string> station_from_record(
    const nlohmann::json& r, const std::map<std::string, int64_t>& country_by_code, Station& s,
    std::string& state);

// Region ids by country and name, asked of the store once per region (the
// import and the sync meet the same few regions in thousands of records).
class RegionIds {
 public:
  explicit RegionIds(Store& store) : store_(store) {}
  // The region's id; the store makes the region when it has none yet.
  Result<int64_t> of(int64_t country_id, const std::string& name);

 private:
  Store& store_;
  std::map<std::pair<int64_t, std::string>, int64_t> ids_;
};

// Tells running instances on the same database that the stations changed
// (they rebuild their directory index; see DirectoryKeeper).
Status mark_directory_changed(Store& store);

// Idempotent: a station is keyed by the export's station id, so importing the
// same file twice leaves one row per station.
Result<ImportReport> import_stations(Store& store, const std::string& path);
Result<ImportReport> import_stations_json(Store& store, const std::string& text);

}  // namespace orv
