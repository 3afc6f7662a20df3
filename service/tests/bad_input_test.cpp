// Bad input to every free-text and id field of the account actions: a clear
// refusal, no crash, nothing stored. Text with SQL metacharacters that is
// otherwise valid is kept verbatim.
#include <gtest/gtest.h>

#include "account_client.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// The one test, run per store kind, signs ann up on a fresh server and posts a table of faulty
// requests under her session, checking the HTTP code of each and, where a row names one, the JSON
// `status`. Two answers taken before the table are compared with the same answers after it, so a
// refused request that still changed them shows up. Only then is the metacharacter text sent
// through valid fields and read back; the snapshots must be compared before those writes.
class BadInput : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, BadInput, both_stores(), store_name);

TEST_P(BadInput, IsRefusedAndNothingIsStored) {
  TestServer server(GetParam(), fast_passwords);
  int64_t station = 0;
  // The walk goes on over the remaining stations, so 0 means "none yet" and keeps the first id. A
  // real id is needed in the table so that a row fails for its bad field and not for an unknown
  // station.
  server.service().store().each_station([&](const Station& s) {
    if (!station) station = s.id;
  });
  const std::string st = std::to_string(station);
  auto ann = Listener::signed_up(server, "ann@example.org");
  const std::string long_text = percent_encode(std::string(301, 'x'));
  // Large for a field but well below the front's one-mebibyte body limit, so the expected answer
  // is the field's own refusal and not a 413.
  const std::string huge = percent_encode(std::string(200000, 'y'));
  // 250 letters plus the 12 of "@example.org" make 262 characters: well formed, refused for length
  // alone.
  const std::string long_email = percent_encode(std::string(250, 'a') + "@example.org");
  const std::string sql = percent_encode("x'); DELETE FROM favourite; --");
  struct Case {
    std::string fields;
    int http;
    int status = -1;  // expected JSON `status` of a 200, -1: none
  };
  const std::vector<Case> cases = {
      // Missing fields and wrong types.
      {"a=AF", 400},
      {"a=AF&stringids=", 400},
      {"a=AF&stringids=abc", 400},
      {"a=AF&stringids=1,,2", 400},
      {"a=AF&stringids=-4", 400},
      {"a=AF&stringids=1.5", 400},
      {"a=AF&stringids=" + sql, 400},
      {"a=RFV&stringids=99999999999999999999999", 400},
      {"a=MF&stringids=" + st, 400},
      {"a=MF&stringids=" + st + "&idcategory=none", 400},
      {"a=RFC&id=abc", 400},
      {"a=RFC", 400},
      {"a=CFC", 400},
      {"a=CFC&categoryName=", 400},
      {"a=CFC&categoryName=%20%20", 400},
      {"a=CFC&categoryName=" + long_text, 400},
      {"a=UFC&id=abc&categoryName=Jazz", 400},
      {"a=UFC&id=1&categoryName=%20", 400},
      {"a=AS&artist=A&idradio=" + st, 400},
      {"a=AS&song=S&artist=A&idradio=x", 400},
      {"a=AS&song=" + long_text + "&artist=A&idradio=" + st, 400},
      {"a=AS&song=S&artist=" + long_text + "&idradio=" + st, 400},
      {"a=RSO&song=" + huge + "&artist=A&idradio=" + st, 400},
      {"a=RSS&stringids=" + sql, 400},
      {"a=SRU&id=" + st + "&name=" + long_text + "&sync=1", 400},
      {"a=SRU&id=" + st + "&name=X&sync=2", 400},
      {"a=SRU&id=abc&name=X&sync=1", 400},
      {"a=SS&setting=" + sql + "&value=1", 400},
      {"a=SS&setting=initialViewExt&value=" + long_text, 400},
      {"a=IU&json=" + sql, 400},
      {"a=IU&json=" + huge, 400},
      // Accounts: refused by status, never by a crash.
      {"a=UL&remember=1&user=" + sql + "&pass=secret1", 200, 0},
      {"a=UL&remember=1&user=ann%40example.org&pass=" + huge, 200, 0},
      {"a=UL&remember=1&user=ann%40example.org", 200, 0},
      {"a=UR&user=" + long_email + "&pass=secret1&language=en&lg=en", 200, 3},
      {"a=UR&user=" + sql + "%40example.org&pass=secret1&language=en&lg=en", 200, 3},
      {"a=UR&user=zed%40example.org&pass=" + huge + "&language=en&lg=en", 200, 2},
      {"a=UR&user=zed%40example.org&language=en&lg=en", 200, 2},
      {"a=UR&user=zed%40example.org&pass=secret1&language=en&lg=en&favoritesIds=" + sql, 400},
      {"a=RP&email=" + sql + "&lg=en", 200, 3},
      {"a=CP&oldPassword=secret1&newPassword=" + huge, 400},
      {"a=CP&oldPassword=" + sql + "&newPassword=secret2", 200, 0},
      {"a=CUE&newEmail=" + sql + "&password=secret1&lg=en", 200, 3},
      {"a=CUE&newEmail=" + long_email + "&password=secret1&lg=en", 200, 3},
      {"a=DUA&password=" + sql + "&lg=en", 200, 2},
  };
  // Kept as raw text, so the later comparison is byte for byte.
  auto before = ann.raw("POST", "a=EU")->body;
  auto record = ann.get("a=UO");
  for (const auto& c : cases) {
    auto r = ann.raw("POST", c.fields);
    // A null result means no HTTP answer came at all, as after a crash; the test stops here. The
    // cut to 80 characters keeps the 200000-character values out of the message.
    ASSERT_TRUE(r) << c.fields.substr(0, 80);
    EXPECT_EQ(r->status, c.http) << c.fields.substr(0, 80);
    if (c.status >= 0 && r->status == 200) {
      EXPECT_EQ(json::parse(r->body, nullptr, false).value("status", -1), c.status)
          << c.fields.substr(0, 80);
    }
  }
  EXPECT_EQ(ann.raw("POST", "a=EU")->body, before);
  EXPECT_EQ(ann.get("a=UO"), record);
  // Three rows try to register zed. The one with bad favoritesIds has a good address and password,
  // so it would catch an account created before that field is checked.
  EXPECT_FALSE(server.service().users().user_by_email("zed@example.org"));
  Listener check(server);
  EXPECT_TRUE(check.sign_in("ann@example.org", "secret1"));  // password unchanged

  // Valid text with SQL metacharacters is data like any other.
  const std::string name = "x'); DELETE FROM favourite; --";
  // The favourite goes in before the texts that spell a DELETE on favourites; the count of 1 at
  // the end shows that they were stored and not run.
  ASSERT_EQ(ann.post("a=AF&stringids=" + st)["status"], 1);
  ASSERT_EQ(ann.post("a=CFC&categoryName=" + sql)["status"], 1);
  ASSERT_EQ(ann.post("a=AS&song=" + sql + "&artist=" + sql + "&idradio=" + st)["status"], 1);
  EXPECT_EQ(ann.get("a=LFC&lastUpdated=INIT")[0]["c"], name);
  EXPECT_EQ(ann.get("a=BS&cid=1&lastUpdated=0")[0]["a"], name);
  EXPECT_EQ(ann.get("a=RF&cid=1&lastUpdated=0")[0]["totalfavs"], 1);
}

}  // namespace
}  // namespace orv::test
