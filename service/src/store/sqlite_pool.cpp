#include "store/sqlite_pool.hpp"

namespace orv {

SqliteConnection::~SqliteConnection() {
  for (auto& [sql, st] : statements) sqlite3_finalize(st);
  sqlite3_close(db);
}

sqlite3_stmt* SqliteConnection::prepare(const std::string& sql) {
  if (auto it = statements.find(sql); it != statements.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    return nullptr;
  statements.emplace(sql, st);
  return st;
}

SqlitePool::SqlitePool(std::string path, bool create, size_t keep)
    : path_(std::move(path)), create_(create), keep_(keep) {}

Result<std::unique_ptr<SqliteConnection>> SqlitePool::take() {
  {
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
  if (sqlite3_exec(c->db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return Error{"cannot set up " + path_ + ": " + c->error()};
  return c;
}

void SqlitePool::give_back(std::unique_ptr<SqliteConnection> c) {
  std::lock_guard lock(mu_);
  if (idle_.size() < keep_) idle_.push_back(std::move(c));
}

}  // namespace orv
