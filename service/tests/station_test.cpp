// One station: details, a similar station, now playing.
#include <gtest/gtest.h>

#include "demo/tracks.hpp"
#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// Each TEST_P below runs once for every store kind in both_stores(), which GetParam() hands to the
// TestServer.
class OneStation : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, OneStation, both_stores(), store_name);

// Ids of demo stations picked by a property.
int64_t find_station(TestServer& s, const std::function<bool(const Station&)>& pred) {
  int64_t id = 0;
  // The callback cannot end the walk, so the test of `id` keeps the first match and ignores later
  // ones. The result is 0 when nothing matches, which is why callers check for an id above 0.
  s.service().store().each_station([&](const Station& st) {
    if (!id && pred(st)) id = st.id;
  });
  return id;
}

TEST_P(OneStation, DetailsCarryTheWholeRecord) {
  TestServer server(GetParam());
  // A station with a high-quality stream is needed, because the checks below compare both
  // addresses and both bit rates.
  int64_t id = find_station(server, [](const Station& s) { return !s.stream_hq.empty(); });
  ASSERT_GT(id, 0);
  json r = server.json("v=5.1&o=lnx&a=R&id=" + std::to_string(id) + "&demoMode=0&lg=en");
  for (const char* m :
       {"i",    "n",  "s",    "br",   "cd",  "shq",  "brHQ", "cdHQ", "u",  "il",   "il2x",
        "il4x", "im", "im2x", "im4x", "sl",  "sl2x", "sl4x", "lv",   "c",  "r",    "ci",
        "nen",  "g",  "d",    "h",    "sn",  "pn",   "ea",   "fb",   "cs", "iapp", "aap",
        "wapp", "a",  "sa",   "de",   "rno", "s2",   "u2",   "fe"})
    EXPECT_TRUE(r.contains(m)) << m;
  EXPECT_EQ(r["i"], id);
  EXPECT_EQ(r["fe"], 0);  // signed out
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r["s"].get<std::string>().rfind(server.base() + "streams/", 0), 0u) << r["s"];
  EXPECT_NE(r["shq"], r["s"]);
  EXPECT_GT(r["brHQ"].get<int>(), r["br"].get<int>());

  // Station features the player reacts to.
  struct Case {
    const char* name;
    std::function<void(const json&)> check;
  };
  const std::vector<Case> cases = {
      {"Demo Gone FM", [](const json& j) { EXPECT_EQ(j["de"], 1); }},
      {"Demo Unconfirmed Radio", [](const json& j) { EXPECT_EQ(j["sa"], 0); }},
      {"Demo Area Radio", [](const json& j) { EXPECT_EQ(j["a"], "Nederland,Belgique"); }},
      {"Demo Popup Radio", [](const json& j) { EXPECT_EQ(j["u"], "popup"); }},
      {"Demo Page Radio",
       [&](const json& j) {
         EXPECT_EQ(j["u2"], "page");
         EXPECT_EQ(j["s2"].get<std::string>().rfind(server.base(), 0), 0u);
       }},
      {"Demo MMS Radio",
       [](const json& j) { EXPECT_EQ(j["s"].get<std::string>().rfind("mms://", 0), 0u); }},
  };
  for (const auto& c : cases) {
    int64_t sid = find_station(server, [&](const Station& s) { return s.name == c.name; });
    ASSERT_GT(sid, 0) << c.name;
    c.check(server.json("v=5.1&o=lnx&a=R&id=" + std::to_string(sid) + "&demoMode=0&lg=en"));
  }
  // An unknown id is answered with a "status" member.
  EXPECT_TRUE(server.json("v=5.1&o=lnx&a=R&id=999999&demoMode=0&lg=en").contains("status"));
}

TEST_P(OneStation, PageScrapeFindsTheStreamTheWayThePlayerLooksForIt) {
  TestServer server(GetParam());
  int64_t id = find_station(server, [](const Station& s) { return s.page_mode == "page"; });
  json r = server.json("v=5.1&o=lnx&a=R&id=" + std::to_string(id) + "&demoMode=0&lg=en");
  auto page = server.client().Get(r["s2"].get<std::string>().substr(server.base().size() - 1));
  ASSERT_TRUE(page && page->status == 200);
  std::string text = page->body;
  for (size_t p; (p = text.find("\\/")) != std::string::npos;) text.replace(p, 2, "/");
  EXPECT_NE(text.find(r["s"].get<std::string>()), std::string::npos);
}

TEST_P(OneStation, SimilarStationSharesTheFirstGenre) {
  TestServer server(GetParam());
  json current = server.json("v=5.1&o=lnx&a=R&id=5&demoMode=0&lg=en");
  // The first entry of the comma-separated list is the genre that the similar stations must share.
  const std::string genre = split(current["g"].get<std::string>(), ',')[0];
  // Asked several times, so that the rules are checked on more than one answer if the choice
  // varies.
  for (int i = 0; i < 5; ++i) {
    json s = server.json("v=5.1&a=SRS&o=lnx&id=5&cid=46");
    ASSERT_TRUE(s.contains("i")) << s.dump();
    EXPECT_NE(s["i"], 5);
    EXPECT_EQ(split(s["g"].get<std::string>(), ',').size() > 0, true);
    auto tags = split(s["g"].get<std::string>(), ',');
    // Whole tags are compared, so a genre that is merely part of a longer tag does not count.
    EXPECT_NE(std::find(tags.begin(), tags.end(), genre), tags.end()) << s["g"] << " vs " << genre;
  }
  EXPECT_TRUE(server.json("v=5.1&a=SRS&o=lnx&id=999999&cid=46").contains("status"));
}

TEST_P(OneStation, NowPlayingFollowsTheTrackList) {
  TestServer server(GetParam());
  // One station of each kind: the first must name a track, the second must answer with a status.
  int64_t with = find_station(server, [](const Station& s) { return s.now_playing; });
  int64_t without = find_station(server, [](const Station& s) { return !s.now_playing; });
  json np = server.json("v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(with));
  // Read after the answer has arrived, so it can already be the next track. The look 5 seconds
  // back covers that change.
  const Track& now = current_track(with);
  // The track may turn over between the request and this line: accept either.
  const Track& before = track_at(with, std::chrono::system_clock::now() - std::chrono::seconds(5));
  EXPECT_TRUE(np["a"] == now.artist || np["a"] == before.artist) << np.dump();
  EXPECT_TRUE(np.contains("s"));
  // Pictures are optional, but when the member is there all three addresses must lead to an image.
  if (np.contains("ia")) {
    for (const char* k : {"o", "m", "s"}) {
      std::string url = np["ia"][k];
      auto pic = server.client().Get(url.substr(server.base().size() - 1));
      ASSERT_TRUE(pic);
      EXPECT_EQ(pic->status, 200) << url;
      // A PNG file starts with the byte 0x89 followed by the letters "PNG", so the comparison
      // begins at index 1.
      EXPECT_EQ(pic->body.substr(1, 3), "PNG");
    }
  }
  EXPECT_TRUE(
      server.json("v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(without)).contains("status"));
}

}  // namespace
}  // namespace orv::test
