#pragma once
// PostgreSQL connections for the stores (libpq). Each connection prepares a
// statement the first time it runs it and keeps it; a bounded pool hands
// idle connections to the request threads. Values travel as parameters in
// text form, never inside the SQL.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store.hpp"
#include "util/result.hpp"

namespace orv {

// A failed statement; `state` is PostgreSQL's SQLSTATE ("23505": unique violation).
// A storage error like any other to the code above the stores (HTTP 500
// "storage error"), whether the database refused or cannot be reached.
struct PgError : StorageError {
  PgError(const std::string& what, std::string state)
      : StorageError(what), state(std::move(state)) {}
  std::string state;
};

// One parameter: text, or SQL NULL.
using PgParam = std::optional<std::string>;

class PgRows {
 public:
  explicit PgRows(PGresult* r) : r_(r) {}
  PgRows(PgRows&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PgRows(const PgRows&) = delete;
  ~PgRows() { PQclear(r_); }

  int size() const { return PQntuples(r_); }
  int columns() const { return PQnfields(r_); }
  bool empty() const { return size() == 0; }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  int64_t i64(int row, int col) const;
  double real(int row, int col) const;
  std::optional<int64_t> opt(int row, int col) const {
    return null(row, col) ? std::nullopt : std::optional<int64_t>(i64(row, col));
  }
  // Rows changed by an INSERT, UPDATE or DELETE.
  int changed() const;

 private:
  PGresult* r_;
};

struct PgConnection {
  PGconn* conn = nullptr;
  std::unordered_map<std::string, std::string> statements;  // SQL -> prepared name

  PgConnection() = default;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;
  ~PgConnection();

  // Runs `sql` ($1, $2, … placeholders) as this connection's prepared
  // statement. Throws PgError.
  PgRows run(const std::string& sql, const std::vector<PgParam>& params);
  // Runs statements without parameters (transaction control, DDL). Throws PgError.
  void exec(const std::string& sql);
  bool broken() const { return PQstatus(conn) != CONNECTION_OK; }
};

class PgPool {
 public:
  // `url`: a libpq connection URI. At most `size` connections are open; a
  // request beyond waits for one to come back.
  PgPool(std::string url, size_t size);

  Result<std::unique_ptr<PgConnection>> take();
  // A connection that broke, or is left inside a transaction, is closed.
  void give_back(std::unique_ptr<PgConnection> c);

 private:
  const std::string url_;
  const size_t size_;
  std::mutex mu_;
  std::condition_variable returned_;
  size_t open_ = 0;
  std::vector<std::unique_ptr<PgConnection>> idle_;
};

// Parameters from C++ values: numbers in decimal, nullopt as NULL.
inline PgParam pg_param(const std::string& v) {
  return v;
}
inline PgParam pg_param(const char* v) {
  return std::string(v);
}
inline PgParam pg_param(int64_t v) {
  return std::to_string(v);
}
inline PgParam pg_param(int v) {
  return std::to_string(v);
}
inline PgParam pg_param(const std::optional<int64_t>& v) {
  return v ? PgParam(std::to_string(*v)) : std::nullopt;
}
PgParam pg_param(double v);

template <typename... A>
PgRows pg_run(PgConnection& c, const std::string& sql, const A&... args) {
  return c.run(sql, {pg_param(args)...});
}

// Whether a --db value names a PostgreSQL database rather than a SQLite file.
bool is_postgres_url(const std::string& db);

}  // namespace orv
