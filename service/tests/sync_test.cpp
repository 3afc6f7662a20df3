// Settings sync ("SS" and the account record) and the user file ("EU"/"IU").
#include <gtest/gtest.h>

#include "account_client.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// Each TEST_P below runs once per store kind, with GetParam() picking the database its TestServer
// creates, so both stores must give the same answers.
class Sync : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Sync, both_stores(), store_name);

// The cases run in order against one account, and the record is read once at the end. A refused
// case therefore has to leave behind what the earlier accepted ones stored.
TEST_P(Sync, SettingsAreSavedAndRefused) {
  TestServer server(GetParam(), fast_passwords);
  auto ann = Listener::signed_up(server, "ann@example.org");
  struct Case {
    std::string setting, value;
    int http;
  };
  // A list of settings pairs with its values by position and is taken whole or not at all.
  // "syncVolume,syncLanguage" with "0,2" fails on the second value, so syncVolume must still be 1
  // afterwards; with the single value "0" the counts differ and it fails too.
  const std::vector<Case> cases = {
      // All nine switches at once, in the client's order.
      {"syncSelectedRadio,syncVolume,syncLightsOff,syncAutoplay,syncHQStream,syncColorScheme,"
       "syncInitialView,syncZappingMode,syncLanguage",
       "0,1,1,1,0,1,0,1,0", 200},
      {"soundVolume", "50", 200},
      {"lightsOff", "1", 200},
      {"autoplayLastSelectedRadio", "1", 200},
      {"HQStream", "1", 200},
      {"colorScheme", "7", 200},
      {"initialView", "3", 200},
      {"initialViewExt", percent_encode(percent_encode("rock,pop")), 200},
      {"zappingMode", "1", 200},
      {"language", "pt-BR", 200},
      {"syncUserHistory", "0", 200},
      // Refused, and nothing of them stored.
      {"soundVolume", "101", 400},
      {"soundVolume", "loud", 400},
      {"lightsOff", "2", 400},
      {"language", percent_encode("en'; DROP TABLE user;--"), 400},
      {"lastRadioId", "5", 400},  // comes with station starts only
      {"unknownSetting", "1", 400},
      {"syncVolume,unknownSetting", "0,1", 400},
      {"syncVolume,syncLanguage", "0", 400},
      {"syncVolume,syncLanguage", "0,2", 400},
      {"", "1", 400},
  };
  // EXPECT rather than ASSERT, so one wrong status does not hide the results of the remaining
  // cases.
  for (const auto& c : cases)
    EXPECT_EQ(ann.status("POST", "a=SS&setting=" + c.setting + "&value=" + c.value), c.http)
        << c.setting << "=" << c.value;

  auto rec = ann.get("a=UO");
  // The outcome of the accepted cases only: v is 50 although 101 was tried later, and sv is 1
  // although two refused lists set it to 0. The initialViewExt value was encoded twice; form
  // decoding takes off one layer, and the other must come back in "ive".
  const json expected = {{"slr", 0},
                         {"sv", 1},
                         {"snm", 1},
                         {"sa", 1},
                         {"shq", 0},
                         {"scs", 1},
                         {"siv", 0},
                         {"szm", 1},
                         {"sl", 0},
                         {"v", 50},
                         {"nm", 1},
                         {"a", 1},
                         {"hq", 1},
                         {"cs", 7},
                         {"iv", 3},
                         {"zm", 1},
                         {"suh", 0},
                         {"l", "pt-BR"},
                         {"ive", percent_encode("rock,pop")}};
  for (const auto& [k, v] : expected.items()) EXPECT_EQ(rec[k], v) << k;
  // Read from the store itself, because a refused name could be stored without showing in the a=UO
  // answer.
  auto stored = server.service().users().settings(rec["i"]);
  EXPECT_EQ(stored.count("unknownSetting"), 0u);
  EXPECT_EQ(stored.count("lastRadioId"), 0u);
}

TEST_P(Sync, UserFileRoundTripAndRefusals) {
  TestServer server(GetParam(), fast_passwords);
  std::vector<int64_t> s;
  // The test needs four distinct stations from the seeded directory: the first three become Ann's
  // favourites, and the fourth stays outside them.
  server.service().store().each_station([&](const Station& st) {
    if (s.size() < 4) s.push_back(st.id);
  });
  auto ann = Listener::signed_up(server, "ann@example.org");
  auto id = [&](size_t i) { return std::to_string(s[i]); };
  ASSERT_EQ(ann.post("a=AF&stringids=" + id(0) + "," + id(1) + "," + id(2))["status"], 1);
  ASSERT_EQ(ann.post("a=CFC&categoryName=Talk")["status"], 1);
  // The server assigns the category id, so it is read back before a favourite can be moved into
  // it.
  int64_t talk = ann.get("a=LFC&lastUpdated=INIT")[0]["i"];
  ASSERT_EQ(ann.post("a=MF&stringids=" + id(1) + "&idcategory=" + std::to_string(talk))["status"],
            1);
  ASSERT_EQ(ann.post("a=AS&song=" + percent_encode("Ünïcode \"song\"") +
                     "&artist=X&idradio=" + id(0))["status"],
            1);
  // Makes the fourth station the last one played; after the import Bob's lsri must equal it.
  ASSERT_EQ(ann.post("a=SRU&id=" + id(3) + "&name=Last&sync=1")["status"], 1);
  ASSERT_EQ(ann.status("POST", "a=SS&setting=soundVolume&value=42"), 200);

  auto exported = ann.raw("POST", "a=EU");
  ASSERT_TRUE(exported && exported->status == 200);
  const std::string file = exported->body;
  auto doc = json::parse(file);
  EXPECT_EQ(doc["format"], "orvella-user");
  EXPECT_EQ(doc["favourites"].size(), 3u);
  EXPECT_EQ(doc["settings"]["soundVolume"], "42");

  // A second account takes the file over whole, replacing what it had.
  auto bob = Listener::signed_up(server, "bob@example.org");
  // Bob starts with a favourite and a category that Ann's file lacks. An import that merged
  // instead of replacing would leave them in his export and fail the comparison with doc.
  ASSERT_EQ(bob.post("a=AF&stringids=" + id(3))["status"], 1);
  ASSERT_EQ(bob.post("a=CFC&categoryName=Old")["status"], 1);
  // Taken just before the import, so that the stamps compared below can only have risen through
  // it.
  auto before = bob.get("a=UO");
  auto imported = bob.raw("POST", "a=IU&json=" + percent_encode(file));
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->status, 200) << imported->body;
  auto again = bob.raw("POST", "a=EU");
  // Compares parsed documents, so the test does not depend on the two exports having the same
  // text.
  EXPECT_EQ(json::parse(again->body), doc);
  auto after = bob.get("a=UO");
  // Each stamp must rise strictly. One that was null before counts as 0, so any positive value
  // will do for it.
  for (const char* d : {"fdu", "sdu", "hdu", "fcdu"})
    EXPECT_GT(after[d].get<int64_t>(), before[d].is_null() ? 0 : before[d].get<int64_t>()) << d;
  EXPECT_EQ(after["v"], 42);
  EXPECT_EQ(after["lsri"], s[3]);
  auto groups = bob.get("a=RF&cid=1&lastUpdated=0");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1]["n"], "Talk");
  EXPECT_EQ(bob.get("a=BS&cid=1&lastUpdated=0")[0]["s"], "Ünïcode \"song\"");

  // Malformed or foreign documents change nothing.
  auto damaged = [&](const std::function<void(json&)>& f) {
    // Works on a copy, so each case starts from the valid export and carries only its own defect.
    json d = doc;
    f(d);
    return d.dump();
  };
  const std::vector<std::string> refused = {
      "",
      "not json",
      "[1,2,3]",
      R"({"favorites":[{"id":1}]})",  // someone else's format
      file.substr(0, file.size() / 2),
      damaged([](json& d) { d["version"] = 2; }),
      damaged([](json& d) { d["favourites"][0]["id"] = "1"; }),
      damaged([](json& d) { d["favourites"][0]["category"] = 5; }),
      damaged([](json& d) { d["songs"][0]["s"] = std::string(5000, 'x'); }),
      damaged([](json& d) { d["settings"]["soundVolume"] = "1000"; }),
      damaged([](json& d) { d["settings"]["isAdmin"] = "1"; }),
      damaged([](json& d) { d["categories"].push_back("Talk"); }),
      damaged([](json& d) { d["history"] = json::object(); }),
  };
  // The baseline is Ann's export as text; after all the refusals a fresh export must match it byte
  // for byte.
  auto unchanged = ann.raw("POST", "a=EU")->body;
  for (const auto& text : refused) {
    auto r = ann.raw("POST", "a=IU&json=" + percent_encode(text));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << text.substr(0, 80);
  }
  // Here the json field is missing altogether, while the first entry of the list sends it empty.
  EXPECT_EQ(ann.status("POST", "a=IU"), 400);
  EXPECT_EQ(ann.raw("POST", "a=EU")->body, unchanged);
}

}  // namespace
}  // namespace orv::test
