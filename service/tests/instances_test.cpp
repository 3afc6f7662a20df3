// Several service instances on one PostgreSQL database, as behind a load
// balancer: one account's requests land on either instance. Nothing of an
// account may be lost or reordered between them, and killing one instance
// loses no change it answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "child_service.hpp"
#include "demo/seed.hpp"
#include "store/open.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// A seeded PostgreSQL database for the instances to share.
class Instances : public ::testing::Test {
 protected:
  // The store is local to this function and is closed on return, before a test starts its
  // instances. If an assertion fails here, the test body is skipped, but TearDown still drops the
  // database.
  void SetUp() override {
    db = new_database(StoreKind::postgresql, std::filesystem::temp_directory_path());
    auto store = open_store(db, 2);
    ASSERT_TRUE(store) << store.error().text;
    ASSERT_TRUE(seed_demo(*store.value()));
    store.value()->each_station([&](const Station& s) { stations.push_back(s.id); });
  }
  void TearDown() override { drop_database(db); }

  // Registers on `port` and returns the session of a sign-in at each port.
  std::vector<std::string> account(const std::vector<int>& ports) {
    // The account is created at the first port only. The sign-ins below then succeed at the other
    // ports only if those instances see it through the shared database. The sessions come back in
    // the order of `ports`.
    EXPECT_EQ(call(ports[0], "", "a=UR&user=ann%40example.org&pass=secret1&language=en&lg=en")
                  .value("status", 0),
              1);
    std::vector<std::string> sessions;
    for (int port : ports)
      sessions.push_back(
          call(port, "", "a=UL&remember=1&user=ann%40example.org&pass=secret1").value("s", ""));
    return sessions;
  }

  std::string db;
  std::vector<int64_t> stations;
};

// Four writers add 20 different stations each, two writers per session, and alternate between the
// instances. The answered dates must be unique overall and rise for each writer, although
// consecutive requests of one writer are handled by different processes.
TEST_F(Instances, ConcurrentFavouritesFromTwoSessionsSplitAcrossInstances) {
  Child a(db), b(db);
  ASSERT_TRUE(a.port() > 0 && b.port() > 0);
  const std::vector<int> ports = {a.port(), b.port()};
  // Session 0 signed in at instance a, session 1 at b; each sends half of
  // its requests to each instance.
  auto sessions = account(ports);
  ASSERT_FALSE(sessions[0].empty() || sessions[1].empty());
  constexpr size_t kPerWriter = 20;
  ASSERT_GE(stations.size(), 4 * kPerWriter);

  struct Answer {
    int64_t station = 0;
    int64_t ts = 0;
    int status = -1;
  };
  // One inner vector per writer, sized before the threads start. No thread touches another's
  // vector, so no lock is needed.
  std::vector<std::vector<Answer>> answers(4);
  std::vector<std::thread> writers;
  for (size_t w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      const std::string& session = sessions[w / 2];
      for (size_t i = 0; i < kPerWriter; ++i) {
        // Each writer has its own stretch of the list: writer 2 takes stations 40 to 59. No add
        // repeats another, so every one must count as a change.
        const int64_t station = stations[w * kPerWriter + i];
        // Alternates with i and starts at a different instance for neighbouring writers: writer 0
        // goes a, b, a and writer 1 goes b, a, b.
        const int port = ports[(w + i) % 2];
        auto r = call(port, session, "a=AF&stringids=" + std::to_string(station));
        // A call without a usable answer is recorded with status -1 and date 0, so it fails the
        // checks after the join instead of throwing inside the thread.
        answers[w].push_back({station, r.is_object() ? r.value("ts", int64_t{0}) : 0,
                              r.is_object() ? r.value("status", -1) : -1});
      }
    });
  for (auto& t : writers) t.join();

  std::set<int64_t> dates;
  int64_t newest = 0;
  for (const auto& mine : answers) {
    int64_t last = 0;
    for (const auto& ans : mine) {
      EXPECT_EQ(ans.status, 1) << "station " << ans.station;
      EXPECT_GT(ans.ts, last) << "a later change of one writer got an earlier date";
      last = ans.ts;
      dates.insert(ans.ts);
      newest = std::max(newest, ans.ts);
    }
  }
  EXPECT_EQ(dates.size(), 4 * kPerWriter) << "two changes got the same date";

  // Both instances see the whole list and the newest date.
  for (size_t i = 0; i < 2; ++i) {
    httplib::Client cl("127.0.0.1", ports[i]);
    // Uses the session that was signed in at the other instance, while the UO request below uses
    // this instance's own. Both must be accepted and show the same account.
    httplib::Headers h = {
        {"orv-data", "hl=" + proving_hash(kUserAgent, "RF") + "&sessionid=" + sessions[1 - i]},
        {"User-Agent", kUserAgent}};
    auto r = cl.Get("/system/hiORV.php?v=5.1&o=lnx&a=RF&cid=1&lastUpdated=0", h);
    ASSERT_TRUE(r && r->status == 200);
    std::set<int64_t> listed;
    for (const auto& g : json::parse(r->body))
      for (const auto& e : g["ch"]) listed.insert(e["id"].get<int64_t>());
    EXPECT_EQ(listed.size(), 4 * kPerWriter);
    for (const auto& mine : answers)
      for (const auto& ans : mine) EXPECT_TRUE(listed.count(ans.station)) << ans.station;
    httplib::Headers uo = {
        {"orv-data", "hl=" + proving_hash(kUserAgent, "UO") + "&sessionid=" + sessions[i]},
        {"User-Agent", kUserAgent}};
    auto rec = cl.Get("/system/hiORV.php?v=5.1&o=lnx&a=UO", uo);
    ASSERT_TRUE(rec && rec->status == 200);
    EXPECT_EQ(json::parse(rec->body).value("fdu", int64_t{0}), newest);
  }
}

// Writers save songs through both instances until one is killed, and the list is then read from
// the survivor. A song counts as answered only once its reply has arrived, so the final list may
// hold more songs than `answered`, but never fewer.
TEST_F(Instances, KillingOneInstanceLosesNoAnsweredChange) {
  Child a(db), b(db);
  ASSERT_TRUE(a.port() > 0 && b.port() > 0);
  const std::vector<int> ports = {a.port(), b.port()};
  // This session was signed in at instance a and goes on being used at b after a is killed, so it
  // must not live in the memory of one process.
  const std::string session = account(ports)[0];
  ASSERT_FALSE(session.empty());

  std::mutex mu;
  std::set<std::string> answered;
  int64_t last_ts = 0;
  std::atomic<int> count{0}, after_kill{0};
  std::atomic<bool> killed{false}, stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      const int port = ports[static_cast<size_t>(w % 2)];
      for (int i = 0; !stop; ++i) {
        const std::string song = "w" + std::to_string(w) + "-" + std::to_string(i);
        auto r = call(port, session, "a=AS&song=" + song + "&artist=A&idradio=1");
        // No answer leaves it open whether the song was saved, so it is not recorded. The next
        // round uses a new number, which keeps an uncertain song from being mixed up with a later
        // answered one.
        if (r.is_null()) {
          if (port == ports[0] && killed) return;  // the killed instance is gone
          continue;
        }
        if (r.value("status", 0) != 1) continue;
        // The lock guards `answered` and `last_ts`. The counters are atomic because the main
        // thread reads them while the writers run.
        std::lock_guard lock(mu);
        answered.insert(song);
        last_ts = std::max(last_ts, r["ts"].get<int64_t>());
        ++count;
        if (killed) ++after_kill;
      }
    });
  // Waits for 300 answers, or 10 s at most, so that the kill lands in the middle of real traffic.
  for (int i = 0; i < 1000 && count < 300; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  a.kill_now();
  // Set after the kill. A writer whose request fails in between simply tries again, and leaves on
  // its next failure once the flag is up.
  killed = true;
  // The other instance goes on answering.
  for (int i = 0; i < 500 && after_kill < 100; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Only the writers of the surviving instance depend on this flag to end. After the join,
  // `answered` and `last_ts` can be read without the lock.
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_GT(after_kill.load(), 0);
  RecordProperty("answered", static_cast<int>(answered.size()));

  httplib::Client cl("127.0.0.1", ports[1]);
  httplib::Headers h = {
      {"orv-data", "hl=" + proving_hash(kUserAgent, "BS") + "&sessionid=" + session},
      {"User-Agent", kUserAgent}};
  auto r = cl.Get("/system/hiORV.php?v=5.1&o=lnx&a=BS&cid=1&lastUpdated=0", h);
  ASSERT_TRUE(r && r->status == 200);
  std::set<std::string> kept;
  for (const auto& s : json::parse(r->body)) kept.insert(s["s"].get<std::string>());
  for (const auto& song : answered) EXPECT_TRUE(kept.count(song)) << song << " was lost";
  // Dates must go on rising after the kill: a new change at the survivor has to be later than
  // every date that either instance answered.
  EXPECT_GT(call(ports[1], session, "a=AS&song=after&artist=A&idradio=1").value("ts", int64_t{0}),
            last_ts);
}

}  // namespace
}  // namespace orv::test
