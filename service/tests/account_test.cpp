// Accounts against a real service: registration, sign-in, the account
// record, mail links, password and e-mail changes, deletion, invalid sessions.
#include <gtest/gtest.h>

#include <regex>

#include "account_client.hpp"
#include "accounts/credentials.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// Holds no state of its own: each test builds its own TestServer for the store kind it is given,
// so accounts and mails do not carry over between tests.
class Accounts : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Accounts, both_stores(), store_name);

// Takes the first n ids in the order each_station reports them. The walk is not cut short, later
// stations are just skipped, and a store with fewer than n gives a shorter list, so callers check
// the size before indexing.
std::vector<int64_t> some_stations(TestServer& server, size_t n) {
  std::vector<int64_t> ids;
  server.service().store().each_station([&](const Station& s) {
    if (ids.size() < n) ids.push_back(s.id);
  });
  return ids;
}

std::string join(const std::vector<int64_t>& ids) {
  std::string out;
  // out is still empty only for the first id, so the comma goes before every later one: {7, 3, 5}
  // gives "7,3,5", and no ids give "".
  for (auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

// The last mail to `to`, and the token of its link.
std::pair<Mail, std::string> last_mail(TestServer& server, const std::string& to) {
  // Each match overwrites the one before, so the last in outbox order wins. Without a match the
  // Mail stays as constructed, and its empty `to` tells a caller that nothing was sent.
  Mail found;
  for (const auto& m : server.service().users().outbox())
    if (m.to == to) found = m;
  std::smatch m;
  std::string token;
  // The capture is exactly 64 lower-case hex digits. A mail without such a link leaves the token
  // empty, which is why callers assert its size before using it.
  if (std::regex_search(found.body, m, std::regex("t=([0-9a-f]{64})"))) token = m[1];
  return {found, token};
}

// Needs neither server nor store, so it is a plain TEST and runs once instead of once per store.
TEST(Credentials, EmailRuleAndProductionHash) {
  struct Case {
    const char* email;
    bool valid;
  };
  // A quoted local part may hold a space but no control characters: a CR LF inside an address
  // could begin another header line in a mail. Dots may not lead, trail or double, and a
  // one-letter last label fails ("example.o") where two letters pass ("example.co").
  const std::vector<Case> cases = {
      {"ann@example.org", true},
      {"Ann.Lee@mail.Example.ORG", true},
      {"\"ann lee\"@example.org", true},
      {"\"ann\r\nBcc: x@evil.org\"@example.org", false},
      {"\"ann\tlee\"@example.org", false},
      {"a+b_c-d@example.co", true},
      {"ann@example.o", false},
      {"ann@example", false},
      {"ann.@example.org", false},
      {".ann@example.org", false},
      {"a..b@example.org", false},
      {"ann lee@example.org", false},
      {"ann@exa mple.org", false},
      {"ann(x)@example.org", false},
      {"ann@example..org", false},
      {"@example.org", false},
      {"ann@", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_email(c.email), c.valid) << c.email;

  // The production cost: argon2id with libsodium's interactive limits.
  ASSERT_TRUE(crypto_ready());
  auto hash = hash_password("correct horse", PasswordCost::interactive);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash.value().rfind("$argon2id$", 0), 0u);
  // The hash text states its memory in KiB: 65536 KiB are 64 MiB, the interactive limit. The cheap
  // cost used by the other tests would not show this.
  EXPECT_NE(hash.value().find("m=65536"), std::string::npos);
  EXPECT_TRUE(check_password(hash.value(), "correct horse"));
  EXPECT_FALSE(check_password(hash.value(), "correct horsf"));
  // A stored value that is no hash at all counts as a wrong password, not as an error of its own.
  EXPECT_FALSE(check_password("not a hash", "correct horse"));
}

// Follows one account from registration to sign-out. The steps build on each other: the favourites
// sent with the registration come back in the record's dates and in the list at the end.
TEST_P(Accounts, RegisterSignInAndRecord) {
  TestServer server(GetParam(), fast_passwords);
  auto stations = some_stations(server, 3);
  ASSERT_EQ(stations.size(), 3u);
  Listener anon(server);

  // With favourites from the signed-out list, in that order.
  const std::vector<int64_t> favs = {stations[2], stations[0], stations[1]};
  auto r = anon.post("a=UR&user=Ann%40Example.org&pass=secret1&language=de&lg=de&favoritesIds=" +
                     join(favs));
  EXPECT_EQ(r, json({{"status", 1}}));
  struct Case {
    std::string fields;
    json answer;
  };
  const std::vector<Case> registrations = {
      // Taken: answered as a new address would be (the owner gets a mail).
      {"a=UR&user=ann%40example.org&pass=other1&language=en&lg=en", {{"status", 1}}},
      {"a=UR&user=ann%40example&pass=secret1&language=en&lg=en", {{"status", 3}}},
      {"a=UR&user=a%20b%40example.org&pass=secret1&language=en&lg=en", {{"status", 3}}},
      {"a=UR&user=bob%40example.org&pass=abc&language=en&lg=en", {{"status", 2}}},  // too short
  };
  // The rows run after Ann's account exists; the first differs from it only in the case of a
  // letter, so it meets a taken address.
  for (const auto& c : registrations) EXPECT_EQ(anon.post(c.fields), c.answer) << c.fields;

  // Without a password: the service chooses one and it signs in.
  auto chosen = anon.post(
      "a=UR&user=%22cy%20d%22%40example.org&pass=l3tth3s3rv3rp1ck1t&"
      "language=en&lg=en");
  ASSERT_EQ(chosen.value("status", 0), 1);
  ASSERT_TRUE(chosen.contains("pss"));
  EXPECT_GE(chosen["pss"].get<std::string>().size(), 16u);
  Listener cy(server);
  EXPECT_TRUE(cy.sign_in("\"cy d\"@example.org", chosen["pss"]));
  // The text sent as the password only asked for a chosen one; it must not work as a password
  // itself.
  EXPECT_FALSE(cy.sign_in("\"cy d\"@example.org", "l3tth3s3rv3rp1ck1t"));

  Listener ann(server);
  // A wrong password and an unknown address are both refused with HTTP 200 and no "s". post would
  // record a failure for any other HTTP status.
  EXPECT_EQ(ann.post("a=UL&remember=1&user=ann%40example.org&pass=wrong1").count("s"), 0u);
  EXPECT_EQ(ann.post("a=UL&remember=1&user=nobody%40example.org&pass=secret1").count("s"), 0u);
  ASSERT_TRUE(ann.sign_in("ANN@example.org", "secret1"));
  EXPECT_EQ(ann.session().size(), 64u);

  // Kept as an argon2id hash; the session only as its hash.
  auto user = server.service().users().user_by_email("ann@example.org");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->pass_hash.rfind("$argon2id$", 0), 0u);
  constexpr int64_t kDay = 24 * 3600 * 1000;
  EXPECT_EQ(server.service().users().session_user(secret_hash(ann.session()), kDay), user->id);
  // The raw token must find nothing; only its hash is a key to the session.
  EXPECT_FALSE(server.service().users().session_user(ann.session(), kDay));

  auto rec = ann.get("a=UO");
  // contains also holds for a member that is null, so this checks presence alone. sdu and hdu must
  // be there although they are null below.
  for (const char* m : {"ca",  "i",    "u",    "slr",  "sv",  "snm", "sa",  "shq",  "scs", "siv",
                        "szm", "sl",   "lsri", "lsrn", "nm",  "a",   "v",   "hq",   "cs",  "iv",
                        "ive", "ive2", "zm",   "l",    "fdu", "sdu", "hdu", "fcdu", "suh"})
    EXPECT_TRUE(rec.contains(m)) << m;
  EXPECT_EQ(rec["u"], "Ann@Example.org");  // as registered
  EXPECT_EQ(rec["ca"], 0);
  EXPECT_EQ(rec["i"], user->id);
  EXPECT_EQ(rec["slr"], 1);
  EXPECT_EQ(rec["sv"], 0);
  EXPECT_EQ(rec["v"], -1);
  EXPECT_EQ(rec["cs"], 1);
  EXPECT_EQ(rec["l"], "de");  // the language registered with, not the default
  EXPECT_TRUE(rec["fdu"].is_number_integer());  // the registered favourites
  EXPECT_TRUE(rec["sdu"].is_null());
  EXPECT_TRUE(rec["hdu"].is_null());

  // No category was created, so one group holds all three favourites.
  auto groups = ann.get("a=RF&cid=1&lastUpdated=0");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["totalfavs"], 3);
  std::vector<int64_t> got;
  for (const auto& e : groups[0]["ch"]) got.push_back(e["id"]);
  // favs was ordered third, first, second, unlike the order the store reported, so a list that had
  // lost the order sent would not match.
  EXPECT_EQ(got, favs);

  // Sign-out ends the session.
  auto out = ann.raw("POST", "a=ULO");
  // raw, because only the HTTP status counts here; post would also demand a JSON body. The
  // listener keeps its token, so the next request presents a session that has ended.
  ASSERT_TRUE(out && out->status == 200);
  EXPECT_TRUE(ann.get("a=UO").contains("status"));
}

// Tokens from the mails work once each, and the account's state is read back through Ann's session
// between the steps.
TEST_P(Accounts, MailLinksConfirmAndRecoverOnOwnPages) {
  TestServer server(GetParam(), fast_passwords);
  auto ann = Listener::signed_up(server, "ann@example.org");
  auto [welcome, confirm] = last_mail(server, "ann@example.org");
  EXPECT_EQ(welcome.kind, "registration");
  ASSERT_EQ(confirm.size(), 64u);
  EXPECT_EQ(welcome.body.find("secret1"), std::string::npos);  // no password in mail

  // A plain client that sends no session: the token in the link alone has to identify the account.
  auto http = server.client();
  auto page = http.Get("/account/confirm?t=" + confirm);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(ann.get("a=UO")["ca"], 1);
  EXPECT_EQ(http.Get("/account/confirm?t=" + confirm)->status, 404);  // used up

  // Recovery: the same answer for unknown addresses, but no mail.
  Listener anon(server);
  EXPECT_EQ(anon.post("a=RP&email=nobody%40example.org&lg=en"), json({{"status", 1}}));
  EXPECT_EQ(anon.post("a=RP&email=nobody&lg=en"), json({{"status", 3}}));
  // An empty `to` is last_mail's sign that no mail was found.
  EXPECT_EQ(last_mail(server, "nobody@example.org").first.to, "");
  EXPECT_EQ(anon.post("a=RP&email=ann%40example.org&lg=en"), json({{"status", 1}}));
  auto [recovery, reset] = last_mail(server, "ann@example.org");
  EXPECT_EQ(recovery.kind, "recovery");
  ASSERT_EQ(reset.size(), 64u);

  // Opening the form does not use up the token, nor does the refused post with two different
  // passwords. Only the accepted post does, so the order of these requests matters.
  EXPECT_EQ(http.Get("/account/reset?t=" + reset)->status, 200);
  // A token of the right form that was never issued gets the same 404 as a used one.
  EXPECT_EQ(http.Get("/account/reset?t=" + std::string(64, 'a'))->status, 404);
  httplib::Params mismatch = {{"t", reset}, {"password", "newpass1"}, {"repeat", "newpass2"}};
  EXPECT_EQ(http.Post("/account/reset", mismatch)->status, 400);
  httplib::Params good = {{"t", reset}, {"password", "newpass1"}, {"repeat", "newpass1"}};
  EXPECT_EQ(http.Post("/account/reset", good)->status, 200);
  EXPECT_EQ(http.Post("/account/reset", good)->status, 404);  // used up

  EXPECT_TRUE(ann.get("a=UO").contains("status"));  // sessions ended with the reset
  Listener again(server);
  EXPECT_FALSE(again.sign_in("ann@example.org", "secret1"));
  EXPECT_TRUE(again.sign_in("ann@example.org", "newpass1"));
}

// Ann holds two sessions here, which shows that a password change spares the one that made it and
// ends the other.
TEST_P(Accounts, ChangePasswordAndEmailThenDelete) {
  TestServer server(GetParam(), fast_passwords);
  auto ann = Listener::signed_up(server, "ann@example.org");
  // Only the account matters, not the listener: it makes bob's address a taken one for the e-mail
  // changes below.
  Listener::signed_up(server, "bob@example.org");
  Listener other(server);
  ASSERT_TRUE(other.sign_in("ann@example.org", "secret1"));

  EXPECT_EQ(ann.post("a=CP&oldPassword=wrong1&newPassword=better1"), json({{"status", 0}}));
  // A wrong old password is a 200 with status 0, but a new one that is too short is an HTTP 400.
  // status() is used since post would count that as a failure.
  EXPECT_EQ(ann.status("POST", "a=CP&oldPassword=secret1&newPassword=abc"), 400);
  EXPECT_EQ(ann.post("a=CP&oldPassword=secret1&newPassword=better1"), json({{"status", 1}}));
  EXPECT_FALSE(ann.get("a=UO").contains("status"));   // this session stays
  EXPECT_TRUE(other.get("a=UO").contains("status"));  // the other one ended

  struct Case {
    std::string fields;
    int status;
  };
  const std::vector<Case> changes = {
      {"a=CUE&newEmail=new%40example.org&password=secret1&lg=en", 2},
      {"a=CUE&newEmail=bob%40example.org&password=better1&lg=en", 3},
      {"a=CUE&newEmail=not-an-address&password=better1&lg=en", 3},
      {"a=CUE&newEmail=new%40example.org&password=better1&lg=en", 1},
  };
  // The order matters: secret1 is already the old password, hence 2, and only the last row changes
  // the address. Taken and malformed addresses share status 3, while registration answers 1 for a
  // taken one.
  for (const auto& c : changes) EXPECT_EQ(ann.post(c.fields)["status"], c.status) << c.fields;
  auto rec = ann.get("a=UO");
  EXPECT_EQ(rec["u"], "new@example.org");
  EXPECT_EQ(rec["ca"], 0);
  // Both addresses hear of the change: the old one gets a notice, the new one the link that
  // confirms it.
  EXPECT_EQ(last_mail(server, "ann@example.org").first.kind, "email-change");
  auto [confirm_mail, confirm] = last_mail(server, "new@example.org");
  EXPECT_EQ(confirm_mail.kind, "confirmation");

  // Deleting needs the password and a confirmed account.
  EXPECT_EQ(ann.post("a=DUA&password=better1&lg=en"), json({{"status", 0}}));
  // The right password gave 0 while the address was unconfirmed and gives 1 once this link is
  // opened. In between, a wrong password gives 2 and a listener without a session 3.
  ASSERT_EQ(server.client().Get("/account/confirm?t=" + confirm)->status, 200);
  EXPECT_EQ(ann.post("a=DUA&password=wrong11&lg=en"), json({{"status", 2}}));
  EXPECT_EQ(Listener(server).post("a=DUA&password=better1&lg=en"), json({{"status", 3}}));
  EXPECT_EQ(ann.post("a=DUA&password=better1&lg=en"), json({{"status", 1}}));
  EXPECT_EQ(last_mail(server, "new@example.org").first.kind, "deletion");
  EXPECT_TRUE(ann.get("a=UO").contains("status"));
  EXPECT_FALSE(Listener(server).sign_in("new@example.org", "better1"));
}

// What each action answers to a request without a valid session: the
// client reads 401 for lists, status 3 for changes, a status object for "UO".
// A session unused for longer than --session-days ends: the client gets the
// invalid-session answers and signs in again. Use renews a session.
TEST_P(Accounts, IdleSessionsEnd) {
  // With a limit of 30 days, the ages 31 and 29 used below fall on either side of it.
  TestServer server(GetParam(), [](Config& c) {
    fast_passwords(c);
    c.session_days = 30;
  });
  auto idle = Listener::signed_up(server, "idle@example.org");
  auto recent = Listener::signed_up(server, "recent@example.org");
  // Ages a session in the database instead of waiting, finding its row by the token's hash. The
  // product needs 64 bits: 31 days are 2678400000 ms, more than a 32-bit int holds.
  auto last_used_days_ago = [&](const Listener& l, int days) {
    server.exec_sql("UPDATE session SET last_used = last_used - " +
                    std::to_string(days * int64_t{86400000}) + " WHERE hash = '" +
                    secret_hash(l.session()) + "'");
  };
  last_used_days_ago(idle, 31);
  last_used_days_ago(recent, 29);

  EXPECT_EQ(idle.get("a=UO"), json({{"status", 3}}));
  EXPECT_EQ(idle.status("GET", "a=RF&cid=1&lastUpdated=0"), 401);
  EXPECT_TRUE(recent.get("a=UO").contains("fdu"));
  // The use just now counts: another 29 days later the session still holds.
  last_used_days_ago(recent, 29);
  // Had the earlier request not renewed last_used, it would now lie 58 days back and the session
  // would have ended.
  EXPECT_TRUE(recent.get("a=UO").contains("fdu"));
  // Signing in again gives a working session.
  ASSERT_TRUE(idle.sign_in("idle@example.org", "secret1"));
  // The sign-in request still carried the ended session, which must not hinder it; sign_in then
  // replaced the token that this request sends.
  EXPECT_TRUE(idle.get("a=UO").contains("fdu"));
}

// The HTTP method does not decide the form of the refusal: SS, EU, IU and RCE are posts, yet
// answer 401 like the lists.
TEST_P(Accounts, InvalidSessionAnswers) {
  TestServer server(GetParam(), fast_passwords);
  struct Case {
    std::string method, fields;
    int http;
    int status;  // -1: no JSON expected
  };
  const std::vector<Case> cases = {
      {"GET", "a=UO", 200, 3},
      {"POST", "a=AF&stringids=1", 200, 3},
      {"POST", "a=RFV&stringids=1", 200, 3},
      {"POST", "a=MF&stringids=1&idcategory=null", 200, 3},
      {"POST", "a=CFC&categoryName=Jazz", 200, 3},
      {"POST", "a=RFC&id=1", 200, 3},
      {"POST", "a=UFC&id=1&categoryName=Jazz", 200, 3},
      {"POST", "a=AS&song=S&artist=A&idradio=1", 200, 3},
      {"POST", "a=RSO&song=S&artist=A&idradio=1", 200, 3},
      {"POST", "a=RSS&stringids=1", 200, 3},
      {"POST", "a=CH", 200, 3},
      {"POST", "a=SRU&id=1&name=X&sync=1", 200, 3},
      {"POST", "a=DUA&password=secret1&lg=en", 200, 3},
      {"POST", "a=CP&oldPassword=secret1&newPassword=secret2", 200, 3},
      {"POST", "a=CUE&newEmail=x%40example.org&password=secret1&lg=en", 200, 3},
      {"GET", "a=RF&cid=1&lastUpdated=0", 401, -1},
      {"GET", "a=LFC&lastUpdated=INIT", 401, -1},
      {"GET", "a=BS&cid=1&lastUpdated=0", 401, -1},
      {"GET", "a=RH&cid=1&lastUpdated=0&lg=en", 401, -1},
      {"POST", "a=SS&setting=syncVolume&value=1", 401, -1},
      {"POST", "a=EU", 401, -1},
      {"POST", "a=IU&json=%7B%7D", 401, -1},
      {"POST", "a=RCE&lg=en", 401, -1},
  };
  // No session at all (the header then leaves it out), one of the right form that was never
  // issued, and text with a quote that must be handled as plain data. With 23 rows that makes 69
  // requests.
  for (const std::string& session : {std::string(), std::string(64, 'f'), std::string("x';--")}) {
    Listener l(server, session);
    for (const auto& c : cases) {
      auto r = l.raw(c.method, c.fields);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.http) << c.fields << " session " << session;
      // A body is read only where JSON is expected and the HTTP status was 200; any other mismatch
      // is already reported above. An object without "status" yields -1, which no row checked here
      // expects.
      if (c.status >= 0 && r->status == 200) {
        EXPECT_EQ(json::parse(r->body, nullptr, false).value("status", -1), c.status) << c.fields;
      }
    }
  }
}

}  // namespace
}  // namespace orv::test
