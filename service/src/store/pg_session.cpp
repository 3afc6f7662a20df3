/*
 * Runs SQL written with ?1 placeholders on PostgreSQL. A session holds one pooled connection for
 * its lifetime; a query rewrites the placeholders, sends the values as text and copies the result
 * into rows of optional strings. Each PgError is rethrown as an SqlError whose kind tells a
 * conflict from a lost race, so callers need no SQLSTATE codes.
 */
#include "store/pg_session.hpp"

#include <cctype>

namespace orv {

namespace {

constexpr SqlDialect kPostgres{
    .begin_write = "BEGIN",
    .begin_snapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
    // The database's clock: instances on several machines then agree on one clock.
    .now_ms = "(extract(epoch FROM clock_timestamp()) * 1000)::bigint",
    .greatest = "GREATEST",
    .row_lock = " FOR UPDATE",
    // A write that lost a race with another instance is tried again this often.
    .write_attempts = 5,
};

// ?1, ?2 … become $1, $2 … (outside quoted text).
std::string numbered(const std::string& sql) {
  // "a = ?1 AND b = '?2'" becomes "a = $1 AND b = '?2'". A doubled quote inside a literal flips
  // the flag twice, which leaves it as it was.
  std::string out;
  out.reserve(sql.size());
  bool quoted = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (ch == '\'') quoted = !quoted;
    if (!quoted && ch == '?' && i + 1 < sql.size() &&
        std::isdigit(static_cast<unsigned char>(sql[i + 1])))
      out += '$';
    else
      out += ch;
  }
  return out;
}

bool transaction_control(const std::string& sql) {
  for (const char* word : {"BEGIN", "COMMIT", "ROLLBACK"})
    if (sql.rfind(word, 0) == 0) return true;
  return false;
}

SqlError::Kind kind_of(const PgError& e) {
  if (e.state == "23505") return SqlError::Kind::conflict;               // unique violation
  // Either error aborts the whole transaction, so a retry has to start again from BEGIN, not from
  // the failed statement.
  if (e.state == "40001" || e.state == "40P01") return SqlError::Kind::retry;  // serialization, deadlock
  return SqlError::Kind::other;
}

class PgSession final : public SqlSession {
 public:
  PgSession(PgPool& pool, std::unique_ptr<PgConnection> c) : pool_(pool), c_(std::move(c)) {}
  // The pool closes a connection still inside a transaction, so changes not committed by then are
  // lost.
  ~PgSession() override { pool_.give_back(std::move(c_)); }

  SqlRows query(const std::string& sql, const std::vector<SqlValue>& args) override {
    try {
      // These bypass the prepared statements; the prefix test also accepts the longer BEGIN
      // ISOLATION LEVEL form.
      if (args.empty() && transaction_control(sql)) {
        c_->exec(sql);
        changed_ = 0;
        return {};
      }
      std::vector<PgParam> params;
      params.reserve(args.size());
      for (const auto& v : args) {
        if (auto n = std::get_if<int64_t>(&v))
          params.push_back(std::to_string(*n));
        else if (auto s = std::get_if<std::string>(&v))
          params.push_back(*s);
        else
          params.push_back(std::nullopt);
      }
      PgRows r = c_->run(numbered(sql), params);
      changed_ = r.changed();
      SqlRows rows;
      const int columns = r.columns();
      for (int i = 0; i < r.size(); ++i) {
        SqlRows::Row row;
        row.reserve(static_cast<size_t>(columns));
        for (int col = 0; col < columns; ++col)
          row.push_back(r.null(i, col) ? std::nullopt : std::optional(r.text(i, col)));
        rows.add(std::move(row));
      }
      return rows;
    } catch (const PgError& e) {
      throw SqlError(e.what(), kind_of(e));
    }
  }
  int64_t changed() override { return changed_; }
  int64_t last_id() override {
    // The query below overwrites changed_, so the count of the preceding statement is saved and
    // put back. lastval() belongs to the connection, so inserts by other sessions cannot alter it.
    const int64_t changed = changed_;
    const int64_t id = query("SELECT lastval()", {}).i64(0, 0);
    changed_ = changed;
    return id;
  }

 private:
  PgPool& pool_;
  std::unique_ptr<PgConnection> c_;
  int64_t changed_ = 0;
};

}  // namespace

const SqlDialect& PgDatabase::dialect() const {
  return kPostgres;
}

std::unique_ptr<SqlSession> PgDatabase::session(bool) {
  auto c = pool_->take();
  if (!c) throw SqlError(c.error().text);
  return std::make_unique<PgSession>(*pool_, std::move(c.value()));
}

}  // namespace orv
