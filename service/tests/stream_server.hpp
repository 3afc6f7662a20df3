#pragma once
// Streams served by the test itself on 127.0.0.1, byte for byte: each path
// has a handler that writes the raw answer (status line, headers, body) to
// the connection. Counts the requests of each path.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv::test {

class StreamServer {
 public:
  // Writes to the connection; false once the reader has gone.
  using Write = std::function<bool(const std::string&)>;
  // path (without query), full target, request head, writer
  using Handler =
      std::function<void(const std::string& target, const std::string& head, const Write&)>;

  StreamServer();
  ~StreamServer();
  void on(const std::string& path, Handler h);
  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }
  int requests(const std::string& path);
  int total_requests();

 private:
  void serve(int fd);
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, int> counts_;
  std::vector<std::thread> connections_;
};

}  // namespace orv::test
