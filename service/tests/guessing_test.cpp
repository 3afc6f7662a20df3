// Password guessing and mailbox flooding against a real service: failed
// sign-ins and recovery mails are counted in the database per account (or
// recipient) and per client address, shared by instances; and mail links
// that end when a newer one is sent or the password changes.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "account_client.hpp"
#include "child_service.hpp"

namespace orv::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class Guessing : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Guessing, both_stores(), store_name);

json sign_in(Listener& l, const std::string& email, const std::string& password) {
  return l.post("a=UL&remember=1&user=" + percent_encode(email) +
                "&pass=" + percent_encode(password));
}

// The links of every mail to `to`, oldest first.
std::vector<std::string> tokens_to(TestServer& server, const std::string& to,
                                   const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& m : server.service().users().outbox()) {
    std::smatch t;
    if (m.to == to && m.kind == kind && std::regex_search(m.body, t, std::regex("t=([0-9a-f]{64})")))
      out.push_back(t[1]);
  }
  return out;
}

// Waits (at most `ceiling`) until a sign-in with the right password passes.
bool signs_in_within(Listener& l, const std::string& email, const std::string& password,
                     std::chrono::milliseconds ceiling) {
  const auto end = std::chrono::steady_clock::now() + ceiling;
  while (std::chrono::steady_clock::now() < end) {
    if (sign_in(l, email, password).contains("s")) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST_P(Guessing, FailedSignInsRefuseTheAccountThenTheAddressForAWhile) {
  TestServer server(GetParam(), [](Config& c) {
    fast_passwords(c);
    c.sign_in_failures = 3;
    c.sign_in_window_seconds = 3;
  });
  Listener::signed_up(server, "ann@example.org");
  Listener guesser(server);

  // Three wrong passwords answer as wrong passwords; then even the right one
  // is refused, with the time to wait, until the window has passed.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sign_in(guesser, "ann@example.org", "guess" + std::to_string(i)),
              json({{"status", 0}}));
  auto refused = sign_in(guesser, "ANN@example.org", "secret1");
  EXPECT_FALSE(refused.contains("s")) << refused.dump();
  EXPECT_EQ(refused.value("status", -1), 0);
  ASSERT_TRUE(refused.contains("retry")) << refused.dump();
  EXPECT_GE(refused["retry"].get<int>(), 1);
  EXPECT_LE(refused["retry"].get<int>(), 3);
  EXPECT_TRUE(signs_in_within(guesser, "ann@example.org", "secret1", 6s));

  // A success clears the account's count: three more failures are allowed.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(sign_in(guesser, "ann@example.org", "again" + std::to_string(i)),
              json({{"status", 0}}));
  EXPECT_TRUE(sign_in(guesser, "ann@example.org", "secret1").contains("s"));

  // Across accounts from one address: four times the limit (the two above
  // count), known accounts or not, and then a fresh account with its right
  // password is refused too.
  Listener::signed_up(server, "bo@example.org");
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(sign_in(guesser, "u" + std::to_string(i) + "@example.org", "wrong1"),
              json({{"status", 0}}));
  auto by_address = sign_in(guesser, "bo@example.org", "secret1");
  EXPECT_TRUE(by_address.contains("retry")) << by_address.dump();
  EXPECT_FALSE(by_address.contains("s"));
  EXPECT_TRUE(signs_in_within(guesser, "bo@example.org", "secret1", 6s));
}

TEST_P(Guessing, TheCountIsSharedByInstancesOnOneDatabase) {
  TestServer server(GetParam(), fast_passwords);
  Listener::signed_up(server, "ann@example.org");
  Child other(server.db());  // the same database, the default limits
  ASSERT_GT(other.port(), 0);
  Listener guesser(server);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(sign_in(guesser, "ann@example.org", "guess" + std::to_string(i)),
              json({{"status", 0}}));
  auto there = call(other.port(), "", "a=UL&remember=1&user=ann%40example.org&pass=secret1");
  EXPECT_TRUE(there.contains("retry")) << there.dump();
  EXPECT_FALSE(there.contains("s"));
}

// Behind a reverse proxy every request comes from the proxy: the address
// counted is the one it names, and only a trusted proxy may name one.
TEST_P(Guessing, BehindATrustedProxyTheForwardedAddressIsCounted) {
  TestServer server(GetParam(), [](Config& c) {
    fast_passwords(c);
    c.sign_in_failures = 2;  // 8 per address
    c.trusted_proxies = "127.0.0.1";
  });
  Listener::signed_up(server, "ann@example.org");
  auto sign_in_from = [&](const std::string& forwarded, const std::string& email,
                          const std::string& password) {
    httplib::Client cl("127.0.0.1", server.port());
    httplib::Headers h = {{"orv-data", "hl=" + proving_hash(kUserAgent, "UL")},
                          {"User-Agent", kUserAgent},
                          {"X-Forwarded-For", forwarded}};
    auto r = cl.Post("/system/hiORV.php", h,
                     "v=5.1&o=lnx&a=UL&remember=1&user=" + percent_encode(email) +
                         "&pass=" + percent_encode(password),
                     "application/x-www-form-urlencoded");
    return r && r->status == 200 ? json::parse(r->body) : json();
  };
  // What the client put before the proxy's own entry does not count.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(sign_in_from("6.6.6." + std::to_string(i) + ", 192.0.2.7",
                           "u" + std::to_string(i) + "@example.org", "wrong1"),
              json({{"status", 0}}));
  EXPECT_TRUE(sign_in_from("192.0.2.7", "ann@example.org", "secret1").contains("retry"));
  EXPECT_TRUE(sign_in_from("192.0.2.8", "ann@example.org", "secret1").contains("s"));
}

TEST_P(Guessing, RecoveryMailsAreLimitedPerRecipientAndPerAddress) {
  TestServer server(GetParam(), [](Config& c) {
    fast_passwords(c);
    c.recovery_per_recipient = 2;
    c.recovery_per_address = 5;
  });
  Listener::signed_up(server, "ann@example.org");
  Listener anon(server);
  // The same answer each time; only two mails reach the mailbox.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(anon.post("a=RP&email=ann%40example.org&lg=en"), json({{"status", 1}}));
  EXPECT_EQ(tokens_to(server, "ann@example.org", "recovery").size(), 2u);
  // The fifth request of this address still answers; the sixth is refused.
  EXPECT_EQ(anon.post("a=RP&email=nobody%40example.org&lg=en"), json({{"status", 1}}));
  auto refused = anon.post("a=RP&email=bo%40example.org&lg=en");
  EXPECT_EQ(refused.value("status", -1), 0);
  EXPECT_TRUE(refused.contains("retry")) << refused.dump();
}

TEST_P(Guessing, OnlyTheNewestResetLinkWorksAndAPasswordChangeEndsIt) {
  TestServer server(GetParam(), [](Config& c) {
    fast_passwords(c);
    c.recovery_per_recipient = 10;
  });
  auto ann = Listener::signed_up(server, "ann@example.org");
  Listener anon(server);
  auto http = server.client();
  auto status_of = [&](const std::string& token) {
    auto r = http.Get("/account/reset?t=" + token);
    return r ? r->status : -1;
  };
  auto reset_with = [&](const std::string& token, const std::string& password) {
    httplib::Params p = {{"t", token}, {"password", password}, {"repeat", password}};
    auto r = http.Post("/account/reset", p);
    return r ? r->status : -1;
  };

  ASSERT_EQ(anon.post("a=RP&email=ann%40example.org&lg=en"), json({{"status", 1}}));
  ASSERT_EQ(anon.post("a=RP&email=ann%40example.org&lg=en"), json({{"status", 1}}));
  auto links = tokens_to(server, "ann@example.org", "recovery");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(status_of(links[0]), 404);  // ended by the newer mail
  EXPECT_EQ(reset_with(links[0], "stolen1"), 404);
  EXPECT_EQ(status_of(links[1]), 200);
  EXPECT_EQ(reset_with(links[1], "newpass1"), 200);

  // A link mailed before a password change does not set another one.
  ASSERT_TRUE(ann.sign_in("ann@example.org", "newpass1"));
  ASSERT_EQ(anon.post("a=RP&email=ann%40example.org&lg=en"), json({{"status", 1}}));
  links = tokens_to(server, "ann@example.org", "recovery");
  ASSERT_EQ(links.size(), 3u);
  ASSERT_EQ(ann.post("a=CP&oldPassword=newpass1&newPassword=newpass2"), json({{"status", 1}}));
  EXPECT_EQ(reset_with(links[2], "stolen1"), 404);
  Listener again(server);
  EXPECT_FALSE(again.sign_in("ann@example.org", "stolen1"));
  EXPECT_TRUE(again.sign_in("ann@example.org", "newpass2"));

  // Links live an hour.
  ASSERT_EQ(anon.post("a=RP&email=ann%40example.org&lg=en"), json({{"status", 1}}));
  auto users = server.service().users().user_by_email("ann@example.org");
  ASSERT_TRUE(users);
  auto token = tokens_to(server, "ann@example.org", "recovery").back();
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_TRUE(server.service().users().token_user("reset", secret_hash(token), now + 3500 * 1000,
                                                  false));
  EXPECT_FALSE(server.service().users().token_user("reset", secret_hash(token), now + 3700 * 1000,
                                                   false));
}

TEST_P(Guessing, RegisteringATakenAddressAnswersAsANewOneAndMailsTheOwner) {
  TestServer server(GetParam(), fast_passwords);
  Listener::signed_up(server, "ann@example.org");
  Listener anon(server);
  EXPECT_EQ(anon.post("a=UR&user=ANN%40example.org&pass=other1&language=en&lg=en"),
            json({{"status", 1}}));
  auto chosen =
      anon.post("a=UR&user=ann%40example.org&pass=l3tth3s3rv3rp1ck1t&language=en&lg=en");
  EXPECT_EQ(chosen.value("status", 0), 1);
  EXPECT_TRUE(chosen.contains("pss"));
  int told = 0;
  for (const auto& m : server.service().users().outbox())
    if (m.to == "ann@example.org" && m.kind == "already-registered") ++told;
  EXPECT_EQ(told, 2);
  Listener again(server);
  EXPECT_FALSE(again.sign_in("ann@example.org", "other1"));
  EXPECT_TRUE(again.sign_in("ann@example.org", "secret1"));
}

}  // namespace
}  // namespace orv::test
