#pragma once
// Storage of listener accounts: users, sessions, mail tokens, the outbox, and
// each account's lists (favourites, categories, songs, history) and synced
// settings. Every change is one transaction; a change to a list also moves
// that list's modification date forward, strictly, and returns it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace orv {

enum class UserList { favourites, songs, history, categories };

struct User {
  int64_t id = 0;
  std::string email;
  std::string pass_hash;  // argon2id string; never leaves the service
  bool confirmed = false;
};

// Modification dates in milliseconds since 1970; nullopt: never changed.
struct ListDates {
  std::optional<int64_t> favourites, songs, history, categories;
};

struct Category {
  int64_t id = 0;
  std::string name;
};

struct Favourite {
  int64_t station_id = 0;
  std::optional<int64_t> category_id;
};

struct Song {
  int64_t id = 0;
  std::string song, artist;
  int64_t station_id = 0;
  int64_t saved_ms = 0;
};

struct Visit {
  int64_t station_id = 0;
  std::string name;
  int64_t played_ms = 0;
};

struct Mail {
  int64_t id = 0;
  std::string to, subject, body;
  std::string kind;  // "registration", "recovery", "confirmation", "deletion", "email-change"
};

// Everything an account keeps, as the user file carries it. Category ids are
// local to the file: favourites refer to them by index into `categories`.
struct UserData {
  std::vector<std::string> categories;
  struct Fav {
    int64_t station_id = 0;
    std::optional<size_t> category;  // index into categories
  };
  std::vector<Fav> favourites;
  std::vector<Song> songs;     // ids ignored on import
  std::vector<Visit> history;  // newest first
  std::map<std::string, std::string> settings;
};

// What a call answers: Status when nothing comes back; Result<bool> when the
// bool says whether anything changed.
// A change that touched a list: its new date, or nullopt when nothing changed.
using Changed = Result<std::optional<int64_t>>;

class UserStore {
 public:
  virtual ~UserStore() = default;

  // Accounts. create_user fails with kEmailTaken when the address is in use.
  static constexpr const char* kEmailTaken = "e-mail address in use";
  virtual Result<int64_t> create_user(const std::string& email, const std::string& pass_hash,
                                      const std::string& language,
                                      const std::vector<int64_t>& favourites) = 0;
  virtual std::optional<User> user(int64_t id) = 0;
  virtual std::optional<User> user_by_email(const std::string& email) = 0;
  // Also ends every session of the user except `keep_session` (a hash; may be empty).
  virtual Status set_password(int64_t user, const std::string& pass_hash,
                                    const std::string& keep_session) = 0;
  virtual Status set_email(int64_t user, const std::string& email) = 0;
  virtual Result<bool> set_confirmed(int64_t user) = 0;
  virtual Result<bool> delete_user(int64_t user) = 0;

  // Sessions and one-use mail tokens are kept as hashes of the secret.
  virtual Status add_session(int64_t user, const std::string& hash) = 0;
  // The session's user, unless the session was unused for longer than
  // `idle_limit_ms` (it is then removed). Use renews the session.
  virtual std::optional<int64_t> session_user(const std::string& hash, int64_t idle_limit_ms) = 0;
  virtual Result<bool> drop_session(const std::string& hash) = 0;
  virtual Status add_token(int64_t user, const std::string& purpose, const std::string& hash,
                                 int64_t expires_ms) = 0;
  // The user of a live token; `consume` deletes it.
  virtual std::optional<int64_t> token_user(const std::string& purpose, const std::string& hash,
                                            int64_t now_ms, bool consume) = 0;

  // Ends every live token of the user for `purpose` (a new link, a new password).
  virtual Status drop_tokens(int64_t user, const std::string& purpose) = 0;

  // Attempts (failed sign-ins, recovery mails) of a kind, per subject (an
  // address, an account). Rows older than `forget_before_ms` go on each add.
  virtual Status add_attempt(const std::string& kind, const std::string& subject,
                                   int64_t at_ms, int64_t forget_before_ms) = 0;
  // The time of the `n`-th newest attempt after `since_ms` (n >= 1), or
  // nullopt when there are fewer than n.
  virtual std::optional<int64_t> nth_attempt(const std::string& kind, const std::string& subject,
                                             int64_t since_ms, int n) = 0;
  virtual Status clear_attempts(const std::string& kind, const std::string& subject) = 0;

  virtual Result<int64_t> add_mail(const Mail& m) = 0;
  virtual std::vector<Mail> outbox() = 0;

  // Lists.
  virtual ListDates dates(int64_t user) = 0;
  virtual Changed add_favourites(int64_t user, const std::vector<int64_t>& stations) = 0;
  virtual Changed remove_favourites(int64_t user, const std::vector<int64_t>& stations) = 0;
  // category nullopt: no category. Fails when the category is not the user's.
  virtual Changed move_favourites(int64_t user, const std::vector<int64_t>& stations,
                                  std::optional<int64_t> category) = 0;
  virtual std::vector<Favourite> favourites(int64_t user) = 0;  // in the order added
  virtual bool is_favourite(int64_t user, int64_t station) = 0;
  // Categories change both the categories' and the favourites' dates.
  static constexpr const char* kCategoryExists = "category exists";
  virtual Changed create_category(int64_t user, const std::string& name) = 0;
  virtual Changed remove_category(int64_t user, int64_t category) = 0;
  // nullopt when the category is not the user's; kCategoryExists when another has the name.
  virtual Changed rename_category(int64_t user, int64_t category, const std::string& name) = 0;
  virtual std::vector<Category> categories(int64_t user) = 0;

  virtual Changed add_song(int64_t user, const Song& s) = 0;
  virtual Changed remove_song(int64_t user, const std::string& song, const std::string& artist,
                              int64_t station) = 0;
  virtual Changed remove_songs(int64_t user, const std::vector<int64_t>& ids) = 0;
  virtual std::vector<Song> songs(int64_t user) = 0;  // newest first

  // Records a station start: a history entry unless `record` is false, and the
  // last station when `last_station` is set. Returns the history date.
  virtual Changed record_visit(int64_t user, const Visit& v, bool record, bool last_station) = 0;
  virtual Changed clear_history(int64_t user) = 0;
  virtual std::vector<Visit> history(int64_t user) = 0;  // newest first

  virtual std::map<std::string, std::string> settings(int64_t user) = 0;
  virtual Status set_settings(int64_t user,
                                    const std::vector<std::pair<std::string, std::string>>& s) = 0;

  virtual UserData export_data(int64_t user) = 0;
  // Replaces every list and setting in one transaction; stations the
  // directory lacks are dropped. Moves all four dates.
  virtual Status import_data(int64_t user, const UserData& d) = 0;
};

}  // namespace orv
