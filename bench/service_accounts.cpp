// orvella-service with signed-in listeners: N concurrent clients (default
// 200), each with its own account and keep-alive connection, run a mix of
// list reads ("RF", "BS", "RH", "LFC", "UO") and writes ("AF"/"RFV", "AS",
// "SRU", "MF", "SS") against the real service binary on loopback for a fixed
// time (default 60 s). Prints throughput, latency percentiles and errors, on
// SQLite and then, in the same run, on a throw-away PostgreSQL server with one
// and with two service instances sharing the database.
// A think time between a client's requests (default 0: each client sends its
// next request as soon as the last is answered) models listeners that pause.
// Usage: service_accounts_bench [clients] [seconds] [think_ms]
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http_front.hpp"
#include "import/import.hpp"
#include "pg_cluster.hpp"
#include "service_process.hpp"
#include "store/countries.hpp"
#include "store/open.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
// Every request uses this string twice, once hashed into "hl" and once sent as the User-Agent
// header, so both must come from this one constant.
const std::string kUa = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
// Both the import size and the upper bound of the random station ids: 1 + rng() % 2000 gives 1 to
// 2000.
constexpr int kStations = 2000;

// Builds the export text that run() imports into each database. Values depend only on i, so every
// run gets the same stations; i % 40 needs at least 40 entries in kCountries.
std::string export_json(int n) {
  json out = json::array();
  for (int i = 0; i < n; ++i)
    out.push_back({{"stationuuid", "acct-bench-" + std::to_string(i)},
                   {"name", "Bench Radio " + std::to_string(i)},
                   {"url_resolved", "http://stream.example/" + std::to_string(i)},
                   {"tags", i % 2 ? "rock" : "jazz"},
                   {"countrycode", std::string(orv::kCountries[i % 40].code)},
                   {"codec", "MP3"},
                   {"bitrate", 128},
                   {"votes", i},
                   {"lastcheckok", 1}});
  return out.dump();
}

// One signed-in client. run() sets it up on the calling thread and then hands it to exactly one
// client thread, so nothing in it is locked. The session stays empty until sign-in has succeeded.
struct Listener {
  httplib::Client http;
  std::string session;
  Listener(int port) : http("127.0.0.1", port) {
    http.set_keep_alive(true);
    // Without TCP_NODELAY the kernel may hold back small writes on the reused connection, and that
    // wait would show up as service latency.
    http.set_tcp_nodelay(true);
    http.set_read_timeout(30, 0);
  }
  // The answer of a 200 with a JSON body; null otherwise.
  json call(const std::string& method, const std::string& fields) {
    // Cuts the action out of fields, which must begin with "a=". For "a=AS&song=x" the count is 4
    // - 2 = 2, giving "AS". For "a=UO" find returns npos, the count is huge, and substr stops at
    // the end of the string, giving "UO".
    const std::string action = fields.substr(2, fields.find('&') - 2);
    std::string header = "hl=" + orv::proving_hash(kUa, action);
    // Registration and sign-in run before a session exists, so they go out without a sessionid.
    if (!session.empty()) header += "&sessionid=" + session;
    httplib::Headers h = {{"orv-data", header + "&av=6.5.2"}, {"User-Agent", kUa}};
    const std::string all = "v=5.1&o=lnx&" + fields;
    // The same field string travels in the URL for GET and as the form body for POST, so callers
    // must pass values that are already percent-encoded.
    auto r = method == "GET"
                 ? http.Get("/system/hiORV.php?" + all, h)
                 : http.Post("/system/hiORV.php", h, all, "application/x-www-form-urlencoded");
    // A transport failure leaves r empty, so it is tested before the status is read. Both cases
    // end as null, which the callers count as a failure.
    if (!r || r->status != 200) {
      if (getenv("BENCH_DEBUG"))
        std::fprintf(stderr, "%s -> %s %d\n", fields.substr(0, 40).c_str(),
                     r ? "status" : httplib::to_string(r.error()).c_str(), r ? r->status : 0);
      return nullptr;
    }
    // "ok" is not JSON and would be discarded by the parser below. The empty object stands for it,
    // and the write check in run() accepts an empty object.
    if (r->body == "ok") return json::object();  // text answers ("SS")
    // With exceptions switched off, a malformed body gives a discarded value instead of a throw,
    // which would end the program when raised in a client thread.
    auto j = json::parse(r->body, nullptr, false);
    return j.is_discarded() ? json(nullptr) : j;
  }
};

// Each client thread writes only its own Tally, without locks; run() reads them after the join.
// The ms list holds failed requests as well as good ones.
struct Tally {
  std::vector<double> ms;
  long reads = 0, writes = 0, errors = 0;
};

struct Figures {
  double p50 = 0, p95 = 0, p99 = 0, max = 0, throughput = 0;
  long errors = 0;
};

// Imports the stations into `db`, starts `instances` services on it, and runs
// the clients, listener i on instance i % instances (its sign-in too).
bool run(const std::string& label, const std::string& db, int instances, int clients, int seconds,
         int think_ms, std::vector<std::pair<std::string, Figures>>& table) {
  std::printf("%s, %d instance%s\n", label.c_str(), instances, instances > 1 ? "s" : "");
  {
    // The block closes the importing store before any service opens the same database.
    auto store = orv::open_store(db, 4);
    if (!store) return std::fprintf(stderr, "%s\n", store.error().text.c_str()), false;
    auto rep = orv::import_stations_json(*store.value(), export_json(kStations));
    if (!rep) return std::fprintf(stderr, "%s\n", rep.error().text.c_str()), false;
  }
  // One worker per keep-alive connection, and a few to spare. Password
  // hashing at its cheapest: sign-in cost is not what this measures.
  std::vector<std::unique_ptr<ServiceProcess>> services;
  std::vector<int> ports;
  // The pool size follows the clients per instance: 200 clients on two instances give 200 / 2 + 16
  // = 116 threads each. The division rounds down, but with 201 clients the instance that gets 101
  // of them still has 116 threads.
  for (int i = 0; i < instances; ++i) {
    services.push_back(std::make_unique<ServiceProcess>(std::vector<std::string>{
        ORVELLA_SERVICE_BINARY, "--db", db, "--port", "0", "--log-level", "none", "--threads",
        std::to_string(clients / instances + 16), "--password-cost", "insecure-fast"}));
    if (services.back()->port() <= 0)
      return std::fprintf(stderr, "cannot start %s\n", ORVELLA_SERVICE_BINARY), false;
    ports.push_back(services.back()->port());
  }

  // Accounts first, each with a few favourites, a category and a song.
  std::vector<std::unique_ptr<Listener>> listeners;
  // Setup runs one client at a time and outside the measured period. With two instances, client 3
  // talks to ports[1] for its whole life, sign-in included.
  for (int i = 0; i < clients; ++i) {
    auto l = std::make_unique<Listener>(ports[static_cast<size_t>(i % instances)]);
    // The "@" is written as %40 because call() puts the fields into the form body unchanged.
    const std::string user = "user" + std::to_string(i) + "%40bench.example";
    auto reg = l->call("POST", "a=UR&user=" + user + "&pass=secret" + std::to_string(i) +
                                   "&language=en&lg=en&favoritesIds=1,2,3,4,5");
    // The type test comes first because value() throws on anything but an object, and a failed
    // call returns null.
    if (!reg.is_object() || reg.value("status", 0) != 1)
      return std::fprintf(stderr, "registration %d failed\n", i), false;
    auto s = l->call("POST", "a=UL&remember=1&user=" + user + "&pass=secret" + std::to_string(i));
    if (!s.is_object() || !s.contains("s"))
      return std::fprintf(stderr, "sign-in %d failed\n", i), false;
    // From here on, call() adds the sessionid, so the category below is created for the signed-in
    // account.
    l->session = s["s"];
    l->call("POST", "a=CFC&categoryName=Mine");
    listeners.push_back(std::move(l));
  }

  std::printf("  %d accounts ready\n", clients);
  std::atomic<bool> stop{false};
  // Sized before the threads start and never resized, since each thread keeps a reference to its
  // element.
  std::vector<Tally> tallies(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      Listener& l = *listeners[static_cast<size_t>(c)];
      Tally& t = tallies[static_cast<size_t>(c)];
      // Seeding with the client's index gives each client the same sequence of actions and
      // stations in every run; only how far it gets depends on speed.
      std::mt19937 rng(static_cast<unsigned>(c));
      int64_t category = 0;
      // Fetches the id of the client's first category for the "MF" writes below. This request is
      // not recorded in the tally.
      if (auto cats = l.call("GET", "a=LFC&lastUpdated=INIT"); cats.is_array() && !cats.empty())
        category = cats[0]["i"];
      // The flag is looked at only between requests, so a request in flight when time runs out is
      // finished and counted.
      for (int i = 0; !stop; ++i) {
        // The thresholds are cumulative percentages. Reads take 0 to 49 (20 RF, 10 BS, 10 RH, 5
        // LFC, 5 UO) and writes take 50 to 99 (12 AF, 8 RFV, 10 AS, 12 SRU, 4 MF, 4 SS). A pick of
        // 47 is therefore a "UO" read. Changing one threshold changes the share of its neighbour
        // too.
        const int pick = static_cast<int>(rng() % 100);
        const std::string station = std::to_string(1 + rng() % kStations);
        std::string method = "POST", fields;
        bool write = true;
        if (pick < 20)
          fields = "a=RF&cid=1&lastUpdated=0", method = "GET", write = false;
        else if (pick < 30)
          fields = "a=BS&cid=1&lastUpdated=0", method = "GET", write = false;
        else if (pick < 40)
          fields = "a=RH&cid=1&lastUpdated=0&lg=en", method = "GET", write = false;
        else if (pick < 45)
          fields = "a=LFC&lastUpdated=0", method = "GET", write = false;
        else if (pick < 50)
          fields = "a=UO", method = "GET", write = false;
        else if (pick < 62)
          fields = "a=AF&stringids=" + station;
        else if (pick < 70)
          fields = "a=RFV&stringids=" + station;
        else if (pick < 80)
          fields = "a=AS&song=Song%20" + std::to_string(i) + "&artist=Bench&idradio=" + station;
        else if (pick < 92)
          fields = "a=SRU&id=" + station + "&name=Bench&sync=1";
        else if (pick < 96)
          fields = "a=MF&stringids=1,2&idcategory=" + (i % 2 ? std::to_string(category) : "null");
        else
          fields = "a=SS&setting=soundVolume&value=" + std::to_string(rng() % 101);
        auto s = Clock::now();
        json r = l.call(method, fields);
        t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
        // A write succeeds with the empty object of a text answer or with a status of 0 or more; a
        // missing status reads as -1 and fails. A read succeeds with an array, or with an object
        // that has no status. Null fails both.
        const bool ok = write ? r.is_object() && (r.empty() || r.value("status", -1) >= 0)
                              : r.is_array() || (r.is_object() && !r.contains("status"));
        if (!ok) ++t.errors;
        ++(write ? t.writes : t.reads);
        // The pause comes after the time is recorded, so it lowers throughput but does not count
        // as latency.
        if (think_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(think_ms));
      }
    });
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  // Taken after the join, so the time spent finishing the last requests is part of the period that
  // throughput is divided by.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  long reads = 0, writes = 0, errors = 0;
  for (const auto& t : tallies) {
    all.insert(all.end(), t.ms.begin(), t.ms.end());
    reads += t.reads;
    writes += t.writes;
    errors += t.errors;
  }
  std::sort(all.begin(), all.end());
  // Needs the sorted list. The index is rounded down: with 10 samples, p95 is 0.95 * 9 = 8.55, so
  // element 8. The empty test also keeps size() - 1 from wrapping around.
  auto pct = [&](double p) {
    return all.empty() ? 0.0 : all[static_cast<size_t>(p * (all.size() - 1))];
  };
  // Filled by position, so the order must match the fields of Figures. Throughput counts all
  // requests, failed ones included.
  Figures f{pct(0.50),
            pct(0.95),
            pct(0.99),
            all.empty() ? 0.0 : all.back(),
            static_cast<double>(all.size()) / elapsed,
            errors};
  std::printf(
      "  %d clients, think time %d ms, %.0f s, %zu requests (%ld reads, %ld writes), %ld errors\n",
      clients, think_ms, elapsed, all.size(), reads, writes, errors);
  std::printf("  throughput: %.0f requests/s\n", f.throughput);
  std::printf("  latency: p50 %.2f ms  p95 %.2f ms  p99 %.2f ms  max %.2f ms\n", f.p50, f.p95,
              f.p99, f.max);
  table.push_back({label + " x" + std::to_string(instances), f});
  return true;
}

}  // namespace

// Usage: service_accounts_bench [clients] [seconds] [think_ms] [sqlite|postgresql|all]
int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 200;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int think_ms = argc > 3 ? std::atoi(argv[3]) : 0;
  const std::string which = argc > 4 ? argv[4] : "all";
  // Line buffering makes progress lines appear at once even when the output goes to a file or a
  // pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("orvella-acct-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::pair<std::string, Figures>> table;
  bool ok = true;
  // "sqlite" and "postgresql" each switch the other store off; any other word runs both.
  if (which != "postgresql")
    ok = run("SQLite", (dir / "bench.db").string(), 1, clients, seconds, think_ms, table);
  if (ok && which != "sqlite") {
    auto pg = orv::test::PgCluster::start();
    if (!pg) return std::fprintf(stderr, "PostgreSQL: %s\n", pg.error().text.c_str()), 1;
    // A fresh database for each run: every run registers the same accounts.
    for (int instances = 1; ok && instances <= 2; ++instances) {
      const std::string name = "bench" + std::to_string(instances);
      // The && keeps run() from starting when the database could not be created, and a failed
      // round also ends the loop.
      ok = pg->exec("CREATE DATABASE " + name, "postgres").ok() &&
           run("PostgreSQL", pg->url(name), instances, clients, seconds, think_ms, table);
    }
    pg->stop();
  }
  std::error_code ec;
  // The error_code form reports a failed removal in ec instead of throwing, so the figures are
  // still printed.
  fs::remove_all(dir, ec);
  if (!ok) return 1;
  std::printf("\n%-16s %9s %9s %9s %9s %8s\n", "store x instances", "p50 ms", "p95 ms", "p99 ms",
              "req/s", "errors");
  long errors = 0;
  for (const auto& [label, f] : table) {
    std::printf("%-16s %9.2f %9.2f %9.2f %9.0f %8ld\n", label.c_str(), f.p50, f.p95, f.p99,
                f.throughput, f.errors);
    errors += f.errors;
  }
  // One failed request in any run is enough for a non-zero exit status, although the table is
  // printed in full.
  return errors == 0 ? 0 : 1;
}
