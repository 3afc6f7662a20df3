/*
 * Serves HTTP with one thread per connection: the acceptor hands each socket to serve(), which
 * reads the request head, finds the handler by path and closes the socket after one answer. mu_
 * guards the handlers, the counts and the thread list that these threads share. A path must be
 * registered with on() before it is requested, or the answer is 404. The destructor waits for
 * every connection, so an endless handler has to return once its writer gives false.
 */
#include "stream_server.hpp"

#include <arpa/inet.h>
#include <poll.h>

#include <stdexcept>

namespace orv::test {

StreamServer::StreamServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 256) != 0)
    throw std::runtime_error("stream server cannot listen");
  socklen_t len = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stopping_ when nobody connects.
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mu_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

StreamServer::~StreamServer() {
  stopping_ = true;
  acceptor_.join();
  // The threads are joined outside the lock, because serve() takes mu_ itself and would otherwise
  // never finish.
  std::vector<std::thread> conns;
  {
    std::lock_guard lock(mu_);
    conns.swap(connections_);
  }
  for (auto& t : conns) t.join();
  ::close(listen_fd_);
}

void StreamServer::on(const std::string& path, Handler h) {
  std::lock_guard lock(mu_);
  handlers_[path] = std::move(h);
}

int StreamServer::requests(const std::string& path) {
  std::lock_guard lock(mu_);
  // A path that was never requested gives 0.
  return counts_[path];
}

int StreamServer::total_requests() {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& [p, c] : counts_) n += c;
  return n;
}

void StreamServer::serve(int fd) {
  std::string head;
  char buf[2048];
  // Reading ends at the blank line, at 16384 bytes or more, after 2 seconds of silence, or when
  // the client closes.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  auto sp1 = head.find(' ');
  auto sp2 = head.find(' ', sp1 + 1);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is "/a?x=1" and the path
  // "/a".
  std::string target = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string path = target.substr(0, target.find('?'));
  Handler h;
  {
    std::lock_guard lock(mu_);
    ++counts_[path];
    // The handler is copied so that it runs without the lock; a long stream would otherwise block
    // all other requests.
    if (auto it = handlers_.find(path); it != handlers_.end()) h = it->second;
  }
  Write write = [this, fd](const std::string& data) {
    if (stopping_) return false;
    size_t off = 0;
    while (off < data.size()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished reader
      // into an error instead of a SIGPIPE that would end the process.
      ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  };
  if (h)
    h(target, head, write);
  else
    write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace orv::test
