// The account rules hold alike on both stores where the two once went their
// own ways: the accounts table's name, which addresses are one account, a
// change to the lists of an account that is gone; and a database made before
// those were settled keeps its accounts when the service migrates it.
#include <gtest/gtest.h>

#include <functional>

#include "account_client.hpp"
#include "accounts/credentials.hpp"
#include "store/open.hpp"

namespace orv::test {
namespace {

class AccountRules : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, AccountRules, both_stores(), store_name);

constexpr int64_t kDay = 24 * 3600 * 1000;

int64_t first_station(TestServer& server) {
  int64_t id = 0;
  server.service().store().each_station([&](const Station& s) {
    if (id == 0) id = s.id;
  });
  return id;
}

TEST_P(AccountRules, AccountTablesHaveOneNameOnBothStores) {
  TestServer server(GetParam(), fast_passwords);
  Listener::signed_up(server, "Ann@Example.org");
  // What an operator's script names, on either database.
  server.exec_sql("UPDATE users SET confirmed = 1 WHERE email_key = 'ann@example.org'");
  auto user = server.service().users().user_by_email("ann@example.org");
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->confirmed);
}

TEST_P(AccountRules, AddressesAreOneAccountByTheCaseOfAsciiLettersOnly) {
  TestServer server(GetParam(), fast_passwords);
  // Most PostgreSQL databases compare text by a UTF-8 locale, where lower()
  // folds "Ä" to "ä"; the tests' server has no locale, so the column gets one.
  if (GetParam() == StoreKind::postgresql)
    server.exec_sql(R"(ALTER TABLE users ALTER COLUMN email TYPE TEXT COLLATE "C.utf8")");
  auto& users = server.service().users();
  auto ann = users.create_user("Ann@Example.org", "h", "en", {});
  ASSERT_TRUE(ann) << ann.error().text;
  auto upper = users.create_user("Ärger@example.org", "h", "en", {});
  ASSERT_TRUE(upper) << upper.error().text;
  auto lower = users.create_user("ärger@example.org", "h", "en", {});
  ASSERT_TRUE(lower) << lower.error().text;
  EXPECT_NE(upper.value(), lower.value());

  auto taken = users.create_user("ANN@example.ORG", "h", "en", {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text, UserStore::kEmailTaken);

  const struct {
    const char* email;
    int64_t account;
  } finds[] = {
      {"aNN@EXAMPLE.org", ann.value()},
      {"ÄRGER@EXAMPLE.ORG", upper.value()},
      {"ärGER@example.org", lower.value()},
  };
  for (const auto& f : finds) {
    auto u = users.user_by_email(f.email);
    ASSERT_TRUE(u) << f.email;
    EXPECT_EQ(u->id, f.account) << f.email;
  }
  EXPECT_FALSE(users.user_by_email("arger@example.org"));

  auto clash = users.set_email(lower.value(), "ÄrGeR@example.org");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().text, UserStore::kEmailTaken);
  EXPECT_TRUE(users.set_email(lower.value(), "ÄRGER@example.net"));
  EXPECT_EQ(users.user_by_email("Ärger@EXAMPLE.NET")->id, lower.value());
}

// The account is gone (deleted by another request meanwhile): every change to
// its lists fails, as damage (HTTP 500), rather than answering that nothing
// changed, and leaves no rows behind.
TEST_P(AccountRules, ListChangesOfAnAccountThatIsGoneFail) {
  TestServer server(GetParam(), fast_passwords);
  auto& users = server.service().users();
  const int64_t station = first_station(server);
  const int64_t gone = 1'000'000;
  const struct {
    const char* what;
    std::function<bool()> ok;
  } changes[] = {
      {"add favourites", [&] { return users.add_favourites(gone, {station}).ok(); }},
      {"remove favourites", [&] { return users.remove_favourites(gone, {station}).ok(); }},
      {"move favourites",
       [&] { return users.move_favourites(gone, {station}, std::nullopt).ok(); }},
      {"create category", [&] { return users.create_category(gone, "Jazz").ok(); }},
      {"remove category", [&] { return users.remove_category(gone, 1).ok(); }},
      {"rename category", [&] { return users.rename_category(gone, 1, "Blues").ok(); }},
      {"add song", [&] { return users.add_song(gone, {0, "Song", "Artist", station, 1}).ok(); }},
      {"remove song", [&] { return users.remove_song(gone, "Song", "Artist", 0).ok(); }},
      {"remove songs", [&] { return users.remove_songs(gone, {1}).ok(); }},
      {"record visit", [&] { return users.record_visit(gone, {station, "X", 1}, true, true).ok(); }},
      {"clear history", [&] { return users.clear_history(gone).ok(); }},
      {"set settings", [&] { return users.set_settings(gone, {{"colorScheme", "3"}}).ok(); }},
      {"import", [&] { return users.import_data(gone, UserData{}).ok(); }},
  };
  for (const auto& c : changes) EXPECT_FALSE(c.ok()) << c.what;
  EXPECT_TRUE(users.settings(gone).empty());
  EXPECT_TRUE(users.favourites(gone).empty());
}

// Takes a database back to the form it had before the accounts table got one
// name and the address its key (the migrations then run again on it).
std::string older_schema(StoreKind kind) {
  if (kind == StoreKind::sqlite)
    return "DROP TRIGGER user_update; DROP TRIGGER user_delete; DROP VIEW user; "
           "DROP INDEX users_email_key; ALTER TABLE users DROP COLUMN email_key; "
           "ALTER TABLE users RENAME TO user; PRAGMA user_version = 7;";
  return "DROP INDEX users_email_key; ALTER TABLE users DROP COLUMN email_key; "
         "CREATE UNIQUE INDEX users_email ON users(lower(email)); "
         "UPDATE schema_version SET version = 4;";
}

TEST_P(AccountRules, AnOlderDatabaseKeepsItsAccountsSessionsAndLists) {
  TestServer server(GetParam(), fast_passwords);
  auto ann = Listener::signed_up(server, "Ann@Example.org");
  auto& before = server.service().users();
  const auto user = before.user_by_email("ann@example.org");
  ASSERT_TRUE(user);
  const int64_t station = first_station(server);
  ASSERT_TRUE(before.add_favourites(user->id, {station}));
  ASSERT_TRUE(before.add_song(user->id, {0, "Song", "Artist", station, 5}));
  const auto dates = before.dates(user->id);

  server.exec_sql(older_schema(GetParam()));
  auto stores = open_stores(server.db(), 2);
  ASSERT_TRUE(stores) << stores.error().text;
  UserStore& after = *stores.value().users;

  auto found = after.user_by_email("ANN@example.org");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, user->id);
  EXPECT_EQ(found->email, "Ann@Example.org");
  EXPECT_EQ(after.session_user(secret_hash(ann.session()), kDay), user->id);
  ASSERT_EQ(after.favourites(user->id).size(), 1u);
  EXPECT_EQ(after.favourites(user->id)[0].station_id, station);
  ASSERT_EQ(after.songs(user->id).size(), 1u);
  EXPECT_EQ(after.dates(user->id).favourites, dates.favourites);
  EXPECT_EQ(after.dates(user->id).songs, dates.songs);
  auto taken = after.create_user("aNN@example.org", "h", "en", {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text, UserStore::kEmailTaken);
  // Deleting the account still takes its lists along.
  ASSERT_TRUE(after.delete_user(user->id));
  EXPECT_TRUE(after.favourites(user->id).empty());
}

}  // namespace
}  // namespace orv::test
