// orvella-service under four attacks, the same run for two binaries (an older
// build first, then this one), so that the figures compare like with like on
// a busy machine. Each attack runs beside directory traffic ("LC", signed, a
// fresh connection each, 2 clients in a loop) and reports its p50/p95:
//
//   guess    300 clients sending wrong passwords (default password cost)
//   lane     the same with this build's sign-in lock-out off: hashing on its own lane only
//   rno      300 clients asking "RNO" of stations whose streams say nothing
//   unread   200 connections that ask for a large picture 40 times and never read
//   nofile   open-file limit 1024: 256 stream listeners and 1,044 idle
//            connections; also the service's CPU share while they stay
//
// All on 127.0.0.1; every client is bounded in count and time.
//
//   service_attack_bench BEFORE_BINARY [AFTER_BINARY] [seconds] [attack...]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_front.hpp"
#include "service_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
const std::string kUa = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int connect_to(int port, int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

httplib::Headers signed_headers(const char* action) {
  return {{"orv-data", "hl=" + orv::proving_hash(kUa, action) + "&av=6.5.2"}, {"User-Agent", kUa}};
}

struct Good {
  std::vector<double> ms;
  int failed = 0;
};

// Directory requests while `seconds` last: 2 clients, a fresh connection each
// request (a client the service cannot accept shows as its wait), 10 s limit.
Good directory_traffic(int port, double seconds) {
  Good all;
  std::mutex mu;
  std::vector<std::thread> clients;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (int c = 0; c < 2; ++c)
    clients.emplace_back([&] {
      Good mine;
      while (Clock::now() < end) {
        httplib::Client cl("127.0.0.1", port);
        cl.set_connection_timeout(10, 0);
        cl.set_read_timeout(10, 0);
        cl.set_keep_alive(false);
        const auto t0 = Clock::now();
        auto r = cl.Get("/system/hiORV.php?v=5.1&o=lnx&a=LC", signed_headers("LC"));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r && r->status == 200)
          mine.ms.push_back(ms);
        else
          mine.failed++, mine.ms.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::lock_guard lock(mu);
      all.ms.insert(all.ms.end(), mine.ms.begin(), mine.ms.end());
      all.failed += mine.failed;
    });
  for (auto& t : clients) t.join();
  return all;
}

// The service as a child with an open-file limit (soft and hard), on `db`.
class LimitedService {
 public:
  LimitedService(std::vector<std::string> args, rlim_t nofile) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (nofile) {
        rlimit rl{nofile, nofile};
        setrlimit(RLIMIT_NOFILE, &rl);
      }
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
    char line[256] = {};
    if (output_ && std::fgets(line, sizeof line, output_)) {
      const std::string text = line;
      if (auto colon = text.rfind(':'); colon != std::string::npos)
        port_ = std::atoi(text.c_str() + colon + 1);
    }
  }
  ~LimitedService() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_) std::fclose(output_);
  }
  int port() const { return port_; }
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stat.empty()) return 0;
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* output_ = nullptr;
};

struct Outcome {
  Good good;
  double cpu_share = -1;  // of one core, while the attack ran
  std::string note;
};

std::vector<std::string> base_args(const std::string& bin, const std::string& db) {
  return {bin, "--db", db, "--port", "0", "--log-level", "none"};
}

bool wait_ready(int port) {
  if (port <= 0) return false;
  httplib::Client probe("127.0.0.1", port);
  for (int i = 0; i < 2000 && !probe.Get("/status.php"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

Outcome guess(const std::string& bin, const fs::path& dir, double seconds,
             const std::vector<std::string>& extra = {}) {
  auto args = base_args(bin, (dir / "guess.db").string());
  args.push_back("--demo");
  args.insert(args.end(), extra.begin(), extra.end());
  LimitedService svc(args, 0);
  if (!wait_ready(svc.port())) return {{}, -1, "did not start"};
  std::atomic<bool> stop{false};
  std::atomic<long> answered{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 300; ++i)
    guessers.emplace_back([&, i] {
      httplib::Client cl("127.0.0.1", svc.port());
      cl.set_read_timeout(30, 0);
      for (int n = 0; !stop; ++n) {
        const std::string body = "v=5.1&o=lnx&a=UL&remember=1&user=victim" + std::to_string(i % 10) +
                                 "%40example.org&pass=guess" + std::to_string(i) + "x" +
                                 std::to_string(n);
        if (cl.Post("/system/hiORV.php", signed_headers("UL"), body,
                    "application/x-www-form-urlencoded"))
          answered++;
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Outcome o;
  o.good = directory_traffic(svc.port(), seconds);
  stop = true;
  for (auto& t : guessers) t.join();
  o.note = std::to_string(answered.load()) + " sign-ins answered";
  return o;
}

Outcome rno(const std::string& bin, const fs::path& dir, double seconds, int silent_port) {
  // Stations whose streams answer their head and then nothing.
  const std::string db = (dir / "rno.db").string(), file = (dir / "rno.json").string();
  {
    nlohmann::json stations = nlohmann::json::array();
    for (int i = 0; i < 3000; ++i)
      stations.push_back({{"stationuuid", "silent-" + std::to_string(i)},
                          {"name", "Silent " + std::to_string(i)},
                          {"url_resolved", "http://127.0.0.1:" + std::to_string(silent_port) +
                                               "/silent/" + std::to_string(i)},
                          {"countrycode", "GB"},
                          {"codec", "MP3"},
                          {"bitrate", 128}});
    std::ofstream(file) << stations.dump();
    const std::string cmd = bin + " import " + file + " --db " + db + " > /dev/null";
    if (std::system(cmd.c_str()) != 0) return {{}, -1, "import failed"};
  }
  auto args = base_args(bin, db);
  args.insert(args.end(), {"--fetch-allow", "loopback"});
  LimitedService svc(args, 0);
  if (!wait_ready(svc.port())) return {{}, -1, "did not start"};
  std::atomic<bool> stop{false};
  std::atomic<long> asked{0};
  std::vector<std::thread> askers;
  for (int i = 0; i < 300; ++i)
    askers.emplace_back([&, i] {
      httplib::Client cl("127.0.0.1", svc.port());
      cl.set_read_timeout(30, 0);
      // A station not asked before each time: no answer is cached yet.
      for (int n = 0; !stop && i + 300 * n < 3000; ++n) {
        cl.Get("/system/hiORV.php?v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(1 + i + 300 * n),
               signed_headers("RNO"));
        asked++;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Outcome o;
  o.good = directory_traffic(svc.port(), seconds);
  stop = true;
  for (auto& t : askers) t.join();
  o.note = std::to_string(asked.load()) + " RNO asked";
  return o;
}

Outcome unread(const std::string& bin, const fs::path& dir, double seconds) {
  auto args = base_args(bin, (dir / "unread.db").string());
  args.push_back("--demo");
  LimitedService svc(args, 0);
  if (!wait_ready(svc.port())) return {{}, -1, "did not start"};
  const std::string one =
      "GET /assets/images/brushes/sandbrush3.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string many;
  for (int i = 0; i < 40; ++i) many += one;
  std::vector<int> fds;
  for (int i = 0; i < 200; ++i) {
    int fd = connect_to(svc.port(), 4096);
    if (fd < 0) continue;
    send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    fds.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Outcome o;
  o.good = directory_traffic(svc.port(), seconds);
  for (int fd : fds) close(fd);
  o.note = std::to_string(fds.size()) + " non-reading connections";
  return o;
}

Outcome nofile(const std::string& bin, const fs::path& dir, double seconds) {
  auto args = base_args(bin, (dir / "nofile.db").string());
  args.push_back("--demo");
  LimitedService svc(args, 1024);
  if (!wait_ready(svc.port())) return {{}, -1, "did not start"};
  // Stream listeners read slowly; idle connections never send a byte.
  std::vector<int> fds;
  const std::string listen = "GET /streams/1/live.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < 256; ++i)
    if (int fd = connect_to(svc.port(), 8192); fd >= 0) {
      send(fd, listen.data(), listen.size(), MSG_NOSIGNAL);
      fds.push_back(fd);
    }
  for (int i = 0; i < 1044; ++i)
    if (int fd = connect_to(svc.port()); fd >= 0) fds.push_back(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Outcome o;
  const double cpu0 = svc.cpu_seconds();
  const auto t0 = Clock::now();
  o.good = directory_traffic(svc.port(), seconds);
  o.cpu_share =
      (svc.cpu_seconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  for (int fd : fds) close(fd);
  o.note = std::to_string(fds.size()) + " connections opened";
  return o;
}

void print(const char* attack, const char* which, const Outcome& o) {
  std::printf("%-7s %-7s %5zu good, %3d failed  p50 %8.2f ms  p95 %8.2f ms", attack, which,
              o.good.ms.size(), o.good.failed, pct(o.good.ms, 0.5), pct(o.good.ms, 0.95));
  if (o.cpu_share >= 0) std::printf("  service CPU %5.1f %%", 100 * o.cpu_share);
  std::printf("  (%s)\n", o.note.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: service_attack_bench BEFORE_BINARY [AFTER_BINARY] [seconds] "
                 "[guess|lane|rno|unread|nofile...]\n");
    return 2;
  }
  const std::string before = argv[1];
  const std::string after = argc > 2 ? argv[2] : ORVELLA_SERVICE_BINARY;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
  std::vector<std::string> attacks;
  for (int i = 4; i < argc; ++i) attacks.push_back(argv[i]);
  if (attacks.empty()) attacks = {"guess", "lane", "rno", "unread", "nofile"};

  // The bench holds more connections than a shell's default limit.
  if (rlimit rl{}; getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  // Streams that say nothing after their head: each read runs into its time bound.
  httplib::Server silent;
  silent.Get(R"(/silent/(\d+))", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("icy-metaint", "16000");
    res.set_chunked_content_provider("audio/mpeg", [](size_t, httplib::DataSink&) {
      std::this_thread::sleep_for(std::chrono::seconds(6));
      return false;
    });
  });
  silent.new_task_queue = [] { return new httplib::ThreadPool(400); };
  const int silent_port = silent.bind_to_any_port("127.0.0.1");
  std::thread silent_thread([&] { silent.listen_after_bind(); });

  std::printf("directory traffic: LC, 2 clients, fresh connections, %.0f s per figure\n",
              seconds);
  for (const auto& attack : attacks) {
    for (const auto& [which, bin] : {std::pair{"before", before}, std::pair{"after", after}}) {
      fs::path dir = fs::temp_directory_path() /
                     ("orvella-attack-bench-" + std::to_string(getpid()) + "-" + attack + which);
      fs::create_directories(dir);
      Outcome o;
      if (attack == "guess") o = guess(bin, dir, seconds);
      // The hashing lane alone: this build with its sign-in lock-out off
      // (the older build has none).
      if (attack == "lane")
        o = guess(bin, dir, seconds,
                  which == std::string("after") ? std::vector<std::string>{"--sign-in-failures", "0"}
                                                : std::vector<std::string>{});
      if (attack == "rno") o = rno(bin, dir, seconds, silent_port);
      if (attack == "unread") o = unread(bin, dir, seconds);
      if (attack == "nofile") o = nofile(bin, dir, seconds);
      print(attack.c_str(), which, o);
      fs::remove_all(dir);
    }
  }
  silent.stop();
  silent_thread.join();
  return 0;
}
