#pragma once
// Stream health: works and problem reports from players ("RWR", "RPR") and
// the results of the optional stream checker, folded into one record per
// station. A station that several listeners report as not working, and that
// nobody reports as working since, gets the dead flag (`de`); a working
// report or a good check takes it away again.
#include <cstdint>
#include <optional>
#include <string>

#include "store/store.hpp"

namespace orv {

enum class HealthEvent { works, problem, check_ok, check_failed };

// Problem reports since the last working one, from at least this many
// different reporters, make a station dead; so do failed checks in a row.
constexpr int kDeadAfterProblems = 3;
constexpr int kDeadAfterReporters = 2;
constexpr int kDeadAfterFailedChecks = 3;
constexpr size_t kMaxReporters = 8;

// The record after one event. `reporter` names who reported (a short hash),
// `now_ms` is milliseconds since 1970.
StationHealth fold_health(StationHealth h, HealthEvent e, const std::string& reporter,
                          int64_t now_ms);

class HealthBook {
 public:
  explicit HealthBook(Store& store);
  // Folds one event into the station's record; the first record of a station
  // starts from its stored dead flag. `client` is the reporter's address
  // (kept only as a salted hash).
  Result<StationHealth> record(int64_t station_id, HealthEvent e, const std::string& client);
  // The station's dead flag: its record's when it has one, else `stored`.
  int dead(int64_t station_id, int stored);

 private:
  Store& store_;
  std::string salt_;
};

}  // namespace orv
