#pragma once
// SQLite connections for the stores: each keeps its own prepared statements,
// and a pool hands idle ones to the request threads so that statements are
// prepared once per connection, not once per request.
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/result.hpp"

namespace orv {

struct SqliteConnection {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements;

  SqliteConnection() = default;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  // The cached statement for `sql`; nullptr when SQLite refuses it.
  sqlite3_stmt* prepare(const std::string& sql);
  std::string error() const { return sqlite3_errmsg(db); }
};

// Before the stores open `path`: a missing file is made later; an empty file
// is refused unless `init` (it is not silently a new, empty database); a file
// that is not a database or fails a quick integrity check (bounded by
// `budget`) is refused with a message saying what to do. Ok(false): the check
// ran out of time before it finished.
Result<bool> check_database_file(const std::string& path, bool init,
                                 std::chrono::milliseconds budget);

class SqlitePool {
 public:
  // `create`: the database file may be made here. `keep`: idle connections kept.
  SqlitePool(std::string path, bool create, size_t keep);

  // An idle connection, or a new one (WAL, foreign keys, 5 s busy wait).
  Result<std::unique_ptr<SqliteConnection>> take();
  void give_back(std::unique_ptr<SqliteConnection> c);

 private:
  const std::string path_;
  const bool create_;
  const size_t keep_;
  std::mutex mu_;
  std::vector<std::unique_ptr<SqliteConnection>> idle_;
};

}  // namespace orv
