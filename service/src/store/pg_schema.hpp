#pragma once
#include "store/pg_pool.hpp"
#include "util/result.hpp"

namespace orv {

// Brings a PostgreSQL database to the newest schema (table schema_version
// counts the migrations applied) and fills the fixed tables. Instances that
// start together take turns on an advisory lock.
Status migrate_pg(PgConnection& c);

}  // namespace orv
