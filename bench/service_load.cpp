// orvella-service under load: imports 50,000 generated stations (the
// community directory's export form), starts the real service binary on a
// free port and measures, over loopback, the latency of "RS", "RSSG" and "RC"
// (p50/p95/p99 of sequential requests), the throughput of a mixed load from
// two client threads, and the service process's memory. The same run does it
// on SQLite, then on a throw-away PostgreSQL server with one and with two
// instances sharing the database (requests spread over both), and prints the
// figures side by side. Prints figures only.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_front.hpp"
#include "import/import.hpp"
#include "pg_cluster.hpp"
#include "service_process.hpp"
#include "store/countries.hpp"
#include "store/open.hpp"
#include "util/text.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// headers_for hashes this string and also sends it as User-Agent, and the wrk line at the end
// prints it; all of them must use the same text.
const std::string kUa = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// The generator below picks with % 25, so a word added or removed here needs that number changed
// too. The same holds for kTags and % 16.
const char* kWords[] = {"Radio",   "FM",     "Jazz",  "Rock",   "Classic", "News",    "City",
                        "Sound",   "Wave",   "Love",  "Hits",   "Metro",   "Sky",     "Star",
                        "Nova",    "Beat",   "Gold",  "Latino", "Energy",  "Country", "Kultur",
                        "Musique", "Antena", "Rádio", "Public"};
const char* kTags[] = {"pop",        "rock",   "jazz",      "news",   "talk",    "classical",
                       "dance",      "hits",   "80s",       "oldies", "country", "latino",
                       "electronic", "sports", "religious", "metal"};

// Builds n stations with varied names, tags, countries and votes, so that searches have something
// to tell apart. The uuid is unique, but names may repeat because their number is i % 1000.
std::string export_json(int n) {
  nlohmann::json out = nlohmann::json::array();
  // The fixed seed makes every run import the same data, which keeps figures from different runs
  // comparable.
  uint32_t x = 12345;
  // A linear congruential generator that relies on unsigned wrap-around at 32 bits. Its low bits
  // repeat after short periods, so the lowest 8 are dropped. The first call sets x to 3554416254
  // and returns 13884438, which % 25 turns into index 13.
  auto rnd = [&] { return x = x * 1103515245u + 12345u, (x >> 8); };
  for (int i = 0; i < n; ++i) {
    std::string name =
        std::string(kWords[rnd() % 25]) + " " + kWords[rnd() % 25] + " " + std::to_string(i % 1000);
    // Needs at least 60 entries in kCountries.
    const auto& c = orv::kCountries[rnd() % 60];
    // Every third station (i % 3 == 0) has an empty favicon, so the import also meets stations
    // without one.
    out.push_back({{"stationuuid", "bench-" + std::to_string(i)},
                   {"name", name},
                   {"url_resolved", "http://stream.example/" + std::to_string(i)},
                   {"homepage", "https://example.org/" + std::to_string(i)},
                   {"favicon", i % 3 ? "https://example.org/i.png" : ""},
                   {"tags", std::string(kTags[rnd() % 16]) + "," + kTags[rnd() % 16]},
                   {"countrycode", std::string(c.code)},
                   {"state", "State " + std::to_string(rnd() % 12)},
                   {"codec", "MP3"},
                   {"bitrate", 128},
                   {"votes", rnd() % 5000},
                   {"lastcheckok", 1}});
  }
  return out.dump();
}

// Gives the query string of request i for "RS" or "RSSG"; any other action falls through to the
// "RC" form, so a new action needs its own branch.
std::string fields_for(const std::string& action, int i) {
  // Ten searches used in turn through i % 10. They mix whole words, a prefix ("cla"), two-word
  // queries and "zzzq", which no generated name, tag or state contains.
  static const char* queries[] = {"radio",   "jazz",        "metro fm", "cla",  "kultur",
                                  "state 3", "deutschland", "zzzq",     "rock", "sky star"};
  const std::string q = queries[i % 10];
  if (action == "RS") return "v=5.1&o=lnx&a=RS&cid=46&query=" + orv::percent_encode(q) + "&lg=en";
  // Sends the first 3 to 6 characters of the query, as if it were being typed. For i = 2, "metro
  // fm" is cut to 3 + 2 = 5 characters, "metro"; a query shorter than the cut, such as "cla", is
  // sent whole.
  if (action == "RSSG")
    return "v=5.1&o=lnx&a=RSSG&cid=46&query=" + orv::percent_encode(q.substr(0, 3 + i % 4)) +
           "&lg=en";
  // Odd i asks for 46, the country the services are started with as default. Even i asks for 1 + i
  // % 60, so i = 4 gives 5; half the requests hit one country and the rest spread over 30 others.
  return "v=5.1&o=lnx&a=RC&cid=&id=" + std::to_string(i % 2 ? 46 : 1 + i % 60) + "&lg=en";
}

// The hash covers the action, so headers made for one action must not be reused for another.
httplib::Headers headers_for(const std::string& action) {
  return {{"orv-data", "hl=" + orv::proving_hash(kUa, action) + "&av=6.5.2"}, {"User-Agent", kUa}};
}

// Reads one field of /proc/PID/status, such as "VmRSS:   5120 kB". The key must include the colon;
// stol skips the blanks after it and stops before the unit. The result is -1 when the process is
// gone or the field is absent.
long status_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

struct Figures {
  double p[3][3] = {};  // RS, RSSG, RC: p50, p95, p99
  double throughput = 0;
  long failed = 0;
};

// Latency of sequential requests and the throughput of two client threads
// against the instances on `ports` (requests spread over them in turn).
bool measure(const std::vector<int>& ports, Figures& f) {
  const char* actions[] = {"RS", "RSSG", "RC"};
  // A failed request in this stage ends the whole measurement, while the throughput stage further
  // down only counts its failures.
  for (int a = 0; a < 3; ++a) {
    const std::string action = actions[a];
    auto h = headers_for(action);
    // One client for each instance, made anew for each action. Keep-alive is not switched on, so
    // the time to connect is part of every latency here, unlike in the throughput stage.
    std::vector<httplib::Client> cls;
    for (int port : ports) cls.emplace_back("127.0.0.1", port);
    std::vector<double> ms;
    size_t bytes = 0;
    for (int i = 0; i < 2000; ++i) {
      auto s = Clock::now();
      auto r = cls[static_cast<size_t>(i) % cls.size()].Get(
          "/system/hiORV.php?" + fields_for(action, i), h);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
      if (!r || r->status != 200)
        return std::fprintf(
                   stderr, "%s failed: %s\n", action.c_str(),
                   r ? std::to_string(r->status).c_str() : httplib::to_string(r.error()).c_str()),
               false;
      bytes += r->body.size();
    }
    std::sort(ms.begin(), ms.end());
    // The fixed positions belong to exactly 2000 sorted samples: 1000, 1900 and 1980 are 50, 95
    // and 99 percent of 2000. They must change together with the loop count.
    f.p[a][0] = ms[1000], f.p[a][1] = ms[1900], f.p[a][2] = ms[1980];
    std::printf(
        "  %-4s latency over 2000 requests: p50 %.2f ms  p95 %.2f ms  p99 %.2f ms  "
        "(mean answer %.1f KB)\n",
        action.c_str(), ms[1000], ms[1900], ms[1980], static_cast<double>(bytes) / 2000 / 1e3);
  }

  // Throughput: two client threads with keep-alive, mixed actions, 5 seconds.
  std::atomic<long> done{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < 2; ++t)
    clients.emplace_back([&, t] {
      // With two instances each thread gets its own; with one instance both threads share it.
      httplib::Client c("127.0.0.1", ports[static_cast<size_t>(t) % ports.size()]);
      c.set_keep_alive(true);
      // "RSSG" is listed twice, so it makes up a third of the requests and the other four actions
      // a sixth each.
      static const char* mix[] = {"RS", "RSSG", "RC", "RSSG", "LC", "RNO"};
      // Starting at t keeps the threads out of step: the first begins with "RS", the second with
      // "RSSG".
      for (int i = t; !stop; ++i) {
        std::string a = mix[i % 6];
        // "LC" and "RNO" have no branch in fields_for and would be sent as "RC" from there, so
        // their fields are built here.
        std::string fl = a == "LC"    ? "v=5.1&o=lnx&a=LC"
                         : a == "RNO" ? "v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(1 + i % 5000)
                                      : fields_for(a, i);
        auto r = c.Get("/system/hiORV.php?" + fl, headers_for(a));
        (r && r->status == 200 ? done : failed)++;
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(5));
  stop = true;
  for (auto& c : clients) c.join();
  // The 5.0 is the length of the sleep above; the two must be changed together.
  f.throughput = static_cast<double>(done) / 5.0;
  f.failed = failed;
  std::printf(
      "  throughput: %.0f requests/s (mixed RS, RSSG, RC, LC, RNO; 2 client threads on the "
      "same 2 cores; %ld failed)\n",
      f.throughput, f.failed);
  return true;
}

// Imports the generated export into `db`, then measures with one and, for a
// database several instances can share, two service instances.
bool run_store(const std::string& label, const std::string& db, const std::string& text,
               int stations, bool shared, std::vector<std::pair<std::string, Figures>>& table) {
  std::printf("%s\n", label.c_str());
  {
    // The importing store is closed at the end of this block, before the services open the
    // database.
    auto store = orv::open_store(db, 4);
    if (!store) return std::fprintf(stderr, "%s\n", store.error().text.c_str()), false;
    auto t1 = Clock::now();
    auto rep = orv::import_stations_json(*store.value(), text);
    if (!rep) return std::fprintf(stderr, "%s\n", rep.error().text.c_str()), false;
    std::printf("  import: %d stations in %.2f s\n", rep->imported,
                std::chrono::duration<double>(Clock::now() - t1).count());
  }
  // The import above serves both rounds. The services of the first round end with the loop body,
  // so the second round starts two fresh processes.
  for (int instances = 1; instances <= (shared ? 2 : 1); ++instances) {
    // The ServiceProcess constructor returns only once the service answers, and instances are
    // started one after the other, so the time printed below is their sum.
    auto start = Clock::now();
    std::vector<std::unique_ptr<ServiceProcess>> services;
    std::vector<int> ports;
    for (int i = 0; i < instances; ++i) {
      services.push_back(std::make_unique<ServiceProcess>(
          std::vector<std::string>{ORVELLA_SERVICE_BINARY, "--db", db, "--port", "0", "--log-level",
                                   "none", "--default-country", "46"}));
      if (services.back()->port() <= 0)
        return std::fprintf(stderr, "cannot start %s\n", ORVELLA_SERVICE_BINARY), false;
      ports.push_back(services.back()->port());
    }
    std::printf("  %d instance%s ready after %.0f ms (each builds its index of %d stations)\n",
                instances, instances > 1 ? "s" : "",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count(), stations);
    Figures f;
    if (!measure(ports, f)) return false;
    // Read after the load but while the processes still run, since /proc has no entry for a
    // process that has ended. VmHWM is the highest resident size the kernel has seen.
    for (const auto& s : services)
      std::printf("  service memory: RSS %ld KiB, peak %ld KiB\n", status_kib(s->pid(), "VmRSS:"),
                  status_kib(s->pid(), "VmHWM:"));
    table.push_back({label + " x" + std::to_string(instances), f});
  }
  return true;
}

}  // namespace

// Usage: service_load_bench [stations] [sqlite|postgresql|all]
int main(int argc, char** argv) {
  const int stations = argc > 1 ? std::atoi(argv[1]) : 50000;
  const std::string which = argc > 2 ? argv[2] : "all";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("orvella-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  auto t0 = Clock::now();
  // Generated once and handed to both stores, so SQLite and PostgreSQL are compared on identical
  // data.
  std::string text = export_json(stations);
  std::printf("export of %d stations (%.1f MB) generated in %.2f s\n", stations,
              static_cast<double>(text.size()) / 1e6,
              std::chrono::duration<double>(Clock::now() - t0).count());

  std::vector<std::pair<std::string, Figures>> table;
  bool ok = true;
  if (which != "postgresql")
    ok = run_store("SQLite", (dir / "bench.db").string(), text, stations, false, table);
  if (ok && which != "sqlite") {
    auto pg = orv::test::PgCluster::start();
    if (!pg) return std::fprintf(stderr, "PostgreSQL: %s\n", pg.error().text.c_str()), 1;
    // Passing true for shared makes run_store repeat the measurement with two instances on this
    // one database.
    ok = run_store("PostgreSQL", pg->url(), text, stations, true, table);
    pg->stop();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) return 1;

  std::printf("\n%-16s %22s %22s %22s %10s\n", "store x instances", "RS p50/p95/p99 ms",
              "RSSG p50/p95/p99 ms", "RC p50/p95/p99 ms", "req/s");
  for (const auto& [label, f] : table) {
    std::printf("%-16s", label.c_str());
    // The rows of f.p are in the order of the actions in measure(): RS, RSSG, RC. The column
    // titles above depend on that order.
    for (const auto& p : f.p) std::printf(" %7.2f/%6.2f/%6.2f", p[0], p[1], p[2]);
    std::printf(" %10.0f\n", f.throughput);
  }
  // The hash is made for "RSSG", so the printed query must be an "RSSG" one as well; i = 1 gives
  // the search "jazz". PORT is left for the reader to fill in.
  std::printf(
      "for an outside view: wrk -t2 -c16 -d10s -H 'orv-data: hl=%s' -H 'User-Agent: %s' "
      "'http://127.0.0.1:PORT/system/hiORV.php?%s'\n",
      orv::proving_hash(kUa, "RSSG").c_str(), kUa.c_str(), fields_for("RSSG", 1).c_str());
  return 0;
}
