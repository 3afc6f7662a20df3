// Directory sync at 50,000 stations from a stand-in of the community directory's API
// (served by this benchmark on 127.0.0.1):
//   1. `orvella-service sync` into an empty database under /usr/bin/time -v: time, peak memory;
//   2. a running service on that database: "RC" latency idle, then while another process
//      syncs a changed directory (2,000 records renamed, 1,000 gone), and the swap: requests
//      answered between the end of the sync and the first answer from the new index, and
//      how long the replaced index lived (the service's own log line).
//   service_sync_bench [stations]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_front.hpp"
#include "store/countries.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kUa = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

std::vector<nlohmann::json> records(int n, int renamed, int gone) {
  std::vector<nlohmann::json> out;
  uint32_t x = 4242;
  auto rnd = [&] { return x = x * 1103515245u + 12345u, (x >> 8); };
  for (int i = 0; i < n; ++i) {
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
    const auto& c = orv::kCountries[rnd() % 60];
    std::string name = "Bench Radio " + std::to_string(i);
    if (i % 25 == 0 && renamed-- > 0) name += " Renamed";
    nlohmann::json r = {{"stationuuid", uuid},
                   {"name", name},
                   {"url", "http://stream.example/" + std::to_string(i) + ".mp3"},
                   {"url_resolved", "http://stream.example/" + std::to_string(i) + ".mp3"},
                   {"homepage", "https://example.org/" + std::to_string(i)},
                   {"favicon", ""},
                   {"tags", "pop,rock"},
                   {"countrycode", std::string(c.code)},
                   {"state", "State " + std::to_string(rnd() % 12)},
                   {"codec", "MP3"},
                   {"bitrate", 128},
                   {"hls", 0},
                   {"lastcheckok", 1},
                   {"votes", rnd() % 5000},
                   {"clickcount", rnd() % 100},
                   {"lastchangetime", "2026-12-01 10:00:00"}};
    // Every record draws the same numbers, so that only the renamed ones differ.
    if (i % 50 == 1 && gone-- > 0) continue;
    out.push_back(std::move(r));
  }
  return out;
}

struct Fixture {
  std::mutex mu;
  std::vector<nlohmann::json> stations;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  Fixture() {
    server.Get("/json/servers", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("[]", "application/json");
    });
    server.Get("/json/stats", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.set_content(nlohmann::json({{"stations", stations.size()}}).dump(), "application/json");
    });
    server.Get("/json/stations", [this](const httplib::Request& req, httplib::Response& res) {
      size_t limit = std::stoul(req.get_param_value("limit"));
      size_t offset = std::stoul(req.get_param_value("offset"));
      nlohmann::json page = nlohmann::json::array();
      std::lock_guard lock(mu);
      for (size_t i = offset; i < stations.size() && i < offset + limit; ++i)
        page.push_back(stations[i]);
      res.set_content(page.dump(), "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Fixture() {
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

pid_t spawn(std::vector<std::string> args, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string line_with(const std::string& text, const std::string& key) {
  auto at = text.find(key);
  if (at == std::string::npos) return {};
  auto start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, text.find('\n', at) - start);
}

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

httplib::Headers headers() {
  return {{"orv-data", "hl=" + orv::proving_hash(kUa, "RC") + "&av=6.5.2"}, {"User-Agent", kUa}};
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
  auto dir = std::filesystem::temp_directory_path() / ("orv-sync-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = (dir / "s.db").string();
  Fixture fixture;
  fixture.stations = records(n, 0, 0);

  // 1. One-shot sync into an empty database.
  {
    pid_t p = spawn({"/usr/bin/time", "-v", ORVELLA_SERVICE_BINARY, "sync", "--db", db, "--init",
                     "--directory-source", fixture.base(), "--fetch-allow", "loopback"},
                    (dir / "sync.out").string(), (dir / "sync.err").string());
    int status = 0;
    waitpid(p, &status, 0);
    std::string err = slurp((dir / "sync.err").string());
    std::printf("sync of %d stations (empty database): %s\n  %s\n  %s\n", n,
                slurp((dir / "sync.out").string()).c_str(),
                line_with(err, "Elapsed (wall clock)").c_str(),
                line_with(err, "Maximum resident set size").c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
  }

  // 2. A running service on it; another process syncs a changed directory.
  pid_t svc = spawn({ORVELLA_SERVICE_BINARY, "--db", db, "--port", "0", "--log-level", "info",
                     "--directory-poll-seconds", "1"},
                    (dir / "svc.out").string(), (dir / "svc.err").string());
  int port = 0;
  for (int i = 0; i < 300 && !port; ++i) {
    std::string out = slurp((dir / "svc.out").string());
    if (auto c = out.rfind(':'); out.find("listening") != std::string::npos && c != std::string::npos)
      port = std::atoi(out.c_str() + c + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!port) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  auto rc = [&](int i, std::string* body) {
    auto t0 = Clock::now();
    auto r = client.Get("/system/hiORV.php?v=5.1&o=lnx&a=RC&cid=&id=" + std::to_string(1 + i % 60) +
                            "&lg=en",
                        headers());
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (body && r) *body = r->body;
    return r && r->status == 200 ? ms : -1.0;
  };
  std::vector<double> idle;
  for (int i = 0; i < 2000; ++i)
    if (double ms = rc(i, nullptr); ms >= 0) idle.push_back(ms);

  fixture.stations = records(n, 2000, 1000);
  std::atomic<bool> sync_done{false};
  Clock::time_point sync_end;
  std::thread syncer([&] {
    pid_t p = spawn({ORVELLA_SERVICE_BINARY, "sync", "--db", db, "--directory-source",
                     fixture.base(), "--fetch-allow", "loopback"},
                    (dir / "sync2.out").string(), (dir / "sync2.err").string());
    waitpid(p, nullptr, 0);
    sync_end = Clock::now();
    sync_done = true;
  });
  std::vector<double> during;
  long failed = 0, in_swap = 0;
  double swap_wait_ms = 0;
  // Station 0 is renamed in the changed directory: its country list shows the new index.
  const std::string renamed = "Bench Radio 0 Renamed";
  for (int i = 0;; ++i) {
    std::string body;
    double ms = rc(i, &body);
    if (ms < 0) ++failed;
    if (!sync_done) {
      if (ms >= 0) during.push_back(ms);
      continue;
    }
    // After the sync ended: until an answer comes from the new index. Ask for the renamed
    // station's country every time.
    auto r = client.Get("/system/hiORV.php?v=5.1&o=lnx&a=RS&cid=&query=" +
                            orv::percent_encode(renamed) + "&lg=en",
                        {{"orv-data", "hl=" + orv::proving_hash(kUa, "RS") + "&av=6.5.2"},
                         {"User-Agent", kUa}});
    ++in_swap;
    if (r && r->body.find(renamed) != std::string::npos) {
      swap_wait_ms = std::chrono::duration<double, std::milli>(Clock::now() - sync_end).count();
      break;
    }
    if (Clock::now() - sync_end > std::chrono::seconds(90)) break;
  }
  syncer.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(svc, SIGTERM);
  waitpid(svc, nullptr, 0);
  std::string log = slurp((dir / "svc.err").string());
  std::printf("changed directory, synced by another process: %s\n",
              slurp((dir / "sync2.out").string()).c_str());
  std::printf("RC idle         p50 %.2f ms  p95 %.2f ms  p99 %.2f ms  (%zu requests)\n",
              pct(idle, .5), pct(idle, .95), pct(idle, .99), idle.size());
  std::printf("RC during sync  p50 %.2f ms  p95 %.2f ms  p99 %.2f ms  (%zu requests; p95 %.2fx idle)\n",
              pct(during, .5), pct(during, .95), pct(during, .99), during.size(),
              pct(during, .95) / std::max(1e-9, pct(idle, .95)));
  std::printf("swap: %ld requests answered between the end of the sync and the first answer from "
              "the new index (%.0f ms, poll interval 1 s); %ld failed in all\n  %s\n  %s\n",
              in_swap, swap_wait_ms, failed, line_with(log, "rebuilt (the stations changed)").c_str(),
              line_with(log, "replaced index was released").c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
