#pragma once
// The HTTP server: one event thread (epoll) owns every connection while it is
// idle or still sending its request, and hands a request to a worker only
// once its head and body are complete, so slow and idle clients hold no
// thread. Requests are then parsed, routed and answered by httplib's own
// machinery on the worker; the connection comes back to the event thread for
// its next request. Streams (paths under /streams/) run on threads of their
// own, so listeners never take a worker.
//
// The event thread also enforces the limits a hostile client would probe:
// head size and header count (431), malformed request and header lines (400),
// a deadline for the whole request, body size (413), and at most one range
// per request (further ranges are dropped, so no answer is larger than its
// resource and a small header).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/result.hpp"

namespace orv {

struct HttpLimits {
  size_t max_head = 16 * 1024;  // request line and headers, bytes
  size_t max_headers = 100;
  size_t max_body = 1024 * 1024;
  // A body over max_body, up to max_large_body, is taken only when
  // `large_body` accepts the request's path and the body's first bytes (up
  // to large_body_probe of them), and only for max_large_bodies requests at
  // a time; else 413 (503 while the others still come).
  size_t max_large_body = 0;
  size_t large_body_probe = 256;
  size_t max_large_bodies = 4;
  std::function<bool(std::string_view path, std::string_view body_start)> large_body;
  std::chrono::milliseconds request_deadline{10000};  // whole request, from its first byte
  std::chrono::milliseconds idle_timeout{60000};      // keep-alive connection without a request
  std::chrono::milliseconds write_timeout{10000};     // per write of an answer
  size_t max_connections = 900;  // then the longest-waiting connection is closed
  size_t max_streams = 256;      // concurrent stream listeners; then 503
  size_t workers = 64;
  // Requests the heavy-lane test picks (password hashing) run on a pool of
  // their own, so that a flood of them never holds the workers; past
  // `heavy_queue` waiting, they get 503.
  size_t heavy_workers = 4;
  size_t heavy_queue = 512;
};

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(HttpLimits limits = {});
  ~HttpServer() override;

  void set_limits(const HttpLimits& l) { limits_ = l; }
  // Called for requests refused before they reach a handler (status, reason).
  void set_refusal_logger(
      std::function<void(const std::string& address, int status, const std::string& why)> log) {
    refusal_log_ = std::move(log);
  }

  // Picks the requests of the heavy lane, from the path, the query and the
  // body of a complete request (on the event thread: it must be quick).
  void set_heavy_lane(std::function<bool(std::string_view path, std::string_view query,
                                         std::string_view body)>
                          pick) {
    heavy_ = std::move(pick);
  }

  // Binds host:port (0: any free port); returns the port.
  Result<int> bind(const std::string& host, int port);
  // Serves until stop(); returns at once if not bound.
  void run();
  void stop();

 private:
  struct Conn;
  class BufferStream;

  void loop();
  void accept_all();
  void on_readable(Conn& c);
  // Examines the buffered bytes; dispatches a complete request.
  void advance(Conn& c);
  void refuse(Conn& c, int status, const std::string& why);
  void close_conn(int fd);
  void release_large(Conn& c);
  void evict_one();
  void sweep();
  void watch(Conn& c, bool writing = false);
  // Sends what the connection's answer still has; false when it was closed.
  bool flush(Conn& c);
  void accept_pause();
  // Answers a stream request on its own thread, writing to the socket;
  // false when the connection was closed.
  bool serve_stream(int fd, std::string request, std::string address, int port);
  // Answers one request on a worker into a buffer: the event thread sends it,
  // so that a client that does not read never holds a worker.
  void serve_buffered(int fd, std::string request, std::string address, int port,
                      std::string leftover);
  struct Back {
    int fd;
    std::string leftover;  // bytes of the next request, already read
    std::string out;       // the answer, still to be sent
    bool close_after = false;
  };
  void give_back(Back b);

  HttpLimits limits_;
  size_t large_bodies_ = 0;  // connections admitted over max_body, still arriving (event thread only)
  std::function<void(const std::string&, int, const std::string&)> refusal_log_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;  // event thread only
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::unique_ptr<httplib::ThreadPool> heavy_workers_;
  std::function<bool(std::string_view, std::string_view, std::string_view)> heavy_;
  std::atomic<size_t> heavy_waiting_{0};
  size_t conn_limit_ = 0;  // max_connections, lowered to fit the open-file limit
  std::chrono::steady_clock::time_point accept_paused_until_{};  // out of descriptors
  bool accept_paused_ = false;

  std::mutex back_mu_;  // connections the workers hand back
  std::vector<Back> back_;

  std::mutex streams_mu_;
  std::condition_variable streams_cv_;
  size_t streams_ = 0;
};

}  // namespace orv
