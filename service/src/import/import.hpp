#pragma once
// Import of the community radio directory's station export (a JSON array of
// station objects) into the store.
#include <string>
#include <vector>

#include "store/store.hpp"

namespace orv {

struct ImportReport {
  int imported = 0;                   // records written (new or updated)
  int skipped = 0;                    // malformed records, each with a warning
  std::vector<std::string> warnings;  // the first few, for the log
};

// Idempotent: a station is keyed by the export's station id, so importing the
// same file twice leaves one row per station.
Result<ImportReport> import_stations(Store& store, const std::string& path);
Result<ImportReport> import_stations_json(Store& store, const std::string& text);

}  // namespace orv
