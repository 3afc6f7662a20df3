/*
 * Runs one background thread that walks the stations with an empty play_mode, fetches a little of
 * each stream and passes the outcome to the health book. mu_ guards only stopping_ and probes_,
 * and wake_ cuts waits short when stop() is called; a fetch already under way is finished first.
 * The store and the book are held by reference and must outlive the checker.
 */
#include "health/checker.hpp"

#include <unordered_map>

#include "station_json.hpp"
#include "util/text.hpp"

namespace orv {

using Clock = std::chrono::steady_clock;

// Keeps the port and drops any user part: u@Radio:8000 becomes radio:8000. Two ports of one
// machine therefore count as different hosts for the gap.
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  return ascii_lower(authority);
}

StreamChecker::StreamChecker(Store& store, HealthBook& book,
                             std::function<std::shared_ptr<const Directory>()> directory,
                             CheckSettings s)
    : store_(store), book_(book), directory_(std::move(directory)), s_(std::move(s)) {}

StreamChecker::~StreamChecker() {
  // The thread uses the members, and destroying a joinable std::thread would end the program.
  stop();
}

void StreamChecker::start(const std::string& base_url) {
  // Set before the thread exists, so run() can read it without a lock.
  base_url_ = base_url;
  thread_ = std::thread([this] { run(); });
}

void StreamChecker::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The check makes stop() harmless when called twice or before start().
  if (thread_.joinable()) thread_.join();
}

long StreamChecker::probes() const {
  std::lock_guard lock(mu_);
  return probes_;
}

bool StreamChecker::wait_until(Clock::time_point t) {
  std::unique_lock lock(mu_);
  // The predicate covers spurious wake-ups and a stop that came before the wait. A time already
  // past returns at once.
  wake_.wait_until(lock, t, [this] { return stopping_; });
  return !stopping_;
}

void StreamChecker::run() {
  std::unordered_map<std::string, Clock::time_point> last_probe;
  while (true) {
    std::vector<int64_t> ids;
    // Asked for again on each pass, so a replaced directory is picked up; the local pointer keeps
    // its entries alive meanwhile.
    const auto directory = directory_();
    for (const Entry* e : directory->all())
      if (e->play_mode.empty()) ids.push_back(e->id);
    const auto pass_start = Clock::now();
    if (ids.empty()) {
      if (!wait_until(pass_start + s_.pass)) return;
      continue;
    }
    // With the default pass of 86400 s, 4000 stations are 21.6 s apart. ids is not empty here, so
    // there is no division by zero.
    const auto spacing =
        std::chrono::duration_cast<Clock::duration>(s_.pass) / static_cast<Clock::rep>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      // Measured from the start of the pass, so slow probes do not push the later ones back for
      // good.
      if (!wait_until(pass_start + spacing * static_cast<Clock::rep>(i))) return;
      auto station = store_.station(ids[i]);
      if (!station) continue;
      std::string url = expand_base(station->stream, base_url_);
      std::string lower = ascii_lower(url.substr(0, 8));
      if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) continue;
      const std::string host = host_of(url);
      auto now = Clock::now();
      if (auto it = last_probe.find(host); it != last_probe.end() && now - it->second < s_.host_gap)
        continue;  // this host's turn comes again next pass
      // Noted before the fetch, so failed and refused probes also use up the host's gap.
      last_probe[host] = now;
      FetchResult r = fetch(
          url, {}, [](const FetchResult&, std::string_view) { return false; }, s_.limits,
          s_.policy);
      // Refused addresses say nothing about the stream: not recorded.
      if (r.refused) continue;
      // A success status without a single body byte counts as a failure.
      bool ok = r.status >= 200 && r.status < 300 && r.bytes > 0;
      book_.record(ids[i], ok ? HealthEvent::check_ok : HealthEvent::check_failed, "");
      std::lock_guard lock(mu_);
      ++probes_;
    }
    // Forget hosts long past their gap so the table stays small.
    auto now = Clock::now();
    std::erase_if(last_probe, [&](const auto& kv) { return now - kv.second > s_.host_gap; });
    // Waits out the rest of the pass, so skipped stations do not make the next one start early.
    if (!wait_until(pass_start + s_.pass)) return;
  }
}

}  // namespace orv
