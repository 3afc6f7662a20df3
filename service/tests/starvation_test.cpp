// Clients that try to starve the service's threads, against the real server
// on 127.0.0.1: clients that never read their answers, now-playing asks for
// streams that say nothing, a flood of sign-ins, and more connections than
// the process may open files. A good request must still be answered soon.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "account_client.hpp"
#include "child_service.hpp"
#include "stream_server.hpp"
#include "test_server.hpp"

namespace orv::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

int connect_to(int port, int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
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

// How long one good directory request ("LC") takes, on a fresh connection;
// a failure counts as the client's 10 s timeout.
double good_request_seconds(int port) {
  httplib::Client cl("127.0.0.1", port);
  cl.set_connection_timeout(10, 0);
  cl.set_read_timeout(10, 0);
  const std::string fields = "v=5.1&o=lnx&a=LC";
  httplib::Headers h = {{"orv-data", "hl=" + proving_hash(kUserAgent, "LC")},
                        {"User-Agent", kUserAgent}};
  auto start = Clock::now();
  auto r = cl.Get("/system/hiORV.php?" + fields, h);
  if (!r || r->status != 200 || r->body.size() < 100) return 10.0;
  return seconds_since(start);
}

TEST(Starvation, ClientsThatNeverReadHoldNoWorker) {
  TestServer server([](Config& c) { c.threads = 2; });
  // Each connection asks for a large picture (165 KiB) many times over and reads
  // nothing: its answers fill the socket buffers and stay unsent.
  const std::string one =
      "GET /assets/images/brushes/sandbrush3.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string many;
  for (int i = 0; i < 40; ++i) many += one;
  std::vector<int> stuck;
  for (int i = 0; i < 6; ++i) {
    int fd = connect_to(server.port(), 4096);
    ASSERT_GE(fd, 0);
    send(fd, many.data(), many.size(), MSG_NOSIGNAL);
    stuck.push_back(fd);
  }
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 5; ++i) EXPECT_LT(good_request_seconds(server.port()), 1.0);
  for (int fd : stuck) close(fd);
}

TEST(Starvation, NowPlayingAnswersAtOnceWhileSilentStreamsAreRead) {
  StreamServer streams;
  streams.on("/silent", [](const std::string&, const std::string&, const StreamServer::Write& w) {
    if (!w("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16000\r\n\r\n")) return;
    std::this_thread::sleep_for(5s);  // not a byte more: the read runs into its time bound
  });
  TestServer server([](Config& c) {
    c.threads = 4;
    c.fetch_allow = "loopback";
  });
  std::vector<int64_t> ids;
  for (int i = 0; i < 24; ++i) {
    Station s;
    s.ext_id = "import:silent" + std::to_string(i);
    s.name = "Silent " + std::to_string(i);
    s.stream = streams.url("/silent?n=" + std::to_string(i));
    s.country_id = 47;
    s.codec = "MP3";
    s.now_playing = true;
    auto id = server.service().store().upsert_station(s);
    ASSERT_TRUE(id);
    ids.push_back(id.value());
  }
  server.service().reload_directory();
  std::atomic<int> slow{0}, answered{0};
  std::vector<std::thread> askers;
  for (int64_t id : ids)
    askers.emplace_back([&, id] {
      auto start = Clock::now();
      auto r = server.call("GET", "v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(id));
      if (r && r->status == 200) answered++;
      if (seconds_since(start) > 1.0) slow++;
    });
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 3; ++i) EXPECT_LT(good_request_seconds(server.port()), 1.0);
  for (auto& t : askers) t.join();
  EXPECT_EQ(answered, 24);
  EXPECT_EQ(slow, 0);
}

TEST(Starvation, ASignInFloodDoesNotHoldTheDirectory) {
  TestServer server([](Config& c) {
    c.threads = 8;
    c.password_cost = "interactive";
    c.sign_in_failures = 0;  // the lane is what is tested here, not the lock-out
  });
  std::atomic<bool> done{false};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 48; ++i)
    guessers.emplace_back([&, i] {
      Listener l(server);
      for (int n = 0; n < 3 && !done; ++n)
        l.raw("POST", "a=UL&remember=1&user=u" + std::to_string(i) + "%40example.org&pass=guess" +
                          std::to_string(n));
    });
  std::this_thread::sleep_for(300ms);
  double worst = 0;
  for (int i = 0; i < 10; ++i) {
    worst = std::max(worst, good_request_seconds(server.port()));
    std::this_thread::sleep_for(50ms);
  }
  done = true;
  for (auto& t : guessers) t.join();
  EXPECT_LT(worst, 0.5);
}

// The real binary with a small open-file limit, on the database of `server`.
class LimitedChild : public Child {
 public:
  LimitedChild(const std::string& db, rlim_t soft, rlim_t hard)
      : Child(db, {.log_level = "none", .threads = "4", .open_files = rlimit{soft, hard}}) {}
  // User and system CPU time of the process, in seconds.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::string limit_line() const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/limits");
    for (std::string l; std::getline(in, l);)
      if (l.rfind("Max open files", 0) == 0) return l;
    return "";
  }
};

TEST(Starvation, MoreConnectionsThanOpenFilesNeitherSpinNorStarve) {
  TestServer server;
  {
    // The soft limit is raised to the hard one at start.
    LimitedChild roomy(server.db(), 256, 2048);
    ASSERT_GT(roomy.port(), 0);
    std::istringstream l(roomy.limit_line().substr(std::string("Max open files").size()));
    long soft = 0, hard = 0;
    l >> soft >> hard;
    EXPECT_EQ(soft, 2048) << roomy.limit_line();
  }
  LimitedChild child(server.db(), 200, 200);
  ASSERT_GT(child.port(), 0);
  std::vector<int> idle;
  for (int i = 0; i < 400; ++i)
    if (int fd = connect_to(child.port()); fd >= 0) idle.push_back(fd);
  std::this_thread::sleep_for(300ms);
  const double cpu0 = child.cpu_seconds();
  auto start = Clock::now();
  std::this_thread::sleep_for(1500ms);
  const double share = (child.cpu_seconds() - cpu0) / seconds_since(start);
  EXPECT_LT(share, 0.3) << "of one core while connections wait";
  for (int i = 0; i < 3; ++i) EXPECT_LT(good_request_seconds(child.port()), 2.0);
  for (int fd : idle) close(fd);
}

}  // namespace
}  // namespace orv::test
