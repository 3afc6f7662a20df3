/*
 * Runs SQL text for the account rules on pooled SQLite connections. SqliteDatabase::session builds
 * a session that owns one connection and, for writing, the process-wide write lock, and holds both
 * until it is destroyed. A query takes its statement from the connection's cache, binds, steps to
 * the end and returns the rows as text or null. changed and last_id then describe what ran before
 * them, and failures leave as SqlError.
 */
#include "store/sqlite_session.hpp"

#include <sqlite3.h>

namespace orv {

namespace {

// In now_ms, 2440587.5 is the Julian day of the Unix epoch and 86400000 the milliseconds in a day,
// so half a day after the epoch gives 43200000.
constexpr SqlDialect kSqlite{
    // Takes the write lock at the start, so that a transaction never has to
    // give up half-way for another connection's write.
    .begin_write = "BEGIN IMMEDIATE",
    .begin_snapshot = "BEGIN",
    .now_ms = "CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER)",
    .greatest = "MAX",
    // A write transaction holds the whole database.
    .row_lock = "",
    .write_attempts = 1,
};

class SqliteSession final : public SqlSession {
 public:
  SqliteSession(SqlitePool& pool, std::unique_ptr<SqliteConnection> c,
                std::unique_lock<std::mutex> write_lock)
      : pool_(pool), c_(std::move(c)), write_lock_(std::move(write_lock)) {}
  // The body runs before the members are destroyed, so the connection is back in the pool before
  // the write lock is released to the next writer.
  ~SqliteSession() override { pool_.give_back(std::move(c_)); }

  SqlRows query(const std::string& sql, const std::vector<SqlValue>& args) override {
    sqlite3_stmt* st = c_->prepare(sql);
    if (!st) fail();
    // Runs on the throwing paths too, so the cached statement goes back without a running read or
    // old values.
    struct Reset {
      sqlite3_stmt* st;
      ~Reset() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
      }
    } reset{st};
    for (size_t i = 0; i < args.size(); ++i) bind(st, static_cast<int>(i) + 1, args[i]);
    SqlRows rows;
    const int columns = sqlite3_column_count(st);
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail();
      SqlRows::Row row;
      row.reserve(static_cast<size_t>(columns));
      for (int col = 0; col < columns; ++col) {
        if (sqlite3_column_type(st, col) == SQLITE_NULL) {
          row.emplace_back();
          continue;
        }
        // The text call comes first because it converts the value, and the byte count then refers
        // to that text. The number 42 arrives as "42".
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        row.emplace_back(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))));
      }
      rows.add(std::move(row));
    }
    // sqlite3_changes keeps the count of an earlier write, so a read-only statement has to report
    // 0 itself.
    changed_ = sqlite3_stmt_readonly(st) ? 0 : sqlite3_changes(c_->db);
    return rows;
  }
  int64_t changed() override { return changed_; }
  int64_t last_id() override { return sqlite3_last_insert_rowid(c_->db); }

 private:
  [[noreturn]] void fail() {
    // The extended code is needed because the plain constraint code also covers foreign key and
    // NOT NULL failures, which are not conflicts.
    const int code = sqlite3_extended_errcode(c_->db);
    const bool conflict = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
    throw SqlError(c_->error(), conflict ? SqlError::Kind::conflict : SqlError::Kind::other);
  }
  static void bind(sqlite3_stmt* st, int i, const SqlValue& v) {
    if (auto n = std::get_if<int64_t>(&v))
      sqlite3_bind_int64(st, i, *n);
    else if (auto s = std::get_if<std::string>(&v))
      sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, i);
  }

  SqlitePool& pool_;
  std::unique_ptr<SqliteConnection> c_;
  std::unique_lock<std::mutex> write_lock_;
  int64_t changed_ = 0;
};

}  // namespace

// Enough idle connections for one per worker thread: reopening a connection
// and preparing its statements again costs more than the request itself.
SqliteDatabase::SqliteDatabase(std::string path) : pool_(std::move(path), false, 512) {}

const SqlDialect& SqliteDatabase::dialect() const {
  return kSqlite;
}

std::unique_ptr<SqlSession> SqliteDatabase::session(bool write) {
  std::unique_lock<std::mutex> lock;
  // The lock comes before the connection, so queued writers hold no connection while they wait.
  // For reads it stays empty.
  if (write) lock = std::unique_lock(write_mu_);
  auto c = pool_.take();
  if (!c) throw SqlError(c.error().text);
  return std::make_unique<SqliteSession>(pool_, std::move(c.value()), std::move(lock));
}

}  // namespace orv
