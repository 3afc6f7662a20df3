#pragma once
// The account rules' SQL session over the service's SQLite file. Reads run on
// pooled connections in parallel (WAL); writes are serialised by one lock in
// this process, so that concurrent requests queue instead of spinning on
// SQLite's busy wait.
#include <memory>
#include <mutex>
#include <string>

#include "store/sql.hpp"
#include "store/sqlite_pool.hpp"

namespace orv {

class SqliteDatabase final : public SqlDatabase {
 public:
  // The database must already be migrated (SqliteStore::open does it).
  explicit SqliteDatabase(std::string path);
  const SqlDialect& dialect() const override;
  std::unique_ptr<SqlSession> session(bool write) override;

 private:
  SqlitePool pool_;
  std::mutex write_mu_;
};

}  // namespace orv
