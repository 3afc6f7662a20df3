// Import of the community directory's export, and the demo seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "demo/seed.hpp"
#include "import/import.hpp"
#include "store/open.hpp"
#include "test_server.hpp"

namespace orv::test {
namespace {

// A new, migrated database of either kind.
struct TempDb {
  // `db` must stay declared before `store`: members are initialised in declaration order, and
  // opening the store needs the finished database name.
  explicit TempDb(StoreKind kind)
      : db(new_database(kind, std::filesystem::temp_directory_path())),
        store(std::move(open_store(db, 4).value())) {}
  ~TempDb() {
    // Members are destroyed after this body has run, so the store is released by hand first.
    // Otherwise the database would be dropped while the store still had it open.
    store.reset();
    drop_database(db);
  }
  std::string db;
  std::unique_ptr<Store> store;
};

// Each TEST_P of this fixture runs once per store kind, so both databases must give the same
// results. `store_name` supplies the readable part of the test name.
class Import : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Import, both_stores(), store_name);
class DemoSeed : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, DemoSeed, both_stores(), store_name);

// Copies the stations out in the order the store visits them. The tests below index into the
// result, so they depend on that order being stable.
std::vector<Station> all_stations(Store& s) {
  std::vector<Station> out;
  s.each_station([&](const Station& st) { out.push_back(st); });
  return out;
}

// The fixture holds eight records: two usable ones and six that are skipped with one warning each.
// A malformed record therefore costs only itself, not the import.
TEST_P(Import, MapsRecordsSkipsMalformedOnesAndIsIdempotent) {
  TempDb db(GetParam());
  const std::string fixture = std::string(ORVELLA_SERVICE_FIXTURES) + "/stations.json";
  auto first = import_stations(*db.store, fixture);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->imported, 2);
  EXPECT_EQ(first->skipped, 6);
  EXPECT_EQ(first->warnings.size(), 6u);

  auto again = import_stations(*db.store, fixture);
  ASSERT_TRUE(again);
  auto rows = all_stations(*db.store);
  // Still two rows after the second import, so known stations were matched rather than added
  // again.
  ASSERT_EQ(rows.size(), 2u);

  const Station& jazz = rows[0];
  EXPECT_EQ(jazz.name, "Fixture Jazz Berlin");
  EXPECT_EQ(jazz.stream, "http://stream.example/jazz.mp3");
  EXPECT_EQ(jazz.genres, "jazz,smooth jazz");
  EXPECT_EQ(jazz.country_id, 46);  // Deutschland
  EXPECT_EQ(jazz.bitrate, 128);
  EXPECT_EQ(jazz.codec, "MP3");
  EXPECT_EQ(jazz.confirmed, 1);
  EXPECT_EQ(jazz.logo[0], 1);
  ASSERT_GT(jazz.region_id, 0);
  auto regions = db.store->regions();
  // Two imports of a station in Berlin leave one region, and the station without a region has
  // added none.
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].name, "Berlin");

  const Station& info = rows[1];
  EXPECT_EQ(info.stream, "https://stream.example/info.m3u8");  // url when url_resolved is empty
  EXPECT_EQ(info.country_id, 49);                              // lower-case code
  EXPECT_EQ(info.bitrate, 64);
  EXPECT_EQ(info.confirmed, 0);
  EXPECT_EQ(info.region_id, 0);
  EXPECT_EQ(info.logo[0], 0);
}

// Three ways to fail as a whole: valid JSON that is not an array, an array cut off in the middle,
// and a file that cannot be opened. Each returns an error instead of a count of zero.
TEST_P(Import, RefusesAFileThatIsNotAStationList) {
  TempDb db(GetParam());
  EXPECT_FALSE(import_stations_json(*db.store, "{\"name\": 1}"));
  EXPECT_FALSE(import_stations_json(*db.store, "[{"));
  EXPECT_FALSE(import_stations(*db.store, "/nonexistent/file.json"));
}

// Seeds two separate databases and compares them row by row, ids included, so that other tests can
// rely on the same demo stations everywhere. The later counts check that the special cases are
// present.
TEST_P(DemoSeed, IsDeterministicAndCoversTheFailurePaths) {
  TempDb a(GetParam()), b(GetParam());
  auto na = seed_demo(*a.store);
  auto nb = seed_demo(*b.store);
  ASSERT_TRUE(na && nb);
  EXPECT_GE(na.value(), 280);
  EXPECT_EQ(seed_demo(*a.store).value(), 0);  // seeded once per database

  auto sa = all_stations(*a.store), sb = all_stations(*b.store);
  ASSERT_EQ(sa.size(), sb.size());
  std::set<int64_t> countries;
  std::set<std::string> names;
  for (size_t i = 0; i < sa.size(); ++i) {
    const Station &x = sa[i], &y = sb[i];
    EXPECT_EQ(std::tie(x.id, x.name, x.stream, x.genres, x.country_id, x.region_id, x.rank),
              std::tie(y.id, y.name, y.stream, y.genres, y.country_id, y.region_id, y.rank));
    countries.insert(x.country_id);
    // `insert` reports false for a name already in the set, which makes the set a check for
    // duplicates as well as a collection.
    EXPECT_TRUE(names.insert(x.name).second) << "duplicate name " << x.name;
  }
  EXPECT_GE(countries.size(), 20u);
  auto count = [&](auto pred) { return std::count_if(sa.begin(), sa.end(), pred); };
  // Exactly one station of each special kind: a second one would fail here just as a missing one
  // would.
  EXPECT_EQ(count([](const Station& s) { return s.dead == 1; }), 1);
  EXPECT_EQ(count([](const Station& s) { return s.confirmed == 0; }), 1);
  EXPECT_EQ(count([](const Station& s) { return s.areas.size() > 1; }), 1);
  EXPECT_EQ(count([](const Station& s) { return s.play_mode == "popup"; }), 1);
  EXPECT_EQ(count([](const Station& s) { return s.page_mode == "page"; }), 1);
  for (const char* kind : {"live.mp3", "live.aac", "stream.ogg", "live.m3u8", "stream.mpd",
                           "stall.mp3", "refuse.mp3", "mms://"})
    EXPECT_GT(count([&](const Station& s) { return s.stream.find(kind) != std::string::npos; }), 0)
        << kind;
}

}  // namespace
}  // namespace orv::test
