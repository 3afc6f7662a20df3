/*
 * Opens, checks, shares out and closes SQLite connections. check_database_file examines a file
 * through a private connection of its own. SqlitePool::take hands out an idle connection or opens
 * and sets up a new one, and give_back stores it for the next caller or lets it close. The pool's
 * mutex guards only the idle list. The connections themselves are opened with SQLITE_OPEN_NOMUTEX,
 * so one thread at a time may use a connection between take and give_back.
 */
#include "store/sqlite_pool.hpp"

#include <filesystem>

namespace orv {

// Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
// statements. A null db is accepted, so a connection that was never opened can be destroyed too.
SqliteConnection::~SqliteConnection() {
  for (auto& [sql, st] : statements) sqlite3_finalize(st);
  sqlite3_close(db);
}

// The cache key is the exact SQL text, and the connection keeps ownership: callers reset the
// statement but must not finalize it. Refused SQL is not cached, so the next call tries it again.
sqlite3_stmt* SqliteConnection::prepare(const std::string& sql) {
  if (auto it = statements.find(sql); it != statements.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    return nullptr;
  statements.emplace(sql, st);
  return st;
}

Result<bool> check_database_file(const std::string& path, bool init,
                                 std::chrono::milliseconds budget) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return true;  // no file yet: the first start makes it
  if (size == 0) {
    if (init) return true;
    return Error{path +
                 " is an empty file, not a database. Give the right file with --db, or start "
                 "with --init to make a new database in it."};
  }
  SqliteConnection c;
  if (sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return Error{"cannot open " + path + ": " + c.error()};
  // SQLite opens a file it may not write read-only, silently.
  if (sqlite3_db_readonly(c.db, "main") == 1)
    return Error{path + " is read-only. The service writes to its database: give it write "
                        "access to the file and its folder."};
  sqlite3_busy_timeout(c.db, 5000);
  // The steady clock keeps the budget right when the system time is changed during the check.
  const auto deadline = std::chrono::steady_clock::now() + budget;
  bool timed_out = false;
  struct Clock {
    std::chrono::steady_clock::time_point deadline;
    bool* timed_out;
  } clock{deadline, &timed_out};
  // SQLite calls this about every 10000 virtual machine steps, and a nonzero return interrupts the
  // running statement. The handler keeps a bare pointer to `clock` on this stack frame.
  sqlite3_progress_handler(
      c.db, 10000,
      [](void* p) {
        auto* k = static_cast<Clock*>(p);
        if (std::chrono::steady_clock::now() < k->deadline) return 0;
        *k->timed_out = true;
        return 1;
      },
      &clock);
  std::string problems;
  int rows = 0;
  // quick_check reads every page and checks each b-tree's structure, without
  // the slower index-against-table comparison; at most 5 problems are named.
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(c.db, "PRAGMA quick_check(5)", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      std::string line = t ? t : "";
      // A sound database answers with the single row "ok", which must not count as a problem.
      if (line == "ok") continue;
      if (rows++) problems += "; ";
      problems += line;
    }
  }
  // Text and code are taken before the finalize below, since later calls on the connection can
  // replace them.
  std::string err = c.error();
  // The low byte is the primary result code: SQLITE_IOERR_READ, 266, becomes 10, SQLITE_IOERR.
  const int code = sqlite3_errcode(c.db) & 0xff;
  sqlite3_finalize(st);
  sqlite3_progress_handler(c.db, 0, nullptr, nullptr);
  // Tested before rc, because an interrupted check also ends without SQLITE_DONE and would be
  // reported as damage.
  if (timed_out) return false;
  // What stopped the check is said as it is: only damage is damage.
  if (rows == 0 && rc != SQLITE_DONE) {
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
      return Error{path + " is locked by another program (" + err +
                   "). Stop the other program, or wait until it is done, and start again."};
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM ||
        code == SQLITE_AUTH)
      return Error{path + " cannot be written (" + err +
                   "). The service writes to its database: give it write access to the file "
                   "and its folder."};
    if (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_NOMEM)
      return Error{"cannot read " + path + " (" + err + ")."};
  }
  // A file that is no database yields an error and no rows, so the error text itself becomes the
  // problem.
  if (rc != SQLITE_DONE) problems = problems.empty() ? err : problems + "; " + err;
  if (!problems.empty())
    return Error{path + " is damaged (" + problems +
                 "). The service does not start on a damaged database: restore it from a "
                 "backup, or move it away to start with a new one."};
  return true;
}

SqlitePool::SqlitePool(std::string path, bool create, size_t keep)
    : path_(std::move(path)), create_(create), keep_(keep) {}

Result<std::unique_ptr<SqliteConnection>> SqlitePool::take() {
  {
    // The lock ends with this block, so a slow open below does not hold up other threads.
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
  }
  auto c = std::make_unique<SqliteConnection>();
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create_ ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path_.c_str(), &c->db, flags, nullptr) != SQLITE_OK)
    return Error{"cannot open " + path_ + ": " + c->error()};
  sqlite3_busy_timeout(c->db, 5000);
  // foreign_keys and synchronous apply to one connection, not to the file, so each new connection
  // has to set them.
  if (sqlite3_exec(c->db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return Error{"cannot set up " + path_ + ": " + c->error()};
  return c;
}

void SqlitePool::give_back(std::unique_ptr<SqliteConnection> c) {
  std::lock_guard lock(mu_);
  // With `keep_` connections already idle, `c` is not stored and closes when it is destroyed.
  if (idle_.size() < keep_) idle_.push_back(std::move(c));
}

}  // namespace orv
