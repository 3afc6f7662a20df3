// Answered changes survive the service being killed (SIGKILL) in the middle
// of a burst of writes: every change that got its answer is there after a
// restart, and list dates keep increasing across it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "http_front.hpp"
#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// orvella-service as a child process on a free port.
class Child {
 public:
  explicit Child(const std::string& db) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(ORVELLA_SERVICE_BINARY, ORVELLA_SERVICE_BINARY, "--db", db.c_str(), "--port", "0",
            "--password-cost", "insecure-fast", "--log-level", "error", "--threads", "16",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    // "orvella-service listening on http://127.0.0.1:PORT/"
    if (f && std::fgets(line, sizeof line, f)) {
      std::string s = line;
      auto colon = s.rfind(':');
      if (colon != std::string::npos) port_ = std::atoi(s.c_str() + colon + 1);
    }
    if (f) std::fclose(f);
  }
  ~Child() { kill_now(); }
  void kill_now() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

json call(int port, const std::string& session, const std::string& fields) {
  httplib::Client cl("127.0.0.1", port);
  cl.set_connection_timeout(2, 0);
  cl.set_read_timeout(5, 0);
  std::string all = "v=5.1&o=lnx&" + fields;
  std::string action = fields.substr(
      2, fields.find('&') == std::string::npos ? std::string::npos : fields.find('&') - 2);
  std::string header = "hl=" + proving_hash(kUserAgent, action);
  if (!session.empty()) header += "&sessionid=" + session;
  httplib::Headers h = {{"orv-data", header}, {"User-Agent", kUserAgent}};
  auto r = cl.Post("/system/hiORV.php", h, all, "application/x-www-form-urlencoded");
  if (!r || r->status != 200) return nullptr;
  return json::parse(r->body, nullptr, false);
}

TEST(Durability, AnsweredChangesSurviveKill) {
  auto dir =
      std::filesystem::temp_directory_path() / ("orvella-durability-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = (dir / "service.db").string();

  std::set<std::string> answered;
  int64_t last_ts = 0;
  std::string session;
  {
    Child service(db);
    ASSERT_GT(service.port(), 0);
    const int port = service.port();
    ASSERT_EQ(
        call(port, "", "a=UR&user=ann%40example.org&pass=secret1&language=en&lg=en")["status"], 1);
    session = call(port, "", "a=UL&remember=1&user=ann%40example.org&pass=secret1")["s"];

    std::mutex mu;
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
      writers.emplace_back([&, w] {
        for (int i = 0; !stop; ++i) {
          std::string song = "w" + std::to_string(w) + "-" + std::to_string(i);
          auto r = call(port, session, "a=AS&song=" + song + "&artist=A&idradio=1");
          if (r.is_null()) return;  // the service is gone
          if (r.value("status", 0) != 1) continue;
          std::lock_guard lock(mu);
          answered.insert(song);
          last_ts = std::max(last_ts, r["ts"].get<int64_t>());
          ++count;
        }
      });
    // Kill while the writers are busy: after a few hundred answers, or
    // after ten seconds on a very slow machine.
    for (int i = 0; i < 1000 && count < 300; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    service.kill_now();
    stop = true;
    for (auto& t : writers) t.join();
  }
  ASSERT_GT(answered.size(), 0u);
  RecordProperty("answered_before_kill", static_cast<int>(answered.size()));

  Child again(db);
  ASSERT_GT(again.port(), 0);
  httplib::Client cl("127.0.0.1", again.port());
  httplib::Headers h = {
      {"orv-data", "hl=" + proving_hash(kUserAgent, "BS") + "&sessionid=" + session},
      {"User-Agent", kUserAgent}};
  auto r = cl.Get("/system/hiORV.php?v=5.1&o=lnx&a=BS&cid=1&lastUpdated=0", h);
  ASSERT_TRUE(r && r->status == 200);
  std::set<std::string> kept;
  for (const auto& s : json::parse(r->body)) kept.insert(s["s"].get<std::string>());
  for (const auto& song : answered) EXPECT_TRUE(kept.count(song)) << song << " was lost";
  auto next = call(again.port(), session, "a=AS&song=after&artist=A&idradio=1");
  EXPECT_GT(next.value("ts", int64_t{0}), last_ts);

  again.kill_now();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv::test
