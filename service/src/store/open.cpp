/*
 * Chooses the backend from the form of the --db value and returns the stores through their
 * interfaces. The directory store is opened first because that migrates the database, which
 * AccountStore needs to find done. The first failure returns its error text, and a store already
 * opened is released on the way out.
 */
#include "store/open.hpp"

#include "store/account_store.hpp"
#include "store/pg_session.hpp"
#include "store/pg_store.hpp"
#include "store/sqlite_session.hpp"
#include "store/sqlite_store.hpp"

namespace orv {

Result<Stores> open_stores(const std::string& db, size_t pg_connections) {
  Stores out;
  if (is_postgres_url(db)) {
    // Both stores share this one pool, so pg_connections limits them together; a pool each would
    // allow twice that number.
    auto pool = std::make_shared<PgPool>(db, pg_connections);
    auto store = PgStore::open(pool);
    if (!store) return Error{store.error().text};
    auto users = AccountStore::open(std::make_unique<PgDatabase>(pool));
    if (!users) return Error{users.error().text};
    out.directory = std::move(store.value());
    out.users = std::move(users.value());
    return out;
  }
  auto store = SqliteStore::open(db);
  if (!store) return Error{store.error().text};
  auto users = AccountStore::open(std::make_unique<SqliteDatabase>(db));
  if (!users) return Error{users.error().text};
  out.directory = std::move(store.value());
  out.users = std::move(users.value());
  return out;
}

Result<std::unique_ptr<Store>> open_store(const std::string& db, size_t pg_connections) {
  if (is_postgres_url(db)) {
    auto store = PgStore::open(std::make_shared<PgPool>(db, pg_connections));
    if (!store) return Error{store.error().text};
    return std::unique_ptr<Store>(std::move(store.value()));
  }
  auto store = SqliteStore::open(db);
  if (!store) return Error{store.error().text};
  return std::unique_ptr<Store>(std::move(store.value()));
}

}  // namespace orv
