/*
 * Gives each test a running service on a database of its own. A TestServer makes a temporary
 * folder and a database, lets the test tune the configuration, creates the service, seeds it if
 * asked, binds a port and only then starts the thread that serves; its destructor undoes this in
 * reverse. PostgreSQL databases are schemas in one cluster object that the whole process shares,
 * so making, changing and dropping them go through cluster(). Requests are signed in call(), and
 * json() builds on it.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "demo/seed.hpp"
#include "pg_cluster.hpp"
#include "store/pg_pool.hpp"
#include "util/text.hpp"

namespace orv::test {

namespace {

// The tests' PostgreSQL server: the one a ctest run shares (its description
// in the file ORVELLA_TEST_PG_FILE names), else one of this process's own,
// stopped and removed at exit.
struct SharedCluster {
  PgCluster cluster;
  bool own = false;
  SharedCluster() {
    if (const char* file = std::getenv("ORVELLA_TEST_PG_FILE")) {
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      // A description that cannot be attached to is no error: control falls through to starting a
      // server here. After a successful attach, own stays false, so the destructor leaves the
      // shared server running for the other test processes.
      if (auto c = PgCluster::attach(text.str())) {
        cluster = c.value();
        return;
      }
    }
    auto c = PgCluster::start();
    if (!c) throw std::runtime_error("test PostgreSQL: " + c.error().text);
    cluster = c.value();
    own = true;
  }
  ~SharedCluster() {
    if (own) cluster.stop();
  }
};

// The static is built on the first call, so a process that uses only SQLite starts no cluster. If
// its constructor throws, it counts as not built and the next call tries again.
PgCluster& cluster() {
  static SharedCluster shared;
  return shared.cluster;
}

// The schema named in a test database's URL.
std::string schema_of(const std::string& url) {
  // The %3D is an encoded equals sign. All that follows the key is taken as the schema, so the
  // search path must be the last thing in the URL: one ending in search_path%3Dt4242_0 gives
  // t4242_0.
  const std::string key = "search_path%3D";
  auto at = url.find(key);
  return at == std::string::npos ? std::string() : url.substr(at + key.size());
}

}  // namespace

std::string store_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::sqlite ? "SQLite" : "PostgreSQL";
}

std::string new_database(StoreKind kind, const std::filesystem::path& dir) {
  static std::atomic<int> counter{0};
  const int n = counter++;
  // The process id too: ctest runs each test in its own process, side by side, all in the same
  // temporary folder, and each process's counter starts at 0.
  const std::string unique = std::to_string(::getpid()) + "_" + std::to_string(n);
  if (kind == StoreKind::sqlite) return (dir / ("service-" + unique + ".db")).string();
  // The leading letter lets the name stand unquoted in SQL, where an identifier cannot begin with
  // a digit. Process 4242 gets t4242_0 for its first database and t4242_1 for its second.
  const std::string schema = "t" + unique;
  if (auto ok = cluster().exec("CREATE SCHEMA " + schema); !ok)
    throw std::runtime_error(ok.error().text);
  return cluster().url("orvella", schema);
}

void drop_database(const std::string& db) {
  if (is_postgres_url(db)) {
    cluster().exec("DROP SCHEMA IF EXISTS " + schema_of(db) + " CASCADE");
    return;
  }
  std::error_code ec;
  // Besides the database itself, SQLite may leave a write-ahead log and its shared-memory file.
  // Errors land in ec and are ignored, so a file that never existed does not matter.
  for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(db + ext, ec);
}

// The ASSERT macros return from this function only. A caller's test is marked failed but carries
// on after the call.
void exec_sql(const std::string& db, const std::string& sql) {
  if (is_postgres_url(db)) {
    // The search path is set in the same string as the SQL, so that unqualified table names
    // resolve in this database's schema.
    auto ok = cluster().exec("SET search_path TO " + schema_of(db) + "; " + sql);
    ASSERT_TRUE(ok) << ok.error().text;
    return;
  }
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before sqlite3_free() releases it, and rc is checked only after the
  // close, so a failing statement does not leave the connection open.
  const std::string why = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(conn);
  ASSERT_EQ(rc, SQLITE_OK) << why;
}

TestServer::TestServer(StoreKind kind, const std::function<void(Config&)>& tune, bool seed) {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("orvella-service-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir_);
  Config c;
  c.port = 0;
  db_ = new_database(kind, dir_);
  c.db_path = db_;
  c.log_level = "error";
  c.threads = 8;
  // Runs after the defaults, so a test can override them, and before create() reads them. db_
  // keeps the database made above, which is the one the destructor drops.
  if (tune) tune(c);
  auto svc = Service::create(c);
  if (!svc) throw std::runtime_error(svc.error().text);
  service_ = std::move(svc.value());
  if (seed) {
    auto n = seed_demo(service_->store());
    if (!n) throw std::runtime_error(n.error().text);
    service_->reload_directory();
  }
  // Binding happens here and not on the thread: the constructor can then throw when it fails, and
  // port_ is known before a test makes its first request.
  auto port = service_->bind();
  if (!port) throw std::runtime_error(port.error().text);
  port_ = port.value();
  thread_ = std::thread([this] { service_->run(); });
}

TestServer::~TestServer() {
  // The join waits for run() to return, so stop() must come first. The service is destroyed before
  // its database is dropped and its folder removed, so that it no longer uses either.
  service_->stop();
  thread_.join();
  service_.reset();
  drop_database(db_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

httplib::Client TestServer::client() const {
  httplib::Client cl("127.0.0.1", port_);
  cl.set_read_timeout(10, 0);
  return cl;
}

httplib::Result TestServer::call(const std::string& method, const std::string& fields,
                                 const std::string& orv_data, const std::string& ua) {
  std::string action;
  // If a is repeated, the last one counts. Fields that do not parse leave the action empty, and
  // the request is still sent, which lets tests send malformed ones.
  for (const auto& [k, v] : parse_field_string(fields).value_or(std::vector<Field>{}))
    if (k == "a") action = v;
  // The hash is made from ua, so the User-Agent header below must carry the same text.
  std::string header = orv_data.empty() ? "hl=" + proving_hash(ua, action) + "&av=6.5.2" : orv_data;
  httplib::Headers h = {{"orv-data", header}, {"User-Agent", ua}};
  auto cl = client();
  if (method == "POST")
    return cl.Post("/system/hiORV.php", h, fields, "application/x-www-form-urlencoded");
  return cl.Get("/system/hiORV.php?" + fields, h);
}

nlohmann::json TestServer::json(const std::string& fields) {
  auto r = call("GET", fields);
  if (!r || r->status != 200) {
    // ADD_FAILURE records the failure without leaving the function, hence the null JSON returned
    // next. A status of -1 means that no response came at all.
    ADD_FAILURE() << "request " << fields << " failed: " << (r ? r->status : -1);
    return nullptr;
  }
  return nlohmann::json::parse(r->body);
}

}  // namespace orv::test
