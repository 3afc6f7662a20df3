/*
 * Keeps accounts and what belongs to them (sessions, mailed tokens, favourites, songs, history,
 * settings) in PostgreSQL, along with counted attempts and outgoing mail. Changes run as a lambda
 * inside write(), which wraps them in a transaction, and queries inside read(), which begins none.
 * A list change locks the account's row, edits the list, then moves the list's date forward and
 * returns it; an empty optional means that no list changed. Every lease takes its own connection
 * from the pool, so a method called from inside such a lambda would run outside its transaction.
 */
#include "store/pg_user_store.hpp"

#include <unordered_map>

#include "util/clock.hpp"

namespace orv {

namespace {

using Conn = PgConnection;

// History entries kept per account; older ones fall off.
constexpr int kHistoryLimit = 500;

// A write that lost a race with another instance is tried again this often.
constexpr int kAttempts = 5;

// List dates come from the database's clock: instances on several machines
// then agree on one clock.
constexpr const char* kNowMs = "(extract(epoch FROM clock_timestamp()) * 1000)::bigint";

// A column name cannot be a bound parameter and is pasted into the SQL text, so it has to come
// from this fixed set.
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

// Takes the account's row lock until the transaction ends: changes to one
// account's lists queue here, whichever instance they arrive at.
void lock_account(Conn& c, int64_t user) {
  // The error carries no SQLSTATE, so write() reports an unknown account at once and does not try
  // again.
  if (pg_run(c, "SELECT 1 FROM users WHERE id = $1 FOR UPDATE", user).empty())
    throw PgError("no such user", "");
}

// Moves a list's date forward: now, or one past the old date when the clock
// has not passed it, so that dates only ever increase.
int64_t bump(Conn& c, int64_t user, UserList list) {
  const std::string col = date_column(list);
  // With an old date of 5000 and the clock at 4800 the result is 5001; with the clock at 9000 it
  // is 9000. A date never set counts as 0.
  auto q = pg_run(c,
                  "UPDATE users SET " + col + " = GREATEST(" + kNowMs + ", COALESCE(" + col +
                      ", 0) + 1) WHERE id = $1 RETURNING " + col,
                  user);
  if (q.empty()) throw PgError("no such user", "");
  return q.i64(0, 0);
}

// Category changes move both dates to one value: the client stores the one
// `ts` it is given as the date of both lists.
int64_t bump_categories(Conn& c, int64_t user) {
  // Both old dates enter the maximum, so neither list can step back: fdu 900 and fcdu 1200 with
  // the clock at 1000 give 1201.
  const std::string next =
      std::string("GREATEST(") + kNowMs + ", COALESCE(fdu, 0) + 1, COALESCE(fcdu, 0) + 1)";
  auto q = pg_run(
      c, "UPDATE users SET fdu = " + next + ", fcdu = " + next + " WHERE id = $1 RETURNING fdu",
      user);
  if (q.empty()) throw PgError("no such user", "");
  return q.i64(0, 0);
}

// Adds at the end: after the positions 1, 2 and 5 comes 6, and the first favourite gets 1. Returns
// 0 when the station is already a favourite, which then keeps its place and category. Two runs at
// once could compute the same position, so callers hold the account's lock or work on an account
// they have just created.
int append_favourite(Conn& c, int64_t user, int64_t station, std::optional<int64_t> category) {
  return pg_run(c,
                "INSERT INTO favourite(user_id, station_id, category_id, position) "
                "VALUES($1, $2, $3, (SELECT COALESCE(MAX(position), 0) + 1 FROM favourite "
                "WHERE user_id = $1)) ON CONFLICT DO NOTHING",
                user, station, category)
      .changed();
}

// Lets callers leave out ids the directory does not have, where they would otherwise store them as
// given.
bool station_exists(Conn& c, int64_t id) {
  return !pg_run(c, "SELECT 1 FROM station WHERE id = $1", id).empty();
}

// Has to run after the new visits are in. With 501 entries the one with the smallest played goes.
void trim_history(Conn& c, int64_t user) {
  pg_run(c,
         "DELETE FROM visit WHERE user_id = $1 AND station_id NOT IN (SELECT station_id FROM visit "
         "WHERE user_id = $1 ORDER BY played DESC LIMIT $2)",
         user, kHistoryLimit);
}

void upsert_setting(Conn& c, int64_t user, const std::string& name, const std::string& value) {
  pg_run(c,
         "INSERT INTO user_setting(user_id, name, value) VALUES($1, $2, $3) "
         "ON CONFLICT(user_id, name) DO UPDATE SET value = excluded.value",
         user, name, value);
}

// With either code PostgreSQL has given up the whole transaction, so all of it must run again. The
// errors thrown by the helpers above have an empty state and never match.
bool retryable(const PgError& e) {
  return e.state == "40001" || e.state == "40P01";  // serialization failure, deadlock
}

}  // namespace

class PgUserStore::Lease {
 public:
  // If no connection can be had, the constructor throws and the destructor does not run, so only a
  // connection that was really taken is given back.
  explicit Lease(PgPool& pool) : pool_(pool) {
    auto c = pool.take();
    if (!c) throw PgError(c.error().text, "");
    c_ = std::move(c.value());
  }
  Lease(const Lease&) = delete;
  ~Lease() { pool_.give_back(std::move(c_)); }
  Conn& operator*() { return *c_; }

 private:
  PgPool& pool_;
  std::unique_ptr<Conn> c_;
};

Result<std::unique_ptr<PgUserStore>> PgUserStore::open(std::shared_ptr<PgPool> pool) {
  auto store = std::make_unique<PgUserStore>(std::move(pool));
  try {
    auto l = store->lease();
    // The count itself is dropped. The query shows that the users table can be read, so a database
    // without it fails here and not at the first request; nothing is created.
    pg_run(*l, "SELECT COUNT(*) FROM users");
  } catch (const PgError& e) {
    return Error{std::string("account tables: ") + e.what()};
  }
  return store;
}

PgUserStore::PgUserStore(std::shared_ptr<PgPool> pool) : pool_(std::move(pool)) {}
PgUserStore::~PgUserStore() = default;

PgUserStore::Lease PgUserStore::lease() {
  return Lease(*pool_);
}

// fn may run up to five times and must start afresh on each run, which is why the methods below
// keep their counters inside the lambda. An Error returned by fn rolls back and is final; only a
// retryable PgError leads to another try.
template <typename T, typename Fn>
Result<T> PgUserStore::write(Fn&& fn) {
  for (int attempt = 1;; ++attempt) {
    try {
      // Leased inside the try block, so an attempt gives its connection back before the next one
      // takes one.
      auto l = lease();
      Conn& c = *l;
      c.exec("BEGIN");
      try {
        Result<T> r = fn(c);
        // COMMIT can itself fail with a serialization error. Inside this try block it is handled
        // and repeated like a failure of fn.
        c.exec(r ? "COMMIT" : "ROLLBACK");
        return r;
      } catch (...) {
        // The outcome is dropped on purpose: a failing ROLLBACK must not hide the exception that
        // is being passed on.
        if (!c.broken()) PQclear(PQexec(c.conn, "ROLLBACK"));
        throw;
      }
    } catch (const PgError& e) {
      if (attempt < kAttempts && retryable(e)) continue;
      return Error{e.what()};
    }
  }
}

// A failed read throws on: the request then fails with HTTP 500 rather than
// answering an empty list or an unknown session.
template <typename T, typename Fn>
T PgUserStore::read(Fn&& fn) {
  // Without a BEGIN each statement sees the data as committed at its own start. A lambda whose
  // queries must agree opens a transaction itself, as export_data does.
  auto l = lease();
  return fn(*l);
}

// ---- accounts ----

Result<int64_t> PgUserStore::create_user(const std::string& email, const std::string& pass_hash,
                                         const std::string& language,
                                         const std::vector<int64_t>& favourites) {
  return write<int64_t>([&](Conn& c) -> Result<int64_t> {
    // The unique index on the address decides between two instances registering it at once.
    auto q = pg_run(c,
                    "INSERT INTO users(email, pass_hash, language) VALUES($1, $2, $3) "
                    "ON CONFLICT DO NOTHING RETURNING id",
                    email, pass_hash, language);
    // On a conflict RETURNING gives no row, which is how a taken address shows.
    if (q.empty()) return Error{kEmailTaken};
    const int64_t id = q.i64(0, 0);
    // The language registered with is the account's synced language from the start.
    upsert_setting(c, id, "language", language);
    int added = 0;
    // Unknown stations are skipped and repeats count once: 5, 5 and 999, with no station 999, add
    // one favourite. No account lock is needed, since other transactions cannot see the new row
    // before the commit.
    for (int64_t s : favourites)
      if (station_exists(c, s)) added += append_favourite(c, id, s, std::nullopt);
    if (added > 0) bump(c, id, UserList::favourites);
    return id;
  });
}

std::optional<User> PgUserStore::user(int64_t id) {
  return read<std::optional<User>>([&](Conn& c) -> std::optional<User> {
    auto q = pg_run(c, "SELECT id, email, pass_hash, confirmed FROM users WHERE id = $1", id);
    if (q.empty()) return std::nullopt;
    return User{q.i64(0, 0), q.text(0, 1), q.text(0, 2), q.i64(0, 3) != 0};
  });
}

std::optional<User> PgUserStore::user_by_email(const std::string& email) {
  return read<std::optional<User>>([&](Conn& c) -> std::optional<User> {
    auto q = pg_run(c,
                    "SELECT id, email, pass_hash, confirmed FROM users WHERE lower(email) = "
                    "lower($1)",
                    email);
    if (q.empty()) return std::nullopt;
    return User{q.i64(0, 0), q.text(0, 1), q.text(0, 2), q.i64(0, 3) != 0};
  });
}

Result<bool> PgUserStore::set_password(int64_t user, const std::string& pass_hash,
                                       const std::string& keep_session) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Comes first, so that an unknown account ends the call before anything is deleted.
    if (pg_run(c, "UPDATE users SET pass_hash = $1 WHERE id = $2", pass_hash, user).changed() == 0)
      return Error{"no such user"};
    // Signs the account out everywhere except in the session whose hash is given, so sessions
    // opened with the old password end.
    pg_run(c, "DELETE FROM session WHERE user_id = $1 AND hash <> $2", user, keep_session);
    // A link mailed before the change must not set another password.
    pg_run(c, "DELETE FROM mail_token WHERE user_id = $1 AND purpose = 'reset'", user);
    return true;
  });
}

Result<bool> PgUserStore::set_email(int64_t user, const std::string& email) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Leaving out the account itself lets it change only the letter case of its own address.
    if (!pg_run(c, "SELECT 1 FROM users WHERE lower(email) = lower($1) AND id <> $2", email, user)
             .empty())
      return Error{kEmailTaken};
    // The check above cannot see an address that another transaction has not committed yet; the
    // unique index then reports it as 23505. That error has already aborted the transaction, so no
    // statement may follow, and the returned Error makes write() roll back.
    try {
      if (pg_run(c, "UPDATE users SET email = $1, confirmed = 0 WHERE id = $2", email, user)
              .changed() == 0)
        return Error{"no such user"};
    } catch (const PgError& e) {
      if (e.state == "23505") return Error{kEmailTaken};  // taken meanwhile by another instance
      throw;
    }
    // These links were mailed for the old address, and one of them must not confirm the new one.
    pg_run(c, "DELETE FROM mail_token WHERE user_id = $1 AND purpose = 'confirm'", user);
    return true;
  });
}

Result<bool> PgUserStore::set_confirmed(int64_t user) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // PostgreSQL counts matched rows, so an account already confirmed gives true as well; false
    // means there is no such account.
    return pg_run(c, "UPDATE users SET confirmed = 1 WHERE id = $1", user).changed() > 0;
  });
}

Result<bool> PgUserStore::delete_user(int64_t user) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    return pg_run(c, "DELETE FROM users WHERE id = $1", user).changed() > 0;
  });
}

Result<bool> PgUserStore::add_session(int64_t user, const std::string& hash) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Uses the process's clock, the same one session_user compares against.
    pg_run(c, "INSERT INTO session(hash, user_id, last_used) VALUES($1, $2, $3)", hash, user,
           now_ms());
    return true;
  });
}

std::optional<int64_t> PgUserStore::session_user(const std::string& hash, int64_t idle_limit_ms) {
  // Use is recorded at most hourly, so most requests stay reads.
  constexpr int64_t kRenewAfter = 3600 * 1000;
  const int64_t now = now_ms();
  auto seen = read<std::optional<std::pair<int64_t, int64_t>>>(
      [&](Conn& c) -> std::optional<std::pair<int64_t, int64_t>> {
        auto q = pg_run(c, "SELECT user_id, last_used FROM session WHERE hash = $1", hash);
        if (q.empty()) return std::nullopt;
        return std::pair{q.i64(0, 0), q.i64(0, 1)};
      });
  if (!seen) return std::nullopt;
  const auto [user, last_used] = *seen;
  // A session idle for exactly the limit is still accepted. last_used may lag behind the real use
  // by an hour, so the limit has to be longer than that, or a session in steady use would expire.
  if (now - last_used > idle_limit_ms) {
    // The read above has already given its connection back, so this call does not hold two at
    // once.
    drop_session(hash);
    return std::nullopt;
  }
  // With last_used at 9:30, a request at 10:00 writes nothing and one at 10:31 moves it forward.
  if (now - last_used > kRenewAfter) {
    // The result is ignored: a renewal that fails does not turn a valid session away.
    write<bool>([&](Conn& c) -> Result<bool> {
      return pg_run(c, "UPDATE session SET last_used = $1 WHERE hash = $2", now, hash).changed() >
             0;
    });
  }
  return user;
}

Result<bool> PgUserStore::drop_session(const std::string& hash) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    return pg_run(c, "DELETE FROM session WHERE hash = $1", hash).changed() > 0;
  });
}

Result<bool> PgUserStore::add_token(int64_t user, const std::string& purpose,
                                    const std::string& hash, int64_t expires_ms) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Each new token also sweeps out the expired ones of all accounts.
    pg_run(c, "DELETE FROM mail_token WHERE expires < $1", now_ms());
    pg_run(c, "INSERT INTO mail_token(hash, purpose, user_id, expires) VALUES($1, $2, $3, $4)",
           hash, purpose, user, expires_ms);
    return true;
  });
}

std::optional<int64_t> PgUserStore::token_user(const std::string& purpose, const std::string& hash,
                                               int64_t now, bool consume) {
  // Looking without consuming leaves the link usable. A token whose expiry equals now still
  // counts.
  if (!consume)
    return read<std::optional<int64_t>>([&](Conn& c) -> std::optional<int64_t> {
      auto q = pg_run(c,
                      "SELECT user_id FROM mail_token WHERE hash = $1 AND purpose = $2 AND "
                      "expires >= $3",
                      hash, purpose, now);
      if (q.empty()) return std::nullopt;
      return q.i64(0, 0);
    });
  // One statement finds and deletes: a link used at two instances at once counts once.
  auto r = write<std::optional<int64_t>>([&](Conn& c) -> Result<std::optional<int64_t>> {
    // A token that has expired or was made for another purpose does not match and is not used up.
    auto q = pg_run(c,
                    "DELETE FROM mail_token WHERE hash = $1 AND purpose = $2 AND expires >= $3 "
                    "RETURNING user_id",
                    hash, purpose, now);
    if (q.empty()) return std::optional<int64_t>();
    return std::optional<int64_t>(q.i64(0, 0));
  });
  // A failed write answers like an unknown token, so the caller does not act on a link whose use
  // was not recorded.
  return r ? r.value() : std::nullopt;
}

Result<bool> PgUserStore::drop_tokens(int64_t user, const std::string& purpose) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    pg_run(c, "DELETE FROM mail_token WHERE user_id = $1 AND purpose = $2", user, purpose);
    return true;
  });
}

Result<bool> PgUserStore::add_attempt(const std::string& kind, const std::string& subject,
                                      int64_t at, int64_t forget_before) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    // Forgets old attempts of every kind and subject, so forget_before must reach back at least as
    // far as the longest period later asked of nth_attempt.
    pg_run(c, "DELETE FROM attempt WHERE at < $1", forget_before);
    pg_run(c, "INSERT INTO attempt(kind, subject, at) VALUES($1, $2, $3)", kind, subject, at);
    return true;
  });
}

// Counts back from the newest attempt after since; a value means there were at least n. Attempts
// at 100, 200 and 300 with since 50 and n 3 give 100, but with since 100 nothing, as that bound is
// exclusive. n starts at 1, because PostgreSQL rejects a negative OFFSET.
std::optional<int64_t> PgUserStore::nth_attempt(const std::string& kind,
                                                const std::string& subject, int64_t since, int n) {
  return read<std::optional<int64_t>>([&](Conn& c) -> std::optional<int64_t> {
    auto q = pg_run(c,
                    "SELECT at FROM attempt WHERE kind = $1 AND subject = $2 AND at > $3 "
                    "ORDER BY at DESC LIMIT 1 OFFSET $4",
                    kind, subject, since, int64_t{n - 1});
    if (q.empty()) return std::nullopt;
    return q.i64(0, 0);
  });
}

Result<bool> PgUserStore::clear_attempts(const std::string& kind, const std::string& subject) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    pg_run(c, "DELETE FROM attempt WHERE kind = $1 AND subject = $2", kind, subject);
    return true;
  });
}

Result<int64_t> PgUserStore::add_mail(const Mail& m) {
  return write<int64_t>([&](Conn& c) -> Result<int64_t> {
    return pg_run(c,
                  "INSERT INTO outbox(recipient, subject, body, kind) VALUES($1, $2, $3, $4) "
                  "RETURNING id",
                  m.to, m.subject, m.body, m.kind)
        .i64(0, 0);
  });
}

std::vector<Mail> PgUserStore::outbox() {
  return read<std::vector<Mail>>([&](Conn& c) {
    std::vector<Mail> out;
    auto q = pg_run(c, "SELECT id, recipient, subject, body, kind FROM outbox ORDER BY id");
    for (int i = 0; i < q.size(); ++i)
      out.push_back({q.i64(i, 0), q.text(i, 1), q.text(i, 2), q.text(i, 3), q.text(i, 4)});
    return out;
  });
}

// ---- lists ----

ListDates PgUserStore::dates(int64_t user) {
  return read<ListDates>([&](Conn& c) {
    ListDates d;
    auto q = pg_run(c, "SELECT fdu, sdu, hdu, fcdu FROM users WHERE id = $1", user);
    // An unknown account leaves the freshly made ListDates as it is and is not an error.
    if (!q.empty()) d = {q.opt(0, 0), q.opt(0, 1), q.opt(0, 2), q.opt(0, 3)};
    return d;
  });
}

// The result has three forms, shared by the list changes below: an Error, success without a value
// when no list changed, and success with the list's new date.
Changed PgUserStore::add_favourites(int64_t user, const std::vector<int64_t>& stations) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    int added = 0;
    for (int64_t s : stations)
      if (station_exists(c, s)) added += append_favourite(c, user, s, std::nullopt);
    if (added == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::favourites));
  });
}

Changed PgUserStore::remove_favourites(int64_t user, const std::vector<int64_t>& stations) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    // The remaining favourites keep their positions. The gaps do no harm, since favourites() only
    // sorts by them.
    int removed = 0;
    for (int64_t s : stations)
      removed += pg_run(c, "DELETE FROM favourite WHERE user_id = $1 AND station_id = $2", user, s)
                     .changed();
    if (removed == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::favourites));
  });
}

Changed PgUserStore::move_favourites(int64_t user, const std::vector<int64_t>& stations,
                                     std::optional<int64_t> category) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    // The test on user_id refuses a category of another account. Without a category the check is
    // skipped, and the stations are taken out of the one they are in.
    if (category &&
        pg_run(c, "SELECT 1 FROM fav_category WHERE id = $1 AND user_id = $2", *category, user)
            .empty())
      return Error{"no such category"};
    int moved = 0;
    for (int64_t s : stations)
      moved +=
          pg_run(c, "UPDATE favourite SET category_id = $1 WHERE user_id = $2 AND station_id = $3",
                 category, user, s)
              .changed();
    // Rows are counted when they match, so moving a station to the category it is already in also
    // moves the date.
    if (moved == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::favourites));
  });
}

std::vector<Favourite> PgUserStore::favourites(int64_t user) {
  return read<std::vector<Favourite>>([&](Conn& c) {
    std::vector<Favourite> out;
    auto q = pg_run(
        c, "SELECT station_id, category_id FROM favourite WHERE user_id = $1 ORDER BY position",
        user);
    for (int i = 0; i < q.size(); ++i) out.push_back({q.i64(i, 0), q.opt(i, 1)});
    return out;
  });
}

bool PgUserStore::is_favourite(int64_t user, int64_t station) {
  return read<bool>([&](Conn& c) {
    return !pg_run(c, "SELECT 1 FROM favourite WHERE user_id = $1 AND station_id = $2", user,
                   station)
                .empty();
  });
}

Changed PgUserStore::create_category(int64_t user, const std::string& name) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    // The account's lock makes this check and the insert one step: a second request with the same
    // name waits and then finds the category.
    if (!pg_run(c, "SELECT 1 FROM fav_category WHERE user_id = $1 AND name = $2", user, name)
             .empty())
      return Error{kCategoryExists};
    pg_run(c, "INSERT INTO fav_category(user_id, name) VALUES($1, $2)", user, name);
    return std::optional<int64_t>(bump_categories(c, user));
  });
}

Changed PgUserStore::remove_category(int64_t user, int64_t category) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    // The favourites of the category stay, without a category.
    pg_run(c, "UPDATE favourite SET category_id = NULL WHERE user_id = $1 AND category_id = $2",
           user, category);
    // Deleted after the UPDATE, so that no favourite points to a category that is gone;
    // export_data would throw on such a favourite.
    if (pg_run(c, "DELETE FROM fav_category WHERE id = $1 AND user_id = $2", category, user)
            .changed() == 0)
      return std::optional<int64_t>();
    return std::optional<int64_t>(bump_categories(c, user));
  });
}

Changed PgUserStore::rename_category(int64_t user, int64_t category, const std::string& name) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    // Leaving out the category itself allows it to keep its name. A taken name is reported before
    // the category is looked for, so it wins over an unknown id.
    if (!pg_run(c, "SELECT 1 FROM fav_category WHERE user_id = $1 AND name = $2 AND id <> $3",
                user, name, category)
             .empty())
      return Error{kCategoryExists};
    if (pg_run(c, "UPDATE fav_category SET name = $1 WHERE id = $2 AND user_id = $3", name,
               category, user)
            .changed() == 0)
      return std::optional<int64_t>();
    return std::optional<int64_t>(bump_categories(c, user));
  });
}

std::vector<Category> PgUserStore::categories(int64_t user) {
  return read<std::vector<Category>>([&](Conn& c) {
    std::vector<Category> out;
    auto q = pg_run(c, "SELECT id, name FROM fav_category WHERE user_id = $1 ORDER BY id", user);
    for (int i = 0; i < q.size(); ++i) out.push_back({q.i64(i, 0), q.text(i, 1)});
    return out;
  });
}

Changed PgUserStore::add_song(int64_t user, const Song& s) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    // One entry per song and artist: saving again moves it to the front.
    pg_run(c, "DELETE FROM song WHERE user_id = $1 AND song = $2 AND artist = $3", user, s.song,
           s.artist);
    // The entry gets a new id. songs() sorts equal saved times by id, largest first, so the latest
    // save still leads.
    pg_run(c,
           "INSERT INTO song(user_id, song, artist, station_id, saved) VALUES($1, $2, $3, $4, $5)",
           user, s.song, s.artist, s.station_id, s.saved_ms);
    return std::optional<int64_t>(bump(c, user, UserList::songs));
  });
}

// Station 0 removes the song whatever station it was saved with; station 12 removes it only if it
// was saved with 12.
Changed PgUserStore::remove_song(int64_t user, const std::string& song, const std::string& artist,
                                 int64_t station) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    // The station narrows the match only when the song was saved with one.
    int n = pg_run(c,
                   "DELETE FROM song WHERE user_id = $1 AND song = $2 AND artist = $3 AND "
                   "(station_id = $4 OR $4 = 0)",
                   user, song, artist, station)
                .changed();
    if (n == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::songs));
  });
}

Changed PgUserStore::remove_songs(int64_t user, const std::vector<int64_t>& ids) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    int n = 0;
    // Ids that belong to another account match nothing and do not count.
    for (int64_t id : ids)
      n += pg_run(c, "DELETE FROM song WHERE id = $1 AND user_id = $2", id, user).changed();
    if (n == 0) return std::optional<int64_t>();
    return std::optional<int64_t>(bump(c, user, UserList::songs));
  });
}

std::vector<Song> PgUserStore::songs(int64_t user) {
  return read<std::vector<Song>>([&](Conn& c) {
    std::vector<Song> out;
    auto q = pg_run(c,
                    "SELECT id, song, artist, station_id, saved FROM song WHERE user_id = $1 "
                    "ORDER BY saved DESC, id DESC",
                    user);
    for (int i = 0; i < q.size(); ++i)
      out.push_back({q.i64(i, 0), q.text(i, 1), q.text(i, 2), q.i64(i, 3), q.i64(i, 4)});
    return out;
  });
}

Changed PgUserStore::record_visit(int64_t user, const Visit& v, bool record, bool last_station) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    if (last_station) {
      upsert_setting(c, user, "lastRadioId", std::to_string(v.station_id));
      upsert_setting(c, user, "lastRadioName", v.name);
    }
    // The two flags are independent. The settings written above are still committed here, although
    // the result has no date.
    if (!record) return std::optional<int64_t>();
    // With the latest visit at 7000, a start at 6990 is stored as 7001 and one at 8000 as 8000.
    // There is one row per station, so playing it again moves it to the front.
    pg_run(c,
           // Later starts always sort later, even within one millisecond.
           "INSERT INTO visit(user_id, station_id, name, played) VALUES($1, $2, $3, "
           "GREATEST($4::bigint, (SELECT COALESCE(MAX(played), 0) + 1 FROM visit "
           "WHERE user_id = $1))) "
           "ON CONFLICT(user_id, station_id) DO UPDATE SET name = excluded.name, "
           "played = excluded.played",
           user, v.station_id, v.name, v.played_ms);
    // The visit just stored has the highest played value and so survives the trimming.
    trim_history(c, user);
    return std::optional<int64_t>(bump(c, user, UserList::history));
  });
}

Changed PgUserStore::clear_history(int64_t user) {
  return write<std::optional<int64_t>>([&](Conn& c) -> Changed {
    lock_account(c, user);
    pg_run(c, "DELETE FROM visit WHERE user_id = $1", user);
    // The date moves even if the history was already empty. The last station kept in the settings
    // is not touched.
    return std::optional<int64_t>(bump(c, user, UserList::history));
  });
}

std::vector<Visit> PgUserStore::history(int64_t user) {
  return read<std::vector<Visit>>([&](Conn& c) {
    std::vector<Visit> out;
    auto q = pg_run(
        c, "SELECT station_id, name, played FROM visit WHERE user_id = $1 ORDER BY played DESC",
        user);
    for (int i = 0; i < q.size(); ++i) out.push_back({q.i64(i, 0), q.text(i, 1), q.i64(i, 2)});
    return out;
  });
}

std::map<std::string, std::string> PgUserStore::settings(int64_t user) {
  return read<std::map<std::string, std::string>>([&](Conn& c) {
    std::map<std::string, std::string> out;
    auto q = pg_run(c, "SELECT name, value FROM user_setting WHERE user_id = $1", user);
    for (int i = 0; i < q.size(); ++i) out[q.text(i, 0)] = q.text(i, 1);
    return out;
  });
}

Result<bool> PgUserStore::set_settings(int64_t user,
                                       const std::vector<std::pair<std::string, std::string>>& s) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    lock_account(c, user);
    // A name given twice ends with its later value. Settings have no list date to move.
    for (const auto& [name, value] : s) upsert_setting(c, user, name, value);
    return true;
  });
}

UserData PgUserStore::export_data(int64_t user) {
  // One snapshot for all reads, so the file is a consistent picture.
  return read<UserData>([&](Conn& c) {
    UserData d;
    // By default each query would take its own snapshot, and a category created between two of
    // them could be named by a favourite but absent from the index. The transaction only reads, so
    // at this level it meets no serialization failure and needs no retry.
    c.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
      // Maps a category's id to its place in d.categories, because ids mean nothing to the account
      // that imports the data. With the ids 17 and 42, a favourite in 42 is exported with category
      // 1.
      std::unordered_map<int64_t, size_t> index;
      {
        auto q =
            pg_run(c, "SELECT id, name FROM fav_category WHERE user_id = $1 ORDER BY id", user);
        for (int i = 0; i < q.size(); ++i) {
          index[q.i64(i, 0)] = d.categories.size();
          d.categories.push_back(q.text(i, 1));
        }
      }
      {
        auto q = pg_run(
            c, "SELECT station_id, category_id FROM favourite WHERE user_id = $1 ORDER BY position",
            user);
        for (int i = 0; i < q.size(); ++i) {
          UserData::Fav f{q.i64(i, 0), std::nullopt};
          // at() throws for an id that is not in the index, so the categories have to be read
          // before the favourites.
          if (auto cat = q.opt(i, 1)) f.category = index.at(*cat);
          d.favourites.push_back(f);
        }
      }
      {
        auto q = pg_run(c,
                        "SELECT id, song, artist, station_id, saved FROM song WHERE user_id = $1 "
                        "ORDER BY saved DESC, id DESC",
                        user);
        for (int i = 0; i < q.size(); ++i)
          d.songs.push_back({q.i64(i, 0), q.text(i, 1), q.text(i, 2), q.i64(i, 3), q.i64(i, 4)});
      }
      {
        auto q = pg_run(
            c, "SELECT station_id, name, played FROM visit WHERE user_id = $1 ORDER BY played DESC",
            user);
        for (int i = 0; i < q.size(); ++i)
          d.history.push_back({q.i64(i, 0), q.text(i, 1), q.i64(i, 2)});
      }
      {
        auto q = pg_run(c, "SELECT name, value FROM user_setting WHERE user_id = $1", user);
        for (int i = 0; i < q.size(); ++i) d.settings[q.text(i, 0)] = q.text(i, 1);
      }
    } catch (...) {
      // read() does not end transactions, so this one is closed here before the connection goes
      // back to the pool.
      if (!c.broken()) PQclear(PQexec(c.conn, "ROLLBACK"));
      throw;
    }
    c.exec("COMMIT");
    return d;
  });
}

Result<bool> PgUserStore::import_data(int64_t user, const UserData& d) {
  return write<bool>([&](Conn& c) -> Result<bool> {
    lock_account(c, user);
    // Favourites go before their categories, so none is left pointing to a deleted one. Everything
    // runs in one transaction, so a failed import leaves the old data in place.
    for (const char* table : {"favourite", "fav_category", "song", "visit", "user_setting"})
      pg_run(c, std::string("DELETE FROM ") + table + " WHERE user_id = $1", user);
    // Collects the new ids in the order of the data, which turns an exported place back into an
    // id: category 1 becomes category_ids[1].
    std::vector<int64_t> category_ids;
    for (const auto& name : d.categories)
      category_ids.push_back(
          pg_run(c, "INSERT INTO fav_category(user_id, name) VALUES($1, $2) RETURNING id", user,
                 name)
              .i64(0, 0));
    // Appending in this order gives the positions, and a repeated station keeps its first entry. A
    // category outside the list makes at() throw std::out_of_range; write() rolls back and passes
    // it on, since it is not a PgError.
    for (const auto& f : d.favourites)
      if (station_exists(c, f.station_id))
        append_favourite(
            c, user, f.station_id,
            f.category ? std::optional<int64_t>(category_ids.at(*f.category)) : std::nullopt);
    // Songs are stored without asking for the station, as in add_song.
    for (const auto& s : d.songs)
      pg_run(c,
             "INSERT INTO song(user_id, song, artist, station_id, saved) "
             "VALUES($1, $2, $3, $4, $5)",
             user, s.song, s.artist, s.station_id, s.saved_ms);
    // Of several visits to one station the first is kept. export_data lists the newest first, so
    // that is the latest one.
    for (const auto& v : d.history)
      if (station_exists(c, v.station_id))
        pg_run(c,
               "INSERT INTO visit(user_id, station_id, name, played) VALUES($1, $2, $3, $4) "
               "ON CONFLICT(user_id, station_id) DO NOTHING",
               user, v.station_id, v.name, v.played_ms);
    // The data may hold more visits than an account keeps.
    trim_history(c, user);
    // A plain INSERT is enough: the account's settings were deleted above and the map holds each
    // name once.
    for (const auto& [name, value] : d.settings)
      pg_run(c, "INSERT INTO user_setting(user_id, name, value) VALUES($1, $2, $3)", user, name,
             value);
    // All four lists were replaced, so all four dates move, even for a list that is now empty.
    for (UserList l :
         {UserList::favourites, UserList::songs, UserList::history, UserList::categories})
      bump(c, user, l);
    return true;
  });
}

}  // namespace orv
