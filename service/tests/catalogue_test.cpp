// Catalogue actions against the demo directory.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// Sends catalogue requests to a server holding the demo directory and checks the JSON that comes
// back. List answers are arrays of groups, each with its stations under "ch"; an object with
// "status" stands for no data, so the tests look at the shape before they index into groups. The
// fixture keeps one running server per store kind and the tests only read from it, which lets them
// share it in any order. The country constant used as the server's default also decides what
// requests without a usable listener country get.
constexpr int64_t kGermany = 46, kFrance = 49;

// Only the presence of these keys is checked, so an entry may carry an empty value but may not
// leave the key out.
const std::vector<std::string> kEntryMembers = {"id", "n",   "l", "l2x", "l4x", "lv", "c",   "r",
                                                "g",  "nen", "u", "shq", "rno", "d",  "idc", "rid"};

// Call this before using groups[0]: it fails on an object (no data) and on an empty array. A
// failed ASSERT leaves only this helper; the calling test goes on.
void expect_entries(const json& groups) {
  ASSERT_TRUE(groups.is_array());
  ASSERT_FALSE(groups.empty());
  for (const auto& g : groups) {
    ASSERT_TRUE(g.contains("n") && g.contains("rid") && g["ch"].is_array()) << g.dump();
    for (const auto& e : g["ch"])
      for (const auto& m : kEntryMembers) EXPECT_TRUE(e.contains(m)) << m << " in " << e.dump();
  }
}

// One seeded service per store for the whole suite.
class Catalogue : public ::testing::TestWithParam<StoreKind> {
 protected:
  // The map lookup inserts a null pointer the first time a store kind is seen, and the server is
  // built then; later tests of that kind find it ready.
  void SetUp() override {
    auto& s = servers[GetParam()];
    if (!s)
      s = std::make_unique<TestServer>(GetParam(), [](Config& c) { c.default_country = kGermany; });
    server = s.get();
  }
  // Stops the servers after the suite's last test instead of leaving them to static destruction at
  // program exit.
  static void TearDownTestSuite() { servers.clear(); }
  // Static because gtest builds a new fixture object for each test. The map owns the servers;
  // `server` below only borrows one.
  static inline std::map<StoreKind, std::unique_ptr<TestServer>> servers;
  TestServer* server = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Stores, Catalogue, both_stores(), store_name);

TEST_P(Catalogue, CountriesAndRegions) {
  json countries = server->json("v=5.1&o=lnx&a=LC");
  ASSERT_GE(countries.size(), 20u);
  std::map<std::string, std::string> flag_names;
  // Keyed by the country's own name, so the checks do not depend on the list's order.
  for (const auto& c : countries) flag_names[c["n"]] = c["nen"];
  EXPECT_EQ(flag_names["Deutschland"], "Germany");
  EXPECT_EQ(flag_names["日本"], "Japan");

  // The 4 rows are a leading row with i = 0 and three regions. Country 999 has no regions, so only
  // the leading row is left.
  json regions = server->json("v=5.1&o=lnx&a=LR&country=46");
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_EQ(regions[0]["i"], 0);  // not a region
  EXPECT_EQ(regions[1]["n"], "Bayern");
  EXPECT_EQ(server->json("v=5.1&o=lnx&a=LR&country=999").size(), 1u);
}

TEST_P(Catalogue, CountryListsResolveTheListenersCountry) {
  struct Case {
    std::string fields;
    std::string country;  // "" = no data
  };
  // A non-zero id names the country and wins over cid: cid=46 with id=49 gives France. With id=0
  // the listener's cid decides, and an empty or non-numeric cid falls back to the default, 46. A
  // bad id does not fall back: it gives no data.
  const std::vector<Case> cases = {
      {"cid=&id=0", "Deutschland"},     // first start: the configured default
      {"cid=49&id=0", "France"},        // known listener
      {"cid=abc&id=0", "Deutschland"},  // nonsense cid
      {"cid=46&id=49", "France"},       // another country
      {"cid=46&id=30", ""},             // a country without stations
      {"cid=46&id=x", ""},
  };
  for (const auto& c : cases) {
    json groups = server->json("v=5.1&o=lnx&a=RC&" + c.fields + "&lg=en");
    if (c.country.empty()) {
      EXPECT_TRUE(groups.is_object() && groups.contains("status")) << c.fields;
      continue;
    }
    expect_entries(groups);
    EXPECT_EQ(groups[0]["n"], "ORVML") << c.fields;
    EXPECT_EQ(groups[0]["c"], c.country) << c.fields;
    // The group's country id must agree with the one its stations carry.
    EXPECT_EQ(groups[0]["cid"], groups[0]["ch"][0]["idc"]) << c.fields;
    for (const auto& g : groups)
      for (const auto& e : g["ch"]) EXPECT_EQ(e["c"], c.country);
  }
  // Region groups link to their region; the first group is the most popular.
  json de = server->json("v=5.1&o=lnx&a=RC&cid=&id=46&lg=en");
  std::set<std::string> titles;
  for (const auto& g : de) titles.insert(g["n"].get<std::string>());
  EXPECT_TRUE(titles.count("Bayern") && titles.count("Hamburg") && titles.count("ALL"));
}

TEST_P(Catalogue, RegionAndSectionLists) {
  json de = server->json("v=5.1&o=lnx&a=RC&cid=&id=46&lg=en");
  // The region's id is looked up by name in the country list, so the test does not rely on the ids
  // the seed hands out. 0 means not found and stops the test.
  int64_t bayern = 0;
  for (const auto& g : de)
    if (g["n"] == "Bayern") bayern = g["rid"];
  ASSERT_GT(bayern, 0);
  json region = server->json("v=5.1&o=lnx&a=RR&cid=46&id_region=" + std::to_string(bayern) +
                             "&id_country=46&lg=en");
  expect_entries(region);
  EXPECT_EQ(region[0]["n"], "Bayern");
  for (const auto& e : region[0]["ch"]) EXPECT_EQ(e["r"], "Bayern");

  struct Case {
    std::string region, country;
    bool data;
  };
  // id_region takes a region's number or a section name. For the names starting with G, id_country
  // carries a genre instead of a country number, so GCOUNTRY with "schlager" has to take its
  // country from cid=46. An unknown genre, number or name gives no data.
  for (const Case& c : std::vector<Case>{{"ORVML", "46", true},
                                         {"NEW", "46", true},
                                         {"ALL", "49", true},
                                         {"GORVML", "jazz", true},
                                         {"GCOUNTRY", "schlager", true},
                                         {"GALL", "nosuchgenre", false},
                                         {"99999", "46", false},
                                         {"BOGUS", "46", false}}) {
    json r = server->json("v=5.1&o=lnx&a=RR&cid=46&id_region=" + c.region +
                          "&id_country=" + c.country + "&lg=en");
    EXPECT_EQ(r.is_array(), c.data) << c.region << " " << c.country;
    if (!c.data) continue;
    expect_entries(r);
    EXPECT_EQ(r[0]["n"], c.region);
    if (c.region == "GCOUNTRY") {
      for (const auto& e : r[0]["ch"]) EXPECT_EQ(e["c"], "Deutschland");
    }
  }
}

TEST_P(Catalogue, GenreLists) {
  struct Case {
    std::string key;  // as the client sends it (encoded)
    std::vector<std::string> tags;
  };
  // A key may list several tags, and a station needs just one of them: the second key decodes to
  // four. In the third, %26 keeps the "&" inside the tag; unescaped, it would end the field.
  const std::vector<Case> cases = {
      {"jazz", {"jazz"}},
      {"rock%2Cgrunge%2Cclassic%20rock%2Cpunk", {"rock", "grunge", "classic rock", "punk"}},
      {"drum%26bass", {"drum&bass"}},
  };
  for (const auto& c : cases) {
    json groups = server->json("v=5.1&o=lnx&a=RG&cid=46&genre=" + c.key + "&lg=en");
    expect_entries(groups);
    EXPECT_EQ(groups[0]["n"], "GORVML");
    // The group repeats the key in decoded form, such as "drum&bass" for drum%26bass.
    EXPECT_EQ(groups[0]["g"], parse_field_string("k=" + c.key).value()[0].second);
    for (const auto& g : groups)
      for (const auto& e : g["ch"]) {
        // Whole tags are compared, so a station tagged only "classic rock" does not count as a
        // match for "rock".
        auto tags = split(e["g"].get<std::string>(), ',');
        bool any = false;
        for (const auto& t : c.tags) any |= std::find(tags.begin(), tags.end(), t) != tags.end();
        EXPECT_TRUE(any) << e["g"] << " for " << c.key;
      }
  }
  // This key selects by the stream flag: the stations of the first group must have shq set,
  // whatever their tags.
  json hq = server->json("v=5.1&o=lnx&a=RG&cid=46&genre=hqstreams&lg=en");
  expect_entries(hq);
  for (const auto& e : hq[0]["ch"]) EXPECT_TRUE(e["shq"].get<bool>());
  EXPECT_TRUE(server->json("v=5.1&o=lnx&a=RG&cid=46&genre=polka&lg=en").contains("status"));
}

TEST_P(Catalogue, SearchFindsByEachKind) {
  struct Case {
    std::string query;  // encoded
    std::string group;  // expected among the answer's groups; "" = nothing found
  };
  // The expected group only has to be among those returned, since one word can match in several
  // ways. The rows also cover lower case with a trailing space, and a country found by its own and
  // its English name.
  const std::vector<Case> cases = {
      {"M%C3%BCnchen", "SCITY"},    {"m%C3%BCnchen%20", "SNAME"}, {"Bayern", "SREGION"},
      {"deutschland", "SCOUNTRY"},  {"germany", "SCOUNTRY"},      {"jazz", "SGENRE"},
      {"{call sign}", "SCALLSIGN"}, {"Horizon", "SNAME"},         {"qqqzzz", ""},
  };
  std::string call_sign;
  // Call signs come from the seed, so the first non-empty one is taken here and put in place of
  // the "{call sign}" mark below.
  server->service().store().each_station([&](const Station& s) {
    if (call_sign.empty()) call_sign = s.call_sign;
  });
  ASSERT_FALSE(call_sign.empty());
  // By value, because the mark is replaced in the copy while the table stays const.
  for (auto c : cases) {
    if (c.query == "{call sign}") c.query = call_sign;
    json r = server->json("v=5.1&o=lnx&a=RS&cid=46&query=" + c.query + "&lg=en");
    if (c.group.empty()) {
      EXPECT_TRUE(r.is_object() && r.contains("status")) << c.query;
      continue;
    }
    expect_entries(r);
    std::set<std::string> groups;
    for (const auto& g : r) groups.insert(g["n"].get<std::string>());
    EXPECT_TRUE(groups.count(c.group)) << c.query << " gave " << r.dump().substr(0, 300);
  }
}

TEST_P(Catalogue, SuggestionsPutNamePrefixesFirst) {
  json r = server->json("v=5.1&o=lnx&a=RSSG&cid=46&query=ber&lg=en");
  expect_entries(r);
  auto& ch = r[0]["ch"];
  ASSERT_GE(ch.size(), 3u);
  EXPECT_EQ(fold(ch[0]["n"].get<std::string>()).rfind("ber", 0), 0u);
  bool seen_other = false;  // prefixed names come before all others
  for (const auto& e : ch) {
    bool prefixed = fold(e["n"].get<std::string>()).rfind("ber", 0) == 0;
    EXPECT_FALSE(prefixed && seen_other) << r.dump();
    // Updated after the check, so an entry is judged by those before it. In the order prefixed,
    // other, prefixed, the third entry fails.
    seen_other |= !prefixed;
  }
  EXPECT_TRUE(server->json("v=5.1&o=lnx&a=RSSG&cid=46&query=qqqzzz&lg=en").contains("status"));
}

}  // namespace
}  // namespace orv::test
