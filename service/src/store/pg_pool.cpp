/*
 * Runs SQL over libpq and shares a limited number of connections between threads. A caller takes a
 * connection from the pool, runs statements on it and gives it back; the pool then keeps it for
 * the next caller or closes it. The mutex guards the idle list and the open count, while
 * connecting happens outside it. Failed statements throw PgError, but a failed take answers an
 * Error.
 */
#include "store/pg_pool.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orv {

namespace {

// How long a request waits for a connection before it fails (HTTP 500).
constexpr auto kWaitForConnection = std::chrono::seconds(10);

std::string message_of(PGconn* conn, const PGresult* r) {
  // Without a result, the connection holds the message. It is copied, since libpq owns the text.
  std::string m = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m.empty() ? "PostgreSQL error" : m;
}

[[noreturn]] void fail(PGconn* conn, PGresult* r) {
  std::string state;
  if (r)
    if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) state = s;
  // State and message are both copied before PQclear frees the result they point into.
  std::string what = message_of(conn, r);
  PQclear(r);
  throw PgError(what, state);
}

}  // namespace

int64_t PgRows::i64(int row, int col) const {
  // A NULL reads as an empty string in libpq and so gives 0 here; opt keeps the two apart.
  return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
}

double PgRows::real(int row, int col) const {
  return std::strtod(PQgetvalue(r_, row, col), nullptr);
}

int PgRows::changed() const {
  // Statements that change no rows report an empty count, which reads as 0.
  return std::atoi(PQcmdTuples(r_));
}

PgParam pg_param(double v) {
  char buf[32];
  // Seventeen significant digits bring a double back unchanged: 0.1 is sent as
  // 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return std::string(buf);
}

bool is_postgres_url(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

PgConnection::~PgConnection() {
  PQfinish(conn);
}

PgRows PgConnection::run(const std::string& sql, const std::vector<PgParam>& params) {
  auto it = statements.find(sql);
  if (it == statements.end()) {
    // Names run s0, s1 and so on within one connection. The map is keyed by the exact SQL text, so
    // values built into the text would prepare a new statement each time.
    std::string name = "s" + std::to_string(statements.size());
    PGresult* r = PQprepare(conn, name.c_str(), sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(conn, r);
    PQclear(r);
    it = statements.emplace(sql, std::move(name)).first;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  // These pointers lead into params, which outlives the call; a null pointer sends SQL NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecPrepared(conn, it->second.c_str(), static_cast<int>(values.size()),
                               values.data(), nullptr, nullptr, 0);
  const auto status = PQresultStatus(r);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(conn, r);
  return PgRows(r);
}

void PgConnection::exec(const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(r);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(conn, r);
  PQclear(r);
}

// A size of 0 becomes 1, or every take would run into the timeout.
PgPool::PgPool(std::string url, size_t size) : url_(std::move(url)), size_(size ? size : 1) {}

Result<std::unique_ptr<PgConnection>> PgPool::take() {
  {
    std::unique_lock lock(mu_);
    if (!returned_.wait_for(lock, kWaitForConnection,
                            [&] { return !idle_.empty() || open_ < size_; }))
      return Error{"no database connection free"};
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    ++open_;  // counted while it opens, so the limit holds
  }
  auto c = std::make_unique<PgConnection>();
  c->conn = PQconnectdb(url_.c_str());
  if (c->broken()) {
    std::string why = message_of(c->conn, nullptr);
    {
      std::lock_guard lock(mu_);
      // The place reserved above is given up again, and a waiting thread is woken to try it.
      --open_;
    }
    returned_.notify_one();
    return Error{"cannot connect to PostgreSQL: " + why};
  }
  // Notices (e.g. "relation already exists, skipping") are not for the log.
  PQsetNoticeProcessor(
      c->conn, [](void*, const char*) {}, nullptr);
  return c;
}

void PgPool::give_back(std::unique_ptr<PgConnection> c) {
  {
    std::lock_guard lock(mu_);
    // A connection still in a transaction would pass its locks and unfinished work to the next
    // user. Closing it makes the server roll back, and lowering open_ lets take open a new one.
    if (c->broken() || PQtransactionStatus(c->conn) != PQTRANS_IDLE) {
      c.reset();
      --open_;
    } else {
      idle_.push_back(std::move(c));
    }
  }
  returned_.notify_one();
}

}  // namespace orv
