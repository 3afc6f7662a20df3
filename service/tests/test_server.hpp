#pragma once
// A real orvella-service on 127.0.0.1 (an ephemeral port) with a temporary
// database seeded with the demo directory, and a client that signs requests
// the way Orvella does. The database is a SQLite file, or a schema of its own
// in the tests' PostgreSQL server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "server.hpp"

namespace orv::test {

inline const std::string kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15";

enum class StoreKind { sqlite, postgresql };
inline void PrintTo(StoreKind k, std::ostream* os) {
  *os << (k == StoreKind::sqlite ? "SQLite" : "PostgreSQL");
}

// For suites that run on both stores: INSTANTIATE_TEST_SUITE_P(Stores, Suite,
// both_stores(), store_name).
inline auto both_stores() {
  return ::testing::Values(StoreKind::sqlite, StoreKind::postgresql);
}
std::string store_name(const ::testing::TestParamInfo<StoreKind>& info);

// A fresh, empty database of the kind: a SQLite file path under `dir`, or a
// PostgreSQL URL of a new schema (the tests' server is started on first use).
// drop_database removes it again.
std::string new_database(StoreKind kind, const std::filesystem::path& dir);
void drop_database(const std::string& db);
// Runs SQL on the database behind `db` (for tests that break or age it).
void exec_sql(const std::string& db, const std::string& sql);

class TestServer {
 public:
  // `tune` may change the configuration before the service starts.
  explicit TestServer(const std::function<void(Config&)>& tune = {}, bool seed = true)
      : TestServer(StoreKind::sqlite, tune, seed) {}
  explicit TestServer(StoreKind kind, const std::function<void(Config&)>& tune = {},
                      bool seed = true);
  ~TestServer();

  Service& service() { return *service_; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  httplib::Client client() const;
  // The --db value: a file path or a postgresql:// URL.
  const std::string& db() const { return db_; }
  void exec_sql(const std::string& sql) { test::exec_sql(db_, sql); }

  // One request to the endpoint. `fields` is the field string as sent; the
  // proving hash is made for its `a` unless `orv_data` is given.
  httplib::Result call(const std::string& method, const std::string& fields,
                       const std::string& orv_data = "", const std::string& ua = kUserAgent);
  // GET with JSON answer; fails the test on a status other than 200.
  nlohmann::json json(const std::string& fields);

 private:
  std::filesystem::path dir_;
  std::string db_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace orv::test
