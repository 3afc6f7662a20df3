// A signed-in listener's lists against a real service: favourites with
// categories, saved songs, history with its day dates and the last station,
// list dates, and concurrent changes.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <thread>

#include "account_client.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// Every test in this fixture runs against both store kinds, each time with a server of its own.
class Lists : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Lists, both_stores(), store_name);

// Returns the first `n` station ids in the store's order, or fewer if it holds fewer. The visit
// itself cannot be stopped early, so later stations are passed over by the callback.
std::vector<int64_t> stations(TestServer& server, size_t n) {
  std::vector<int64_t> ids;
  server.service().store().each_station([&](const Station& s) {
    if (ids.size() < n) ids.push_back(s.id);
  });
  return ids;
}

// Joins ids in the form the `stringids` parameter takes: {3, 7} becomes "3,7", with no comma at
// either end.
std::string ids_text(std::initializer_list<int64_t> ids) {
  std::string out;
  for (auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

// Group title → station ids, in answer order.
std::vector<std::pair<std::string, std::vector<int64_t>>> groups_of(const json& answer) {
  std::vector<std::pair<std::string, std::vector<int64_t>>> out;
  for (const auto& g : answer) {
    out.push_back({g["n"], {}});
    for (const auto& e : g["ch"]) out.back().second.push_back(e["id"]);
  }
  return out;
}

// Every change answers the list's new date, later than any before it.
int64_t expect_newer(const json& answer, int64_t& last) {
  EXPECT_EQ(answer.value("status", 0), 1) << answer.dump();
  // A missing `ts` reads as 0 and so fails the comparison below. `last` is passed by reference and
  // moves on with each call, which chains all changes of one list into a single rising sequence.
  int64_t ts = answer.value("ts", int64_t{0});
  EXPECT_GT(ts, last) << answer.dump();
  last = ts;
  return ts;
}

// Follows one account through adding, grouping, renaming, moving and removing. A request that
// changes something answers status 1 with a new date. One that changes nothing answers exactly
// {"status": 0}, without a date, so the client's copy stays current.
TEST_P(Lists, FavouritesWithCategories) {
  TestServer server(GetParam(), fast_passwords);
  auto s = stations(server, 5);
  auto ann = Listener::signed_up(server, "ann@example.org");
  int64_t fav_date = 0;

  auto empty = ann.get("a=RF&cid=1&lastUpdated=0");
  // An account without favourites still gets one group, which carries the total of 0.
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0]["totalfavs"], 0);

  expect_newer(ann.post("a=AF&stringids=" + ids_text({s[0], s[1], s[2]})), fav_date);
  // One new id is enough to make this a change. The repeated station is not stored twice, as the
  // total of 4 further down confirms.
  expect_newer(ann.post("a=AF&stringids=" + ids_text({s[3], s[0]})), fav_date);  // s[0] again
  EXPECT_EQ(ann.post("a=AF&stringids=" + ids_text({s[1]})), json({{"status", 0}}));
  EXPECT_EQ(ann.post("a=AF&stringids=999999999"), json({{"status", 0}}));  // no such station

  // Encoded because a bare "&" in the name would end the parameter there and leave the category
  // named "Jazz ".
  auto jazz = ann.post("a=CFC&categoryName=" + percent_encode("Jazz & Blues"));
  expect_newer(jazz, fav_date);
  EXPECT_EQ(ann.post("a=CFC&categoryName=" + percent_encode("Jazz & Blues")),
            json({{"status", 0}}));
  expect_newer(ann.post("a=CFC&categoryName=News"), fav_date);
  auto cats = ann.get("a=LFC&lastUpdated=INIT");
  ASSERT_EQ(cats.size(), 2u);
  EXPECT_EQ(cats[0]["c"], "Jazz & Blues");
  const int64_t jazz_id = cats[0]["i"], news_id = cats[1]["i"];

  // Renaming keeps the id and the place; another category's name or id changes nothing.
  const std::string jazz_ref = "a=UFC&id=" + std::to_string(jazz_id) + "&categoryName=";
  expect_newer(ann.post(jazz_ref + "Jazz"), fav_date);
  EXPECT_EQ(ann.post(jazz_ref + "News"), json({{"status", 0}}));
  expect_newer(ann.post(jazz_ref + percent_encode("Jazz & Blues")), fav_date);
  // Comparing with the list fetched before the renames checks ids, names and order together, now
  // that the old name is back.
  EXPECT_EQ(ann.get("a=LFC&lastUpdated=INIT"), cats);

  expect_newer(ann.post("a=MF&stringids=" + ids_text({s[1], s[3]}) +
                        "&idcategory=" + std::to_string(jazz_id)),
               fav_date);
  expect_newer(
      ann.post("a=MF&stringids=" + ids_text({s[2]}) + "&idcategory=" + std::to_string(news_id)),
      fav_date);
  auto rf = ann.get("a=RF&cid=1&lastUpdated=0");
  EXPECT_EQ(rf[0]["totalfavs"], 4);
  using Groups = std::vector<std::pair<std::string, std::vector<int64_t>>>;
  // Favourites without a category come first, in a group titled with a single space. The named
  // categories follow in the order they were created.
  EXPECT_EQ(groups_of(rf),
            (Groups{{" ", {s[0]}}, {"Jazz & Blues", {s[1], s[3]}}, {"News", {s[2]}}}));

  // Back to no category; then removing a category keeps its favourites.
  expect_newer(ann.post("a=MF&stringids=" + ids_text({s[3]}) + "&idcategory=null"), fav_date);
  expect_newer(ann.post("a=RFC&id=" + std::to_string(jazz_id)), fav_date);
  const int64_t cats_date = fav_date;  // one date for both lists
  EXPECT_EQ(ann.post("a=RFC&id=" + std::to_string(jazz_id)), json({{"status", 0}}));
  // The two Jazz favourites not only survive: s[1] joins the uncategorised group between s[0] and
  // s[3], which keeps the order in which they were added.
  EXPECT_EQ(groups_of(ann.get("a=RF&cid=1&lastUpdated=0")),
            (Groups{{" ", {s[0], s[1], s[3]}}, {"News", {s[2]}}}));

  // Another account's category is not this one's to use.
  auto bob = Listener::signed_up(server, "bob@example.org");
  EXPECT_EQ(bob.post("a=AF&stringids=" + ids_text({s[4]}))["status"], 1);
  // The News category still exists at this point, so the refusal comes from its belonging to
  // another account and not from an unknown id.
  EXPECT_EQ(
      bob.post("a=MF&stringids=" + ids_text({s[4]}) + "&idcategory=" + std::to_string(news_id)),
      json({{"status", 0}}));

  // `fe` of station details follows the favourites.
  EXPECT_EQ(ann.get("a=R&id=" + std::to_string(s[0]) + "&demoMode=0&lg=en")["fe"], 1);
  EXPECT_EQ(ann.get("a=R&id=" + std::to_string(s[4]) + "&demoMode=0&lg=en")["fe"], 0);
  // A listener who has not signed in gets 0 even for a station that is a favourite of someone
  // else.
  EXPECT_EQ(Listener(server).get("a=R&id=" + std::to_string(s[0]) + "&demoMode=0&lg=en")["fe"], 0);

  expect_newer(ann.post("a=RFV&stringids=" + ids_text({s[0], s[2]})), fav_date);
  EXPECT_EQ(ann.post("a=RFV&stringids=" + ids_text({s[0]})), json({{"status", 0}}));
  auto rec = ann.get("a=UO");
  EXPECT_EQ(rec["fdu"], fav_date);  // the record's dates follow the changes
  // Removing a category changed both lists, so both took that date. Removing favourites afterwards
  // moved only `fdu`, and the category date must still be the earlier one.
  EXPECT_EQ(rec["fcdu"], cats_date);
  EXPECT_EQ(ann.get("a=RF&cid=1&lastUpdated=0")[0]["totalfavs"], 2);
}

// Long lists: no count limit of their own (the body limit is the only one), on
// registration with signed-out favourites and on the changes of a signed-in list.
TEST_P(Lists, LongIdListsAreTakenWhole) {
  TestServer server(GetParam(), fast_passwords);
  // Every station of the test directory, then ids of none (left out, as any unknown id) up to 2,000.
  auto s = stations(server, 2000);
  ASSERT_GT(s.size(), 100u);
  const int64_t real = static_cast<int64_t>(s.size());
  for (int64_t id = 900000000; s.size() < 2000; ++id) s.push_back(id);
  std::string all;
  for (auto id : s) all += (all.empty() ? "" : ",") + std::to_string(id);

  Listener anon(server);
  EXPECT_EQ(anon.post("a=UR&user=long%40example.org&pass=secret1&language=en&lg=en&favoritesIds=" +
                      all),
            json({{"status", 1}}));
  Listener ann(server);
  ASSERT_TRUE(ann.sign_in("long@example.org", "secret1"));
  EXPECT_EQ(ann.get("a=RF&cid=1&lastUpdated=0")[0]["totalfavs"], real);

  EXPECT_EQ(ann.post("a=RFV&stringids=" + all).value("status", -1), 1);
  EXPECT_EQ(ann.get("a=RF&cid=1&lastUpdated=0")[0]["totalfavs"], 0);
  EXPECT_EQ(ann.post("a=AF&stringids=" + all).value("status", -1), 1);
  EXPECT_EQ(ann.get("a=RF&cid=1&lastUpdated=0")[0]["totalfavs"], real);
}

// Category names are limited in characters, so a name in any script gets the same room.
TEST_P(Lists, CategoryNamesCountCharacters) {
  TestServer server(GetParam(), fast_passwords);
  auto ann = Listener::signed_up(server, "ann@example.org");
  std::string kana;  // "ア" is three bytes in UTF-8
  for (int i = 0; i < 100; ++i) kana += "\xe3\x82\xa2";
  struct Case {
    std::string name;
    int http;
  };
  const std::vector<Case> cases = {
      {kana, 200},                    // 100 characters, 300 bytes
      {kana + "\xe3\x82\xa2", 400},   // 101 characters
      {std::string(100, 'x'), 200},
      {std::string(101, 'x'), 400},
      {"  " + std::string(100, 'y') + "  ", 200},  // counted after trimming
  };
  for (const auto& c : cases)
    EXPECT_EQ(ann.status("POST", "a=CFC&categoryName=" + percent_encode(c.name)), c.http) << c.name;
  auto cats = ann.get("a=LFC&lastUpdated=INIT");
  ASSERT_EQ(cats.size(), 3u);
  EXPECT_EQ(cats[0]["c"], kana);
  const std::string rename = "a=UFC&id=" + std::to_string(cats[0]["i"].get<int64_t>()) + "&categoryName=";
  EXPECT_EQ(ann.status("POST", rename + percent_encode(kana + "\xe3\x82\xa2")), 400);
  EXPECT_EQ(ann.post(rename + percent_encode(std::string(99, 'z') + "\xe3\x82\xa2")).value("status", -1), 1);
}

// Two sessions of one account add 40 stations at the same time. If an add rewrote the list from an
// outdated copy, the final total would fall short; if dates were not handed out one by one, the
// set of dates would.
TEST_P(Lists, ConcurrentAddsKeepEveryFavourite) {
  TestServer server(GetParam(), fast_passwords);
  auto s = stations(server, 40);
  ASSERT_EQ(s.size(), 40u);
  auto ann = Listener::signed_up(server, "ann@example.org");
  Listener second(server);
  ASSERT_TRUE(second.sign_in("ann@example.org", "secret1"));
  std::vector<json> answers(s.size());
  // Steps by two, so one thread takes the even places and the other the odd ones. `answers`
  // already has its full size, and the threads write to different elements, so no lock is needed.
  auto run = [&](Listener& l, size_t from) {
    for (size_t i = from; i < s.size(); i += 2)
      answers[i] = l.post("a=AF&stringids=" + std::to_string(s[i]));
  };
  std::thread a([&] { run(ann, 0); }), b([&] { run(second, 1); });
  a.join();
  b.join();
  std::set<int64_t> dates;
  for (const auto& r : answers) {
    EXPECT_EQ(r.value("status", 0), 1);
    dates.insert(r.value("ts", int64_t{0}));
  }
  EXPECT_EQ(dates.size(), s.size());  // every change got its own date
  EXPECT_EQ(ann.get("a=RF&cid=1&lastUpdated=0")[0]["totalfavs"], 40);
}

// A list the database cannot read is a failure, never an empty list (which
// the client would keep as the listener's list) and never a lost session.
TEST_P(Lists, UnreadableListFailsInsteadOfAnsweringEmpty) {
  TestServer server(GetParam(), fast_passwords);
  auto ann = Listener::signed_up(server, "ann@example.org");
  ann.post("a=AS&song=Solo&artist=Ann&idradio=" + std::to_string(stations(server, 1)[0]));
  server.exec_sql("ALTER TABLE song RENAME TO song_gone");
  EXPECT_EQ(ann.status("GET", "a=BS&cid=1&lastUpdated=0"), 500);
  // The failed list must not look like a lost sign-in: the same session still reads the account
  // record while the table is gone.
  EXPECT_TRUE(ann.get("a=UO").contains("fdu"));  // still signed in
  server.exec_sql("ALTER TABLE song_gone RENAME TO song");
  // With the table back, the song is still there, so the failed read has changed nothing.
  EXPECT_EQ(ann.get("a=BS&cid=1&lastUpdated=0").size(), 1u);
}

TEST_P(Lists, SongsAndHistory) {
  TestServer server(GetParam(), fast_passwords);
  auto s = stations(server, 3);
  auto ann = Listener::signed_up(server, "ann@example.org");
  int64_t songs_date = 0, history_date = 0;

  const std::string song = "a=AS&song=" + percent_encode("Blue in Green") +
                           "&artist=" + percent_encode("Miles Davis") +
                           "&idradio=" + std::to_string(s[0]);
  expect_newer(ann.post(song), songs_date);
  expect_newer(ann.post("a=AS&song=Solo&artist=&idradio=" + std::to_string(s[1])), songs_date);
  // Saving a known song again counts as a change and moves it to the top, which is why it comes
  // before "Solo" below although it was first saved earlier.
  expect_newer(ann.post(song), songs_date);  // again: one entry, now newest
  auto list = ann.get("a=BS&cid=1&lastUpdated=0");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["s"], "Blue in Green");
  EXPECT_EQ(list[0]["a"], "Miles Davis");
  EXPECT_TRUE(list[0]["t"].is_number_integer());
  expect_newer(ann.post("a=RSO&song=" + percent_encode("Blue in Green") + "&artist=" +
                        percent_encode("Miles Davis") + "&idradio=" + std::to_string(s[0])),
               songs_date);
  EXPECT_EQ(ann.post("a=RSS&stringids=999999"), json({{"status", 0}}));
  // Removes by entry id, while RSO above names the song by title, artist and station. With that
  // song gone, "Solo" is the entry at index 0.
  expect_newer(ann.post("a=RSS&stringids=" +
                        std::to_string(ann.get("a=BS&cid=1&lastUpdated=0")[0]["i"].get<int64_t>())),
               songs_date);
  EXPECT_TRUE(ann.get("a=BS&cid=1&lastUpdated=0").empty());

  // History: one entry per station, newest first, dated "YYYY-MM-DD HH:MM:SS".
  for (int64_t id : {s[0], s[1], s[0]})
    expect_newer(ann.post("a=SRU&id=" + std::to_string(id) + "&name=Radio&sync=0"), history_date);
  // Three visits to two stations leave two entries. The second visit to s[0] moved it ahead of
  // s[1].
  auto h = ann.get("a=RH&cid=1&lastUpdated=0&lg=en");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0]["id"], s[0]);
  EXPECT_EQ(h[1]["id"], s[1]);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  const std::string dt = h[0]["dt"];
  // Ten characters of date, one space and eight of time make 19. The date is compared with the
  // local day, not the UTC day, as the service writes local time.
  EXPECT_EQ(dt.size(), 19u);
  EXPECT_EQ(dt.substr(0, 10), today);
  EXPECT_EQ(dt[10], ' ');
  EXPECT_EQ(ann.get("a=UO")["lsri"], 0);  // sync=0 leaves the last station alone

  // sync=1 records the last station; with history off only that.
  expect_newer(ann.post("a=SRU&id=" + std::to_string(s[2]) +
                        "&name=" + percent_encode("Radio Zwei") + "&sync=1"),
               history_date);
  auto rec = ann.get("a=UO");
  EXPECT_EQ(rec["lsri"], s[2]);
  EXPECT_EQ(rec["lsrn"], "Radio Zwei");
  ASSERT_TRUE(ann.raw("POST", "a=SS&setting=syncUserHistory&value=0"));
  // With history off the answer is status 0 but still carries the unchanged history date. The
  // visit adds no entry, so the count stays at 3, yet sync=1 still updates the last station.
  auto off = ann.post("a=SRU&id=" + std::to_string(s[1]) + "&name=Other&sync=1");
  EXPECT_EQ(off["status"], 0);
  EXPECT_EQ(off["ts"], history_date);
  EXPECT_EQ(ann.get("a=RH&cid=1&lastUpdated=0&lg=en").size(), 3u);
  EXPECT_EQ(ann.get("a=UO")["lsrn"], "Other");

  // Clearing the history is a change too and gets a new date of its own.
  expect_newer(ann.post("a=CH"), history_date);
  EXPECT_TRUE(ann.get("a=RH&cid=1&lastUpdated=0&lg=en").empty());
  rec = ann.get("a=UO");
  EXPECT_EQ(rec["hdu"], history_date);
  // None of the history changes has touched the date of the saved songs: each list keeps its own.
  EXPECT_EQ(rec["sdu"], songs_date);
}

}  // namespace
}  // namespace orv::test
