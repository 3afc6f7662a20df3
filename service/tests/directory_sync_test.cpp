// Directory sync against a stand-in of the community directory's API on
// 127.0.0.1: counts, removals kept as marks, faults, playlists, and a running
// service that answers the new stations without a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "account_client.hpp"
#include "directory.hpp"
#include "directory/keeper.hpp"
#include "directory/sync.hpp"
#include "directory_fixture.hpp"
#include "import/import.hpp"
#include "store/open.hpp"
#include "test_server.hpp"

namespace orv::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct TempDb {
  explicit TempDb(StoreKind kind)
      : db(new_database(kind, std::filesystem::temp_directory_path())),
        store(std::move(open_store(db, 4).value())) {}
  ~TempDb() {
    store.reset();
    drop_database(db);
  }
  std::string db;
  std::unique_ptr<Store> store;
};

SyncSettings settings_for(const FakeDirectory& dir) {
  SyncSettings st;
  st.source = dir.base();
  st.policy.loopback = true;  // the stand-in is on this host
  st.user_agent = sync_user_agent();
  st.page_size = 2;
  st.page_time = 1500ms;
  st.connect_time = 1000ms;
  st.backoff = {20ms};
  st.owner = "test";
  return st;
}

std::map<std::string, Station> by_key(Store& s) {
  std::map<std::string, Station> out;
  s.each_station([&](const Station& st) { out[st.ext_id] = st; });
  return out;
}

std::vector<json> five() {
  std::vector<json> v;
  for (int i = 1; i <= 5; ++i)
    v.push_back(FakeDirectory::record("uuid-" + std::to_string(i), "Fixture FM " + std::to_string(i)));
  return v;
}

std::vector<json> malformed() {
  json no_name = FakeDirectory::record("bad-1", "");
  json bad_country = FakeDirectory::record("bad-2", "Nowhere FM", "XX");
  json wrong_type = FakeDirectory::record("bad-3", "Typed FM");
  wrong_type["bitrate"] = json::array();
  return {no_name, bad_country, wrong_type, json("not an object")};
}

class DirectorySync : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, DirectorySync, both_stores(), store_name);

TEST_P(DirectorySync, CountsAddedChangedRemovedAndSkippedAndKeepsRemovedRows) {
  TempDb db(GetParam());
  FakeDirectory dir;
  auto records = five();
  for (auto& m : malformed()) records.push_back(m);
  dir.set(records);

  auto first = sync_directory(*db.store, settings_for(dir));
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->added, 5);
  EXPECT_EQ(first->changed, 0);
  EXPECT_EQ(first->removed, 0);
  EXPECT_EQ(first->skipped, 4);
  auto rows = by_key(*db.store);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows["import:uuid-1"].stream, "http://stream.example/uuid-1.mp3");
  EXPECT_EQ(rows["import:uuid-1"].country_id, 46);
  dir.with([](FakeDirectory& d) {
    ASSERT_EQ(d.user_agents.size(), 1u);
    EXPECT_EQ(d.user_agents.begin()->rfind("Orvella/", 0), 0u) << *d.user_agents.begin();
  });

  // One renamed, one gone.
  records = five();
  records[1]["name"] = "Fixture FM 2 Renamed";
  records.erase(records.begin() + 3);  // uuid-4
  dir.set(records);
  auto second = sync_directory(*db.store, settings_for(dir));
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->added, 0);
  EXPECT_EQ(second->changed, 1);
  EXPECT_EQ(second->removed, 1);
  EXPECT_EQ(second->unchanged, 3);
  rows = by_key(*db.store);
  ASSERT_EQ(rows.size(), 5u) << "a removed station keeps its row";
  EXPECT_EQ(rows["import:uuid-2"].name, "Fixture FM 2 Renamed");
  EXPECT_GT(rows["import:uuid-4"].removed, 0);
  auto index = Directory::build(*db.store);
  EXPECT_EQ(index->entry(rows["import:uuid-4"].id), nullptr) << "lists leave it out";
  EXPECT_NE(index->entry(rows["import:uuid-2"].id), nullptr);

  // Nothing changed: every page is asked for conditionally and answered 304.
  int before = 0;
  dir.with([&](FakeDirectory& d) { before = d.not_modified; });
  auto third = sync_directory(*db.store, settings_for(dir));
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_EQ(third->unchanged, 4);
  EXPECT_EQ(third->added + third->changed + third->removed, 0);
  // Pages at 0, 2 and the empty one at 4 that ends the list.
  dir.with([&](FakeDirectory& d) { EXPECT_EQ(d.not_modified - before, 3); });

  // Listed again: back in the lists.
  dir.set(five());
  auto fourth = sync_directory(*db.store, settings_for(dir));
  ASSERT_TRUE(fourth) << fourth.error().text;
  EXPECT_EQ(fourth->added, 1);
  EXPECT_EQ(by_key(*db.store)["import:uuid-4"].removed, 0);
  EXPECT_EQ(by_key(*db.store)["import:uuid-4"].id, rows["import:uuid-4"].id);
}

TEST_P(DirectorySync, OneSyncAtATimeAcrossProcessesOnTheDatabase) {
  TempDb db(GetParam());
  FakeDirectory dir;
  dir.set(five());
  // Another process holds the lease (its row in the database).
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  ASSERT_TRUE(db.store->claim_lease("directory_sync_lease", "other-host:1", now, now + 60000).value());
  auto r = sync_directory(*db.store, settings_for(dir));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "another directory sync is running");
  EXPECT_EQ(db.store->station_count(), 0);
  // An expired lease (its holder died) is taken over.
  ASSERT_TRUE(db.store->claim_lease("directory_sync_lease", "other-host:1", now, now - 1).value());
  auto again = sync_directory(*db.store, settings_for(dir));
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->added, 5);
}

// Faults of the source: what the sync reports and what it leaves.
TEST(DirectorySyncFaults, RetriesFailsOverAndRefuses) {
  struct Case {
    const char* name;
    std::function<void(FakeDirectory&, FakeDirectory&)> fault;  // (source, mirror)
    bool succeeds;
    const char* error;    // part of the failure text
    const char* warning;  // part of a warning, when it succeeds
  };
  const Case cases[] = {
      {"a 500 once is tried again", [](FakeDirectory& s, FakeDirectory&) { s.failures = 1; },
       true, "", "HTTP 500"},
      {"500s fail over to the mirror",
       [](FakeDirectory& s, FakeDirectory&) { s.failures = 1000; }, true, "",
       "trying the mirror"},
      {"500s everywhere fail the sync",
       [](FakeDirectory& s, FakeDirectory& m) { s.failures = m.failures = 1000; }, false,
       "directory unreachable", ""},
      {"a slow page is cut and asked again",
       [](FakeDirectory& s, FakeDirectory&) {
         s.slow_offset = 2;
         s.slow_times = 1;
         s.slow_ms = 2500;
       },
       true, "", "timed out"},
      {"an oversized answer is refused",
       [](FakeDirectory& s, FakeDirectory& m) { s.oversized = m.oversized = 300000; }, false,
       "answer over 200000 bytes", ""},
      {"a redirect to a private address is refused",
       [](FakeDirectory& s, FakeDirectory& m) {
         s.redirect_to = m.redirect_to = "http://10.1.2.3/json/stations";
       },
       false, "refused", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDb db(StoreKind::sqlite);
    FakeDirectory source, mirror;
    source.set(five());
    mirror.set(five());
    source.with([&](FakeDirectory& d) { d.mirrors = {d.host(), mirror.host()}; });
    auto st = settings_for(source);
    st.max_page_bytes = 200000;
    // A first good sync, so that a failed one has something to leave alone.
    ASSERT_TRUE(sync_directory(*db.store, st));
    source.with([&](FakeDirectory& d) { d.stations.pop_back(); });
    mirror.with([&](FakeDirectory& d) { d.stations.pop_back(); });
    // Conditional requests would answer 304 before the fault shows.
    db.store->set_meta("directory_sync_pages", "{}");
    source.with([&](FakeDirectory& s) { mirror.with([&](FakeDirectory& m) { c.fault(s, m); }); });
    auto r = sync_directory(*db.store, st);
    if (c.succeeds) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->removed, 1);
      std::string all;
      for (const auto& w : r->warnings) all += w + "\n";
      EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().text.find(c.error), std::string::npos) << r.error().text;
      // Nothing is removed on an incomplete list.
      for (const auto& [k, s] : by_key(*db.store)) EXPECT_EQ(s.removed, 0) << k;
    }
  }
}

// ctest runs every test in a process of its own, side by side in one temporary folder: a
// process's scratch database must not be another's (one would sync into, or delete, the other's).
TEST(DirectorySyncScratch, SideBySideProcessesNeverShareADatabase) {
  {
    const StoreKind kind = StoreKind::sqlite;  // a file in the shared folder
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // a sibling test process, at the same point of its own run
      ::close(fds[0]);
      std::string name = new_database(kind, std::filesystem::temp_directory_path());
      const bool written = ::write(fds[1], name.data(), name.size()) ==
                           static_cast<ssize_t>(name.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    TempDb mine(kind);
    std::string theirs;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) theirs.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(theirs.empty());
    EXPECT_NE(theirs, mine.db);
  }
}

TEST(DirectorySyncPlaylists, ResolvedToTheirFirstStreamThroughTheCheckedFetch) {
  TempDb db(StoreKind::sqlite);
  FakeDirectory dir;
  auto pl = [&](const std::string& uuid, const std::string& file) {
    json r = FakeDirectory::record(uuid, "Playlist " + uuid);
    r["url_resolved"] = "";
    r["url"] = dir.base() + "playlists/" + file;
    return r;
  };
  dir.with([](FakeDirectory& d) {
    d.playlists["a.pls"] = "[playlist]\nNumberOfEntries=2\nFile1=http://radio.example/a.mp3\n"
                           "Title1=A\nFile2=http://radio.example/a2.mp3\n";
    d.playlists["b.m3u"] = "#EXTM3U\n#EXTINF:-1,B\nhttp://radio.example/b.aac\n";
    d.playlists["c.asx"] =
        "<ASX version=\"3.0\"><Entry><Ref HREF=\"http://radio.example/c.wma\" /></Entry></ASX>";
    d.playlists["d.pls"] = "redirect:http://192.168.1.1/d.pls";
    d.playlists["e.m3u"] = "#EXTM3U\n";
  });
  dir.set({pl("p-a", "a.pls"), pl("p-b", "b.m3u"), pl("p-c", "c.asx"), pl("p-d", "d.pls"),
           pl("p-e", "e.m3u")});
  auto r = sync_directory(*db.store, settings_for(dir));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->added, 3);
  EXPECT_EQ(r->skipped, 2);
  auto rows = by_key(*db.store);
  EXPECT_EQ(rows["import:p-a"].stream, "http://radio.example/a.mp3");
  EXPECT_EQ(rows["import:p-b"].stream, "http://radio.example/b.aac");
  EXPECT_EQ(rows["import:p-c"].stream, "http://radio.example/c.wma");
  EXPECT_EQ(rows.count("import:p-d"), 0u) << "the redirect to a private address is refused";
  // Resolved once: the next sync reuses the stream and counts it unchanged.
  dir.with([](FakeDirectory& d) { d.playlists.clear(); });
  db.store->set_meta("directory_sync_pages", "{}");
  auto again = sync_directory(*db.store, settings_for(dir));
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->unchanged, 3);
  EXPECT_EQ(by_key(*db.store)["import:p-a"].stream, "http://radio.example/a.mp3");
}

bool lists_station(TestServer& server, const std::string& name) {
  json all = server.json("v=5.1&o=lnx&a=RS&cid=&query=" + percent_encode(name) + "&lg=en");
  return all.dump().find(name) != std::string::npos;
}

template <typename F>
bool eventually(F f, std::chrono::milliseconds ceiling) {
  auto until = std::chrono::steady_clock::now() + ceiling;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return f();
}

TEST_P(DirectorySync, RunningServiceAnswersNewStationsWithoutRestartAndKeepsFavourites) {
  FakeDirectory dir;
  dir.set(five());
  TestServer server(
      GetParam(),
      [&](Config& c) {
        c.directory_source = dir.base();
        c.fetch_allow = "loopback";
        c.sync_page_size = 2;
        c.directory_poll_seconds = 1;
        fast_passwords(c);
      },
      false);
  // The first sync runs at start (the database has never synced).
  ASSERT_TRUE(eventually([&] { return lists_station(server, "Fixture FM 5"); }, 10s));

  auto ann = Listener::signed_up(server, "ann@example.org");
  auto key = by_key(server.service().store());
  int64_t gone = key["import:uuid-3"].id, kept = key["import:uuid-1"].id;
  ASSERT_EQ(ann.post("a=AF&stringids=" + std::to_string(gone) + "," + std::to_string(kept))
                .value("status", 0),
            1);

  // Another process syncs the same database: one more station, one fewer.
  auto records = five();
  records.erase(records.begin() + 2);
  records.push_back(FakeDirectory::record("uuid-9", "Fixture FM Nine"));
  dir.set(records);
  {
    auto other = open_store(server.db(), 2);
    ASSERT_TRUE(other);
    auto r = sync_directory(*other.value(), settings_for(dir));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->added, 1);
    EXPECT_EQ(r->removed, 1);
  }
  ASSERT_TRUE(eventually([&] { return lists_station(server, "Fixture FM Nine"); }, 5s));
  EXPECT_FALSE(lists_station(server, "Fixture FM 3"));
  auto favs = ann.get("a=RF&cid=1&lastUpdated=0");
  EXPECT_EQ(favs[0]["totalfavs"], 1) << favs.dump();
  EXPECT_EQ(favs.dump().find("Fixture FM 3"), std::string::npos);
  // The favourite's row stays, naming the removed station.
  auto user = server.service().users().user_by_email("ann@example.org");
  ASSERT_TRUE(user);
  std::set<int64_t> rows;
  for (const auto& f : server.service().users().favourites(user->id)) rows.insert(f.station_id);
  EXPECT_EQ(rows, (std::set<int64_t>{gone, kept}));
}

// A source that does not answer (the packaged placeholder before a release names the real
// one): each failed sync is logged with its reason and the pause before the next, the pause
// doubles while the failures go on, and the first good sync ends the trouble.
TEST(DirectoryKeeperTrouble, LogsBacksOffDoublingAndRecovers) {
  TempDb db(StoreKind::sqlite);
  FakeDirectory dir;
  dir.set(five());
  dir.with([](FakeDirectory& d) { d.failures = 1000000; });
  KeeperSettings ks;
  ks.sync = true;
  ks.sync_settings = settings_for(dir);
  ks.first_retry = 150ms;
  ks.sync_every = std::chrono::hours(24);
  ks.poll = std::chrono::hours(1);
  ks.log_level = 2;
  DirectoryKeeper keeper(*db.store, ks, [] { return std::weak_ptr<const void>(); });
  testing::internal::CaptureStderr();
  keeper.start();
  std::vector<SyncTrouble> seen;
  ASSERT_TRUE(eventually(
      [&] {
        auto t = keeper.trouble();
        if (t && (seen.empty() || seen.back().failures != t->failures)) seen.push_back(*t);
        return t && t->failures >= 4;
      },
      20s));
  for (const auto& t : seen) {
    SCOPED_TRACE(t.failures);
    EXPECT_EQ(t.pause, 150ms * (1 << (t.failures - 1))) << "the pause doubles at each failure";
    EXPECT_NE(t.error.find("directory unreachable"), std::string::npos) << t.error;
  }
  dir.with([](FakeDirectory& d) { d.failures = 0; });
  ASSERT_TRUE(eventually([&] { return !keeper.trouble(); }, 20s)) << "a good sync ends it";
  keeper.stop();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("orvella-service: directory sync failed (again in 0 s): directory unreachable: " +
               dir.base() + "json/stations"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("directory sync: 5 added"), std::string::npos) << log;
  EXPECT_EQ(by_key(*db.store).size(), 5u);
}

// The player of a service whose directory does not answer: its start-up announcement
// says why there are no stations, with the source and when it is tried again, until a
// sync brings stations.
TEST(DirectoryKeeperTrouble, AnnouncementTellsTheListenerUntilStationsCome) {
  FakeDirectory dir;
  dir.set(five());
  // Refused at once (no tries again within the sync), so the test needs no long pauses.
  dir.with([](FakeDirectory& d) { d.redirect_to = "http://10.1.2.3/json/stations"; });
  TestServer server(
      [&](Config& c) {
        c.directory_source = dir.base();
        c.fetch_allow = "loopback";
        c.sync_retry_ms = 300;
      },
      false);
  json news;
  ASSERT_TRUE(eventually(
      [&] {
        auto r = server.call("GET", "v=5.1&o=lnx&a=SN&lg=en");
        if (!r || r->status != 200 || r->body.empty()) return false;
        news = json::parse(r->body, nullptr, false);
        return news.is_object() && news.contains("title");
      },
      10s));
  EXPECT_EQ(news.value("title", ""), "No stations yet");
  const std::string text = news.value("text", "");
  EXPECT_NE(text.find("cannot reach its station directory (" + dir.base() + ")"), std::string::npos)
      << text;
  EXPECT_NE(text.find("It tries again in 1 minute;"), std::string::npos) << text;
  EXPECT_NE(text.find("/etc/default/orvella-service"), std::string::npos) << text;
  EXPECT_EQ(news.value("dismissable", -1), 0);
  dir.with([](FakeDirectory& d) { d.redirect_to.clear(); });
  ASSERT_TRUE(eventually([&] { return lists_station(server, "Fixture FM 5"); }, 10s));
  auto after = server.call("GET", "v=5.1&o=lnx&a=SN&lg=en");
  ASSERT_TRUE(after);
  EXPECT_EQ(json::parse(after->body, nullptr, false), json({{"status", 0}})) << after->body;
}

// A running process (the real binary) takes another process's import at
// once on SIGHUP, long before its next look at the database.
TEST(DirectoryReload, SighupRebuildsTheIndexAtOnce) {
  auto dir = std::filesystem::temp_directory_path() / ("orv-hup-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = (dir / "s.db").string();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(ORVELLA_SERVICE_BINARY, ORVELLA_SERVICE_BINARY, "--db", db.c_str(), "--init", "--port",
          "0", "--log-level", "error", "--directory-poll-seconds", "60",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, f));
  std::fclose(f);
  std::string s = line;
  int port = std::atoi(s.c_str() + s.rfind(':') + 1);
  httplib::Client client("127.0.0.1", port);
  auto countries = [&] {
    auto r = client.Get("/system/hiORV.php?v=5.1&o=lnx&a=LC",
                        {{"orv-data", "hl=" + proving_hash(kUserAgent, "LC")},
                         {"User-Agent", kUserAgent}});
    return r ? r->body : std::string();
  };
  EXPECT_EQ(countries().find("Deutschland"), std::string::npos);
  {
    auto store = open_store(db, 1);
    ASSERT_TRUE(store);
    json one = json::array({FakeDirectory::record("hup-1", "Signal FM")});
    ASSERT_TRUE(import_stations_json(*store.value(), one.dump()));
  }
  ::kill(pid, SIGHUP);
  EXPECT_TRUE(eventually([&] { return countries().find("Deutschland") != std::string::npos; }, 5s));
  ::kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv::test
