#pragma once
#include <sqlite3.h>

#include <string>

#include "util/result.hpp"

namespace orv {

// Brings the database to the newest schema (PRAGMA user_version counts the
// migrations applied) and fills the fixed tables (countries, genre tags).
Status migrate(sqlite3* db);

}  // namespace orv
