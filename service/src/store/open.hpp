#pragma once
// Opens the stores a --db value names: a PostgreSQL URL (postgresql://…) or
// else a SQLite file. Both stores of one service share the database.
#include <memory>
#include <string>

#include "store/store.hpp"
#include "store/user_store.hpp"

namespace orv {

struct Stores {
  std::unique_ptr<Store> directory;
  std::unique_ptr<UserStore> users;
};

// Creates and migrates the database when needed. `pg_connections`: the most
// PostgreSQL connections this process opens (unused for SQLite).
Result<Stores> open_stores(const std::string& db, size_t pg_connections);
// Only the directory store (the import sub-command).
Result<std::unique_ptr<Store>> open_store(const std::string& db, size_t pg_connections);

}  // namespace orv
