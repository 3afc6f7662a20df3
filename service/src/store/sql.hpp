#pragma once
// The little an SQL database must offer for the account rules to run on it
// (store/account_store.*): a session on one connection that runs a statement
// with bound values and hands back its rows, and a dialect naming the few
// places where SQLite and PostgreSQL write the same thing differently.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/store.hpp"

namespace orv {

// One bound value: SQL NULL, a whole number or a text.
using SqlValue = std::variant<std::monostate, int64_t, std::string>;

inline SqlValue sql_value(int64_t v) {
  return v;
}
inline SqlValue sql_value(int v) {
  return int64_t{v};
}
inline SqlValue sql_value(const std::string& v) {
  return v;
}
inline SqlValue sql_value(const char* v) {
  return std::string(v);
}
inline SqlValue sql_value(const std::optional<int64_t>& v) {
  return v ? SqlValue(*v) : SqlValue();
}

// A statement's rows, each cell in text form (nullopt: NULL).
class SqlRows {
 public:
  using Row = std::vector<std::optional<std::string>>;
  void add(Row r) { rows_.push_back(std::move(r)); }

  int size() const { return static_cast<int>(rows_.size()); }
  bool empty() const { return rows_.empty(); }
  bool null(int row, int col) const { return !rows_[row][col]; }
  std::string text(int row, int col) const { return rows_[row][col].value_or(""); }
  int64_t i64(int row, int col) const {  // NULL: 0
    const auto& cell = rows_[row][col];
    return cell ? std::strtoll(cell->c_str(), nullptr, 10) : 0;
  }
  std::optional<int64_t> opt(int row, int col) const {
    return null(row, col) ? std::nullopt : std::optional<int64_t>(i64(row, col));
  }

 private:
  std::vector<Row> rows_;
};

// A failed statement. `conflict`: a unique key refused the row; `retry`: the
// database gave up the transaction to let another go first (serialization
// failure, deadlock), and the whole transaction may be run again.
struct SqlError : StorageError {
  enum class Kind { other, conflict, retry };
  SqlError(const std::string& what, Kind kind = Kind::other) : StorageError(what), kind(kind) {}
  Kind kind;
};

// One leased connection. Statements are written with SQLite's numbered
// placeholders (?1, ?2, …; a number may recur), which each session turns
// into its own. Every call throws SqlError on failure.
class SqlSession {
 public:
  virtual ~SqlSession() = default;
  virtual SqlRows query(const std::string& sql, const std::vector<SqlValue>& args) = 0;
  // Rows the last INSERT, UPDATE or DELETE changed.
  virtual int64_t changed() = 0;
  // The id the last INSERT of this session made.
  virtual int64_t last_id() = 0;

  template <typename... A>
  SqlRows operator()(const std::string& sql, const A&... args) {
    return query(sql, {sql_value(args)...});
  }
};

// Where the two databases differ in what the account rules write. Both
// accept the same upsert (INSERT … ON CONFLICT … DO UPDATE / DO NOTHING) and
// RETURNING, so those need no entry here.
struct SqlDialect {
  const char* begin_write;     // a transaction that will write
  const char* begin_snapshot;  // a read-only transaction that sees one moment
  const char* now_ms;          // the database clock in milliseconds since 1970
  const char* greatest;        // the largest of its arguments
  const char* row_lock;        // after a SELECT: lock its rows until the transaction ends
  int write_attempts;          // tries of a transaction the database gave up (Kind::retry)
};

class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  virtual const SqlDialect& dialect() const = 0;
  // A session on a pooled connection; `write`: one that will open a write
  // transaction (it may queue behind other writers here). Throws SqlError.
  virtual std::unique_ptr<SqlSession> session(bool write) = 0;
};

}  // namespace orv
