#pragma once
// The optional stream checker (--check-streams): one thread that opens each
// station's stream in turn, reads its first bytes and records the result as
// a health event. Polite: one connection at a time, a pass over all stations
// spread over the pass time, and a least gap between two probes of one host
// (a station whose host was probed too recently waits for the next pass).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "directory.hpp"
#include "health/health.hpp"
#include "nowplaying/fetch.hpp"

namespace orv {

struct CheckSettings {
  std::chrono::seconds pass{86400};
  std::chrono::milliseconds host_gap{10000};
  FetchLimits limits{16 * 1024, std::chrono::milliseconds(8000), std::chrono::milliseconds(4000),
                     3};
  AddressPolicy policy;
};

class StreamChecker {
 public:
  StreamChecker(Store& store, HealthBook& book,
                std::function<std::shared_ptr<const Directory>()> directory, CheckSettings s);
  ~StreamChecker();
  // `base_url`: where this service listens, for stations' relative addresses.
  void start(const std::string& base_url);
  void stop();
  long probes() const;

 private:
  void run();
  bool wait_until(std::chrono::steady_clock::time_point t);  // false when stopping

  Store& store_;
  HealthBook& book_;
  std::function<std::shared_ptr<const Directory>()> directory_;
  CheckSettings s_;
  std::string base_url_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  long probes_ = 0;
  std::thread thread_;
};

// The host part of an http(s) address ("" when there is none).
std::string host_of(const std::string& url);

}  // namespace orv
