/*
 * Stores stations, regions, reports, station health, announcements and key/value entries in
 * SQLite. A call leases a connection, takes a cached statement from it and works through Stmt,
 * which binds, steps and resets. transaction publishes its connection in the thread-local tx_conn,
 * so store calls made by its callback on the same thread join that transaction. The lease is
 * declared before the statements that use it, so they are reset before the connection returns to
 * the pool. open migrates the database before it hands the store out.
 */
#include "store/sqlite_store.hpp"

#include <stdexcept>

#include "store/schema.hpp"
#include "util/text.hpp"

namespace orv {

namespace {

// Set only while a transaction's callback runs. It is per thread, so work the callback passes to
// another thread gets a different connection and is not part of the transaction.
thread_local SqliteStore::Conn* tx_conn = nullptr;  // connection of a running transaction

// A prepared statement in use: binds by position, resets when done.
class Stmt {
 public:
  // Takes the pointer implicitly, so `Stmt q = c->prepare(...)` works. The pointer may be null
  // when SQLite refused the SQL: bind then has no effect, row throws, and run returns a code other
  // than SQLITE_DONE.
  Stmt(sqlite3_stmt* st) : st_(st) {}
  ~Stmt() {
    if (st_) {
      // The statement lives on in the connection's cache. Without the reset it could keep a read
      // transaction open, and without the clearing its old values would stay bound for the next
      // use.
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  Stmt(const Stmt&) = delete;
  explicit operator bool() const { return st_ != nullptr; }
  // Parameters count from 1, while the column getters below count from 0. SQLITE_TRANSIENT makes
  // SQLite copy the text, so a temporary string may be bound.
  Stmt& bind(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // Without this overload a plain int would be ambiguous, as it converts equally well to int64_t
  // and to double.
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
  }
  Stmt& bind_null(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
  }
  // A row: true; the end: false; anything else is a storage error, never the
  // end of the rows.
  bool row() {
    if (!st_) throw StorageError("statement refused");
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StorageError(sqlite3_errmsg(sqlite3_db_handle(st_)));
  }
  // Hands back the raw result code instead of throwing, so that writers can turn a failure into an
  // Error. Success for a statement without rows is SQLITE_DONE.
  int run() { return sqlite3_step(st_); }
  int64_t i64(int c) const { return sqlite3_column_int64(st_, c); }
  int i32(int c) const { return sqlite3_column_int(st_, c); }
  double real(int c) const { return sqlite3_column_double(st_, c); }
  // NULL reads as an empty string. The byte count is passed along, so text with embedded zero
  // bytes keeps its full length.
  std::string text(int c) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
  }

 private:
  sqlite3_stmt* st_;
};

// read_station reads these columns by position, so a column added or moved here must be added or
// moved there as well. A NULL region is read as 0, and upsert_station writes it back as NULL.
constexpr const char* kStationColumns =
    "id, ext_id, name, stream, bitrate, codec, stream_hq, bitrate_hq, codec_hq, play_mode, "
    "il, il2x, il4x, im, im2x, im4x, sl, sl2x, sl4x, logo_version, country_id, "
    "IFNULL(region_id, 0), city, genres, description, homepage, slogan, phone, email, facebook, "
    "call_sign, app_ios, app_android, app_windows, areas, confirmed, dead, dim, now_playing, "
    "page_url, page_mode, rank, added, removed, source_url, favicon";

// `c` walks through kStationColumns, one step per read. From `id` at 0 it reaches `play_mode` at
// 9. The three image loops must then use up exactly the nine columns at 10 to 18, so that
// `logo_version` is read from 19.
Station read_station(const Stmt& q) {
  Station s;
  int c = 0;
  s.id = q.i64(c++);
  s.ext_id = q.text(c++);
  s.name = q.text(c++);
  s.stream = q.text(c++);
  s.bitrate = q.i32(c++);
  s.codec = q.text(c++);
  s.stream_hq = q.text(c++);
  s.bitrate_hq = q.i32(c++);
  s.codec_hq = q.text(c++);
  s.play_mode = q.text(c++);
  for (int& v : s.logo) v = q.i32(c++);
  for (int& v : s.big) v = q.i32(c++);
  for (int& v : s.square) v = q.i32(c++);
  s.logo_version = q.i32(c++);
  s.country_id = q.i64(c++);
  s.region_id = q.i64(c++);
  // The order of these members is the order of the columns from `city` to `areas`.
  for (std::string* f :
       {&s.city, &s.genres, &s.description, &s.homepage, &s.slogan, &s.phone, &s.email, &s.facebook,
        &s.call_sign, &s.app_ios, &s.app_android, &s.app_windows, &s.areas})
    *f = q.text(c++);
  s.confirmed = q.i32(c++);
  s.dead = q.i32(c++);
  s.dim = q.i32(c++);
  s.now_playing = q.i32(c++) != 0;
  s.page_url = q.text(c++);
  s.page_mode = q.text(c++);
  s.rank = q.real(c++);
  s.added = q.i64(c++);
  s.removed = q.i64(c++);
  s.source_url = q.text(c++);
  s.favicon = q.text(c++);
  return s;
}

}  // namespace

// A connection for one call: the running transaction's on its thread, or one
// from the pool. A connection that cannot be opened fails the call (HTTP 500).
class SqliteStore::Lease {
 public:
  // Inside a transaction the connection is only borrowed: own_ stays empty, and the destructor
  // leaves the connection with the outer lease.
  explicit Lease(SqlitePool& pool) : pool_(pool) {
    if (tx_conn) {
      conn_ = tx_conn;
      return;
    }
    auto c = pool.take();
    if (!c) throw std::runtime_error(c.error().text);
    own_ = std::move(c.value());
    conn_ = own_.get();
  }
  Lease(const Lease&) = delete;
  ~Lease() {
    if (own_) pool_.give_back(std::move(own_));
  }
  Conn* operator->() { return conn_; }
  Conn& operator*() { return *conn_; }

 private:
  SqlitePool& pool_;
  std::unique_ptr<Conn> own_;
  Conn* conn_ = nullptr;
};

// The migration runs on the first connection, which then goes into the pool for reuse. If the
// migration fails, that connection is closed together with the store.
Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::string& path) {
  auto store = std::make_unique<SqliteStore>(path);
  auto c = store->pool_.take();
  if (!c) return Error{c.error().text};
  if (auto m = migrate(c.value()->db); !m) return Error{"migration failed: " + m.error().text};
  store->pool_.give_back(std::move(c.value()));
  return store;
}

// This pool may create the database file. It keeps up to 16 idle connections; more can be in use
// at once, and the surplus closes on return.
SqliteStore::SqliteStore(std::string path) : pool_(std::move(path), true, 16) {}
SqliteStore::~SqliteStore() = default;

SqliteStore::Lease SqliteStore::lease() {
  return Lease(pool_);
}

std::vector<Country> SqliteStore::countries() {
  auto c = lease();
  Stmt q = c->prepare("SELECT id, name, english, code FROM country ORDER BY id");
  std::vector<Country> out;
  while (q.row()) out.push_back({q.i64(0), q.text(1), q.text(2), q.text(3)});
  return out;
}

std::vector<Region> SqliteStore::regions() {
  auto c = lease();
  Stmt q = c->prepare("SELECT id, country_id, name FROM region ORDER BY country_id, name");
  std::vector<Region> out;
  while (q.row()) out.push_back({q.i64(0), q.i64(1), q.text(2)});
  return out;
}

// `fn` runs while the query is still being stepped. Inside a transaction it shares this
// connection, so it must not call each_station again there: both loops would step the same cached
// statement.
void SqliteStore::each_station(const std::function<void(const Station&)>& fn) {
  auto c = lease();
  Stmt q = c->prepare(std::string("SELECT ") + kStationColumns + " FROM station ORDER BY id");
  while (q.row()) fn(read_station(q));
}

std::optional<Station> SqliteStore::station(int64_t id) {
  auto c = lease();
  Stmt q = c->prepare(std::string("SELECT ") + kStationColumns + " FROM station WHERE id = ?");
  q.bind(1, id);
  if (!q.row()) return std::nullopt;
  return read_station(q);
}

int64_t SqliteStore::station_count() {
  auto c = lease();
  Stmt q = c->prepare("SELECT COUNT(*) FROM station");
  return q.row() ? q.i64(0) : 0;
}

// Ok(true) means committed and Ok(false) that `fn` asked for a rollback. An Error means that BEGIN
// or COMMIT failed. An exception from `fn` rolls back and travels on to the caller.
Result<bool> SqliteStore::transaction(const std::function<bool()>& fn) {
  // A nested false undoes nothing by itself. The work is rolled back only if the outermost
  // callback also returns false or throws.
  if (tx_conn) return fn();  // nested: part of the outer one
  auto c = lease();
  // Takes the write lock at once, waiting up to the connection's 5 s busy timeout, so a later
  // write in `fn` does not have to compete for it.
  if (sqlite3_exec(c->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return Error{sqlite3_errmsg(c->db)};
  tx_conn = &*c;
  bool keep = false;
  try {
    keep = fn();
  } catch (...) {
    // Cleared before the exception leaves, or later calls on this thread would use a connection
    // that has gone back to the pool.
    tx_conn = nullptr;
    sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // From here on the connection is used only through the local lease, which returns it at the end
  // of this function.
  tx_conn = nullptr;
  if (!keep) {
    sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  if (sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return Error{sqlite3_errmsg(c->db)};
  return true;
}

// Returns the id of the existing region with that name in the country, or adds one. The inner
// block resets the lookup before the insert runs.
Result<int64_t> SqliteStore::upsert_region(int64_t country_id, const std::string& name) {
  auto c = lease();
  {
    Stmt q = c->prepare("SELECT id FROM region WHERE country_id = ? AND name = ?");
    q.bind(1, country_id).bind(2, name);
    if (q.row()) return q.i64(0);
  }
  Stmt ins = c->prepare("INSERT INTO region(country_id, name) VALUES(?, ?)");
  ins.bind(1, country_id).bind(2, name);
  if (ins.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  return static_cast<int64_t>(sqlite3_last_insert_rowid(c->db));
}

// Picks the row by `ext_id` first and by `s.id` second. If `ext_id` matches row 42, row 42 is
// updated even when s.id is 0. With no match and s.id 0, the id is bound as NULL and SQLite
// assigns a new one.
Result<int64_t> SqliteStore::upsert_station(const Station& s) {
  auto c = lease();
  int64_t id = s.id;
  if (!s.ext_id.empty()) {
    Stmt q = c->prepare("SELECT id FROM station WHERE ext_id = ?");
    q.bind(1, s.ext_id);
    if (q.row()) id = q.i64(0);
  }
  // The column list, the placeholders and the put calls below must agree in number and order. ON
  // CONFLICT DO UPDATE changes the row in place, where a REPLACE would delete it and insert it
  // again.
  Stmt w = c->prepare(
      "INSERT INTO station(id, ext_id, name, stream, bitrate, codec, stream_hq, bitrate_hq, "
      "codec_hq, play_mode, il, il2x, il4x, im, im2x, im4x, sl, sl2x, sl4x, logo_version, "
      "country_id, region_id, city, genres, description, homepage, slogan, phone, email, "
      "facebook, call_sign, app_ios, app_android, app_windows, areas, confirmed, dead, dim, "
      "now_playing, page_url, page_mode, rank, added, removed, source_url, favicon) VALUES(?,?,?,?,?,?,?,?,?,?,"
      "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) "
      "DO UPDATE SET "
      "ext_id=excluded.ext_id, name=excluded.name, stream=excluded.stream, "
      "bitrate=excluded.bitrate, codec=excluded.codec, stream_hq=excluded.stream_hq, "
      "bitrate_hq=excluded.bitrate_hq, codec_hq=excluded.codec_hq, play_mode=excluded.play_mode, "
      "il=excluded.il, il2x=excluded.il2x, il4x=excluded.il4x, im=excluded.im, "
      "im2x=excluded.im2x, im4x=excluded.im4x, sl=excluded.sl, sl2x=excluded.sl2x, "
      "sl4x=excluded.sl4x, logo_version=excluded.logo_version, country_id=excluded.country_id, "
      "region_id=excluded.region_id, city=excluded.city, genres=excluded.genres, "
      "description=excluded.description, homepage=excluded.homepage, slogan=excluded.slogan, "
      "phone=excluded.phone, email=excluded.email, facebook=excluded.facebook, "
      "call_sign=excluded.call_sign, app_ios=excluded.app_ios, app_android=excluded.app_android, "
      "app_windows=excluded.app_windows, areas=excluded.areas, confirmed=excluded.confirmed, "
      "dead=excluded.dead, dim=excluded.dim, now_playing=excluded.now_playing, "
      "page_url=excluded.page_url, page_mode=excluded.page_mode, rank=excluded.rank, "
      "added=excluded.added, removed=excluded.removed, source_url=excluded.source_url, "
      "favicon=excluded.favicon");
  if (!w) return Error{sqlite3_errmsg(c->db)};
  // Both helpers advance this one counter, also for a NULL, so each call fills exactly one
  // placeholder.
  int i = 1;
  auto put = [&](const auto& v) { w.bind(i++, v); };
  auto put_or_null = [&](bool present, const auto& v) {
    if (present)
      w.bind(i++, v);
    else
      w.bind_null(i++);
  };
  put_or_null(id > 0, id);
  // An empty `ext_id` is stored as NULL, and Stmt::text turns it back into an empty string when
  // the station is read.
  put_or_null(!s.ext_id.empty(), s.ext_id);
  put(s.name);
  put(s.stream);
  put(s.bitrate);
  put(s.codec);
  put(s.stream_hq);
  put(s.bitrate_hq);
  put(s.codec_hq);
  put(s.play_mode);
  for (int v : s.logo) put(v);
  for (int v : s.big) put(v);
  for (int v : s.square) put(v);
  put(s.logo_version);
  put(s.country_id);
  put_or_null(s.region_id > 0, s.region_id);
  for (const std::string* f :
       {&s.city, &s.genres, &s.description, &s.homepage, &s.slogan, &s.phone, &s.email, &s.facebook,
        &s.call_sign, &s.app_ios, &s.app_android, &s.app_windows, &s.areas})
    put(*f);
  put(s.confirmed);
  put(s.dead);
  put(s.dim);
  put(s.now_playing ? 1 : 0);
  put(s.page_url);
  put(s.page_mode);
  put(s.rank);
  put(s.added);
  put(s.removed);
  put(s.source_url);
  put(s.favicon);
  if (w.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  // Only a newly inserted row has its id here. After an update, sqlite3_last_insert_rowid would
  // still give the id of some earlier insert.
  if (id <= 0) id = sqlite3_last_insert_rowid(c->db);

  // The tag rows are rebuilt from `genres`: deleting the old ones first makes tags that are no
  // longer listed disappear. For "rock,,jazz" the rows are rock and jazz, as empty parts are
  // skipped.
  Stmt del = c->prepare("DELETE FROM station_genre WHERE station_id = ?");
  del.bind(1, id).run();
  for (const auto& tag : split(s.genres, ',')) {
    if (tag.empty()) continue;
    Stmt g = c->prepare("INSERT OR IGNORE INTO station_genre(tag, station_id) VALUES(?, ?)");
    g.bind(1, tag).bind(2, id).run();
  }
  return id;
}

// `created` is not bound, so its value comes from the table's definition; reports() reads it back
// as text.
Result<int64_t> SqliteStore::add_report(const Report& r) {
  auto c = lease();
  Stmt q = c->prepare(
      "INSERT INTO report(kind, station_id, country_id, mode, suggestion, text, user_agent) "
      "VALUES(?,?,?,?,?,?,?)");
  q.bind(1, r.kind).bind(2, r.station_id).bind(3, r.country_id).bind(4, r.mode);
  q.bind(5, r.suggestion).bind(6, r.text).bind(7, r.user_agent);
  if (q.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  return static_cast<int64_t>(sqlite3_last_insert_rowid(c->db));
}

// Ordered by id, so the rows come back in a stable order.
std::vector<Report> SqliteStore::reports(const std::string& kind) {
  auto c = lease();
  Stmt q = c->prepare(
      "SELECT id, kind, station_id, country_id, mode, suggestion, text, user_agent, created "
      "FROM report WHERE kind = ? ORDER BY id");
  q.bind(1, kind);
  std::vector<Report> out;
  while (q.row())
    out.push_back({q.i64(0), q.text(1), q.i64(2), q.text(3), q.text(4), q.text(5), q.text(6),
                   q.text(7), q.text(8)});
  return out;
}

namespace {
// Used for both reading and writing, so the binds in put_health and the fields in read_health must
// follow this order.
constexpr const char* kHealthColumns =
    "station_id, day, reports_today, last_working, last_problem, problems, reporters, "
    "failed_checks, last_check, dead";

StationHealth read_health(const Stmt& q) {
  // Fills StationHealth by position, so reordering its fields would put values in the wrong ones
  // without any message when the types fit.
  return {q.i64(0), q.i64(1),  q.i32(2), q.i64(3), q.i64(4),
          q.i32(5), q.text(6), q.i32(7), q.i64(8), q.i32(9)};
}
}  // namespace

std::optional<StationHealth> SqliteStore::health(int64_t station_id) {
  auto c = lease();
  Stmt q = c->prepare(std::string("SELECT ") + kHealthColumns +
                      " FROM station_health WHERE station_id = ?");
  q.bind(1, station_id);
  if (!q.row()) return std::nullopt;
  return read_health(q);
}

// Replaces the whole row: a field left at its default in `h` overwrites the stored value. To alter
// single fields, go through change_health, which reads the record first.
Status SqliteStore::put_health(const StationHealth& h) {
  auto c = lease();
  Stmt q = c->prepare(std::string("INSERT OR REPLACE INTO station_health(") + kHealthColumns +
                      ") VALUES(?,?,?,?,?,?,?,?,?,?)");
  q.bind(1, h.station_id).bind(2, h.day).bind(3, h.reports_today).bind(4, h.last_working);
  q.bind(5, h.last_problem).bind(6, h.problems).bind(7, h.reporters).bind(8, h.failed_checks);
  q.bind(9, h.last_check).bind(10, h.dead);
  if (q.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  return success();
}

void SqliteStore::each_health(const std::function<void(const StationHealth&)>& fn) {
  auto c = lease();
  Stmt q = c->prepare(std::string("SELECT ") + kHealthColumns + " FROM station_health");
  while (q.row()) fn(read_health(q));
}

// Reads, changes and writes one health record as a unit, and returns the record as stored.
// `change` runs while the database's write lock is held, so other writers wait for it.
Result<StationHealth> SqliteStore::change_health(
    int64_t station_id, const std::function<StationHealth(StationHealth)>& change) {
  // BEGIN IMMEDIATE takes the write lock before the read.
  std::optional<StationHealth> next;
  // transaction can only report false, so the reason travels out through this variable. Each
  // `return false` below sets it first.
  std::string failure;
  auto ok = transaction([&] {
    // health, station and put_health all find the transaction's connection through tx_conn. On a
    // connection of its own, put_health would wait for the write lock this transaction holds.
    auto h = health(station_id);
    if (!h) {
      auto s = station(station_id);
      if (!s) {
        failure = "unknown station";
        return false;
      }
      // The first record for a station starts from defaults but takes over the station's current
      // `dead` value.
      h = StationHealth{};
      h->station_id = station_id;
      h->dead = s->dead;
    }
    next = change(*h);
    // Set again because `change` returns a whole new record and could otherwise store it under
    // another station.
    next->station_id = station_id;
    if (auto put = put_health(*next); !put) {
      failure = put.error().text;
      return false;
    }
    return true;
  });
  // A failed BEGIN or COMMIT is reported here, and a refusal by the callback on the line after.
  // Past both, `next` holds a value.
  if (!ok) return Error{ok.error().text};
  if (!ok.value()) return Error{failure};
  return *next;
}

// An announcement with a known id is overwritten, and a new id adds a row. announcement() shows
// the highest id, so saving a lower one does not change what it returns.
Status SqliteStore::set_announcement(const Announcement& a) {
  auto c = lease();
  Stmt q = c->prepare(
      "INSERT INTO announcement(id, title, text, link, link_name, dismissable) "
      "VALUES(?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET title=excluded.title, "
      "text=excluded.text, link=excluded.link, link_name=excluded.link_name, "
      "dismissable=excluded.dismissable");
  q.bind(1, a.id).bind(2, a.title).bind(3, a.text).bind(4, a.link).bind(5, a.link_name);
  q.bind(6, a.dismissable);
  if (q.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  return success();
}

std::optional<Announcement> SqliteStore::announcement() {
  auto c = lease();
  Stmt q = c->prepare(
      "SELECT id, title, text, link, link_name, dismissable FROM announcement "
      "ORDER BY id DESC LIMIT 1");
  if (!q.row()) return std::nullopt;
  return Announcement{q.i64(0), q.text(1), q.text(2), q.text(3), q.text(4), q.i32(5)};
}

// A missing key and a stored empty value give the same result, an empty string.
std::string SqliteStore::meta(const std::string& key) {
  auto c = lease();
  Stmt q = c->prepare("SELECT value FROM meta WHERE key = ?");
  q.bind(1, key);
  return q.row() ? q.text(0) : std::string();
}

Status SqliteStore::set_meta(const std::string& key, const std::string& value) {
  auto c = lease();
  Stmt q = c->prepare(
      "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value");
  q.bind(1, key).bind(2, value);
  if (q.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  return success();
}

// The first value stored under a key wins, and every caller gets that one. If one caller stores
// "a", a later one offering "b" leaves the row alone and gets "a" back.
Result<std::string> SqliteStore::first_meta(const std::string& key, const std::string& value) {
  auto c = lease();
  Stmt q = c->prepare("INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO NOTHING");
  q.bind(1, key).bind(2, value);
  if (q.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  // The insert has finished by now, which matters outside a transaction: meta() then leases
  // another connection and sees only committed data.
  return meta(key);
}

// Marks the stations in one transaction, so a failed update leaves none of them marked. Returns
// how many were newly marked.
Result<int64_t> SqliteStore::mark_removed(const std::vector<int64_t>& ids, int64_t when_ms) {
  int64_t n = 0;
  auto ok = transaction([&] {
    // Inside the callback this is the transaction's own connection, so sqlite3_changes below
    // counts the update just made.
    auto c = lease();
    for (int64_t id : ids) {
      // `removed = 0` keeps the first removal time. A station that already has one is left alone
      // and adds nothing to the count.
      Stmt q = c->prepare("UPDATE station SET removed = ? WHERE id = ? AND removed = 0");
      q.bind(1, when_ms).bind(2, id);
      if (q.run() != SQLITE_DONE) return false;
      n += sqlite3_changes(c->db);
    }
    return true;
  });
  if (!ok) return Error{ok.error().text};
  if (!ok.value()) return Error{"cannot mark stations removed"};
  return n;
}

// The stored value is the end time, a space and the owner. With "5000 a" stored, owner b is
// refused at 4000 and also at 5000, and gets the lease at 6000. Owner a may renew at any time.
// Ok(false) means that someone else holds it.
Result<bool> SqliteStore::claim_lease(const std::string& key, const std::string& owner,
                                      int64_t now_ms, int64_t until_ms) {
  auto c = lease();
  const std::string value = std::to_string(until_ms) + " " + owner;
  // Test and write are one statement, so two processes cannot both find the lease expired and take
  // it. instr finds the first space, so the owner may contain spaces itself.
  Stmt q = c->prepare(
      "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET "
      "value = excluded.value WHERE "
      "CAST(substr(meta.value, 1, instr(meta.value, ' ') - 1) AS INTEGER) < ?3 "
      "OR substr(meta.value, instr(meta.value, ' ') + 1) = ?4");
  q.bind(1, key).bind(2, value).bind(3, now_ms).bind(4, owner);
  if (q.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  // A refused update leaves the old value in place without an error, so only reading the row back
  // shows who holds the lease.
  return meta(key) == value;
}

// Deletes the lease only while it still names this owner, so a late release does not end a lease
// that another owner has taken over. Finding nothing to delete is also a success.
Status SqliteStore::release_lease(const std::string& key, const std::string& owner) {
  auto c = lease();
  Stmt q = c->prepare(
      "DELETE FROM meta WHERE key = ? AND substr(value, instr(value, ' ') + 1) = ?");
  q.bind(1, key).bind(2, owner);
  if (q.run() != SQLITE_DONE) return Error{sqlite3_errmsg(c->db)};
  return success();
}

}  // namespace orv
