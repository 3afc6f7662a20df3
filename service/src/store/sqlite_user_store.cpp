/*
 * Keeps accounts, sessions, mail tokens, attempts, outgoing mail and each listener's synced lists
 * in SQLite. Public methods pass a lambda to write or read: write runs it in one transaction under
 * the process's write lock, and read runs it on a pooled connection. The lambdas work through Q,
 * which binds, steps and resets a cached statement and throws DbError on failure. write turns that
 * exception into an Error, while read lets it through. Methods that change a list also move its
 * date on the user row, in the same transaction.
 */
#include "store/sqlite_user_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_map>

#include "store/store.hpp"

namespace orv {

namespace {

// Failures inside this file travel as this exception and leave it as an Error.
struct DbError : StorageError {
  using StorageError::StorageError;
};

// History entries kept per account; older ones fall off.
constexpr int kHistoryLimit = 500;

// The system clock rather than the steady one, since these times are stored and compared again
// after a restart.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// bump puts this name straight into the SQL text, because a column name cannot be a bound
// parameter. It therefore has to come from this fixed set.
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

}  // namespace

namespace {

using Conn = SqliteConnection;

// Reads the connection's latest error, so call it before any other SQLite call on that connection.
[[noreturn]] void fail(Conn& c) {
  throw DbError(c.error());
}

void exec(Conn& c, const char* sql) {
  if (sqlite3_exec(c.db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(c);
}

sqlite3_stmt* prepared(Conn& c, const std::string& sql) {
  if (sqlite3_stmt* st = c.prepare(sql)) return st;
  fail(c);
}

// A statement with its parameters bound; reset when it goes out of scope.
class Q {
 public:
  // Binds the arguments from left to right, the first to parameter 1. A numbered parameter used
  // twice, such as ?1 in append_favourite, takes only one argument.
  template <typename... A>
  Q(Conn& c, const std::string& sql, const A&... args) : c_(c), st_(prepared(c, sql)) {
    int i = 1;
    (bind(i++, args), ...);
  }
  // The statement returns to the connection's cache. Two live Q objects with the same SQL on one
  // connection would share a statement and disturb each other.
  ~Q() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  Q(const Q&) = delete;
  bool next() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(c_);
  }
  // Runs a statement that yields no rows; returns the number of changed rows.
  int run() {
    // Steps to the end, so the statement has taken full effect before the changes are counted.
    while (next()) {
    }
    // Counts rows the statement changed directly, not rows removed by a foreign key's cascade. A
    // row skipped by OR IGNORE or DO NOTHING counts 0.
    return sqlite3_changes(c_.db);
  }
  int64_t i64(int col) const { return sqlite3_column_int64(st_, col); }
  bool null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  // Keeps NULL apart from a stored 0, which i64 alone would not: it reads both as 0.
  std::optional<int64_t> opt(int col) const {
    return null(col) ? std::nullopt : std::optional<int64_t>(i64(col));
  }
  std::string text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : "";
  }

 private:
  void bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void bind(int i, int v) { sqlite3_bind_int64(st_, i, v); }
  void bind(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, const char* v) { sqlite3_bind_text(st_, i, v, -1, SQLITE_TRANSIENT); }
  void bind(int i, const std::optional<int64_t>& v) {
    if (v)
      bind(i, *v);
    else
      sqlite3_bind_null(st_, i);
  }
  Conn& c_;
  sqlite3_stmt* st_;
};

// Moves a list's date forward: now, or one past the old date when the clock
// has not passed it, so that dates only ever increase.
int64_t bump(Conn& c, int64_t user, UserList list) {
  const std::string col = date_column(list);
  Q q(c, "SELECT IFNULL(" + col + ", 0) FROM user WHERE id = ?", user);
  // The exception makes write() roll back, so a list change for an unknown account leaves nothing
  // behind.
  if (!q.next()) throw DbError("no such user");
  // With a stored date of 1000 and a clock at 900 the new date is 1001; with the clock at 5000 it
  // is 5000.
  int64_t ts = std::max(now_ms(), q.i64(0) + 1);
  Q(c, "UPDATE user SET " + col + " = ? WHERE id = ?", ts, user).run();
  return ts;
}

// Category changes move both dates to one value: the client stores the one
// `ts` it is given as the date of both lists.
int64_t bump_categories(Conn& c, int64_t user) {
  // MAX with two arguments is the per-row function, and it gives NULL if either argument is NULL,
  // hence the IFNULL. With dates 700 and 900 and a clock at 800, both become 901.
  Q q(c, "SELECT MAX(IFNULL(fdu, 0), IFNULL(fcdu, 0)) FROM user WHERE id = ?", user);
  if (!q.next()) throw DbError("no such user");
  int64_t ts = std::max(now_ms(), q.i64(0) + 1);
  Q(c, "UPDATE user SET fdu = ?1, fcdu = ?1 WHERE id = ?2", ts, user).run();
  return ts;
}

// Adds the station after the account's last favourite: positions 1, 2 and 5 lead to 6, and an
// empty list starts at 1. A station already in the list is ignored, keeps its place and category,
// and the result is 0.
int64_t append_favourite(Conn& c, int64_t user, int64_t station, std::optional<int64_t> category) {
  return Q(c,
           "INSERT OR IGNORE INTO favourite(user_id, station_id, category_id, position) "
           "VALUES(?1, ?2, ?3, (SELECT IFNULL(MAX(position), 0) + 1 FROM favourite "
           "WHERE user_id = ?1))",
           user, station, category)
      .run();
}

// Looks only for the row, so a station marked as removed still exists here.
bool station_exists(Conn& c, int64_t id) {
  Q q(c, "SELECT 1 FROM station WHERE id = ?", id);
  return q.next();
}

// Keeps the kHistoryLimit entries with the latest `played` time. With 501 entries, the one with
// the earliest time goes.
void trim_history(Conn& c, int64_t user) {
  Q(c,
    "DELETE FROM visit WHERE user_id = ?1 AND station_id NOT IN (SELECT station_id FROM visit "
    "WHERE user_id = ?1 ORDER BY played DESC LIMIT ?2)",
    user, kHistoryLimit)
      .run();
}

}  // namespace

class SqliteUserStore::Lease {
 public:
  // Unlike the lease in SqliteStore, this one takes its own connection each time. Code inside a
  // transaction must therefore use the connection passed to it and not call another public method.
  explicit Lease(SqlitePool& pool) : pool_(pool) {
    auto c = pool.take();
    if (!c) throw DbError(c.error().text);
    c_ = std::move(c.value());
  }
  Lease(const Lease&) = delete;
  ~Lease() { pool_.give_back(std::move(c_)); }
  Conn& operator*() { return *c_; }

 private:
  SqlitePool& pool_;
  std::unique_ptr<Conn> c_;
};

// Counting the users proves that the database opens and has the user table, so a wrong file is
// reported at the start and not at the first request. Nothing is created here.
Result<std::unique_ptr<SqliteUserStore>> SqliteUserStore::open(const std::string& path) {
  auto store = std::make_unique<SqliteUserStore>(path);
  try {
    auto l = store->lease();
    Q q(*l, "SELECT COUNT(*) FROM user");
    q.next();
  } catch (const DbError& e) {
    return Error{std::string("account tables: ") + e.what()};
  }
  return store;
}

// Enough idle connections for one per worker thread: reopening a connection
// and preparing its statements again costs more than the request itself.
SqliteUserStore::SqliteUserStore(std::string path) : pool_(std::move(path), false, 512) {}
SqliteUserStore::~SqliteUserStore() = default;

SqliteUserStore::Lease SqliteUserStore::lease() {
  return Lease(pool_);
}

// Commits when `fn` returns a value and rolls back when it returns an Error. A DbError is rolled
// back and returned as an Error; other exceptions are rolled back and thrown on. `fn` must not
// call write() again, since the inner call would wait for a lock the outer one holds.
template <typename T, typename Fn>
Result<T> SqliteUserStore::write(Fn&& fn) {
  // Writers in this process queue here instead of polling for SQLite's own lock.
  std::lock_guard lock(write_mu_);
  try {
    auto l = lease();
    Conn& c = *l;
    exec(c, "BEGIN IMMEDIATE");
    try {
      Result<T> r = fn(c);
      // Any value commits, including false or an empty optional. If COMMIT itself fails, exec
      // throws and the handler below rolls back.
      exec(c, r ? "COMMIT" : "ROLLBACK");
      return r;
    } catch (...) {
      // Calls SQLite directly because exec would throw if the rollback failed too, and hide the
      // first error.
      sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const DbError& e) {
    return Error{e.what()};
  }
}

// A failed read throws on: the request then fails with HTTP 500 rather than
// answering an empty list or an unknown session, which the client would take
// as the truth (and sign the listener out, or show an empty list).
template <typename T, typename Fn>
T SqliteUserStore::read(Fn&& fn) {
  // No transaction is opened, so each statement sees the database as it is when that statement
  // starts. A reader that needs one picture across several statements opens its own, as
  // export_data does.
  auto l = lease();
  return fn(*l);
}

// ---- accounts ----

Result<int64_t> SqliteUserStore::create_user(const std::string& email, const std::string& pass_hash,
                                             const std::string& language,
                                             const std::vector<int64_t>& favourites) {
  // Account, language setting and first favourites are written together or not at all.
  return write<int64_t>([&](Conn& c) -> Result<int64_t> {
    {
      // The check runs under the write lock, so of two sign-ups with one address only the first
      // gets past it.
      Q q(c, "SELECT 1 FROM user WHERE email = ?", email);
      if (q.next()) return Error{kEmailTaken};
    }
    Q(c, "INSERT INTO user(email, pass_hash, language) VALUES(?, ?, ?)", email, pass_hash, language)
        .run();
    // Read at once, because the next insert on this connection replaces the value.
    int64_t id = sqlite3_last_insert_rowid(c.db);
    // The language registered with is the account's synced language from the start.
    Q(c, "INSERT INTO user_setting(user_id, name, value) VALUES(?, 'language', ?)", id, language)
        .run();
    int added = 0;
    for (int64_t s : favourites)
      if (station_exists(c, s)) added += append_favourite(c, id, s, std::nullopt);
    // Without a stored favourite the list keeps no date, as nothing in it has changed.
    if (added > 0) bump(c, id, UserList::favourites);
    return id;
  });
}

std::optional<User> SqliteUserStore::user(int64_t id) {
  return read<std::optional<User>>([&](Conn& c) -> std::optional<User> {
    Q q(c, "SELECT id, email, pass_hash, confirmed FROM user WHERE id = ?", id);
    if (!q.next()) return std::nullopt;
    return User{q.i64(0), q.text(1), q.text(2), q.i64(3) != 0};
  });
}

std::optional<User> SqliteUserStore::user_by_email(const std::string& email) {
  return read<std::optional<User>>([&](Conn& c) -> std::optional<User> {
    Q q(c, "SELECT id, email, pass_hash, confirmed FROM user WHERE email = ?", email);
    if (!q.next()) return std::nullopt;
    return User{q.i64(0), q.text(1), q.text(2), q.i64(3) != 0};
  });
}

// Signs the account out everywhere except in the session whose hash is `keep_session`. If that
// matches no session, every session of the account ends.
Result<bool> SqliteUserStore::set_password(int64_t user, const std::string& pass_hash,
                                           const std::string& keep_session) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    if (Q(c, "UPDATE user SET pass_hash = ? WHERE id = ?", pass_hash, user).run() == 0)
      return Error{"no such user"};
    Q(c, "DELETE FROM session WHERE user_id = ? AND hash <> ?", user, keep_session).run();
    // A link mailed before the change must not set another password.
    Q(c, "DELETE FROM mail_token WHERE user_id = ? AND purpose = 'reset'", user).run();
    return true;
  });
}

// `id <> ?` lets an account save the address it already has. The address then counts as
// unconfirmed again.
Result<bool> SqliteUserStore::set_email(int64_t user, const std::string& email) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    {
      Q q(c, "SELECT 1 FROM user WHERE email = ? AND id <> ?", email, user);
      if (q.next()) return Error{kEmailTaken};
    }
    if (Q(c, "UPDATE user SET email = ?, confirmed = 0 WHERE id = ?", email, user).run() == 0)
      return Error{"no such user"};
    // Earlier confirmation links went out for the previous address and must not confirm the new
    // one.
    Q(c, "DELETE FROM mail_token WHERE user_id = ? AND purpose = 'confirm'", user).run();
    return true;
  });
}

Result<bool> SqliteUserStore::set_confirmed(int64_t user) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // SQLite counts the matched row even if the value was already 1, so confirming twice also
    // gives true. False means that there is no such user.
    return Q(c, "UPDATE user SET confirmed = 1 WHERE id = ?", user).run() > 0;
  });
}

Result<bool> SqliteUserStore::delete_user(int64_t user) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Only the user row is deleted by name. What happens to the account's other rows depends on
    // the foreign keys in the schema, which the pool switches on for each connection.
    return Q(c, "DELETE FROM user WHERE id = ?", user).run() > 0;
  });
}

Result<bool> SqliteUserStore::add_session(int64_t user, const std::string& hash) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    Q(c, "INSERT INTO session(hash, user_id, last_used) VALUES(?, ?, ?)", hash, user, now_ms())
        .run();
    return true;
  });
}

// Finds the session's user and checks its idle time. It reads first and takes the write lock only
// to drop an idle session or to renew one.
std::optional<int64_t> SqliteUserStore::session_user(const std::string& hash,
                                                     int64_t idle_limit_ms) {
  // Use is recorded at most hourly, so most requests stay reads.
  constexpr int64_t kRenewAfter = 3600 * 1000;
  const int64_t now = now_ms();
  auto seen = read<std::optional<std::pair<int64_t, int64_t>>>(
      [&](Conn& c) -> std::optional<std::pair<int64_t, int64_t>> {
        Q q(c, "SELECT user_id, last_used FROM session WHERE hash = ?", hash);
        if (!q.next()) return std::nullopt;
        return std::pair{q.i64(0), q.i64(1)};
      });
  if (!seen) return std::nullopt;
  const auto [user, last_used] = *seen;
  // An expired session is deleted when it is next presented. The read's connection is already back
  // in the pool, so drop_session can take its own.
  if (now - last_used > idle_limit_ms) {
    drop_session(hash);
    return std::nullopt;
  }
  // After 30 minutes nothing is written; after 61 minutes `last_used` moves to now. The stored
  // time can thus lag by up to an hour, so `idle_limit_ms` should be well above that. The result
  // is ignored: a DbError while renewing does not sign the user out.
  if (now - last_used > kRenewAfter) {
    write<bool>([&](Conn& c) -> Result<bool> {
      return Q(c, "UPDATE session SET last_used = ? WHERE hash = ?", now, hash).run() > 0;
    });
  }
  return user;
}

Result<bool> SqliteUserStore::drop_session(const std::string& hash) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    return Q(c, "DELETE FROM session WHERE hash = ?", hash).run() > 0;
  });
}

Result<bool> SqliteUserStore::add_token(int64_t user, const std::string& purpose,
                                        const std::string& hash, int64_t expires_ms) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Clears expired tokens of every account whenever one is added, which keeps the table small
    // without a separate job.
    Q(c, "DELETE FROM mail_token WHERE expires < ?", now_ms()).run();
    Q(c, "INSERT INTO mail_token(hash, purpose, user_id, expires) VALUES(?, ?, ?, ?)", hash,
      purpose, user, expires_ms)
        .run();
    return true;
  });
}

// With `consume` false the token is only looked up and stays valid. With `consume` true it is
// found and deleted in one write transaction, so two requests with the same token cannot both
// succeed.
std::optional<int64_t> SqliteUserStore::token_user(const std::string& purpose,
                                                   const std::string& hash, int64_t now,
                                                   bool consume) {
  auto find = [&](Conn& c) -> std::optional<int64_t> {
    // The purpose must match as well, so a token made for confirming an address cannot reset a
    // password. A token is still valid in the millisecond it expires.
    Q q(c, "SELECT user_id FROM mail_token WHERE hash = ? AND purpose = ? AND expires >= ?", hash,
        purpose, now);
    if (!q.next()) return std::nullopt;
    return q.i64(0);
  };
  if (!consume) return read<std::optional<int64_t>>(find);
  auto r = write<std::optional<int64_t>>([&](Conn& c) -> Result<std::optional<int64_t>> {
    auto u = find(c);
    if (u) Q(c, "DELETE FROM mail_token WHERE hash = ?", hash).run();
    return u;
  });
  // A storage failure while consuming looks like an unknown token to the caller, whereas the plain
  // lookup above throws.
  return r ? r.value() : std::nullopt;
}

Result<bool> SqliteUserStore::drop_tokens(int64_t user, const std::string& purpose) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    Q(c, "DELETE FROM mail_token WHERE user_id = ? AND purpose = ?", user, purpose).run();
    return true;
  });
}

Result<bool> SqliteUserStore::add_attempt(const std::string& kind, const std::string& subject,
                                          int64_t at, int64_t forget_before) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Forgets old attempts of every kind and subject. `forget_before` must not be later than the
    // earliest `since` passed to nth_attempt, or attempts that still count are lost.
    Q(c, "DELETE FROM attempt WHERE at < ?", forget_before).run();
    Q(c, "INSERT INTO attempt(kind, subject, at) VALUES(?, ?, ?)", kind, subject, at).run();
    return true;
  });
}

// Returns the time of the n-th latest attempt after `since`, or nothing if there were fewer than
// `n`. With attempts at 10, 20, 30 and 40, `since` 5 and `n` 3, the offset is 2 and the answer 20.
// `n` counts from 1.
std::optional<int64_t> SqliteUserStore::nth_attempt(const std::string& kind,
                                                    const std::string& subject, int64_t since,
                                                    int n) {
  return read<std::optional<int64_t>>([&](Conn& c) -> std::optional<int64_t> {
    Q q(c,
        "SELECT at FROM attempt WHERE kind = ? AND subject = ? AND at > ? ORDER BY at DESC "
        "LIMIT 1 OFFSET ?",
        kind, subject, since, n - 1);
    if (!q.next()) return std::nullopt;
    return q.i64(0);
  });
}

Result<bool> SqliteUserStore::clear_attempts(const std::string& kind, const std::string& subject) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    Q(c, "DELETE FROM attempt WHERE kind = ? AND subject = ?", kind, subject).run();
    return true;
  });
}

Result<int64_t> SqliteUserStore::add_mail(const Mail& m) {
  return write<int64_t>([&](Conn& c) -> Result<int64_t> {
    Q(c, "INSERT INTO outbox(recipient, subject, body, kind) VALUES(?, ?, ?, ?)", m.to, m.subject,
      m.body, m.kind)
        .run();
    return static_cast<int64_t>(sqlite3_last_insert_rowid(c.db));
  });
}

std::vector<Mail> SqliteUserStore::outbox() {
  return read<std::vector<Mail>>([&](Conn& c) {
    std::vector<Mail> out;
    Q q(c, "SELECT id, recipient, subject, body, kind FROM outbox ORDER BY id");
    while (q.next()) out.push_back({q.i64(0), q.text(1), q.text(2), q.text(3), q.text(4)});
    return out;
  });
}

// ---- lists ----

ListDates SqliteUserStore::dates(int64_t user) {
  return read<ListDates>([&](Conn& c) {
    ListDates d;
    Q q(c, "SELECT fdu, sdu, hdu, fcdu FROM user WHERE id = ?", user);
    // An unknown user leaves the dates at their defaults. A NULL column stays an empty optional
    // and is not mistaken for the date 0.
    if (q.next()) d = {q.opt(0), q.opt(1), q.opt(2), q.opt(3)};
    return d;
  });
}

// Unknown stations and ones already in the list are skipped without an error. The result is the
// list's new date, or an empty optional when nothing was added and the date stayed as it was.
Changed SqliteUserStore::add_favourites(int64_t user, const std::vector<int64_t>& stations) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    int added = 0;
    for (int64_t s : stations)
      if (station_exists(c, s)) added += append_favourite(c, user, s, std::nullopt);
    if (added == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::favourites));
  });
}

Changed SqliteUserStore::remove_favourites(int64_t user, const std::vector<int64_t>& stations) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    int removed = 0;
    for (int64_t s : stations)
      removed += Q(c, "DELETE FROM favourite WHERE user_id = ? AND station_id = ?", user, s).run();
    if (removed == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::favourites));
  });
}

// An empty `category` takes the stations out of their category. Stations that are not favourites
// of the user are passed over.
Changed SqliteUserStore::move_favourites(int64_t user, const std::vector<int64_t>& stations,
                                         std::optional<int64_t> category) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    if (category) {
      // The category must belong to this user, or favourites could be filed under another
      // account's category.
      Q q(c, "SELECT 1 FROM fav_category WHERE id = ? AND user_id = ?", *category, user);
      if (!q.next()) return Error{"no such category"};
    }
    // Counts matched rows, so moving a favourite into the category it already has still moves the
    // list's date.
    int moved = 0;
    for (int64_t s : stations)
      moved += Q(c, "UPDATE favourite SET category_id = ? WHERE user_id = ? AND station_id = ?",
                 category, user, s)
                   .run();
    if (moved == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::favourites));
  });
}

std::vector<Favourite> SqliteUserStore::favourites(int64_t user) {
  return read<std::vector<Favourite>>([&](Conn& c) {
    std::vector<Favourite> out;
    Q q(c, "SELECT station_id, category_id FROM favourite WHERE user_id = ? ORDER BY position",
        user);
    while (q.next()) out.push_back({q.i64(0), q.opt(1)});
    return out;
  });
}

bool SqliteUserStore::is_favourite(int64_t user, int64_t station) {
  return read<bool>([&](Conn& c) {
    Q q(c, "SELECT 1 FROM favourite WHERE user_id = ? AND station_id = ?", user, station);
    return q.next();
  });
}

Changed SqliteUserStore::create_category(int64_t user, const std::string& name) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    {
      // Checked under the write lock, so two requests cannot both add the same name.
      Q q(c, "SELECT 1 FROM fav_category WHERE user_id = ? AND name = ?", user, name);
      if (q.next()) return Error{kCategoryExists};
    }
    Q(c, "INSERT INTO fav_category(user_id, name) VALUES(?, ?)", user, name).run();
    return std::optional<int64_t>(bump_categories(c, user));
  });
}

// The favourites are released before the category is deleted, so none of them points to a missing
// category at any step. An unknown category, or one of another user, changes nothing and gives an
// empty optional.
Changed SqliteUserStore::remove_category(int64_t user, int64_t category) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    // The favourites of the category stay, without a category.
    Q(c, "UPDATE favourite SET category_id = NULL WHERE user_id = ? AND category_id = ?", user,
      category)
        .run();
    if (Q(c, "DELETE FROM fav_category WHERE id = ? AND user_id = ?", category, user).run() == 0)
      return std::optional<int64_t>();
    return std::optional<int64_t>(bump_categories(c, user));
  });
}

Changed SqliteUserStore::rename_category(int64_t user, int64_t category, const std::string& name) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    {
      // `id <> ?` leaves the category itself out, so saving it under its present name is not a
      // clash.
      Q q(c, "SELECT 1 FROM fav_category WHERE user_id = ? AND name = ? AND id <> ?", user, name,
          category);
      if (q.next()) return Error{kCategoryExists};
    }
    if (Q(c, "UPDATE fav_category SET name = ? WHERE id = ? AND user_id = ?", name, category, user)
            .run() == 0)
      return std::optional<int64_t>();
    return std::optional<int64_t>(bump_categories(c, user));
  });
}

std::vector<Category> SqliteUserStore::categories(int64_t user) {
  return read<std::vector<Category>>([&](Conn& c) {
    std::vector<Category> out;
    Q q(c, "SELECT id, name FROM fav_category WHERE user_id = ? ORDER BY id", user);
    while (q.next()) out.push_back({q.i64(0), q.text(1)});
    return out;
  });
}

Changed SqliteUserStore::add_song(int64_t user, const Song& s) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    // One entry per song and artist: saving again moves it to the front.
    Q(c, "DELETE FROM song WHERE user_id = ? AND song = ? AND artist = ?", user, s.song, s.artist)
        .run();
    // Saving a song again gives it a new row and a new id, so an id a client read earlier no
    // longer matches in remove_songs.
    Q(c, "INSERT INTO song(user_id, song, artist, station_id, saved) VALUES(?, ?, ?, ?, ?)", user,
      s.song, s.artist, s.station_id, s.saved_ms)
        .run();
    return std::optional<int64_t>(bump(c, user, UserList::songs));
  });
}

// With `station` 0 the song goes whatever station it was saved with; with 7 only an entry whose
// `station_id` is 7 goes.
Changed SqliteUserStore::remove_song(int64_t user, const std::string& song,
                                     const std::string& artist, int64_t station) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    // The station narrows the match only when the song was saved with one.
    int n = Q(c,
              "DELETE FROM song WHERE user_id = ? AND song = ? AND artist = ? AND "
              "(station_id = ? OR ? = 0)",
              user, song, artist, station, station)
                .run();
    if (n == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::songs));
  });
}

Changed SqliteUserStore::remove_songs(int64_t user, const std::vector<int64_t>& ids) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    int n = 0;
    // The user is part of the condition, so an id from another account's list deletes nothing.
    for (int64_t id : ids)
      n += Q(c, "DELETE FROM song WHERE id = ? AND user_id = ?", id, user).run();
    if (n == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::songs));
  });
}

std::vector<Song> SqliteUserStore::songs(int64_t user) {
  return read<std::vector<Song>>([&](Conn& c) {
    std::vector<Song> out;
    // The id decides between songs saved in the same millisecond, the later row first.
    Q q(c,
        "SELECT id, song, artist, station_id, saved FROM song WHERE user_id = ? "
        "ORDER BY saved DESC, id DESC",
        user);
    while (q.next()) out.push_back({q.i64(0), q.text(1), q.text(2), q.i64(3), q.i64(4)});
    return out;
  });
}

// The two flags work independently: `last_station` stores the station in the account's settings,
// and `record` adds it to the history.
Changed SqliteUserStore::record_visit(int64_t user, const Visit& v, bool record,
                                      bool last_station) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    if (last_station) {
      for (const auto& [name, value] :
           {std::pair<const char*, std::string>{"lastRadioId", std::to_string(v.station_id)},
            {"lastRadioName", v.name}})
        Q(c,
          "INSERT INTO user_setting(user_id, name, value) VALUES(?, ?, ?) "
          "ON CONFLICT(user_id, name) DO UPDATE SET value = excluded.value",
          user, name, value)
            .run();
    }
    // Returning a value still commits, so the settings written above are kept although the history
    // and its date stay unchanged.
    if (!record) return std::optional<int64_t>();
    // With a newest entry at 1000 and a new visit also at 1000, the visit is stored as 1001. A
    // station visited before keeps its single row and moves to the front.
    Q(c,
      // Later starts always sort later, even within one millisecond.
      "INSERT INTO visit(user_id, station_id, name, played) VALUES(?1, ?2, ?3, "
      "MAX(?4, (SELECT IFNULL(MAX(played), 0) + 1 FROM visit WHERE user_id = ?1))) "
      "ON CONFLICT(user_id, station_id) DO UPDATE SET name = excluded.name, "
      "played = excluded.played",
      user, v.station_id, v.name, v.played_ms)
        .run();
    // The new entry has the highest `played` time, so trimming cannot remove it.
    trim_history(c, user);
    return std::optional<int64_t>(bump(c, user, UserList::history));
  });
}

Changed SqliteUserStore::clear_history(int64_t user) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    Q(c, "DELETE FROM visit WHERE user_id = ?", user).run();
    // The date moves even if the history was already empty, so the caller gets a date each time.
    return std::optional<int64_t>(bump(c, user, UserList::history));
  });
}

std::vector<Visit> SqliteUserStore::history(int64_t user) {
  return read<std::vector<Visit>>([&](Conn& c) {
    std::vector<Visit> out;
    Q q(c, "SELECT station_id, name, played FROM visit WHERE user_id = ? ORDER BY played DESC",
        user);
    while (q.next()) out.push_back({q.i64(0), q.text(1), q.i64(2)});
    return out;
  });
}

std::map<std::string, std::string> SqliteUserStore::settings(int64_t user) {
  return read<std::map<std::string, std::string>>([&](Conn& c) {
    std::map<std::string, std::string> out;
    Q q(c, "SELECT name, value FROM user_setting WHERE user_id = ?", user);
    while (q.next()) out[q.text(0)] = q.text(1);
    return out;
  });
}

// Stores the given settings together or not at all. Names that are not in the list keep their
// values, and of a repeated name the last value stays.
Result<bool> SqliteUserStore::set_settings(
    int64_t user, const std::vector<std::pair<std::string, std::string>>& s) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    for (const auto& [name, value] : s)
      Q(c,
        "INSERT INTO user_setting(user_id, name, value) VALUES(?, ?, ?) "
        "ON CONFLICT(user_id, name) DO UPDATE SET value = excluded.value",
        user, name, value)
          .run();
    return true;
  });
}

UserData SqliteUserStore::export_data(int64_t user) {
  // One read transaction, so the file is a consistent picture.
  return read<UserData>([&](Conn& c) {
    UserData d;
    // Without this, a category added between two queries could turn up in a favourite but not in
    // `index`, and index.at would throw. Under WAL the reading does not hold up writers.
    exec(c, "BEGIN");
    try {
      // Maps a category's database id to its position in the export, since ids mean nothing in
      // another database. Categories 12 and 15 become 0 and 1, so a favourite in 15 is exported
      // with category 1.
      std::unordered_map<int64_t, size_t> index;
      {
        Q q(c, "SELECT id, name FROM fav_category WHERE user_id = ? ORDER BY id", user);
        while (q.next()) {
          index[q.i64(0)] = d.categories.size();
          d.categories.push_back(q.text(1));
        }
      }
      {
        Q q(c, "SELECT station_id, category_id FROM favourite WHERE user_id = ? ORDER BY position",
            user);
        while (q.next()) {
          UserData::Fav f{q.i64(0), std::nullopt};
          if (auto cat = q.opt(1)) f.category = index.at(*cat);
          d.favourites.push_back(f);
        }
      }
      {
        Q q(c,
            "SELECT id, song, artist, station_id, saved FROM song WHERE user_id = ? "
            "ORDER BY saved DESC, id DESC",
            user);
        while (q.next()) d.songs.push_back({q.i64(0), q.text(1), q.text(2), q.i64(3), q.i64(4)});
      }
      {
        Q q(c, "SELECT station_id, name, played FROM visit WHERE user_id = ? ORDER BY played DESC",
            user);
        while (q.next()) d.history.push_back({q.i64(0), q.text(1), q.i64(2)});
      }
      {
        Q q(c, "SELECT name, value FROM user_setting WHERE user_id = ?", user);
        while (q.next()) d.settings[q.text(0)] = q.text(1);
      }
    } catch (...) {
      // The connection goes back to the pool, so it must not be left inside a transaction.
      sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    exec(c, "COMMIT");
    return d;
  });
}

// Replaces the account's lists and settings with the imported ones and does not merge them. As it
// all runs in one transaction, a failure leaves the old data in place.
Result<bool> SqliteUserStore::import_data(int64_t user, const UserData& d) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Favourites are deleted before the categories they refer to.
    for (const char* table : {"favourite", "fav_category", "song", "visit", "user_setting"})
      Q(c, std::string("DELETE FROM ") + table + " WHERE user_id = ?", user).run();
    // The reverse of `index` in export_data: position in the import to new database id. A
    // favourite with category 1 gets the id stored second. A position outside the list makes at()
    // throw, which rolls the import back.
    std::vector<int64_t> category_ids;
    for (const auto& name : d.categories) {
      Q(c, "INSERT INTO fav_category(user_id, name) VALUES(?, ?)", user, name).run();
      category_ids.push_back(sqlite3_last_insert_rowid(c.db));
    }
    // Positions are given in the order of the import, starting at 1 because the list was just
    // emptied. Stations this database does not have are left out.
    for (const auto& f : d.favourites)
      if (station_exists(c, f.station_id))
        append_favourite(
            c, user, f.station_id,
            f.category ? std::optional<int64_t>(category_ids.at(*f.category)) : std::nullopt);
    for (const auto& s : d.songs)
      Q(c, "INSERT INTO song(user_id, song, artist, station_id, saved) VALUES(?, ?, ?, ?, ?)", user,
        s.song, s.artist, s.station_id, s.saved_ms)
          .run();
    // If a station occurs twice, the first entry stays. export_data lists the latest visits first.
    for (const auto& v : d.history)
      if (station_exists(c, v.station_id))
        Q(c,
          "INSERT INTO visit(user_id, station_id, name, played) VALUES(?, ?, ?, ?) "
          "ON CONFLICT(user_id, station_id) DO NOTHING",
          user, v.station_id, v.name, v.played_ms)
            .run();
    trim_history(c, user);
    for (const auto& [name, value] : d.settings)
      Q(c, "INSERT INTO user_setting(user_id, name, value) VALUES(?, ?, ?)", user, name, value)
          .run();
    // All four dates move, also for lists that are now empty, because the old contents were
    // replaced.
    for (UserList l :
         {UserList::favourites, UserList::songs, UserList::history, UserList::categories})
      bump(c, user, l);
    return true;
  });
}

}  // namespace orv
