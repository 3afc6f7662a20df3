// The page's HTTP client against a plain socket server on 127.0.0.1 that answers
// the way misbehaving stations do: never, for ever, or with far too much.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/http_client.hpp"

namespace {

using nlohmann::json;
using orvella::Result;
using orvella::services::HttpClient;

// One thread per connection; the path of the request line picks the behaviour.
class MisbehavingServer {
 public:
  // Port 0 lets the system pick a free port, which getsockname then reads back for url(). The
  // socket is listening before the constructor returns, so a client may connect at once.
  MisbehavingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 16);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. Shutting the listener down wakes accept, which fails and ends the loop;
  // once the acceptor is joined no worker can be added. Shutting the open connections down then
  // wakes workers blocked in recv or send, so their joins end. Taking the lock before joining the
  // acceptor could deadlock, as accept_loop needs it too; the workers do not take it.
  ~MisbehavingServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    std::lock_guard lock(mu_);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
    for (auto& t : workers_) t.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Connections whose writer noticed the client was gone.
  int dropped() const { return dropped_; }

 private:
  void accept_loop() {
    for (;;) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }
  // send may take just part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
  // turns a write to a closed connection into an error return; without it SIGPIPE would end the
  // test process.
  bool send_all(int fd, const std::string& data) {
    size_t at = 0;
    while (at < data.size()) {
      ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  void serve(int fd) {
    std::string request;
    char buffer[4096];
    // The request head can arrive in several pieces, so it is gathered up to the blank line that
    // ends it.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    // Skips the four characters of "GET ". In "GET /silent HTTP/1.1" the next space is at 11, so 7
    // characters are taken: "/silent".
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    const std::string chunk(64 * 1024, 'x');
    if (path == "/silent") {
      // Sends nothing and waits until the client closes or the destructor shuts the connection
      // down; both make recv return.
      while (!stopping_ && recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    } else if (path == "/endless") {
      // A station's stream where a page was expected: no length, no end.
      bool open = send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
      while (open && !stopping_) {
        open = send_all(fd, chunk);
        // The pause keeps the body under the cap while the time limit is tested: in 400 ms at most
        // about 80 chunks of 64 KiB go out, some 5 MiB of the 8 allowed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Counts a failed send, the sign that the client closed its end; leaving the loop because
      // the server is stopping does not count.
      if (!open) ++dropped_;
    } else if (path == "/announced-9mib") {
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(9 << 20) + "\r\n\r\n");
      // 9 MiB in chunks of 64 KiB makes 144 rounds, exactly the announced length. A client that
      // hangs up early ends the loop through send_all.
      for (int i = 0; i < (9 << 20) / static_cast<int>(chunk.size()) && send_all(fd, chunk); ++i) {
      }
    } else if (path == "/close-delimited-9mib") {
      // Without a Content-Length the client cannot know the size beforehand and has to count what
      // it receives.
      send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      for (int i = 0; i < (9 << 20) / static_cast<int>(chunk.size()) && send_all(fd, chunk); ++i) {
      }
    } else {
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/html\r\n\r\nhello");
    }
    // Closing the sending side marks the end of a body that has no announced length.
    shutdown(fd, SHUT_WR);
  }

  int listener_ = -1;
  int port_ = 0;
  // Written by one thread and read by others without the lock, hence atomic, like the counter
  // below.
  std::atomic<bool> stopping_{false};
  std::atomic<int> dropped_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
};

// Runs the main context until the request is answered (a guard ends a hang).
Result<json> fetch(HttpClient& client, json args) {
  std::optional<Result<json>> out;
  client.fetch(args, [&](Result<json> r) { out.emplace(std::move(r)); });
  // The iterations below do not block, so the clock is read even when no event arrives. The guard
  // is shorter than the client's default limit of 30 s, so a request left to that limit would be
  // reported as unanswered.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!out && std::chrono::steady_clock::now() < guard) g_main_context_iteration(nullptr, FALSE);
  if (!out) return orvella::Error{"no answer within 20 s"};
  return std::move(*out);
}

json request(const std::string& id, const std::string& url) {
  return json{{"id", id}, {"url", url}, {"method", "GET"}, {"headers", json::object()}};
}

TEST(HttpClient, LimitsAreThirtySecondsAndEightMebibytes) {
  EXPECT_EQ(HttpClient::kDefaultTimeLimitMs, 30000u);
  EXPECT_EQ(HttpClient::kBodyCap, 8u * 1024 * 1024);
}

TEST(HttpClient, EveryRequestEndsAtItsTimeLimit) {
  MisbehavingServer server;
  HttpClient client;
  // Shortens the time limit but leaves the cap at its normal size, so that time is what ends these
  // requests.
  client.set_limits(400, HttpClient::kBodyCap);
  struct Case {
    const char* name;
    std::string path;
    // Nothing means the request carries no timeout field and the client's own limit applies.
    std::optional<long long> timeout;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no answer, default limit", "/silent", std::nullopt, "timed out after 400 ms"},
      {"an endless body, default limit", "/endless", std::nullopt, "timed out after 400 ms"},
      {"the caller asks for less", "/endless", 150, "timed out after 150 ms"},
      {"the caller cannot ask for more", "/silent", 100000, "timed out after 400 ms"},
  };
  for (const auto& c : cases) {
    // The case name doubles as the request id. The last request of this test uses the first id
    // again, which works only if the ended request gave it up.
    json args = request(c.name, server.url(c.path));
    if (c.timeout) args["timeout"] = *c.timeout;
    auto r = fetch(client, args);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, c.error) << c.name;
  }
  // The stopped stream's connection is closed, not kept reading.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Two of the cases use "/endless", the path that counts lost clients. The server notices on a
  // later send, so the test keeps turning the main context while it waits.
  while (server.dropped() < 2 && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server.dropped(), 2);
  // An ordinary answer within the limit, and the id is free again.
  auto ok = fetch(client, request("no answer, default limit", server.url("/page")));
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->at("body"), "hello");
}

TEST(HttpClient, BodiesOverTheCapFailWithAClearError) {
  MisbehavingServer server;
  HttpClient client;
  // These run under the default limits. The endless body needs 128 chunks to reach 8 MiB, at least
  // 0.6 s with the server's pauses, so the cap is met long before 30 s.
  for (const std::string path : {"/announced-9mib", "/close-delimited-9mib", "/endless"}) {
    auto r = fetch(client, request(path, server.url(path)));
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().text.rfind("response body too large", 0), 0u)
        << path << ": " << r.error().text;
  }
}

TEST(HttpClient, RefusesATimeoutThatIsNotAPositiveWholeNumber) {
  HttpClient client;
  // Zero, a negative number, a number written as text and a fraction: a wrong type is refused like
  // a wrong value, not converted.
  for (const json& timeout : {json(0), json(-5), json("30"), json(1.5)}) {
    json args = request("t", "http://127.0.0.1:9/");
    args["timeout"] = timeout;
    auto r = fetch(client, args);
    ASSERT_FALSE(r) << timeout;
    EXPECT_EQ(r.error().text.rfind("invalid argument: timeout", 0), 0u) << r.error().text;
  }
}

TEST(HttpClient, ACancelledRequestSaysSo) {
  MisbehavingServer server;
  HttpClient client;
  std::optional<Result<json>> out;
  client.fetch(request("c", server.url("/endless")),
               [&](Result<json> r) { out.emplace(std::move(r)); });
  // A few turns that do not block let the request get under way; the endless body makes sure it
  // cannot finish before the cancel.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(client.cancel(json{{"id", "c"}}));
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!out && std::chrono::steady_clock::now() < guard) g_main_context_iteration(nullptr, FALSE);
  // A cancelled request still answers its callback, with an error, so a caller is not left
  // waiting.
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(*out);
  EXPECT_EQ(out->error().text, "cancelled");
}

}  // namespace
