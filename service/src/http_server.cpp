#include "http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/text.hpp"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

bool is_tchar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(c); });
}

// Field values: visible characters, spaces and tabs, and obs-text (bytes
// above 0x7f, passed on as they are); no other control characters.
bool is_field_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

std::string peer_of(int fd, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
  char host[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&a);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto* in = reinterpret_cast<sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
    port = ntohs(in->sin6_port);
  }
  return host;
}

// The request as httplib will read it, checked and normalised, or the status
// that refuses it.
struct Head {
  int status = 0;  // 0: accepted
  std::string why;
  std::string text;  // request line and headers, CRLF-ended, blank line included
  std::string path;
  size_t body = 0;
  bool expect_continue = false;
};

Head check_head(std::string_view raw, const HttpLimits& limits) {
  Head h;
  auto fail = [&](int status, std::string why) {
    h.status = status;
    h.why = std::move(why);
    return h;
  };
  // Lines end with CRLF; a bare CR or LF inside a line is malformed.
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < raw.size();) {
    size_t end = raw.find("\r\n", pos);
    if (end == std::string_view::npos) end = raw.size();
    lines.push_back(raw.substr(pos, end - pos));
    pos = end + 2;
  }
  if (lines.empty()) return fail(400, "empty request");
  for (auto l : lines)
    if (l.find_first_of("\r\n") != std::string_view::npos) return fail(400, "bare CR or LF");

  // METHOD SP target SP HTTP/1.x
  std::string_view rl = lines[0];
  size_t s1 = rl.find(' '), s2 = rl.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return fail(400, "malformed request line");
  std::string_view method = rl.substr(0, s1), target = rl.substr(s1 + 1, s2 - s1 - 1),
                   version = rl.substr(s2 + 1);
  if (!is_token(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0") ||
      std::any_of(target.begin(), target.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return fail(400, "malformed request line");
  if (target.size() > CPPHTTPLIB_REQUEST_URI_MAX_LENGTH)
    return fail(414, "request target too long");
  if (lines.size() - 1 > limits.max_headers) return fail(431, "too many header fields");
  h.path = std::string(target.substr(0, target.find('?')));

  h.text.reserve(raw.size() + 4);
  h.text.append(rl).append("\r\n");
  bool have_length = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    // The HTTP library reads no longer field line: one that long is the
    // field too large, not a malformed one.
    if (l.size() + 2 > CPPHTTPLIB_HEADER_MAX_LENGTH) return fail(431, "header field too large");
    size_t colon = l.find(':');
    // No obsolete line folding, no space before the colon (both smuggling
    // vectors), names are tokens.
    if (colon == std::string_view::npos || !is_token(l.substr(0, colon)))
      return fail(400, "malformed header line");
    std::string name = ascii_lower(std::string(l.substr(0, colon)));
    std::string_view value = trim_ows(l.substr(colon + 1));
    if (!is_field_value(value)) return fail(400, "control character in a header field");
    if (name == "transfer-encoding") return fail(411, "a request body needs a Content-Length");
    if (name == "content-length") {
      auto n = to_int(std::string(value));
      if (!n || *n < 0 || (have_length && static_cast<size_t>(*n) != h.body))
        return fail(400, "malformed Content-Length");
      have_length = true;
      h.body = static_cast<size_t>(*n);
      if (h.body > std::max(limits.max_body, limits.large_body ? limits.max_large_body : 0))
        return fail(413, "request body too large");
    }
    if (name == "expect") {
      // Answered here, once the head is accepted; the rest of the server
      // sees a request whose body has already arrived.
      if (ascii_lower(std::string(value)) == "100-continue") h.expect_continue = true;
      continue;
    }
    if (name == "range" && value.find(',') != std::string_view::npos) {
      // One range at most: a list of ranges could ask for the same bytes
      // thousands of times over.
      h.text.append(l.substr(0, colon)).append(": ");
      h.text.append(value.substr(0, value.find(','))).append("\r\n");
      continue;
    }
    h.text.append(l).append("\r\n");
  }
  h.text.append("\r\n");
  return h;
}

}  // namespace

struct HttpServer::Conn {
  int fd = -1;
  std::string buf;
  Clock::time_point since;  // waiting since (idle), request started, or last bytes sent
  bool in_request = false;  // bytes of a request have arrived
  bool draining = false;    // refused: the rest of its bytes are dropped
  bool large = false;       // admitted over max_body; counted in large_bodies_
  size_t head_end = 0;      // offset after the blank line, 0 while unknown
  Head head;
  // An answer being sent: the event thread writes it as the client reads.
  std::string out;
  size_t out_pos = 0;
  bool writing = false;
  bool close_after = false;
};

// Reads the buffered request; writes into `out` when given (answers), else
// straight to the socket (streams, on threads of their own).
class HttpServer::BufferStream final : public httplib::Stream {
 public:
  BufferStream(int fd, const std::string& data, std::string address, int port,
               std::chrono::milliseconds write_timeout, std::string* out = nullptr)
      : fd_(fd),
        data_(data),
        address_(std::move(address)),
        port_(port),
        write_timeout_(write_timeout),
        out_(out) {}

  bool is_readable() const override { return pos_ < data_.size(); }
  bool is_writable() const override {
    if (out_) return true;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(write_timeout_.count())) <= 0) return false;
    if (p.revents & (POLLERR | POLLHUP)) return false;
    // A peer that has closed reads as end of stream.
    pollfd r{fd_, POLLIN, 0};
    if (poll(&r, 1, 0) > 0) {
      char c;
      if (recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    }
    return true;
  }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(ptr, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (out_) {
      out_->append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    size_t done = 0;
    while (done < size) {
      ssize_t n = send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(write_timeout_.count())) > 0 &&
            !(p.revents & (POLLERR | POLLHUP)))
          continue;
      }
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address_;
    port = port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.ss_family == AF_INET) {
      char host[INET_ADDRSTRLEN] = {};
      auto* in = reinterpret_cast<sockaddr_in*>(&a);
      inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
      ip = host;
      port = ntohs(in->sin_port);
    }
  }
  socket_t socket() const override { return fd_; }

 private:
  int fd_;
  const std::string& data_;
  size_t pos_ = 0;
  std::string address_;
  int port_;
  std::chrono::milliseconds write_timeout_;
  std::string* out_;
};

HttpServer::HttpServer(HttpLimits limits) : limits_(limits) {}

HttpServer::~HttpServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

Result<int> HttpServer::bind(const std::string& host, int port) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
    return Error{"cannot listen on " + host + ":" + std::to_string(port) +
                 ": not a numeric address"};
  // Nonblocking, because accept_all calls accept4 until it fails and would otherwise hang the
  // event thread on an empty queue.
  int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  bool ok = fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 512) == 0;
  freeaddrinfo(res);
  if (!ok) {
    std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return Error{"cannot listen on " + host + ":" + std::to_string(port) + ": " + why};
  }
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int bound = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  listen_fd_ = fd;
  // httplib ends content providers (streams) when this is invalid.
  svr_sock_ = fd;
  return bound;
}

void HttpServer::run() {
  if (listen_fd_ < 0 || stopping_) return;
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
  ev.data.fd = wake_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  workers_ = std::make_unique<httplib::ThreadPool>(limits_.workers);
  heavy_workers_ = std::make_unique<httplib::ThreadPool>(std::max<size_t>(1, limits_.heavy_workers));
  // Connections, stream listeners and the store's own files must fit the
  // open-file limit: past it accept() fails while the listener stays ready.
  conn_limit_ = limits_.max_connections;
  if (rlimit rl{}; getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    const size_t reserve = limits_.max_streams + limits_.workers + 64;
    const size_t fit = rl.rlim_cur > reserve + 16 ? rl.rlim_cur - reserve : 16;
    conn_limit_ = std::min(conn_limit_, fit);
  }
  loop();
  // Shutting down: no new requests; running ones finish (streams end soon).
  for (auto& [fd, c] : conns_) ::close(fd);
  conns_.clear();
  workers_->shutdown();
  heavy_workers_->shutdown();
  {
    std::unique_lock lock(streams_mu_);
    streams_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return streams_ == 0; });
  }
  std::lock_guard lock(back_mu_);
  for (auto& b : back_) ::close(b.fd);
  back_.clear();
  ::close(epoll_fd_);
  ::close(wake_fd_);
  epoll_fd_ = wake_fd_ = -1;
}

// The flag is set before the eventfd write, so the loop woken by that write finds it set. Without
// the write, a loop with no connections would stay in epoll_wait, which then has no timeout.
void HttpServer::stop() {
  stopping_ = true;
  svr_sock_ = INVALID_SOCKET;  // running content providers end
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }
}

void HttpServer::loop() {
  std::vector<epoll_event> events(256);
  while (!stopping_) {
    // Deadlines are checked four times a second while connections wait.
    int timeout = conns_.empty() && !accept_paused_ ? -1 : 250;
    if (accept_paused_) timeout = 50;
    int n = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const auto& e = events[static_cast<size_t>(i)];
      int fd = e.data.fd;
      if (fd == listen_fd_) {
        accept_all();
      } else if (fd == wake_fd_) {
        uint64_t v;
        [[maybe_unused]] auto r = ::read(wake_fd_, &v, sizeof v);
      } else if (auto it = conns_.find(fd); it != conns_.end()) {
        Conn& c = *it->second;
        if (!c.writing) {
          on_readable(c);
        } else if (e.events & (EPOLLERR | EPOLLHUP)) {
          close_conn(fd);
        } else if (flush(c) && !c.writing) {
          advance(c);  // a pipelined request may be complete already
        }
      }
    }
    if (accept_paused_ && Clock::now() >= accept_paused_until_) {
      accept_paused_ = false;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = listen_fd_;
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
    }
    std::vector<Back> back;
    {
      std::lock_guard lock(back_mu_);
      back.swap(back_);
    }
    for (auto& b : back) {
      auto c = std::make_unique<Conn>();
      c->fd = b.fd;
      c->buf = std::move(b.leftover);
      c->out = std::move(b.out);
      c->close_after = b.close_after;
      c->writing = true;
      c->since = Clock::now();
      Conn& ref = *c;
      conns_[b.fd] = std::move(c);
      watch(ref, true);
      if (flush(ref) && !ref.writing) advance(ref);  // a pipelined request may be complete already
    }
    sweep();
  }
}

void HttpServer::watch(Conn& c, bool writing) {
  epoll_event ev{};
  ev.events = writing ? EPOLLOUT : EPOLLIN | EPOLLRDHUP;
  ev.data.fd = c.fd;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, c.fd, &ev);
}

bool HttpServer::flush(Conn& c) {
  while (c.out_pos < c.out.size()) {
    ssize_t n = send(c.fd, c.out.data() + c.out_pos, c.out.size() - c.out_pos,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.out_pos += static_cast<size_t>(n);
      c.since = Clock::now();  // the write deadline runs from the last progress
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // EPOLLOUT resumes
    close_conn(c.fd);
    return false;
  }
  if (c.close_after) {
    ::shutdown(c.fd, SHUT_RDWR);
    close_conn(c.fd);
    return false;
  }
  // Sent: the connection waits for its next request.
  c.out.clear();
  c.out.shrink_to_fit();
  c.out_pos = 0;
  c.writing = false;
  c.since = Clock::now();
  c.in_request = !c.buf.empty();
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = c.fd;
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
  return true;
}

void HttpServer::accept_pause() {
  // Out of descriptors: the listener stays readable, so it leaves the poll
  // set for a moment instead of waking the loop again at once.
  if (accept_paused_) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
  accept_paused_ = true;
  accept_paused_until_ = Clock::now() + std::chrono::milliseconds(100);
}

void HttpServer::accept_all() {
  for (;;) {
    if (conns_.size() >= conn_limit_) evict_one();
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // An idle connection makes room for the new one; with none, wait.
        auto idle = conns_.end();
        for (auto it = conns_.begin(); it != conns_.end(); ++it) {
          const Conn& c = *it->second;
          if (!c.in_request && !c.writing && !c.draining &&
              (idle == conns_.end() || c.since < idle->second->since))
            idle = it;
        }
        if (idle != conns_.end()) {
          close_conn(idle->first);
          continue;
        }
        accept_pause();
      }
      return;
    }
    int yes = 1;
    // Head and body go out in separate writes: no Nagle delay between them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->since = Clock::now();
    Conn& ref = *c;
    conns_[fd] = std::move(c);
    watch(ref);
  }
}

void HttpServer::evict_one() {
  // The connection that has waited longest without a complete request goes.
  auto oldest = conns_.end();
  for (auto it = conns_.begin(); it != conns_.end(); ++it)
    if (oldest == conns_.end() || it->second->since < oldest->second->since) oldest = it;
  if (oldest != conns_.end()) close_conn(oldest->first);
}

void HttpServer::release_large(Conn& c) {
  if (!c.large) return;
  c.large = false;
  --large_bodies_;
}

void HttpServer::close_conn(int fd) {
  if (auto it = conns_.find(fd); it != conns_.end()) release_large(*it->second);
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  conns_.erase(fd);
}

void HttpServer::sweep() {
  const auto now = Clock::now();
  std::vector<int> late, idle;
  for (auto& [fd, c] : conns_) {
    if (c->draining) {
      if (now - c->since > std::chrono::seconds(2)) idle.push_back(fd);
    } else if (c->writing) {
      if (now - c->since > limits_.write_timeout) idle.push_back(fd);  // a client that does not read
    } else if (c->in_request && now - c->since > limits_.request_deadline)
      late.push_back(fd);
    else if (!c->in_request && now - c->since > limits_.idle_timeout)
      idle.push_back(fd);
  }
  for (int fd : late) refuse(*conns_[fd], 408, "request not complete in time");
  for (int fd : idle) close_conn(fd);
}

void HttpServer::on_readable(Conn& c) {
  char tmp[16384];
  for (;;) {
    ssize_t n = recv(c.fd, tmp, sizeof tmp, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      close_conn(c.fd);
      return;
    }
    if (n < 0) break;
    if (c.draining) continue;
    if (!c.in_request) {
      c.in_request = true;
      c.since = Clock::now();  // the request's deadline runs from its first byte
    }
    c.buf.append(tmp, static_cast<size_t>(n));
    // Enough for the head and the largest body; more waits in the kernel.
    if (c.buf.size() > limits_.max_head + std::max(limits_.max_body, c.head.body)) break;
    if (static_cast<size_t>(n) < sizeof tmp) break;
  }
  if (!c.draining) advance(c);
}

void HttpServer::advance(Conn& c) {
  if (c.buf.empty()) return;
  if (c.head_end == 0) {
    size_t end = c.buf.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (c.buf.size() > limits_.max_head) return refuse(c, 431, "request head too large");
      return;
    }
    if (end + 4 > limits_.max_head) return refuse(c, 431, "request head too large");
    c.head = check_head(std::string_view(c.buf).substr(0, end + 2), limits_);
    if (c.head.status) return refuse(c, c.head.status, c.head.why);
    c.head_end = end + 4;
    if (c.head.expect_continue && c.buf.size() < c.head_end + c.head.body) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  if (c.head.body > limits_.max_body && !c.large) {
    // Only a request that says what it is in its first bytes may be this large.
    const size_t probe = std::min(c.head.body, limits_.large_body_probe);
    if (c.buf.size() < c.head_end + probe) return;
    if (!limits_.large_body(c.head.path, std::string_view(c.buf).substr(c.head_end, probe)))
      return refuse(c, 413, "request body too large");
    if (large_bodies_ >= limits_.max_large_bodies)
      return refuse(c, 503, "too many large requests at once");
    c.large = true;
    ++large_bodies_;
  }
  if (c.buf.size() < c.head_end + c.head.body) return;  // the body is still coming
  release_large(c);

  const bool stream = c.head.path.rfind("/streams/", 0) == 0;
  if (stream) {
    std::lock_guard lock(streams_mu_);
    if (streams_ >= limits_.max_streams) return refuse(c, 503, "too many stream listeners");
    ++streams_;
  }
  std::string request = std::move(c.head.text);
  request.append(c.buf, c.head_end, c.head.body);
  std::string rest = c.buf.substr(c.head_end + c.head.body);
  const int fd = c.fd;
  int port = 0;
  std::string address = peer_of(fd, port);
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  conns_.erase(fd);  // `c` is gone from here on

  if (stream) {
    std::thread([this, fd, request = std::move(request), rest = std::move(rest),
                 address = std::move(address), port]() mutable {
      if (serve_stream(fd, std::move(request), std::move(address), port))
        give_back({fd, std::move(rest), "", false});
      std::lock_guard lock(streams_mu_);
      --streams_;
      streams_cv_.notify_all();
    }).detach();
    return;
  }
  bool heavy = false;
  if (heavy_) {
    std::string_view head(request);
    std::string_view line = head.substr(0, head.find("\r\n"));
    std::string_view target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    size_t q = target.find('?');
    std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    size_t body_at = head.find("\r\n\r\n");
    std::string_view body = body_at == std::string_view::npos ? std::string_view()
                                                              : head.substr(body_at + 4);
    std::string path_of = std::string(target.substr(0, q));
    heavy = heavy_(path_of, query, body);
  }
  auto job = [this, fd, request = std::move(request), rest = std::move(rest),
              address = std::move(address), port]() mutable {
    serve_buffered(fd, std::move(request), std::move(address), port, std::move(rest));
  };
  if (!heavy) {
    workers_->enqueue(std::move(job));
    return;
  }
  if (heavy_waiting_.load() >= limits_.heavy_queue) {
    // Back under the event thread's care only to be refused.
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->since = Clock::now();
    Conn& ref = *c;
    conns_[fd] = std::move(c);
    watch(ref);
    return refuse(ref, 503, "too many sign-ins at once");
  }
  ++heavy_waiting_;
  heavy_workers_->enqueue([this, job = std::move(job)]() mutable {
    job();
    --heavy_waiting_;
  });
}

bool HttpServer::serve_stream(int fd, std::string request, std::string address, int port) {
  BufferStream strm(fd, request, std::move(address), port, limits_.write_timeout);
  bool closed = false;
  if (!process_request(strm, stopping_, closed, nullptr) || closed || stopping_) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return false;
  }
  return true;
}

void HttpServer::serve_buffered(int fd, std::string request, std::string address, int port,
                                std::string leftover) {
  std::string out;
  BufferStream strm(fd, request, std::move(address), port, limits_.write_timeout, &out);
  bool closed = false;
  const bool ok = process_request(strm, stopping_, closed, nullptr);
  if (stopping_) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return;
  }
  give_back({fd, std::move(leftover), std::move(out), !ok || closed});
}

void HttpServer::give_back(Back b) {
  {
    std::lock_guard lock(back_mu_);
    back_.push_back(std::move(b));
  }
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void HttpServer::refuse(Conn& c, int status, const std::string& why) {
  if (refusal_log_) {
    int port = 0;
    refusal_log_(peer_of(c.fd, port), status, why);
  }
  std::string body = why + "\n";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  send(c.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // Closing now, with unread bytes, would reset the connection and could
  // destroy the answer before the client reads it: read and drop what is
  // still coming for a moment, then close.
  ::shutdown(c.fd, SHUT_WR);
  release_large(c);
  c.draining = true;
  c.in_request = false;
  c.since = Clock::now();
  c.buf.clear();
  c.buf.shrink_to_fit();
}

}  // namespace orv
