#pragma once
// orvella-service as a child process (the real binary) on a free port, for
// tests that kill it or run several instances on one database; and a
// listener's request to it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "http_front.hpp"
#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {

// How a Child starts: its log level, worker threads and, when set, the
// open-file limit it starts under.
struct ChildOptions {
  const char* log_level = "error";
  const char* threads = "16";
  std::optional<rlimit> open_files;
};

// orvella-service as a child process on a free port; killed (SIGKILL) when
// it goes out of scope.
class Child {
 public:
  explicit Child(const std::string& db, const ChildOptions& o = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      if (o.open_files) setrlimit(RLIMIT_NOFILE, &*o.open_files);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(ORVELLA_SERVICE_BINARY, ORVELLA_SERVICE_BINARY, "--db", db.c_str(), "--port", "0",
            "--password-cost", "insecure-fast", "--log-level", o.log_level, "--threads",
            o.threads, static_cast<char*>(nullptr));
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
  Child(const Child&) = delete;
  ~Child() { kill_now(); }
  void kill_now() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A listener's change (POST) to the service on `port`; null unless HTTP 200.
inline nlohmann::json call(int port, const std::string& session, const std::string& fields) {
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
  return nlohmann::json::parse(r->body, nullptr, false);
}

}  // namespace orv::test
