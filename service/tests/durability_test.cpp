// Answered changes survive the service being killed (SIGKILL) in the middle
// of a burst of writes: every change that got its answer is there after a
// restart, and list dates keep increasing across it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "child_service.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

class Durability : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Durability, both_stores(), store_name);

TEST_P(Durability, AnsweredChangesSurviveKill) {
  auto dir =
      std::filesystem::temp_directory_path() / ("orvella-durability-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = new_database(GetParam(), dir);

  std::set<std::string> answered;
  int64_t last_ts = 0;
  std::string session;
  {
    Child service(db);
    ASSERT_GT(service.port(), 0);
    const int port = service.port();
    ASSERT_EQ(
        call(port, "", "a=UR&user=ann%40example.org&pass=secret1&language=en&lg=en")["status"], 1);
    session = call(port, "", "a=UL&remember=1&user=ann%40example.org&pass=secret1")["s"];

    std::mutex mu;
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
      writers.emplace_back([&, w] {
        for (int i = 0; !stop; ++i) {
          std::string song = "w" + std::to_string(w) + "-" + std::to_string(i);
          auto r = call(port, session, "a=AS&song=" + song + "&artist=A&idradio=1");
          if (r.is_null()) return;  // the service is gone
          if (r.value("status", 0) != 1) continue;
          std::lock_guard lock(mu);
          answered.insert(song);
          last_ts = std::max(last_ts, r["ts"].get<int64_t>());
          ++count;
        }
      });
    // Kill while the writers are busy: after a few hundred answers, or
    // after ten seconds on a very slow machine.
    for (int i = 0; i < 1000 && count < 300; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    service.kill_now();
    stop = true;
    for (auto& t : writers) t.join();
  }
  ASSERT_GT(answered.size(), 0u);
  RecordProperty("answered_before_kill", static_cast<int>(answered.size()));

  Child again(db);
  ASSERT_GT(again.port(), 0);
  httplib::Client cl("127.0.0.1", again.port());
  httplib::Headers h = {
      {"orv-data", "hl=" + proving_hash(kUserAgent, "BS") + "&sessionid=" + session},
      {"User-Agent", kUserAgent}};
  auto r = cl.Get("/system/hiORV.php?v=5.1&o=lnx&a=BS&cid=1&lastUpdated=0", h);
  ASSERT_TRUE(r && r->status == 200);
  std::set<std::string> kept;
  for (const auto& s : json::parse(r->body)) kept.insert(s["s"].get<std::string>());
  for (const auto& song : answered) EXPECT_TRUE(kept.count(song)) << song << " was lost";
  auto next = call(again.port(), session, "a=AS&song=after&artist=A&idradio=1");
  EXPECT_GT(next.value("ts", int64_t{0}), last_ts);

  again.kill_now();
  drop_database(db);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv::test
