#pragma once
// The account rules' SQL session over PostgreSQL. Several service instances
// may share the database: nothing of an account is kept in the process, every
// change to an account's lists first locks the account's row (the dialect's
// row lock), so that changes arriving at different instances queue in the
// database, and a transaction the database gave up is run again.
#include <memory>

#include "store/pg_pool.hpp"
#include "store/sql.hpp"

namespace orv {

class PgDatabase final : public SqlDatabase {
 public:
  // The database must already be migrated (PgStore::open does it).
  explicit PgDatabase(std::shared_ptr<PgPool> pool) : pool_(std::move(pool)) {}
  const SqlDialect& dialect() const override;
  std::unique_ptr<SqlSession> session(bool write) override;

 private:
  std::shared_ptr<PgPool> pool_;
};

}  // namespace orv
