/*
 * Keeps the arithmetic of station health apart from its storage. fold_health works only on its
 * arguments, while HealthBook supplies the clock, the hashed reporter and the store. record passes
 * the fold to the store as a callback, so the new record is computed from the one the store hands
 * in. The salt is settled in the constructor, before record can hash a client.
 */
#include "health/health.hpp"

#include <algorithm>
#include <chrono>
#include <random>

#include "util/text.hpp"

namespace orv {

namespace {
constexpr int64_t kDayMs = 86400000;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Both good events return early, so the dead rule at the end is reached only after a problem or a
// failed check. That rule can set the flag but not clear it.
StationHealth fold_health(StationHealth h, HealthEvent e, const std::string& reporter,
                          int64_t now) {
  const bool report = e == HealthEvent::works || e == HealthEvent::problem;
  if (report) {
    if (h.day != now / kDayMs) h.day = now / kDayMs, h.reports_today = 0;
    ++h.reports_today;
  }
  if (e == HealthEvent::check_ok || e == HealthEvent::check_failed) h.last_check = now;
  switch (e) {
    case HealthEvent::works:
    case HealthEvent::check_ok:
      h.last_working = now;
      h.problems = 0;
      h.reporters.clear();
      h.failed_checks = 0;
      h.dead = 0;
      return h;
    case HealthEvent::problem: {
      ++h.problems;
      h.last_problem = now;
      auto known = split(h.reporters, ',');
      // A reporter is listed once, while problems counts each report: A, A, B gives three problems
      // from two reporters and marks the station dead, but A three times does not by itself. An
      // unnamed reporter, or a ninth one, raises only the count.
      if (!reporter.empty() && known.size() < kMaxReporters &&
          std::find(known.begin(), known.end(), reporter) == known.end())
        h.reporters += (h.reporters.empty() ? "" : ",") + reporter;
      break;
    }
    case HealthEvent::check_failed:
      ++h.failed_checks;
      break;
  }
  size_t reporters = h.reporters.empty() ? 0 : split(h.reporters, ',').size();
  if ((h.problems >= kDeadAfterProblems && reporters >= static_cast<size_t>(kDeadAfterReporters)) ||
      h.failed_checks >= kDeadAfterFailedChecks)
    h.dead = 1;
  return h;
}

HealthBook::HealthBook(Store& store) : store_(store) {
  salt_ = store_.meta("health_salt");
  if (salt_.empty()) {
    std::random_device rd;
    for (int i = 0; i < 4; ++i) salt_ += std::to_string(rd());
    // Another instance may have stored its salt meanwhile: use the stored one.
    if (auto stored = store_.first_meta("health_salt", salt_)) salt_ = stored.value();
  }
}

Result<StationHealth> HealthBook::record(int64_t station_id, HealthEvent e,
                                         const std::string& client) {
  std::string reporter = client.empty() ? "" : sha256_hex(salt_ + "|" + client).substr(0, 12);
  const int64_t now = now_ms();
  return store_.change_health(
      station_id, [&](StationHealth h) { return fold_health(std::move(h), e, reporter, now); });
}

int HealthBook::dead(int64_t station_id, int stored) {
  auto h = store_.health(station_id);
  return h ? h->dead : stored;
}

}  // namespace orv
