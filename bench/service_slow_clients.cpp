// orvella-service under slow and idle clients: starts the real binary with the
// demo directory on a free port, measures good requests alone (the baseline),
// then opens slow connections (one header line every 2 s, never finished),
// idle keep-alive connections (one request, then silence) and stream
// listeners (reading an endless MP3 stream), and measures the same good
// requests again while they stay open. A connection the service closes is
// opened again, as a hostile client would. Good requests are signed "RC"
// requests on fresh connections, each with a 10 s limit. Prints figures only.
//
//   service_slow_clients_bench [slow] [idle] [listeners] [seconds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_front.hpp"
#include "service_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Goes into the "hl" hash and into the User-Agent header of the good requests, which must agree.
const std::string kUa = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// ms holds only the answered requests. A request that timed out appears in failed and not in the
// percentiles, so the two have to be read together.
struct Figures {
  std::vector<double> ms;
  int failed = 0;
};

// Sorts its own copy. The position is p times the size, rounded down and held to the last element:
// 100 samples put p95 at element 95, and p = 1 gives the last one. An empty list gives 0.
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Sequential good requests for `seconds`, each on its own connection.
Figures good_requests(int port, double seconds) {
  Figures f;
  // Built once, because the hash depends on the agent and the action and not on the station fields
  // that change in the loop.
  const httplib::Headers h = {{"orv-data", "hl=" + orv::proving_hash(kUa, "RC") + "&av=6.5.2"},
                              {"User-Agent", kUa}};
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // The end is checked only between requests, so the last one may finish after the period is over.
  for (int i = 0; Clock::now() < end; ++i) {
    // A new client each time, so waiting to be accepted by a busy service counts as part of the
    // latency.
    httplib::Client cl("127.0.0.1", port);
    cl.set_connection_timeout(10, 0);
    cl.set_read_timeout(10, 0);
    cl.set_keep_alive(false);
    const auto t0 = Clock::now();
    auto r = cl.Get(
        "/system/hiORV.php?v=5.1&o=lnx&a=RC&cid=&id=" + std::to_string(1 + i % 24) + "&lg=en", h);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r || r->status != 200)
      ++f.failed;
    else
      f.ms.push_back(ms);
    // The pause also limits the rate: even with instant answers it stays below 50 requests a
    // second, so the printed req/s is not the service's capacity.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f;
}

enum class Kind { slow, idle, listener };

// State of one load connection. The meaning of n depends on the kind, and next matters only to
// slow connections.
struct Conn {
  Kind kind;
  int fd = -1;
  int n = 0;  // header lines sent (slow), station (listener)
  Clock::time_point next;
  bool answered = false;
};

// Keeps the hostile connections open from one thread until `stop`.
class Load {
 public:
  // Only records what to open; the sockets are made in run(). Listeners are spread over stations 1
  // to 40.
  Load(int port, int slow, int idle, int listeners) : port_(port) {
    for (int i = 0; i < slow; ++i) conns_.push_back({Kind::slow, -1, 0, {}, false});
    for (int i = 0; i < idle; ++i) conns_.push_back({Kind::idle, -1, 0, {}, false});
    for (int i = 0; i < listeners; ++i)
      conns_.push_back({Kind::listener, -1, 1 + i % 40, {}, false});
  }
  void run(const std::atomic<bool>& stop) {
    const auto t0 = Clock::now();
    // Connections are opened one after another with a blocking connect, so the time measured here
    // grows with their number.
    for (auto& c : conns_) open(c);
    open_seconds_ = std::chrono::duration<double>(Clock::now() - t0).count();
    // Set once the first pass is complete. main() polls this flag from its own thread, which is
    // why it is atomic.
    ready_ = true;
    std::vector<pollfd> fds(conns_.size());
    std::vector<char> buf(64 * 1024);
    while (!stop) {
      // Rebuilt in every round because a reopened connection may have a new descriptor. Entry i
      // always belongs to conns_[i].
      for (size_t i = 0; i < conns_.size(); ++i) fds[i] = {conns_[i].fd, POLLIN, 0};
      // The 100 ms limit lets the loop notice stop and send due header lines even when no data
      // arrives.
      poll(fds.data(), fds.size(), 100);
      const auto now = Clock::now();
      for (size_t i = 0; i < conns_.size(); ++i) {
        Conn& c = conns_[i];
        // Hang-ups and errors are handled through recv as well, which then tells a closed
        // connection from one that still has data to read.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = recv(c.fd, buf.data(), buf.size(), 0);
          // 0 means the service closed the connection. EAGAIN only means there is nothing to read
          // yet, and the connection is kept.
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ++reopened_;
            // The old descriptor has to be closed first, since open() overwrites it. n is kept, so
            // a listener returns to the same station.
            close(c.fd);
            open(c);
            continue;
          }
          if (n > 0) {
            bytes_ += static_cast<size_t>(n);
            c.answered = true;
          }
        }
        // Each line is a complete header, but the blank line that would end the request is never
        // sent, so the service goes on waiting for the rest.
        if (c.kind == Kind::slow && now >= c.next) {
          std::string line = "X-Slow-" + std::to_string(c.n++) + ": a\r\n";
          // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
          // that would end the benchmark. The closure itself is picked up by the recv above in a
          // later round.
          send(c.fd, line.data(), line.size(), MSG_NOSIGNAL);
          c.next = now + std::chrono::seconds(2);
        }
      }
    }
    for (auto& c : conns_) close(c.fd);
  }
  // The counters behind these getters, unlike ready_, are plain fields written by the load thread.
  // main() reads them after joining that thread.
  int reopened() const { return reopened_; }
  bool ready() const { return ready_; }
  double open_seconds() const { return open_seconds_; }
  size_t bytes() const { return bytes_; }

 private:
  void open(Conn& c) {
    c.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Made non-blocking only after connect. Set earlier, connect would return before the
    // connection was up, and the send below could fail.
    fcntl(c.fd, F_SETFL, O_NONBLOCK);
    std::string head;
    // This head lacks the closing blank line; the two below have it and are complete requests.
    // That one difference is what makes a connection slow instead of idle.
    if (c.kind == Kind::slow) head = "GET /status.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (c.kind == Kind::idle) head = "GET /status.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (c.kind == Kind::listener)
      head = "GET /streams/" + std::to_string(c.n) +
             "/live.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n";
    send(c.fd, head.data(), head.size(), MSG_NOSIGNAL);
    // The first extra header line of a slow connection follows 2 seconds after its opening.
    c.next = Clock::now() + std::chrono::seconds(2);
  }

  int port_;
  std::vector<Conn> conns_;
  int reopened_ = 0;
  std::atomic<bool> ready_{false};
  double open_seconds_ = 0;
  size_t bytes_ = 0;
};

// Finds the "VmRSS:" line and reads the number after its 6 characters, in KiB. The result is 0
// when the process or the line is not there.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Linux keeps one directory under /proc/PID/task for each thread, so counting the entries counts
// the threads.
int thread_count(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    ++n;
  return n;
}

// The rate covers answered requests only. seconds must be the period that was given to
// good_requests, or the rate is wrong.
void print(const char* label, const Figures& f, double seconds) {
  std::printf("%-28s %5zu ok %4d failed  %6.1f req/s  p50 %7.2f ms  p95 %7.2f ms  p99 %7.2f ms\n",
              label, f.ms.size(), f.failed, static_cast<double>(f.ms.size()) / seconds,
              pct(f.ms, 0.50), pct(f.ms, 0.95), pct(f.ms, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const int slow = argc > 1 ? std::atoi(argv[1]) : 250;
  const int idle = argc > 2 ? std::atoi(argv[2]) : 250;
  const int listeners = argc > 3 ? std::atoi(argv[3]) : 100;
  const double seconds = argc > 4 ? std::atof(argv[4]) : 20;

  auto dir =
      std::filesystem::temp_directory_path() / ("orvella-slow-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // Lives in its own block so that the service has been stopped and waited for before its
    // database directory is removed.
    ServiceProcess svc({ORVELLA_SERVICE_BINARY, "--demo", "--port", "0", "--log-level", "error",
                        "--db", (dir / "bench.db").string()});
    if (svc.port() <= 0) {
      std::fprintf(stderr, "the service did not start\n");
      return 1;
    }
    std::printf("orvella-service, %d slow + %d idle connections + %d stream listeners, %.0f s\n",
                slow, idle, listeners, seconds);
    // The baseline lasts at most 5 seconds, however long the loaded run is; the print below gets
    // the same shortened period.
    Figures alone = good_requests(svc.port(), std::min(seconds, 5.0));
    print("good requests, alone:", alone, std::min(seconds, 5.0));

    std::atomic<bool> stop{false};
    Load load(svc.port(), slow, idle, listeners);
    std::thread t([&] { load.run(stop); });
    // Every connection open (connect returns once the kernel has queued
    // it), then a moment for the service to take them in.
    const auto wait_end = Clock::now() + std::chrono::seconds(120);
    while (!load.ready() && Clock::now() < wait_end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Figures loaded = good_requests(svc.port(), seconds);
    // Memory and threads are read before stop is set, while the load connections are still open
    // and count in both figures.
    const long rss = rss_kib(svc.pid());
    const int threads = thread_count(svc.pid());
    stop = true;
    // The join must come before the counters of load are printed, because it is what makes reading
    // them from this thread valid.
    t.join();
    print("good requests, under load:", loaded, seconds);
    std::printf("load connections opened in %.1f s%s\n", load.open_seconds(),
                load.ready() ? "" : " (not all open when measuring began)");
    std::printf("p95 ratio loaded/alone: %.1fx\n", pct(loaded.ms, 0.95) / pct(alone.ms, 0.95));
    std::printf(
        "load connections reopened after the service closed them: %d; stream bytes read: "
        "%.1f MB\n",
        load.reopened(), static_cast<double>(load.bytes()) / 1e6);
    std::printf("service: RSS %.1f MiB, %d threads\n", static_cast<double>(rss) / 1024.0, threads);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
