/*
 * Stores accounts and what hangs on them, such as sessions, mail tokens, counted attempts,
 * outgoing mail and the listener's lists, in an SQL database. Public methods hand a lambda to read
 * or to write; write wraps it in a transaction that commits on a value, rolls back on an Error and
 * may run the lambda again. Edits to an existing account's lists first lock its row, and then move
 * the date of a changed list forward. The pieces of SQL that differ between databases come from
 * the SqlDialect.
 */
#include "store/account_store.hpp"

#include <unordered_map>

#include "util/clock.hpp"
#include "util/text.hpp"

namespace orv {

namespace {

using Sql = SqlSession;

// History entries kept per account; older ones fall off.
constexpr int kHistoryLimit = 500;

// The name is spliced into the SQL text by bump, as a column cannot be a bound parameter, so only
// these constants may come back. The last return is there for a value outside the enum.
const char* date_column(UserList l) {
  switch (l) {
    case UserList::favourites:
      return "fdu";
    case UserList::songs:
      return "sdu";
    case UserList::history:
      return "hdu";
    case UserList::categories:
      return "fcdu";
  }
  return "fdu";
}

// Addresses are one account whatever the case of their ASCII letters (other
// letters are compared as they are), in every store and every locale.
std::string email_key(const std::string& email) {
  return ascii_lower(email);
}

// Expects the columns in the order id, email, pass_hash, confirmed, as both user lookups select
// them, and reads the first row only.
std::optional<User> user_of(const SqlRows& q) {
  if (q.empty()) return std::nullopt;
  return User{q.i64(0, 0), q.text(0, 1), q.text(0, 2), q.i64(0, 3) != 0};
}

void rollback(Sql& s) {
  try {
    s("ROLLBACK");
  } catch (const SqlError&) {
    // A broken connection ends its transaction by itself (and the pool drops it).
  }
}

// Callers test this before inserting, so unknown station ids are skipped instead of failing the
// whole change.
bool station_exists(Sql& s, int64_t id) {
  return !s("SELECT 1 FROM station WHERE id = ?1", id).empty();
}

// Appends at the highest position plus one: with positions 1, 2 and 5 taken the next is 6, so gaps
// left by removals do no harm. Returns 0 when a conflicting row already exists, which lets callers
// add up what really changed. For an existing account the caller holds the account lock, so two
// appends cannot read the same maximum.
int64_t append_favourite(Sql& s, int64_t user, int64_t station, std::optional<int64_t> category) {
  s("INSERT INTO favourite(user_id, station_id, category_id, position) "
    "VALUES(?1, ?2, ?3, (SELECT COALESCE(MAX(position), 0) + 1 FROM favourite "
    "WHERE user_id = ?1)) ON CONFLICT DO NOTHING",
    user, station, category);
  return s.changed();
}

// Keeps the stations with the newest played times and deletes the rest: with 501 rows only the
// oldest goes.
void trim_history(Sql& s, int64_t user) {
  s("DELETE FROM visit WHERE user_id = ?1 AND station_id NOT IN (SELECT station_id FROM visit "
    "WHERE user_id = ?1 ORDER BY played DESC LIMIT ?2)",
    user, kHistoryLimit);
}

void upsert_setting(Sql& s, int64_t user, const std::string& name, const std::string& value) {
  s("INSERT INTO user_setting(user_id, name, value) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(user_id, name) DO UPDATE SET value = excluded.value",
    user, name, value);
}

// The lists as they are read, by the list reads and the user file alike.
std::vector<Favourite> favourites_of(Sql& s, int64_t user) {
  std::vector<Favourite> out;
  auto q =
      s("SELECT station_id, category_id FROM favourite WHERE user_id = ?1 ORDER BY position", user);
  for (int i = 0; i < q.size(); ++i) out.push_back({q.i64(i, 0), q.opt(i, 1)});
  return out;
}

std::vector<Category> categories_of(Sql& s, int64_t user) {
  std::vector<Category> out;
  auto q = s("SELECT id, name FROM fav_category WHERE user_id = ?1 ORDER BY id", user);
  for (int i = 0; i < q.size(); ++i) out.push_back({q.i64(i, 0), q.text(i, 1)});
  return out;
}

std::vector<Song> songs_of(Sql& s, int64_t user) {  // newest first
  std::vector<Song> out;
  auto q = s("SELECT id, song, artist, station_id, saved FROM song WHERE user_id = ?1 "
             "ORDER BY saved DESC, id DESC",
             user);
  for (int i = 0; i < q.size(); ++i)
    out.push_back({q.i64(i, 0), q.text(i, 1), q.text(i, 2), q.i64(i, 3), q.i64(i, 4)});
  return out;
}

std::vector<Visit> history_of(Sql& s, int64_t user) {  // newest first
  std::vector<Visit> out;
  auto q =
      s("SELECT station_id, name, played FROM visit WHERE user_id = ?1 ORDER BY played DESC", user);
  for (int i = 0; i < q.size(); ++i) out.push_back({q.i64(i, 0), q.text(i, 1), q.i64(i, 2)});
  return out;
}

std::map<std::string, std::string> settings_of(Sql& s, int64_t user) {
  std::map<std::string, std::string> out;
  auto q = s("SELECT name, value FROM user_setting WHERE user_id = ?1", user);
  for (int i = 0; i < q.size(); ++i) out[q.text(i, 0)] = q.text(i, 1);
  return out;
}

// The statements that name the dialect's pieces, made once per store.
class Rules {
 public:
  // Holds a reference to the dialect, so a Rules must not outlive it; the methods build one per
  // call from the store's d_.
  explicit Rules(const SqlDialect& d) : d_(d) {}

  // Takes the account's row lock until the transaction ends: changes to one
  // account's lists queue here, whichever connection or instance they come on.
  void lock_account(Sql& s, int64_t user) const {
    // No row means no lock, so a missing account ends the change here with an exception, which
    // write turns into an Error.
    if (s(std::string("SELECT 1 FROM users WHERE id = ?1") + d_.row_lock, user).empty())
      throw SqlError("no such user");
  }

  // Moves a list's date forward: now, or one past the old date when the clock
  // has not passed it, so that dates only ever increase.
  int64_t bump(Sql& s, int64_t user, UserList list) const {
    const std::string col = date_column(list);
    // With an old date of 1000 and a clock at 900 the new date is 1001; an unset date counts as 0.
    // RETURNING hands back the value that was stored, without a second query.
    auto q = s("UPDATE users SET " + col + " = " + d_.greatest + "(" + d_.now_ms + ", COALESCE(" +
                   col + ", 0) + 1) WHERE id = ?1 RETURNING " + col,
               user);
    if (q.empty()) throw SqlError("no such user");
    return q.i64(0, 0);
  }

  // Category changes move both dates to one value: the client stores the one
  // `ts` it is given as the date of both lists.
  int64_t bump_categories(Sql& s, int64_t user) const {
    // If fdu is 500, fcdu 700 and the clock 600, both become 701. The value is read in one
    // statement and written in another, so the caller must already hold the account lock.
    auto q = s(std::string("SELECT ") + d_.greatest + "(" + d_.now_ms +
                   ", COALESCE(fdu, 0) + 1, COALESCE(fcdu, 0) + 1) FROM users WHERE id = ?1",
               user);
    if (q.empty()) throw SqlError("no such user");
    const int64_t ts = q.i64(0, 0);
    s("UPDATE users SET fdu = ?2, fcdu = ?2 WHERE id = ?1", user, ts);
    return ts;
  }

  // Turns a count of changed rows into the method's answer: a count of 0 leaves the date alone and
  // gives nullopt, so an edit without effect does not make the list look newer.
  std::optional<int64_t> bumped(Sql& s, int64_t user, UserList list, int64_t changes) const {
    if (changes == 0) return std::nullopt;
    return bump(s, user, list);
  }

  const SqlDialect& d_;
};

}  // namespace

// The trial query makes missing tables or an unreachable database show up when the store is
// opened, as an Error, instead of at the first request.
Result<std::unique_ptr<AccountStore>> AccountStore::open(std::unique_ptr<SqlDatabase> db) {
  auto store = std::make_unique<AccountStore>(std::move(db));
  try {
    auto s = store->db_->session(false);
    (*s)("SELECT COUNT(*) FROM users");
  } catch (const SqlError& e) {
    return Error{std::string("account tables: ") + e.what()};
  }
  return store;
}

// Reads the dialect through db_, as the parameter has been moved from; db_ must therefore be
// declared before d_, since members initialise in declaration order.
AccountStore::AccountStore(std::unique_ptr<SqlDatabase> db) : db_(std::move(db)), d_(db_->dialect()) {}

// Runs fn in a transaction and returns its result. fn can run several times, so it must build its
// state inside the lambda and cause nothing outside the database. An SqlError ends up as an Error;
// other exceptions are rolled back and passed on.
template <typename T, typename Fn>
Result<T> AccountStore::write(Fn&& fn) {
  for (int attempt = 1;; ++attempt) {
    try {
      auto session = db_->session(true);
      Sql& s = *session;
      s(d_.begin_write);
      try {
        Result<T> r = fn(s);
        // An Error from fn undoes all its earlier statements. A COMMIT that throws lands in the
        // same handlers, so it can be retried like any other statement.
        s(r ? "COMMIT" : "ROLLBACK");
        return r;
      } catch (...) {
        rollback(s);
        throw;
      }
    } catch (const SqlError& e) {
      // If write_attempts were 3, attempts 1 and 2 would loop on a retry error and the third would
      // return it. Other kinds of error are returned at once.
      if (attempt < d_.write_attempts && e.kind == SqlError::Kind::retry) continue;
      return Error{e.what()};
    }
  }
}

// A failed read throws on: the request then fails with HTTP 500 rather than
// answering an empty list or an unknown session, which the client would take
// as the truth (and sign the listener out, or show an empty list).
template <typename T, typename Fn>
T AccountStore::read(Fn&& fn) {
  auto session = db_->session(false);
  return fn(*session);
}

// ---- accounts ----

Result<int64_t> AccountStore::create_user(const std::string& email, const std::string& pass_hash,
                                          const std::string& language,
                                          const std::vector<int64_t>& favourites) {
  const Rules rules(d_);
  return write<int64_t>([&](Sql& s) -> Result<int64_t> {
    // The unique key on the address decides between two registering it at once.
    s("INSERT INTO users(email, email_key, pass_hash, language) VALUES(?1, ?2, ?3, ?4) "
      "ON CONFLICT DO NOTHING",
      email, email_key(email), pass_hash, language);
    // The conflict is silent in SQL, so a count of 0 is the only sign that the address is taken.
    if (s.changed() == 0) return Error{kEmailTaken};
    // Fetched before the next insert, which could replace the last id.
    const int64_t id = s.last_id();
    // The language registered with is the account's synced language from the start.
    upsert_setting(s, id, "language", language);
    int64_t added = 0;
    for (int64_t st : favourites)
      if (station_exists(s, st)) added += append_favourite(s, id, st, std::nullopt);
    // With no favourites added the date stays unset. No lock is needed, as the new account is
    // invisible to others until the commit.
    rules.bumped(s, id, UserList::favourites, added);
    return id;
  });
}

std::optional<User> AccountStore::user(int64_t id) {
  return read<std::optional<User>>([&](Sql& s) {
    return user_of(s("SELECT id, email, pass_hash, confirmed FROM users WHERE id = ?1", id));
  });
}

std::optional<User> AccountStore::user_by_email(const std::string& email) {
  return read<std::optional<User>>([&](Sql& s) {
    return user_of(
        s("SELECT id, email, pass_hash, confirmed FROM users WHERE email_key = ?1",
          email_key(email)));
  });
}

// Replaces the hash and signs out the account's sessions except keep_session in one transaction,
// so the new password and the sign-outs take effect together or not at all.
Status AccountStore::set_password(int64_t user, const std::string& pass_hash,
                                        const std::string& keep_session) {
  return write<Unit>([&](Sql& s) -> Status {
    s("UPDATE users SET pass_hash = ?1 WHERE id = ?2", pass_hash, user);
    if (s.changed() == 0) return Error{"no such user"};
    s("DELETE FROM session WHERE user_id = ?1 AND hash <> ?2", user, keep_session);
    // A link mailed before the change must not set another password.
    s("DELETE FROM mail_token WHERE user_id = ?1 AND purpose = 'reset'", user);
    return success();
  });
}

Status AccountStore::set_email(int64_t user, const std::string& email) {
  return write<Unit>([&](Sql& s) -> Status {
    const std::string key = email_key(email);
    // The id condition lets an account keep its own key, for instance when only the letter case
    // changes. The catch below covers another account taking the address between this check and
    // the update.
    if (!s("SELECT 1 FROM users WHERE email_key = ?1 AND id <> ?2", key, user).empty())
      return Error{kEmailTaken};
    try {
      s("UPDATE users SET email = ?1, email_key = ?2, confirmed = 0 WHERE id = ?3", email, key,
        user);
    } catch (const SqlError& e) {
      // Returning an Error makes write roll back, which some databases demand after a failed
      // statement before they accept more.
      if (e.kind == SqlError::Kind::conflict) return Error{kEmailTaken};  // taken meanwhile
      throw;
    }
    if (s.changed() == 0) return Error{"no such user"};
    // Pending confirm links were mailed for the former address and must not confirm the new one.
    s("DELETE FROM mail_token WHERE user_id = ?1 AND purpose = 'confirm'", user);
    return success();
  });
}

Result<bool> AccountStore::set_confirmed(int64_t user) {
  return write<bool>([&](Sql& s) -> Result<bool> {
    s("UPDATE users SET confirmed = 1 WHERE id = ?1", user);
    return s.changed() > 0;
  });
}

Result<bool> AccountStore::delete_user(int64_t user) {
  return write<bool>([&](Sql& s) -> Result<bool> {
    s("DELETE FROM users WHERE id = ?1", user);
    return s.changed() > 0;
  });
}

Status AccountStore::add_session(int64_t user, const std::string& hash) {
  return write<Unit>([&](Sql& s) -> Status {
    s("INSERT INTO session(hash, user_id, last_used) VALUES(?1, ?2, ?3)", hash, user, now_ms());
    return success();
  });
}

// Returns the session's account, or nullopt when it is unknown or idle too long. Idle time counts
// from the last recorded use, which can lag real use by up to an hour: with a limit of 24 hours, a
// session recorded at 10:00 and last used at 10:50 ends just after 10:00 the next day.
std::optional<int64_t> AccountStore::session_user(const std::string& hash, int64_t idle_limit_ms) {
  // Use is recorded at most hourly, so most requests stay reads.
  constexpr int64_t kRenewAfter = 3600 * 1000;
  const int64_t now = now_ms();
  auto seen = read<std::optional<std::pair<int64_t, int64_t>>>(
      [&](Sql& s) -> std::optional<std::pair<int64_t, int64_t>> {
        auto q = s("SELECT user_id, last_used FROM session WHERE hash = ?1", hash);
        if (q.empty()) return std::nullopt;
        return std::pair{q.i64(0, 0), q.i64(0, 1)};
      });
  if (!seen) return std::nullopt;
  const auto [user, last_used] = *seen;
  if (now - last_used > idle_limit_ms) {
    drop_session(hash);
    return std::nullopt;
  }
  if (now - last_used > kRenewAfter) {
    // The outcome is ignored: a failed renewal does not turn away a valid session, and a later
    // request tries again.
    write<bool>([&](Sql& s) -> Result<bool> {
      s("UPDATE session SET last_used = ?1 WHERE hash = ?2", now, hash);
      return s.changed() > 0;
    });
  }
  return user;
}

Result<bool> AccountStore::drop_session(const std::string& hash) {
  return write<bool>([&](Sql& s) -> Result<bool> {
    s("DELETE FROM session WHERE hash = ?1", hash);
    return s.changed() > 0;
  });
}

Status AccountStore::add_token(int64_t user, const std::string& purpose,
                                     const std::string& hash, int64_t expires_ms) {
  return write<Unit>([&](Sql& s) -> Status {
    s("DELETE FROM mail_token WHERE expires < ?1", now_ms());
    s("INSERT INTO mail_token(hash, purpose, user_id, expires) VALUES(?1, ?2, ?3, ?4)", hash,
      purpose, user, expires_ms);
    return success();
  });
}

// With consume the token is looked up and deleted in one transaction, and a failed write reads as
// nullopt, like an unknown token. Without consume the token is only read and stays usable, and a
// failed read throws.
std::optional<int64_t> AccountStore::token_user(const std::string& purpose,
                                                const std::string& hash, int64_t now,
                                                bool consume) {
  auto find = [&](Sql& s) -> std::optional<int64_t> {
    // The purpose must match, so a confirm token cannot reset a password. A token is still good in
    // the millisecond it expires.
    auto q = s("SELECT user_id FROM mail_token WHERE hash = ?1 AND purpose = ?2 AND expires >= ?3",
               hash, purpose, now);
    if (q.empty()) return std::nullopt;
    return q.i64(0, 0);
  };
  if (!consume) return read<std::optional<int64_t>>(find);
  auto r = write<std::optional<int64_t>>([&](Sql& s) -> Result<std::optional<int64_t>> {
    auto u = find(s);
    if (u) s("DELETE FROM mail_token WHERE hash = ?1", hash);
    return u;
  });
  return r ? r.value() : std::nullopt;
}

Status AccountStore::drop_tokens(int64_t user, const std::string& purpose) {
  return write<Unit>([&](Sql& s) -> Status {
    s("DELETE FROM mail_token WHERE user_id = ?1 AND purpose = ?2", user, purpose);
    return success();
  });
}

Status AccountStore::add_attempt(const std::string& kind, const std::string& subject,
                                       int64_t at, int64_t forget_before) {
  return write<Unit>([&](Sql& s) -> Status {
    // Clears old attempts of every kind and subject, so forget_before must reach back at least as
    // far as the longest window asked of nth_attempt.
    s("DELETE FROM attempt WHERE at < ?1", forget_before);
    s("INSERT INTO attempt(kind, subject, at) VALUES(?1, ?2, ?3)", kind, subject, at);
    return success();
  });
}

// Time of the n-th newest attempt after since, or nullopt when there are fewer than n; n starts at
// 1. For n = 3 the offset is 2, so attempts at 10, 20, 30 and 40 with since 5 give 20.
std::optional<int64_t> AccountStore::nth_attempt(const std::string& kind,
                                                 const std::string& subject, int64_t since,
                                                 int n) {
  return read<std::optional<int64_t>>([&](Sql& s) -> std::optional<int64_t> {
    auto q = s("SELECT at FROM attempt WHERE kind = ?1 AND subject = ?2 AND at > ?3 "
               "ORDER BY at DESC LIMIT 1 OFFSET ?4",
               kind, subject, since, n - 1);
    if (q.empty()) return std::nullopt;
    return q.i64(0, 0);
  });
}

Status AccountStore::clear_attempts(const std::string& kind, const std::string& subject) {
  return write<Unit>([&](Sql& s) -> Status {
    s("DELETE FROM attempt WHERE kind = ?1 AND subject = ?2", kind, subject);
    return success();
  });
}

Result<int64_t> AccountStore::add_mail(const Mail& m) {
  return write<int64_t>([&](Sql& s) -> Result<int64_t> {
    s("INSERT INTO outbox(recipient, subject, body, kind) VALUES(?1, ?2, ?3, ?4)", m.to,
      m.subject, m.body, m.kind);
    return s.last_id();
  });
}

std::vector<Mail> AccountStore::outbox() {
  return read<std::vector<Mail>>([&](Sql& s) {
    std::vector<Mail> out;
    auto q = s("SELECT id, recipient, subject, body, kind FROM outbox ORDER BY id");
    for (int i = 0; i < q.size(); ++i)
      out.push_back({q.i64(i, 0), q.text(i, 1), q.text(i, 2), q.text(i, 3), q.text(i, 4)});
    return out;
  });
}

// ---- lists ----

ListDates AccountStore::dates(int64_t user) {
  return read<ListDates>([&](Sql& s) {
    ListDates d;
    auto q = s("SELECT fdu, sdu, hdu, fcdu FROM users WHERE id = ?1", user);
    // A missing account leaves all four dates unset, just like an account whose lists never
    // changed.
    if (!q.empty()) d = {q.opt(0, 0), q.opt(0, 1), q.opt(0, 2), q.opt(0, 3)};
    return d;
  });
}

Changed AccountStore::add_favourites(int64_t user, const std::vector<int64_t>& stations) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    int64_t added = 0;
    for (int64_t st : stations)
      if (station_exists(s, st)) added += append_favourite(s, user, st, std::nullopt);
    return rules.bumped(s, user, UserList::favourites, added);
  });
}

Changed AccountStore::remove_favourites(int64_t user, const std::vector<int64_t>& stations) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    int64_t removed = 0;
    for (int64_t st : stations) {
      s("DELETE FROM favourite WHERE user_id = ?1 AND station_id = ?2", user, st);
      removed += s.changed();
    }
    return rules.bumped(s, user, UserList::favourites, removed);
  });
}

Changed AccountStore::move_favourites(int64_t user, const std::vector<int64_t>& stations,
                                      std::optional<int64_t> category) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    // The category has to belong to this account; otherwise a favourite would point at a category
    // that categories_of does not return, and the index lookup in export_data would throw. Passing
    // no category takes the stations out of theirs.
    if (category &&
        s("SELECT 1 FROM fav_category WHERE id = ?1 AND user_id = ?2", *category, user).empty())
      return Error{"no such category"};
    int64_t moved = 0;
    for (int64_t st : stations) {
      s("UPDATE favourite SET category_id = ?1 WHERE user_id = ?2 AND station_id = ?3", category,
        user, st);
      moved += s.changed();
    }
    return rules.bumped(s, user, UserList::favourites, moved);
  });
}

std::vector<Favourite> AccountStore::favourites(int64_t user) {
  return read<std::vector<Favourite>>([&](Sql& s) { return favourites_of(s, user); });
}

bool AccountStore::is_favourite(int64_t user, int64_t station) {
  return read<bool>([&](Sql& s) {
    return !s("SELECT 1 FROM favourite WHERE user_id = ?1 AND station_id = ?2", user, station)
                .empty();
  });
}

Changed AccountStore::create_category(int64_t user, const std::string& name) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    // The account lock makes check and insert one step, so two requests cannot both create the
    // name.
    if (!s("SELECT 1 FROM fav_category WHERE user_id = ?1 AND name = ?2", user, name).empty())
      return Error{kCategoryExists};
    s("INSERT INTO fav_category(user_id, name) VALUES(?1, ?2)", user, name);
    return std::optional<int64_t>(rules.bump_categories(s, user));
  });
}

Changed AccountStore::remove_category(int64_t user, int64_t category) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    // The favourites of the category stay, without a category.
    s("UPDATE favourite SET category_id = NULL WHERE user_id = ?1 AND category_id = ?2", user,
      category);
    // changed() reports on the latest statement, so the check has to follow this DELETE directly.
    // An unknown category gives nullopt and leaves the dates alone.
    s("DELETE FROM fav_category WHERE id = ?1 AND user_id = ?2", category, user);
    if (s.changed() == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(rules.bump_categories(s, user));
  });
}

Changed AccountStore::rename_category(int64_t user, int64_t category, const std::string& name) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    // The id condition lets a category be renamed to the name it already has.
    if (!s("SELECT 1 FROM fav_category WHERE user_id = ?1 AND name = ?2 AND id <> ?3", user, name,
           category)
             .empty())
      return Error{kCategoryExists};
    s("UPDATE fav_category SET name = ?1 WHERE id = ?2 AND user_id = ?3", name, category, user);
    if (s.changed() == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(rules.bump_categories(s, user));
  });
}

std::vector<Category> AccountStore::categories(int64_t user) {
  return read<std::vector<Category>>([&](Sql& s) { return categories_of(s, user); });
}

Changed AccountStore::add_song(int64_t user, const Song& song) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    // One entry per song and artist: saving again moves it to the front.
    s("DELETE FROM song WHERE user_id = ?1 AND song = ?2 AND artist = ?3", user, song.song,
      song.artist);
    s("INSERT INTO song(user_id, song, artist, station_id, saved) VALUES(?1, ?2, ?3, ?4, ?5)",
      user, song.song, song.artist, song.station_id, song.saved_ms);
    return std::optional<int64_t>(rules.bump(s, user, UserList::songs));
  });
}

// Station 0 removes the song and artist whatever station they were saved from; another id removes
// them only if the saved station is the same.
Changed AccountStore::remove_song(int64_t user, const std::string& song, const std::string& artist,
                                  int64_t station) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    // The station narrows the match only when the song was saved with one.
    s("DELETE FROM song WHERE user_id = ?1 AND song = ?2 AND artist = ?3 AND "
      "(station_id = ?4 OR ?4 = 0)",
      user, song, artist, station);
    return rules.bumped(s, user, UserList::songs, s.changed());
  });
}

Changed AccountStore::remove_songs(int64_t user, const std::vector<int64_t>& ids) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    int64_t n = 0;
    for (int64_t id : ids) {
      // The user_id condition keeps ids of other accounts' songs from having an effect.
      s("DELETE FROM song WHERE id = ?1 AND user_id = ?2", id, user);
      n += s.changed();
    }
    return rules.bumped(s, user, UserList::songs, n);
  });
}

std::vector<Song> AccountStore::songs(int64_t user) {
  return read<std::vector<Song>>([&](Sql& s) { return songs_of(s, user); });
}

// The two flags work apart: last_station writes the settings that name the station, record adds to
// the history. Without record the settings are still committed, but no date moves and nullopt
// comes back.
Changed AccountStore::record_visit(int64_t user, const Visit& v, bool record, bool last_station) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    if (last_station) {
      upsert_setting(s, user, "lastRadioId", std::to_string(v.station_id));
      upsert_setting(s, user, "lastRadioName", v.name);
    }
    if (!record) return std::optional<int64_t>();
    // A station has one row per account, so playing it again updates its name and time. If the
    // newest row says 5000 and v.played_ms is 4990, 5001 is stored.
    s(
        // Later starts always sort later, even within one millisecond.
        std::string("INSERT INTO visit(user_id, station_id, name, played) VALUES(?1, ?2, ?3, ") +
            d_.greatest +
            "(CAST(?4 AS BIGINT), (SELECT COALESCE(MAX(played), 0) + 1 FROM visit "
            "WHERE user_id = ?1))) "
            "ON CONFLICT(user_id, station_id) DO UPDATE SET name = excluded.name, "
            "played = excluded.played",
        user, v.station_id, v.name, v.played_ms);
    // Must follow the insert; the new row holds the highest played time and so survives the trim.
    trim_history(s, user);
    return std::optional<int64_t>(rules.bump(s, user, UserList::history));
  });
}

Changed AccountStore::clear_history(int64_t user) {
  const Rules rules(d_);
  return write<std::optional<int64_t>>([&](Sql& s) -> Changed {
    rules.lock_account(s, user);
    s("DELETE FROM visit WHERE user_id = ?1", user);
    return std::optional<int64_t>(rules.bump(s, user, UserList::history));
  });
}

std::vector<Visit> AccountStore::history(int64_t user) {
  return read<std::vector<Visit>>([&](Sql& s) { return history_of(s, user); });
}

std::map<std::string, std::string> AccountStore::settings(int64_t user) {
  return read<std::map<std::string, std::string>>([&](Sql& s) { return settings_of(s, user); });
}

// Settings not named here keep their values, and no list date moves. If a name is repeated, the
// last value wins.
Status AccountStore::set_settings(int64_t user,
                                        const std::vector<std::pair<std::string, std::string>>& s) {
  const Rules rules(d_);
  return write<Unit>([&](Sql& q) -> Status {
    rules.lock_account(q, user);
    for (const auto& [name, value] : s) upsert_setting(q, user, name, value);
    return success();
  });
}

UserData AccountStore::export_data(int64_t user) {
  // One snapshot for all reads, so the file is a consistent picture.
  return read<UserData>([&](Sql& s) {
    UserData d;
    s(d_.begin_snapshot);
    try {
      // Maps database ids to positions in d.categories, because the exported data refers to
      // categories by position: ids 7 and 12 become 0 and 1, and a favourite in 12 is exported
      // with 1.
      std::unordered_map<int64_t, size_t> index;
      for (const auto& c : categories_of(s, user)) {
        index[c.id] = d.categories.size();
        d.categories.push_back(c.name);
      }
      for (const auto& f : favourites_of(s, user)) {
        UserData::Fav fav{f.station_id, std::nullopt};
        // at() throws for an unknown id; the shared snapshot keeps both reads in agreement.
        if (f.category_id) fav.category = index.at(*f.category_id);
        d.favourites.push_back(fav);
      }
      d.songs = songs_of(s, user);
      d.history = history_of(s, user);
      d.settings = settings_of(s, user);
    } catch (...) {
      rollback(s);
      throw;
    }
    s("COMMIT");
    return d;
  });
}

// Replaces the account's lists and settings with those in d. The old rows are deleted first, so it
// depends on write's rollback to bring them back if something later fails.
Status AccountStore::import_data(int64_t user, const UserData& d) {
  const Rules rules(d_);
  return write<Unit>([&](Sql& s) -> Status {
    rules.lock_account(s, user);
    for (const char* table : {"favourite", "fav_category", "song", "visit", "user_setting"})
      s(std::string("DELETE FROM ") + table + " WHERE user_id = ?1", user);
    // Leads from a position in the data to the new id, the reverse of export_data's index, so
    // categories go in before favourites. A position past the end makes at() throw, which write
    // rolls back and passes on.
    std::vector<int64_t> category_ids;
    for (const auto& name : d.categories) {
      s("INSERT INTO fav_category(user_id, name) VALUES(?1, ?2)", user, name);
      category_ids.push_back(s.last_id());
    }
    for (const auto& f : d.favourites)
      if (station_exists(s, f.station_id))
        append_favourite(
            s, user, f.station_id,
            f.category ? std::optional<int64_t>(category_ids.at(*f.category)) : std::nullopt);
    for (const auto& song : d.songs)
      s("INSERT INTO song(user_id, song, artist, station_id, saved) VALUES(?1, ?2, ?3, ?4, ?5)",
        user, song.song, song.artist, song.station_id, song.saved_ms);
    // Of two entries for one station the first stays. Played times are kept as given, unlike in
    // record_visit.
    for (const auto& v : d.history)
      if (station_exists(s, v.station_id))
        s("INSERT INTO visit(user_id, station_id, name, played) VALUES(?1, ?2, ?3, ?4) "
          "ON CONFLICT(user_id, station_id) DO NOTHING",
          user, v.station_id, v.name, v.played_ms);
    trim_history(s, user);
    for (const auto& [name, value] : d.settings)
      s("INSERT INTO user_setting(user_id, name, value) VALUES(?1, ?2, ?3)", user, name, value);
    // All four dates move, even for lists that came in empty, as their former contents are gone.
    for (UserList l :
         {UserList::favourites, UserList::songs, UserList::history, UserList::categories})
      rules.bump(s, user, l);
    return success();
  });
}

}  // namespace orv
