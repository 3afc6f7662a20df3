// The service against slow, idle and hostile clients, and storage that fails:
// real server on 127.0.0.1, raw sockets where an HTTP client would tidy the
// request up. Counts and times are bounded; no figure is asserted here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "demo/seed.hpp"
#include "http_front.hpp"
#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {
namespace {

using Clock = std::chrono::steady_clock;

// Opens a blocking IPv4 connection to the loopback address and returns its descriptor, which the
// caller must close, or -1 if the connection fails.
int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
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

// Sends `request` as it is and reads until the server closes or `limit`
// bytes or 10 s; returns what came back.
std::string raw_exchange(int port, const std::string& request, size_t limit = 1 << 20) {
  int fd = connect_to(port);
  if (fd < 0) return "";
  // The server may refuse and close while the request is still being sent. Without MSG_NOSIGNAL
  // the resulting SIGPIPE would end the whole test program.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[65536];
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (got.size() < limit && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // The short poll keeps the 10 s limit in force on a silent connection. Completeness is checked
    // only when nothing has arrived for 200 ms or poll failed.
    if (poll(&p, 1, 200) <= 0) {
      // A complete answer with a length: done.
      auto head_end = got.find("\r\n\r\n");
      auto cl = ascii_lower(got).find("content-length: ");
      // A keep-alive connection stays open after its answer, so waiting for the close would cost
      // the full 10 s. With the blank line found at offset 100 and a length of 50, the answer is
      // complete at 100 + 4 + 50 = 154 bytes. The 16 is the length of "content-length: ".
      if (head_end != std::string::npos && cl != std::string::npos &&
          got.size() >= head_end + 4 + std::stoul(got.substr(cl + 16)))
        break;
      continue;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Zero means the server closed and a negative value is an error such as a reset; either way,
    // what arrived before is still returned.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return got;
}

// Reads the number at offset 9, just after "HTTP/1.1 ", so at least 12 characters are needed for
// three digits. An empty answer, as from a failed connection, gives -1.
int status_of(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return -1;
  return std::atoi(answer.c_str() + 9);
}

// Finds the header in a lower-cased copy of the head but cuts the value from the original at the
// same offset, so its case is kept. A missing header gives an empty string.
std::string header_of(const std::string& answer, const std::string& name) {
  std::string lower = ascii_lower(answer.substr(0, answer.find("\r\n\r\n")));
  // The leading line break ties the match to the start of a line, so asking for "Length" does not
  // find "Content-Length".
  auto at = lower.find("\r\n" + ascii_lower(name) + ": ");
  if (at == std::string::npos) return "";
  // Skips the line break, the name and the colon with its space: 2 + 2 besides the name.
  at += name.size() + 4;
  return answer.substr(at, answer.find("\r\n", at) - at);
}

TEST(HostileClients, HeaderLimitsAndMalformedLines) {
  TestServer server;
  std::string many, huge(20000, 'h');
  // These lines are 9 to 11 bytes each, about 2 KB together. That is far less than the single
  // 8000-byte header accepted below, so it is their number that gets them refused.
  for (int i = 0; i < 200; ++i) many += "X-N" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* what;
    std::string head;  // between the request line and the blank line
    int status;
  };
  // The header size limit lies between the 8000 bytes that pass and the 15000 that do not. The NUL
  // row gives its length of 10 explicitly, because a plain literal would end at the NUL and lose
  // the rest of the line.
  const std::vector<Case> cases = {
      {"plain", "Host: a\r\n", 200},
      {"200 headers", many, 431},
      {"one 20 KB header", "X-Big: " + huge + "\r\n", 431},
      {"one 15 KB header", "X-Big: " + huge.substr(0, 15000) + "\r\n", 431},
      {"one 8000-byte header", "X-Big: " + huge.substr(0, 8000) + "\r\n", 200},
      {"no colon", "Host a\r\n", 400},
      {"space before the colon", "Host : a\r\n", 400},
      {"folded line", "X-A: b\r\n  folded\r\n", 400},
      {"NUL in a value", std::string("X-A: b\0c\r\n", 10), 400},
      {"bare LF inside a line", "X-A: b\nX-B: c\r\n", 400},
      {"chunked body", "Transfer-Encoding: chunked\r\n", 411},
      {"two lengths", "Content-Length: 1\r\nContent-Length: 2\r\n", 400},
  };
  for (const auto& c : cases) {
    // Each head already ends in a line break, so the one added here forms the blank line that ends
    // the request.
    auto answer = raw_exchange(server.port(), "GET /status.php HTTP/1.1\r\n" + c.head + "\r\n");
    EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 80);
  }
  EXPECT_EQ(status_of(raw_exchange(server.port(), "GET /status.php HTTP/9\r\n\r\n")), 400);
  EXPECT_EQ(status_of(raw_exchange(server.port(), "GE T /status.php HTTP/1.1\r\n\r\n")), 400);
}

TEST(HostileClients, OneRangeAtMostAndNoAmplification) {
  TestServer server([](Config& c) { c.demo = true; });
  auto whole = raw_exchange(server.port(), "GET /streams/stream.ogg HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_EQ(status_of(whole), 200);
  const size_t size = std::stoul(header_of(whole, "Content-Length"));
  // Makes sure the resource is large enough for both ranges below, and for repeated copies of it
  // to overshoot the 1024 bytes of slack.
  ASSERT_GT(size, 1000u);

  std::string ranges = "bytes=0-";
  // Gives 2701 overlapping ranges in a value of 8 + 2700 * 3 = 8108 bytes, each asking for the
  // whole resource. The value still has to pass the header limit, or the answer would be 431
  // instead of 206.
  for (int i = 0; i < 2700; ++i) ranges += ",0-";
  auto many =
      raw_exchange(server.port(),
                   "GET /streams/stream.ogg HTTP/1.1\r\nHost: a\r\nRange: " + ranges + "\r\n\r\n");
  EXPECT_EQ(status_of(many), 206);
  // The 1024 bytes leave room for the response head; a second copy of the body would not fit in
  // them.
  EXPECT_LE(many.size(), size + 1024) << "an answer larger than its resource";
  EXPECT_EQ(header_of(many, "Content-Type"), "audio/ogg");  // one range, not multipart

  auto two = raw_exchange(server.port(),
                          "GET /streams/stream.ogg HTTP/1.1\r\nHost: a\r\nRange: "
                          "bytes=0-9, 20-29\r\n\r\n");
  EXPECT_EQ(status_of(two), 206);
  // Range ends are inclusive, so 0-9 is 10 bytes. The second range is dropped, not joined to the
  // first.
  EXPECT_EQ(header_of(two, "Content-Length"), "10");
  EXPECT_EQ(header_of(two, "Content-Range"), "bytes 0-9/" + std::to_string(size));

  // The endpoint's JSON answers too.
  const std::string hl = "hl=" + proving_hash(kUserAgent, "RC") + "&av=6.5.2";
  // Left without its closing blank line, so that the same request can be sent once as it is and
  // once with a Range header added.
  const std::string rc =
      "GET /system/hiORV.php?v=5.1&o=lnx&a=RC&cid=&id=1&lg=en HTTP/1.1\r\n"
      "Host: a\r\nUser-Agent: " +
      kUserAgent + "\r\norv-data: " + hl + "\r\n";
  auto json = raw_exchange(server.port(), rc + "\r\n");
  ASSERT_EQ(status_of(json), 200);
  auto json_ranges = raw_exchange(server.port(), rc + "Range: " + ranges + "\r\n\r\n");
  EXPECT_LE(json_ranges.size(), json.size() + 100);
}

// Slow connections (a header line every 200 ms, never finished), idle
// keep-alive connections and stream listeners, far more than the worker
// threads: good requests are still answered, and a request that does not
// finish in time is closed with 408.
TEST(HostileClients, SlowAndIdleConnectionsDoNotStarveGoodRequests) {
  // Four threads face 150 + 100 + 20 = 270 open connections, so a thread held by each connection
  // would leave none for the good requests.
  TestServer server([](Config& c) {
    c.demo = true;
    c.threads = 4;
    c.request_deadline_ms = 1500;
  });
  std::vector<int> slow, idle, listeners;
  for (int i = 0; i < 150; ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    // 26 is the exact length of this request line. No blank line follows, so the request stays
    // unfinished.
    send(fd, "GET /status.php HTTP/1.1\r\n", 26, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  for (int i = 0; i < 100; ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    const std::string r = "GET /status.php HTTP/1.1\r\nHost: a\r\n\r\n";
    // A complete request whose answer is never read; the connection then just stays open until the
    // end of the test.
    send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  for (int i = 0; i < 20; ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    const std::string r = "GET /streams/" + std::to_string(i + 1) + "/live.mp3 HTTP/1.1\r\n\r\n";
    send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    // The drain loop below reads until nothing is left, and on a blocking socket it would wait for
    // more audio instead of ending.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    listeners.push_back(fd);
  }
  int good = 0, failed = 0;
  double worst_ms = 0;
  char buf[65536];
  for (int i = 0; i < 20; ++i) {
    // Fresh bytes arrive on each round, at least 100 ms apart, yet the deadline must still run
    // out: it limits the whole request, not the gap between bytes. The server may have closed some
    // of these sockets by the later rounds, hence MSG_NOSIGNAL.
    for (int fd : slow) send(fd, "X-Slow: a\r\n", 11, MSG_NOSIGNAL);
    // Empties the listeners' receive buffers, so that they act as clients that keep up with the
    // stream.
    for (int fd : listeners)
      while (recv(fd, buf, sizeof buf, 0) > 0) {
      }
    const auto t0 = Clock::now();
    auto r = server.json("v=5.1&o=lnx&a=RC&cid=&id=" + std::to_string(1 + i) + "&lg=en");
    worst_ms =
        std::max(worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    (r.is_null() ? failed : good)++;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(good, 20);
  EXPECT_EQ(failed, 0);
  // Generous: on a loaded machine; a starved server waits for a read timeout.
  EXPECT_LT(worst_ms, 3000);

  // The slow requests ran past their deadline: 408, then closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int timed_out = 0;
  for (int fd : slow) {
    // The 408 may have been sent long before and waits in the receive buffer. The poll keeps a
    // connection without an answer from blocking the test.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) > 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0 && status_of(std::string(buf, static_cast<size_t>(n))) == 408) ++timed_out;
    }
  }
  EXPECT_EQ(timed_out, static_cast<int>(slow.size()));
  // The stream listeners still receive audio.
  size_t audio = 0;
  for (int fd : listeners) {
    pollfd p{fd, POLLIN, 0};
    // A closed connection also polls as readable, but recv then returns 0, so only real data
    // counts.
    if (poll(&p, 1, 2000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) ++audio;
  }
  EXPECT_EQ(audio, listeners.size());
  for (auto* v : {&slow, &idle, &listeners})
    for (int fd : *v) close(fd);
}

TEST(HostileClients, MultipartBodiesAreRefusedWith415) {
  TestServer server;
  auto cl = server.client();
  // The hash and version are valid for GSL, so the body's type is the only reason left for a
  // refusal.
  const httplib::Headers h = {{"orv-data", "hl=" + proving_hash(kUserAgent, "GSL") + "&av=6.5.2"},
                              {"User-Agent", kUserAgent}};
  // The type is refused with or without a boundary, so the answer does not depend on whether the
  // body could be parsed.
  for (const char* type : {"multipart/form-data; boundary=xyz", "multipart/form-data"}) {
    auto r = cl.Post(
        "/system/hiORV.php", h,
        "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nGSL\r\n--xyz--\r\n", type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 415) << type;
    EXPECT_NE(r->body.find("application/x-www-form-urlencoded"), std::string::npos);
  }
}

// Damages `pages` pages of the file in its middle, past the schema.
void damage(const std::filesystem::path& db, int pages) {
  const auto size = std::filesystem::file_size(db);
  // Opening for both reading and writing keeps the contents; with out alone the file would be
  // truncated.
  std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
  for (int i = 0; i < pages; ++i) {
    // Rounds down to a 4096-byte boundary and leaves two blocks between writes. For a file of
    // 100000 bytes the offsets are 49152, 61440 and 73728. The file must be big enough for the
    // last write, about 14 blocks for three pages, or the write would extend it.
    f.seekp(static_cast<std::streamoff>(size / 2 + static_cast<size_t>(i) * 3 * 4096) / 4096 *
            4096);
    std::string junk(4096, static_cast<char>(0xA5));
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
}

TEST(Storage, StartRefusesEmptyAndDamagedDatabases) {
  auto dir = std::filesystem::temp_directory_path() /
             ("orvella-storage-test-" + std::to_string(::getpid()));
  // The process id in the name keeps test programs that run at the same time apart.
  std::filesystem::create_directories(dir);
  Config c;
  c.port = 0;
  c.log_level = "none";
  c.db_path = (dir / "empty.db").string();
  // Creates a file of zero bytes. SQLite itself would take that for a new database, so the refusal
  // has to come from the service.
  std::ofstream(c.db_path).close();
  auto refused = Service::create(c);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("empty file"), std::string::npos);
  EXPECT_NE(refused.error().text.find("--init"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(c.db_path), 0u);  // left as it was
  // The same empty file is accepted once init is set, so its emptiness alone caused the refusal.
  c.init = true;
  EXPECT_TRUE(Service::create(c));

  // A seeded database, then three damaged pages.
  c.init = false;
  c.db_path = (dir / "damaged.db").string();
  {
    // The inner block destroys the service before the file is damaged, so the seeded data is
    // closed and no open connection works on the changed pages. This path did not exist before,
    // and unlike an empty file it needs no init.
    auto svc = Service::create(c);
    ASSERT_TRUE(svc);
    ASSERT_TRUE(seed_demo(svc.value()->store()));
  }
  damage(c.db_path, 3);
  auto damaged = Service::create(c);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().text.find("is damaged"), std::string::npos) << damaged.error().text;

  std::filesystem::remove_all(dir);
}

// Locked or read-only is said as such, not as damage.
TEST(Storage, ALockedDatabaseIsNotCalledDamaged) {
  auto dir = std::filesystem::temp_directory_path() /
             ("orvella-locked-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Config c;
  c.port = 0;
  c.log_level = "none";
  c.db_path = (dir / "locked.db").string();
  ASSERT_TRUE(Service::create(c));  // made, migrated, closed
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(c.db_path.c_str(), &holder), SQLITE_OK);
  // The update changes no value but makes this a write transaction. With exclusive locking the
  // connection keeps its lock until it is closed, so it is held throughout the create below.
  ASSERT_EQ(sqlite3_exec(holder,
                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                         "UPDATE meta SET value = value;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto refused = Service::create(c);
  // The lock and the directory are released before the checks, because a failed ASSERT returns at
  // once and would leave them behind.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("is locked by another program"), std::string::npos)
      << refused.error().text;
  EXPECT_EQ(refused.error().text.find("damaged"), std::string::npos) << refused.error().text;
}

// The service as a user who may not write the file (a user namespace of its
// own: the tests may run as root, who may write anything).
TEST(Storage, AReadOnlyDatabaseIsNamedAsSuch) {
  auto dir = std::filesystem::temp_directory_path() /
             ("orvella-readonly-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Config c;
  c.port = 0;
  c.log_level = "none";
  c.db_path = (dir / "readonly.db").string();
  ASSERT_TRUE(Service::create(c));  // made, migrated, closed
  std::filesystem::permissions(c.db_path, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  // Carries the child's stderr, where the service explains why it will not start.
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // In a new user namespace the child's root powers no longer cover the file, so the read-only
    // mode applies even if the tests run as root. Exit code 77 tells the parent that the system
    // does not allow such namespaces.
    if (unshare(CLONE_NEWUSER) != 0) _exit(77);
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    execl(ORVELLA_SERVICE_BINARY, ORVELLA_SERVICE_BINARY, "--db", c.db_path.c_str(), "--port",
          "0", static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the cleanup that the forked copy inherited from
    // the test program.
    _exit(127);
  }
  // While the parent held a write end of its own, the read below would never see the end of the
  // stream.
  close(err[1]);
  // A service that started anyway would not end: it is stopped after 10 s.
  std::string said;
  char buf[512];
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    pollfd p{err[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  close(err[0]);
  // If the child has already ended, the signal does nothing: its process id stays reserved until
  // waitpid collects it.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  // Has to come before the checks on the text, since a child that never started the service has
  // printed nothing.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespaces here";
  EXPECT_NE(said.find("is read-only"), std::string::npos) << said;
  EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
}

class StorageStores : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, StorageStores, both_stores(), store_name);

// A store that fails while running answers "storage error", on both stores,
// and never as a session that ended (which would sign the listener out).
TEST_P(StorageStores, FailuresAreStorageErrorsNeverEndedSessions) {
  TestServer server(GetParam(), [](Config& c) { c.password_cost = "insecure-fast"; });
  auto call = [&](const std::string& method, const std::string& fields,
                  const std::string& session) {
    // Takes the action out of the fields so that the hash matches it: "a=CP&oldPassword=..." gives
    // "CP", and "a=UO" is used to its end. The fields must begin with "a=", as the first match
    // counts.
    std::string action = fields.substr(fields.find("a=") + 2);
    action = action.substr(0, action.find('&'));
    std::string header = "hl=" + proving_hash(kUserAgent, action);
    if (!session.empty()) header += "&sessionid=" + session;
    return server.call(method, "v=5.1&o=lnx&" + fields, header);
  };
  auto reg = call("POST", "a=UR&user=ann%40example.org&pass=secret1&language=en&lg=en", "");
  ASSERT_TRUE(reg && reg->status == 200);
  auto in = call("POST", "a=UL&remember=1&user=ann%40example.org&pass=secret1", "");
  ASSERT_TRUE(in && in->status == 200);
  const std::string session = nlohmann::json::parse(in->body).value("s", "");
  // Makes sure a real session was given out, since the calls below would otherwise test a request
  // without one.
  ASSERT_EQ(session.size(), 64u);

  // The account row is gone while its session stays: damage, not a sign-out.
  if (GetParam() == StoreKind::sqlite)
    server.exec_sql("PRAGMA foreign_keys=OFF; DELETE FROM user;");
  else
    server.exec_sql("SET session_replication_role = replica; DELETE FROM users;");
  // Foreign-key enforcement was off for the delete, so the session row still points to an account
  // that is gone. One action reads and the other writes, and both must report the failure.
  for (const char* fields : {"a=UO", "a=CP&oldPassword=secret1&newPassword=secret2"}) {
    // Index 2 is the first letter of the action after "a=", so UO is sent as GET and CP as POST.
    auto r = call(fields[2] == 'U' ? "GET" : "POST", fields, session);
    ASSERT_TRUE(r) << fields;
    EXPECT_EQ(r->status, 500) << fields << ": " << r->body;
    EXPECT_EQ(r->body, "storage error") << fields;
  }

  // A table that cannot be read (as when PostgreSQL goes away mid-request).
  server.exec_sql("ALTER TABLE station RENAME TO station_gone");
  auto r = server.call("GET", "v=5.1&o=lnx&a=R&id=1&lg=en");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "storage error");
}

// A read that fails is HTTP 500 with a log line naming it, not an empty answer.
TEST(Storage, ReadErrorsAreErrors) {
  TestServer server;
  server.exec_sql("ALTER TABLE station RENAME TO station_gone");
  // Capturing starts just before the request and ends before the first check, so the log holds
  // this request's lines and stderr is restored even if a check fails.
  testing::internal::CaptureStderr();
  auto r = server.call("GET", "v=5.1&o=lnx&a=R&id=1&lg=en");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "storage error");
  // The text after the prefix is SQLite's own wording, which is why this test is not run for both
  // stores.
  EXPECT_NE(log.find("storage error: no such table: station"), std::string::npos) << log;
}

TEST(Storage, AddressesWithControlCharactersAreRefused) {
  TestServer server([](Config& c) { c.password_cost = "insecure-fast"; });
  // The control characters sit in a quoted local part: a line break with a Bcc line, a lone line
  // feed, a NUL and a tab. They stay percent-encoded here, so "%00" does not cut the C string
  // short and the service meets the NUL only after decoding.
  for (const char* email :
       {"%22a%0D%0ABcc%3A%20x%40evil.org%22%40example.org", "%22a%0Ab%22%40example.org",
        "%22a%00b%22%40example.org", "%22a%09b%22%40example.org"}) {
    auto r = server.call(
        "POST", std::string("v=5.1&o=lnx&a=UR&user=") + email + "&pass=secret1&language=en&lg=en");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << email;
  }
  // Looks up the decoded form of the first address, to show that the refusal came before an
  // account was stored and not just in the answer.
  EXPECT_TRUE(server.service().users().user_by_email("\"a\r\nBcc: x@evil.org\"@example.org") ==
              std::nullopt);
}

}  // namespace
}  // namespace orv::test
