// The endpoint front: field strings, the "orv-data" header and the refusals.
#include <gtest/gtest.h>

#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {
namespace {

// Tests the endpoint's front from the inside out: the field-string decoder and the request hash
// are called directly, then whole requests go through a TestServer and are judged mostly by HTTP
// status. The server tests share no server; each builds its own and changes the config in a lambda
// before it starts, so a limit or option set for one does not reach the next. Where a refusal is
// expected, the rest of the request is kept valid, so the status points at the one rule under
// test.
TEST(FieldString, DecodesTheClientsEncoding) {
  struct Case {
    std::string in;
    std::optional<std::vector<Field>> want;
  };
  const std::vector<Case> cases = {
      {"v=5.1&o=lnx&a=RS", std::vector<Field>{{"v", "5.1"}, {"o", "lnx"}, {"a", "RS"}}},
      {"query=M%C3%BCnchen%20%E6%97%A5", std::vector<Field>{{"query", "München 日"}}},
      // Reserved marks arrive escaped and must come out whole.
      {"s=a%26b%3Dc%25d%2Be", std::vector<Field>{{"s", "a&b=c%d+e"}}},
      // Marks the client leaves as they are, and a literal "+" (never a space).
      {"s=-_.!~*'()+", std::vector<Field>{{"s", "-_.!~*'()+"}}},
      {"empty=&=x&flag", std::vector<Field>{{"empty", ""}, {"", "x"}, {"flag", ""}}},
      {"lower=%c3%a9", std::vector<Field>{{"lower", "é"}}},
      {"bad=%zz", std::nullopt},
      {"bad=%4", std::nullopt},
      {"bad=abc%", std::nullopt},
      {"bad=%C3", std::nullopt},        // cut UTF-8 sequence
      {"bad=%C0%AF", std::nullopt},     // overlong form
      {"bad=%ED%A0%80", std::nullopt},  // surrogate
  };
  for (const auto& c : cases) {
    auto got = parse_field_string(c.in);
    // A mismatch has to stop the test here, because the comparison below dereferences both
    // optionals. Rows that want nullopt end with this check.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.in;
    }
  }
}

TEST(FieldString, EncodeThenDecodeRoundTrips) {
  for (std::string s : {"Ein Käse & Brot = 100%", "日本の放送", "a+b c", "'(*)!~"}) {
    // Only the value is escaped. Were the "&" of the first string left bare, the field would end
    // there and decode as "Ein Käse " instead of the whole text.
    auto back = parse_field_string("x=" + percent_encode(s));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].second, s);
  }
}

TEST(ProvingHash, IgnoresCaseAndSpacesOfTheUserAgent) {
  // The two spellings differ only in letter case and in the spaces around the bracketed part, so
  // both must reduce to the same input before hashing.
  EXPECT_EQ(proving_hash("Mozilla/5.0 (X11; Linux)", "LC"),
            proving_hash("mozilla/5.0(x11;LINUX)", "LC"));
  // The action is part of the hashed text, so a hash made for one action cannot serve another. The
  // "hash of another action" row below relies on this.
  EXPECT_NE(proving_hash("Mozilla/5.0", "LC"), proving_hash("Mozilla/5.0", "LR"));
  // SHA-256 of "lc5.1", from the formula by hand.
  EXPECT_EQ(proving_hash("", "LC"), sha256_hex("LC5.1"));
}

TEST(Front, AnswersOrRefusesByTheRules) {
  // With the minimum at 6.0, av=5.9.9 is refused with 410 while 6.5.2 and 6.10.0 pass. A header
  // without av is not held to the minimum.
  TestServer server([](Config& c) { c.min_app_version = "6.0"; });
  const std::string good = "v=5.1&o=lnx&a=LC";
  const std::string hl = "hl=" + proving_hash(kUserAgent, "LC");
  struct Case {
    const char* name;
    std::string method, fields, orv_data, ua;
    int status;
  };
  // A 403 row fails on its hash, a 410 row carries a good hash with an old av, and a 400 row
  // breaks the fields. The "wrong hash" row still sends an acceptable av, so only the hash can be
  // the cause.
  const std::vector<Case> cases = {
      {"valid GET", "GET", good, "", kUserAgent, 200},
      {"valid POST", "POST", good, "", kUserAgent, 200},
      {"hash made from another spelling of the agent", "GET", good, "",
       "MOZILLA/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
       "Safari/605.1.15",
       200},
      {"all header members", "GET", good, hl + "&ah=abc&sessionid=s1&av=6.5.2", kUserAgent, 200},
      {"no av", "GET", good, hl, kUserAgent, 200},
      {"wrong hash", "GET", good, "hl=" + std::string(64, '0') + "&av=6.5.2", kUserAgent, 403},
      {"hash of another action", "GET", good, "hl=" + proving_hash(kUserAgent, "LR"), kUserAgent,
       403},
      {"hash for another agent", "GET", good, hl, "curl/8.0", 403},
      {"no header", "GET", good, "x=1", kUserAgent, 403},
      {"old client", "GET", good, hl + "&av=5.9.9", kUserAgent, 410},
      {"newer minor", "GET", good, hl + "&av=6.10.0", kUserAgent, 200},
      {"no v", "GET", "o=lnx&a=LC", "", kUserAgent, 400},
      {"other v", "GET", "v=5.0&o=lnx&a=LC", "", kUserAgent, 400},
      {"unknown action", "GET", "v=5.1&o=lnx&a=NOPE", "", kUserAgent, 400},
      {"malformed escape", "GET", "v=5.1&o=lnx&a=RS&query=%G1", "", kUserAgent, 400},
      {"not UTF-8", "GET", "v=5.1&o=lnx&a=RS&query=%FF", "", kUserAgent, 400},
  };
  for (const auto& c : cases) {
    auto r = server.call(c.method, c.fields, c.orv_data, c.ua);
    // The result is empty when no HTTP answer came at all, and reading the status would then
    // dereference nothing.
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
  }
}

TEST(Front, FrameActionNeedsNoHeader) {
  TestServer server;
  auto r = server.client().Get("/system/hiORV.php?a=TAU");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The type is searched for rather than compared, so a charset parameter after it is allowed.
  EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos);
}

TEST(Front, AccessCheckRefusesUntilTheValidationPageSetItsCookie) {
  TestServer server([](Config& c) { c.access_check = true; });
  const std::string fields = "v=5.1&o=lnx&a=SN";
  // The hash is right for SN, so the 401 below comes from the missing cookie and not from the
  // header check, which answers 403.
  const httplib::Headers signed_request = {{"orv-data", "hl=" + proving_hash(kUserAgent, "SN")},
                                           {"User-Agent", kUserAgent}};
  auto refused = server.client().Get("/system/hiORV.php?" + fields, signed_request);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  auto page = server.client().Get("/system/hiORV.php?a=TAU");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string set_cookie = page->get_header_value("Set-Cookie");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  ASSERT_EQ(set_cookie.rfind("orv_access=", 0), 0u) << set_cookie;
  // Cuts the attributes off: "orv_access=T; Path=/" becomes "orv_access=T", the form in which a
  // client sends it back.
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  struct Case {
    const char* name;
    std::string cookie;
    int status;
  };
  // The "longer name" row contains the valid cookie as a substring, so the check must compare
  // whole cookie names and not search the header text.
  for (const auto& c : std::vector<Case>{
           {"the page's cookie", cookie, 200},
           {"among others", "a=1; " + cookie + "; b=2", 200},
           {"another value", "orv_access=guess", 401},
           {"a longer name", "x" + cookie, 401},
       }) {
    // A fresh copy per row, since emplace on this multimap adds a header and cookies of earlier
    // rows would pile up.
    httplib::Headers headers = signed_request;
    headers.emplace("Cookie", c.cookie);
    auto r = server.client().Get("/system/hiORV.php?" + fields, headers);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
  }
  // Without the option nothing is asked for and no cookie is set.
  TestServer open_server;
  EXPECT_EQ(open_server.client().Get("/system/hiORV.php?" + fields, signed_request)->status, 200);
  EXPECT_FALSE(open_server.client().Get("/system/hiORV.php?a=TAU")->has_header("Set-Cookie"));
}

TEST(Front, LimitsRequestsPerAddress) {
  TestServer server([](Config& c) { c.rate_limit = 3; });
  std::vector<int> statuses;
  // The calls run back to back from one address, so the first three use up the limit of 3 and the
  // other two get 429.
  for (int i = 0; i < 5; ++i) statuses.push_back(server.call("GET", "v=5.1&o=lnx&a=GSL")->status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429, 429}));
}

TEST(Front, RefusesBodiesOverOneMebibyte) {
  TestServer server;
  // The value alone fills 1 MiB (1048576 bytes); the 19 bytes before it push the body over the
  // limit.
  std::string body = "v=5.1&o=lnx&a=ER&s=" + std::string(1024 * 1024, 'x');
  auto r = server.call("POST", body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  std::string fits = "v=5.1&o=lnx&a=ER&s=" + std::string(512 * 1024, 'x');
  EXPECT_EQ(server.call("POST", fits)->status, 200);
}

// A user file's import may be up to 8 MiB (it is refused here only for want
// of a session); every other action keeps the 1 MiB limit, also when "IU"
// comes later in its body than the action's own field.
TEST(Front, TakesLargeBodiesOnlyForTheUserFile) {
  TestServer server;
  const std::string two_mib(2 * 1024 * 1024, 'x');
  struct Case {
    std::string body;
    int status;
  };
  // A 401 shows that the large body was accepted and the request reached the session check. The
  // second row is over 8 MiB by the 22 bytes before its value. "IUX" shows that the action must
  // match whole, and in the last row "a=IU" is only the value of b.
  const std::vector<Case> cases = {
      {"v=5.1&o=lnx&a=IU&json=" + two_mib, 401},
      {"v=5.1&o=lnx&a=IU&json=" + std::string(8 * 1024 * 1024, 'x'), 413},
      {"v=5.1&o=lnx&a=ER&s=" + two_mib, 413},
      {"v=5.1&o=lnx&a=IUX&json=" + two_mib, 413},
      {"v=5.1&o=lnx&a=ER&b=a=IU&s=" + two_mib, 413},
  };
  for (const auto& c : cases) {
    auto r = server.call("POST", c.body);
    // Only the start of the body is printed, which is enough to tell the rows apart without
    // megabytes of output.
    ASSERT_TRUE(r) << c.body.substr(0, 30);
    EXPECT_EQ(r->status, c.status) << c.body.substr(0, 30);
  }
}

}  // namespace
}  // namespace orv::test
