/*
 * Keeps the station directory and the records around it (regions, reports, health, announcements,
 * key-value entries) in PostgreSQL. Calls reach the database through a Lease, which hands out the
 * running transaction's connection when the calling thread is inside transaction() and a pooled
 * one otherwise, so methods combine without passing a connection around. Writes turn a PgError
 * into an Error result, while reads let it escape to the caller. Station SQL is built from one
 * column list, so kColumns, kColumnCount, read_station and station_values have to change together.
 * The methods expect the tables that open() migrates.
 */
#include "store/pg_store.hpp"

#include <algorithm>
#include <unordered_map>

#include "store/pg_schema.hpp"

namespace orv {

namespace {

// Set by transaction() and read by Lease. Being per thread, it keeps other threads off this
// connection: they take one from the pool and do not see the uncommitted changes.
thread_local PgConnection* tx_conn = nullptr;  // connection of a running transaction

// Every column but id, in the order of read_station and station_values.
constexpr const char* kColumns =
    "ext_id, name, stream, bitrate, codec, stream_hq, bitrate_hq, codec_hq, play_mode, "
    "il, il2x, il4x, im, im2x, im4x, sl, sl2x, sl4x, logo_version, country_id, region_id, city, "
    "genres, description, homepage, slogan, phone, email, facebook, call_sign, app_ios, "
    "app_android, app_windows, areas, confirmed, dead, dim, now_playing, page_url, page_mode, "
    "rank, added, removed, source_url, favicon";
// Number of names in kColumns. It has to grow with the list, or the INSERTs built with
// placeholders() have more columns than values.
constexpr int kColumnCount = 45;

// Puts id at column 0 and kColumns after it, which is the layout read_station counts on. Callers
// append their own WHERE clause.
std::string station_select() {
  return std::string("SELECT id, ") + kColumns + " FROM station";
}

// "col=excluded.col, …" for every column but id.
std::string update_all() {
  std::string out;
  std::string cols = kColumns;
  size_t start = 0;
  // Cuts the list at its commas and drops the space before each name, so "ext_id, name" becomes
  // "ext_id = excluded.ext_id, name = excluded.name".
  while (start < cols.size()) {
    size_t end = cols.find(',', start);
    if (end == std::string::npos) end = cols.size();
    std::string c = cols.substr(start, end - start);
    while (!c.empty() && c.front() == ' ') c.erase(0, 1);
    // excluded is the row the INSERT proposed: on a conflict the stored row takes all of its
    // values, dead and added included.
    out += (out.empty() ? "" : ", ") + c + " = excluded." + c;
    start = end + 1;
  }
  return out;
}

// placeholders(1, 3) gives "$1, $2, $3".
std::string placeholders(int from, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? ", $" : "$") + std::to_string(from + i);
  return out;
}

// Columns are read strictly by position, with c moving on after each one. A line out of order
// shifts the fields after it without any SQL error.
Station read_station(const PgRows& q, int row) {
  Station s;
  int c = 0;
  s.id = q.i64(row, c++);
  s.ext_id = q.text(row, c++);
  s.name = q.text(row, c++);
  s.stream = q.text(row, c++);
  s.bitrate = static_cast<int>(q.i64(row, c++));
  s.codec = q.text(row, c++);
  s.stream_hq = q.text(row, c++);
  s.bitrate_hq = static_cast<int>(q.i64(row, c++));
  s.codec_hq = q.text(row, c++);
  s.play_mode = q.text(row, c++);
  // These three loops take the nine columns il to sl4x. Together the arrays must hold exactly nine
  // values, or logo_version and everything behind it is read from the wrong column.
  for (int& v : s.logo) v = static_cast<int>(q.i64(row, c++));
  for (int& v : s.big) v = static_cast<int>(q.i64(row, c++));
  for (int& v : s.square) v = static_cast<int>(q.i64(row, c++));
  s.logo_version = static_cast<int>(q.i64(row, c++));
  s.country_id = q.i64(row, c++);
  // A NULL region becomes 0, the reverse of station_values. The index is used twice here, so it
  // moves on in a line of its own.
  s.region_id = q.null(row, c) ? 0 : q.i64(row, c);
  ++c;
  for (std::string* f :
       {&s.city, &s.genres, &s.description, &s.homepage, &s.slogan, &s.phone, &s.email, &s.facebook,
        &s.call_sign, &s.app_ios, &s.app_android, &s.app_windows, &s.areas})
    *f = q.text(row, c++);
  s.confirmed = static_cast<int>(q.i64(row, c++));
  s.dead = static_cast<int>(q.i64(row, c++));
  s.dim = static_cast<int>(q.i64(row, c++));
  s.now_playing = q.i64(row, c++) != 0;
  s.page_url = q.text(row, c++);
  s.page_mode = q.text(row, c++);
  s.rank = q.real(row, c++);
  s.added = q.i64(row, c++);
  s.removed = q.i64(row, c++);
  s.source_url = q.text(row, c++);
  s.favicon = q.text(row, c++);
  return s;
}

// The values of kColumns for one station; an empty ext_id and region 0 are NULL.
std::vector<PgParam> station_values(const Station& s) {
  std::vector<PgParam> v;
  // One spare place for the id that upsert_station appends.
  v.reserve(kColumnCount + 1);
  // A unique index does not treat NULLs as equal, so stations without a key never conflict with
  // each other on ext_id. Stored as empty texts they would.
  v.push_back(s.ext_id.empty() ? std::nullopt : PgParam(s.ext_id));
  v.push_back(s.name);
  v.push_back(s.stream);
  v.push_back(pg_param(s.bitrate));
  v.push_back(s.codec);
  v.push_back(s.stream_hq);
  v.push_back(pg_param(s.bitrate_hq));
  v.push_back(s.codec_hq);
  v.push_back(s.play_mode);
  for (int x : s.logo) v.push_back(pg_param(x));
  for (int x : s.big) v.push_back(pg_param(x));
  for (int x : s.square) v.push_back(pg_param(x));
  v.push_back(pg_param(s.logo_version));
  v.push_back(pg_param(s.country_id));
  v.push_back(s.region_id > 0 ? pg_param(s.region_id) : std::nullopt);
  for (const std::string* f :
       {&s.city, &s.genres, &s.description, &s.homepage, &s.slogan, &s.phone, &s.email, &s.facebook,
        &s.call_sign, &s.app_ios, &s.app_android, &s.app_windows, &s.areas})
    v.push_back(*f);
  v.push_back(pg_param(s.confirmed));
  v.push_back(pg_param(s.dead));
  v.push_back(pg_param(s.dim));
  v.push_back(pg_param(s.now_playing ? 1 : 0));
  v.push_back(s.page_url);
  v.push_back(s.page_mode);
  v.push_back(pg_param(s.rank));
  v.push_back(pg_param(s.added));
  v.push_back(pg_param(s.removed));
  v.push_back(s.source_url);
  v.push_back(s.favicon);
  return v;
}

// One field of COPY's text format.
void copy_field(std::string& out, const PgParam& v) {
  // An unescaped \N is COPY's mark for NULL. A text that itself reads \N leaves the switch below
  // as \\N and stays text, and an empty text adds nothing, which COPY reads as an empty string.
  if (!v) {
    out += "\\N";
    return;
  }
  // A raw tab would start the next column and a raw newline the next row. The value a, tab, b
  // therefore goes out as the four characters a, \, t, b.
  for (char ch : *v) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += ch;
    }
  }
}

// Runs one COPY from start to final result. The statement must be a COPY ... FROM STDIN, since any
// other outcome counts as a failure, and data must hold complete rows already escaped by
// copy_field.
void copy_in(PgConnection& c, const std::string& sql, const std::string& data) {
  PGresult* r = PQexec(c.conn, sql.c_str());
  const bool started = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  if (!started) throw PgError(PQerrorMessage(c.conn), "");
  // PQputCopyData takes its length as an int, so the data goes in pieces of 1 MiB: 2.5 MiB is sent
  // as 1, 1 and 0.5. A cut may fall inside a row, because the server reads the pieces as one
  // stream.
  constexpr size_t kChunk = 1 << 20;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    const size_t n = std::min(kChunk, data.size() - at);
    if (PQputCopyData(c.conn, data.data() + at, static_cast<int>(n)) != 1)
      throw PgError(PQerrorMessage(c.conn), "");
  }
  if (PQputCopyEnd(c.conn, nullptr) != 1) throw PgError(PQerrorMessage(c.conn), "");
  std::string failure;
  // Errors in the rows are reported only after the end mark. The results must be read until null
  // before the connection accepts another command, so a failure is remembered here and thrown
  // after the loop.
  while (PGresult* done = PQgetResult(c.conn)) {
    if (PQresultStatus(done) != PGRES_COMMAND_OK) failure = PQresultErrorMessage(done);
    PQclear(done);
  }
  if (!failure.empty()) throw PgError(failure, "");
}

}  // namespace

// A connection for one call: the running transaction's on its thread, or one
// from the pool. A connection that cannot be had fails the call (HTTP 500).
class PgStore::Lease {
 public:
  explicit Lease(PgPool& pool) : pool_(pool) {
    // own_ stays empty on this path, which tells the destructor that the connection belongs to the
    // transaction and is not to be given back.
    if (tx_conn) {
      conn_ = tx_conn;
      return;
    }
    auto c = pool.take();
    if (!c) throw PgError(c.error().text, "");
    own_ = std::move(c.value());
    conn_ = own_.get();
  }
  // This rules out moving as well. lease() can still return by value, because C++17 builds the
  // object directly in the caller's place.
  Lease(const Lease&) = delete;
  ~Lease() {
    if (own_) pool_.give_back(std::move(own_));
  }
  PgConnection& operator*() { return *conn_; }

 private:
  PgPool& pool_;
  std::unique_ptr<PgConnection> own_;
  PgConnection* conn_ = nullptr;
};

Result<std::unique_ptr<PgStore>> PgStore::open(std::shared_ptr<PgPool> pool) {
  auto store = std::make_unique<PgStore>(std::move(pool));
  auto c = store->pool_->take();
  if (!c) return Error{c.error().text};
  auto m = migrate_pg(*c.value());
  // Given back before the result is looked at, so that a failed migration does not keep the
  // connection from the pool.
  store->pool_->give_back(std::move(c.value()));
  if (!m) return Error{"migration failed: " + m.error().text};
  return store;
}

PgStore::PgStore(std::shared_ptr<PgPool> pool) : pool_(std::move(pool)) {}
PgStore::~PgStore() = default;

PgStore::Lease PgStore::lease() {
  return Lease(*pool_);
}

// Also catches the PgError of a lease that got no connection. It begins no transaction itself: a
// caller that needs several writes to stand or fall together wraps them in transaction().
template <typename T, typename Fn>
Result<T> PgStore::write(Fn&& fn) {
  try {
    auto c = lease();
    return fn(*c);
  } catch (const PgError& e) {
    return Error{e.what()};
  }
}

std::vector<Country> PgStore::countries() {
  auto c = lease();
  auto q = pg_run(*c, "SELECT id, name, english, code FROM country ORDER BY id");
  std::vector<Country> out;
  for (int i = 0; i < q.size(); ++i)
    out.push_back({q.i64(i, 0), q.text(i, 1), q.text(i, 2), q.text(i, 3)});
  return out;
}

std::vector<Region> PgStore::regions() {
  auto c = lease();
  // Byte order, as SQLite sorts, whatever the database's locale.
  auto q =
      pg_run(*c, "SELECT id, country_id, name FROM region ORDER BY country_id, name COLLATE \"C\"");
  std::vector<Region> out;
  for (int i = 0; i < q.size(); ++i) out.push_back({q.i64(i, 0), q.i64(i, 1), q.text(i, 2)});
  return out;
}

// Stations marked as removed are passed too. fn runs while the connection is still leased, so a
// store call inside it takes a second one from the pool unless a transaction is running on this
// thread.
void PgStore::each_station(const std::function<void(const Station&)>& fn) {
  auto c = lease();
  // In pages by id, so that a large directory never sits in memory twice.
  constexpr int kPage = 5000;
  const std::string sql = station_select() + " WHERE id > $1 ORDER BY id LIMIT $2";
  // Only ids above 0 are visited; upsert_station likewise takes 0 or less as "no id yet".
  int64_t after = 0;
  while (true) {
    auto q = pg_run(*c, sql, after, kPage);
    for (int i = 0; i < q.size(); ++i) {
      Station s = read_station(q, i);
      after = s.id;
      fn(s);
    }
    // A page that is not full is the last. With exactly 5000 stations the first page is full and a
    // second, empty one ends the loop.
    if (q.size() < kPage) break;
  }
}

std::optional<Station> PgStore::station(int64_t id) {
  auto c = lease();
  auto q = pg_run(*c, station_select() + " WHERE id = $1", id);
  if (q.empty()) return std::nullopt;
  return read_station(q, 0);
}

int64_t PgStore::station_count() {
  auto c = lease();
  auto q = pg_run(*c, "SELECT COUNT(*) FROM station");
  return q.i64(0, 0);
}

// True from fn commits; false rolls back and is still a successful result. An exception rolls back
// as well: a PgError becomes an Error, anything else goes on to the caller.
Result<bool> PgStore::transaction(const std::function<bool()>& fn) {
  // Only the outermost call ends the transaction, so false from an inner fn undoes nothing unless
  // the outer fn returns false too.
  if (tx_conn) return fn();  // nested: part of the outer one
  try {
    auto l = lease();
    PgConnection& c = *l;
    c.exec("BEGIN");
    tx_conn = &c;
    bool keep = false;
    try {
      keep = fn();
    } catch (...) {
      // Cleared before the ROLLBACK, which may throw. A pointer left behind would send this
      // thread's later calls to a connection that is already back in the pool.
      tx_conn = nullptr;
      if (!c.broken()) c.exec("ROLLBACK");
      throw;
    }
    tx_conn = nullptr;
    c.exec(keep ? "COMMIT" : "ROLLBACK");
    return keep;
  } catch (const PgError& e) {
    return Error{e.what()};
  }
}

Result<int64_t> PgStore::upsert_region(int64_t country_id, const std::string& name) {
  return write<int64_t>([&](PgConnection& c) -> Result<int64_t> {
    // The no-op update makes RETURNING answer an existing row's id too.
    auto q = pg_run(c,
                    "INSERT INTO region(country_id, name) VALUES($1, $2) ON CONFLICT(country_id, "
                    "name) DO UPDATE SET name = excluded.name RETURNING id",
                    country_id, name);
    return q.i64(0, 0);
  });
}

Result<int64_t> PgStore::upsert_station(const Station& s) {
  return write<int64_t>([&](PgConnection& c) -> Result<int64_t> {
    int64_t id = s.id;
    // A stored key decides over the record's own id: with id 7 in the record and its ext_id on row
    // 3, row 3 is written. Without a match s.id is used if it is above 0.
    if (!s.ext_id.empty()) {
      auto q = pg_run(c, "SELECT id FROM station WHERE ext_id = $1", s.ext_id);
      if (!q.empty()) id = q.i64(0, 0);
    }
    std::vector<PgParam> values = station_values(s);
    int64_t written = 0;
    if (id > 0) {
      // The id comes last in both the column list and the values, as parameter 46 after the 45 of
      // kColumns.
      values.push_back(pg_param(id));
      static const std::string sql = std::string("INSERT INTO station(") + kColumns +
                                     ", id) VALUES(" + placeholders(1, kColumnCount + 1) +
                                     ") ON CONFLICT(id) DO UPDATE SET " + update_all() +
                                     " RETURNING id, xmax = 0";
      // xmax is 0 for a row this statement inserted and not for one it updated; PostgreSQL sends
      // the answer as the text t or f.
      auto q = c.run(sql, values);
      written = q.i64(0, 0);
      // A row inserted under a chosen id: the id generator must not hand it out again.
      if (q.text(0, 1) == "t")
        c.exec(
            "SELECT setval(pg_get_serial_sequence('station', 'id'), "
            "(SELECT MAX(id) FROM station))");
    } else {
      // Keyed by ext_id, so that two instances seeding at once meet on one row.
      static const std::string sql = std::string("INSERT INTO station(") + kColumns + ") VALUES(" +
                                     placeholders(1, kColumnCount) +
                                     ") ON CONFLICT(ext_id) DO UPDATE SET " + update_all() +
                                     " RETURNING id";
      written = c.run(sql, values).i64(0, 0);
    }
    // The tags are rebuilt from scratch, so one that is no longer in genres disappears.
    pg_run(c, "DELETE FROM station_genre WHERE station_id = $1", written);
    // The genres "rock,,jazz,rock" store the two tags rock and jazz. Names are not trimmed, so a
    // space after a comma would become part of the tag.
    pg_run(c,
           "INSERT INTO station_genre(tag, station_id) SELECT DISTINCT t, $1::bigint "
           "FROM unnest(string_to_array($2, ',')) AS t WHERE t <> '' ON CONFLICT DO NOTHING",
           written, s.genres);
    return written;
  });
}

// The bulk path matches by ext_id alone and does not send a record's id. Success returns the size
// of the batch, in which a repeated key counts each time.
Result<int64_t> PgStore::upsert_stations(const std::vector<Station>& batch) {
  // Rows without a key cannot be matched in bulk; a later record of a key
  // replaces an earlier one, as one-by-one writes would.
  std::vector<const Station*> keyed;
  // Maps a key to its place in keyed: for the keys a, b, a the third record takes over place 0.
  // PostgreSQL needs this too, as one ON CONFLICT DO UPDATE statement fails when it meets the same
  // row twice.
  std::unordered_map<std::string, size_t> index;
  for (const auto& s : batch) {
    if (s.ext_id.empty()) {
      if (auto id = upsert_station(s); !id) return Error{id.error().text};
      continue;
    }
    auto [it, fresh] = index.emplace(s.ext_id, keyed.size());
    if (fresh)
      keyed.push_back(&s);
    else
      keyed[it->second] = &s;
  }
  if (keyed.empty()) return static_cast<int64_t>(batch.size());
  std::string data;
  data.reserve(keyed.size() * 400);
  for (const Station* s : keyed) {
    auto values = station_values(*s);
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) data += '\t';
      copy_field(data, values[i]);
    }
    data += '\n';
  }
  auto run = [&](PgConnection& c) {
    // A temporary table belongs to the database session, so a pooled connection may still have it
    // from an earlier batch. It copies column names and types but no constraints or indexes.
    c.exec(std::string("CREATE TEMP TABLE IF NOT EXISTS station_in AS SELECT ") + kColumns +
           " FROM station WITH NO DATA");
    // Otherwise rows left by an earlier batch on this connection would be written again.
    c.exec("TRUNCATE station_in");
    copy_in(c, std::string("COPY station_in(") + kColumns + ") FROM STDIN", data);
    // New stations get their ids here. The genre statements below look those ids up by ext_id and
    // so have to follow.
    c.exec(std::string("INSERT INTO station(") + kColumns + ") SELECT " + kColumns +
           " FROM station_in ON CONFLICT(ext_id) DO UPDATE SET " + update_all());
    c.exec(
        "DELETE FROM station_genre g USING station s, station_in i "
        "WHERE g.station_id = s.id AND s.ext_id = i.ext_id");
    c.exec(
        "INSERT INTO station_genre(tag, station_id) SELECT DISTINCT t.tag, s.id "
        "FROM station_in i JOIN station s ON s.ext_id = i.ext_id "
        "CROSS JOIN LATERAL unnest(string_to_array(i.genres, ',')) AS t(tag) "
        "WHERE t.tag <> '' ON CONFLICT DO NOTHING");
  };
  // A nested transaction() does not catch a PgError, so one thrown inside the import's transaction
  // arrives at the handler below.
  try {
    // Inside the import's transaction when there is one.
    auto ok = transaction([&] {
      auto c = lease();
      run(*c);
      return true;
    });
    if (!ok) return Error{ok.error().text};
  } catch (const PgError& e) {
    return Error{e.what()};
  }
  return static_cast<int64_t>(batch.size());
}

Result<int64_t> PgStore::add_report(const Report& r) {
  return write<int64_t>([&](PgConnection& c) -> Result<int64_t> {
    auto q = pg_run(c,
                    "INSERT INTO report(kind, station_id, country_id, mode, suggestion, text, "
                    "user_agent) VALUES($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                    r.kind, r.station_id, r.country_id, r.mode, r.suggestion, r.text, r.user_agent);
    return q.i64(0, 0);
  });
}

std::vector<Report> PgStore::reports(const std::string& kind) {
  auto c = lease();
  auto q = pg_run(*c,
                  "SELECT id, kind, station_id, country_id, mode, suggestion, text, user_agent, "
                  "created FROM report WHERE kind = $1 ORDER BY id",
                  kind);
  std::vector<Report> out;
  for (int i = 0; i < q.size(); ++i)
    out.push_back({q.i64(i, 0), q.text(i, 1), q.i64(i, 2), q.text(i, 3), q.text(i, 4), q.text(i, 5),
                   q.text(i, 6), q.text(i, 7), q.text(i, 8)});
  return out;
}

namespace {
// read_health and the parameters $1 to $10 of put_health both follow this order by position.
constexpr const char* kHealthColumns =
    "station_id, day, reports_today, last_working, last_problem, problems, reporters, "
    "failed_checks, last_check, dead";

StationHealth read_health(const PgRows& q, int i) {
  return {q.i64(i, 0),
          q.i64(i, 1),
          static_cast<int>(q.i64(i, 2)),
          q.i64(i, 3),
          q.i64(i, 4),
          static_cast<int>(q.i64(i, 5)),
          q.text(i, 6),
          static_cast<int>(q.i64(i, 7)),
          q.i64(i, 8),
          static_cast<int>(q.i64(i, 9))};
}
}  // namespace

// Empty also for a known station whose health has not been recorded yet.
std::optional<StationHealth> PgStore::health(int64_t station_id) {
  auto c = lease();
  auto q = pg_run(
      *c, std::string("SELECT ") + kHealthColumns + " FROM station_health WHERE station_id = $1",
      station_id);
  if (q.empty()) return std::nullopt;
  return read_health(q, 0);
}

// Replaces the whole record without looking at the old one. A change that depends on the stored
// values belongs in change_health.
Status PgStore::put_health(const StationHealth& h) {
  return write<Unit>([&](PgConnection& c) -> Status {
    pg_run(c,
           std::string("INSERT INTO station_health(") + kHealthColumns +
               ") VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT(station_id) DO "
               "UPDATE SET day = excluded.day, reports_today = excluded.reports_today, "
               "last_working = excluded.last_working, last_problem = excluded.last_problem, "
               "problems = excluded.problems, reporters = excluded.reporters, "
               "failed_checks = excluded.failed_checks, last_check = excluded.last_check, "
               "dead = excluded.dead",
           h.station_id, h.day, h.reports_today, h.last_working, h.last_problem, h.problems,
           h.reporters, h.failed_checks, h.last_check, h.dead);
    return success();
  });
}

void PgStore::each_health(const std::function<void(const StationHealth&)>& fn) {
  auto c = lease();
  auto q = pg_run(*c, std::string("SELECT ") + kHealthColumns + " FROM station_health");
  for (int i = 0; i < q.size(); ++i) fn(read_health(q, i));
}

// Reads, changes and writes a record as one step. change runs while the row is locked, so other
// instances wait for it, and store calls it makes on this thread join the transaction.
Result<StationHealth> PgStore::change_health(
    int64_t station_id, const std::function<StationHealth(StationHealth)>& change) {
  std::optional<StationHealth> next;
  std::string failure;
  auto ok = transaction([&] {
    auto c = lease();
    // The first record starts from the station's dead flag; the row then
    // exists, so FOR UPDATE holds every other instance's fold until commit.
    pg_run(*c,
           "INSERT INTO station_health(station_id, dead) SELECT id, dead FROM station "
           "WHERE id = $1 ON CONFLICT(station_id) DO NOTHING",
           station_id);
    auto q = pg_run(*c,
                    std::string("SELECT ") + kHealthColumns +
                        " FROM station_health WHERE station_id = $1 FOR UPDATE",
                    station_id);
    // The INSERT above takes its row from station, so nothing is found only when the station
    // itself does not exist.
    if (q.empty()) {
      failure = "unknown station";
      return false;
    }
    next = change(read_health(q, 0));
    // Keeps the write on the locked row, whatever id the callback returned.
    next->station_id = station_id;
    // put_health gets this same connection through tx_conn; on another one it would wait for the
    // lock held here. It reports failure as a value, so the throw is needed to roll back.
    if (auto put = put_health(*next); !put) throw PgError(put.error().text, "");
    return true;
  });
  if (!ok) return Error{ok.error().text};
  if (!ok.value()) return Error{failure};
  return *next;
}

Status PgStore::set_announcement(const Announcement& a) {
  return write<Unit>([&](PgConnection& c) -> Status {
    pg_run(c,
           "INSERT INTO announcement(id, title, text, link, link_name, dismissable) "
           "VALUES($1, $2, $3, $4, $5, $6) ON CONFLICT(id) DO UPDATE SET title = excluded.title, "
           "text = excluded.text, link = excluded.link, link_name = excluded.link_name, "
           "dismissable = excluded.dismissable",
           a.id, a.title, a.text, a.link, a.link_name, a.dismissable);
    return success();
  });
}

// The highest id counts as current. Rewriting an older announcement does not bring it back.
std::optional<Announcement> PgStore::announcement() {
  auto c = lease();
  auto q = pg_run(*c,
                  "SELECT id, title, text, link, link_name, dismissable FROM announcement "
                  "ORDER BY id DESC LIMIT 1");
  if (q.empty()) return std::nullopt;
  return Announcement{q.i64(0, 0),  q.text(0, 1), q.text(0, 2),
                      q.text(0, 3), q.text(0, 4), static_cast<int>(q.i64(0, 5))};
}

// A missing key and a stored empty value give the same answer.
std::string PgStore::meta(const std::string& key) {
  auto c = lease();
  auto q = pg_run(*c, "SELECT value FROM meta WHERE key = $1", key);
  return q.empty() ? std::string() : q.text(0, 0);
}

Status PgStore::set_meta(const std::string& key, const std::string& value) {
  return write<Unit>([&](PgConnection& c) -> Status {
    pg_run(c,
           "INSERT INTO meta(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET "
           "value = excluded.value",
           key, value);
    return success();
  });
}

// The first value stays: if one instance stores x and another then offers y, the second gets x
// back.
Result<std::string> PgStore::first_meta(const std::string& key, const std::string& value) {
  return write<std::string>([&](PgConnection& c) -> Result<std::string> {
    pg_run(c, "INSERT INTO meta(key, value) VALUES($1, $2) ON CONFLICT(key) DO NOTHING", key,
           value);
    return pg_run(c, "SELECT value FROM meta WHERE key = $1", key).text(0, 0);
  });
}

Result<int64_t> PgStore::mark_removed(const std::vector<int64_t>& ids, int64_t when_ms) {
  return write<int64_t>([&](PgConnection& c) -> Result<int64_t> {
    // Builds an array literal, so one parameter carries the whole list: 4 and 9 give {4,9}. An
    // empty list gives {}, which matches no station.
    std::string list = "{";
    for (size_t i = 0; i < ids.size(); ++i) list += (i ? "," : "") + std::to_string(ids[i]);
    list += "}";
    // Stations already removed keep their first removal time and are not counted.
    auto q = pg_run(c,
                    "WITH m AS (UPDATE station SET removed = $1 WHERE id = ANY($2::bigint[]) "
                    "AND removed = 0 RETURNING 1) SELECT COUNT(*) FROM m",
                    when_ms, list);
    return q.i64(0, 0);
  });
}

// The entry reads "until owner", for example "5000 a". Owner b is refused at 4000 and still at
// 5000, and takes the lease over from 5001 on. The holder itself may renew at any time.
Result<bool> PgStore::claim_lease(const std::string& key, const std::string& owner,
                                  int64_t now_ms, int64_t until_ms) {
  return write<bool>([&](PgConnection& c) -> Result<bool> {
    const std::string value = std::to_string(until_ms) + " " + owner;
    // One statement: the row lock of the conflicting row decides between
    // instances claiming at once.
    pg_run(c,
           "INSERT INTO meta(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET "
           "value = excluded.value WHERE split_part(meta.value, ' ', 1)::bigint < $3 "
           "OR substr(meta.value, strpos(meta.value, ' ') + 1) = $4",
           key, value, now_ms, owner);
    // A refused claim leaves the other owner's value in place, so reading it back tells who holds
    // the lease.
    return pg_run(c, "SELECT value FROM meta WHERE key = $1", key).text(0, 0) == value;
  });
}

// The owner test keeps an instance that comes late from releasing a lease another one has taken
// over.
Status PgStore::release_lease(const std::string& key, const std::string& owner) {
  return write<Unit>([&](PgConnection& c) -> Status {
    pg_run(c, "DELETE FROM meta WHERE key = $1 AND substr(value, strpos(value, ' ') + 1) = $2",
           key, owner);
    return success();
  });
}

}  // namespace orv
