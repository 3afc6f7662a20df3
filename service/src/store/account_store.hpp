#pragma once
// The rules of listener accounts and their lists (UserStore), written once
// over a narrow SQL session: each database brings only its connections and
// its dialect (store/sqlite_session.*, store/pg_session.*). Every change is
// one transaction; every change to an account's lists first takes the
// account's row lock, so that changes from several requests (or instances on
// one PostgreSQL database) queue there and list dates only ever increase.
#include <memory>
#include <string>
#include <vector>

#include "store/sql.hpp"
#include "store/user_store.hpp"

namespace orv {

class AccountStore final : public UserStore {
 public:
  // The database must already be migrated (its directory store's open does it).
  static Result<std::unique_ptr<AccountStore>> open(std::unique_ptr<SqlDatabase> db);
  explicit AccountStore(std::unique_ptr<SqlDatabase> db);  // use open()

  Result<int64_t> create_user(const std::string& email, const std::string& pass_hash,
                              const std::string& language,
                              const std::vector<int64_t>& favourites) override;
  std::optional<User> user(int64_t id) override;
  std::optional<User> user_by_email(const std::string& email) override;
  Status set_password(int64_t user, const std::string& pass_hash,
                            const std::string& keep_session) override;
  Status set_email(int64_t user, const std::string& email) override;
  Result<bool> set_confirmed(int64_t user) override;
  Result<bool> delete_user(int64_t user) override;
  Status add_session(int64_t user, const std::string& hash) override;
  std::optional<int64_t> session_user(const std::string& hash, int64_t idle_limit_ms) override;
  Result<bool> drop_session(const std::string& hash) override;
  Status add_token(int64_t user, const std::string& purpose, const std::string& hash,
                         int64_t expires_ms) override;
  std::optional<int64_t> token_user(const std::string& purpose, const std::string& hash,
                                    int64_t now_ms, bool consume) override;
  Status drop_tokens(int64_t user, const std::string& purpose) override;
  Status add_attempt(const std::string& kind, const std::string& subject, int64_t at_ms,
                           int64_t forget_before_ms) override;
  std::optional<int64_t> nth_attempt(const std::string& kind, const std::string& subject,
                                     int64_t since_ms, int n) override;
  Status clear_attempts(const std::string& kind, const std::string& subject) override;
  Result<int64_t> add_mail(const Mail& m) override;
  std::vector<Mail> outbox() override;

  ListDates dates(int64_t user) override;
  Changed add_favourites(int64_t user, const std::vector<int64_t>& stations) override;
  Changed remove_favourites(int64_t user, const std::vector<int64_t>& stations) override;
  Changed move_favourites(int64_t user, const std::vector<int64_t>& stations,
                          std::optional<int64_t> category) override;
  std::vector<Favourite> favourites(int64_t user) override;
  bool is_favourite(int64_t user, int64_t station) override;
  Changed create_category(int64_t user, const std::string& name) override;
  Changed remove_category(int64_t user, int64_t category) override;
  Changed rename_category(int64_t user, int64_t category, const std::string& name) override;
  std::vector<Category> categories(int64_t user) override;
  Changed add_song(int64_t user, const Song& s) override;
  Changed remove_song(int64_t user, const std::string& song, const std::string& artist,
                      int64_t station) override;
  Changed remove_songs(int64_t user, const std::vector<int64_t>& ids) override;
  std::vector<Song> songs(int64_t user) override;
  Changed record_visit(int64_t user, const Visit& v, bool record, bool last_station) override;
  Changed clear_history(int64_t user) override;
  std::vector<Visit> history(int64_t user) override;
  std::map<std::string, std::string> settings(int64_t user) override;
  Status set_settings(int64_t user,
                            const std::vector<std::pair<std::string, std::string>>& s) override;
  UserData export_data(int64_t user) override;
  Status import_data(int64_t user, const UserData& d) override;

 private:
  template <typename T, typename Fn>
  Result<T> write(Fn&& fn);
  template <typename T, typename Fn>
  T read(Fn&& fn);

  std::unique_ptr<SqlDatabase> db_;
  const SqlDialect& d_;
};

}  // namespace orv
