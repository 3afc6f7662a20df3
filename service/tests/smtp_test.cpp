// Account mail delivered through an SMTP server: a small sink of the test's
// own on 127.0.0.1 receives what the service sends, refuses when told to,
// and records the sign-in the service made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "account_client.hpp"
#include "config.hpp"
#include "mail/smtp.hpp"

namespace orv::test {
namespace {

// One SMTP server on a free loopback port. Each DATA is answered 451 while
// `refusals` lasts, then 250; every accepted message is kept.
class SmtpSink {
 public:
  // The socket listens before the thread starts, so url() is valid as soon as the constructor
  // returns, and a client that connects early waits in the backlog.
  explicit SmtpSink(int refusals = 0) : refusals_(refusals) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0)
      throw std::runtime_error("sink cannot listen");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SmtpSink() {
    // The flag is set first, then shutdown wakes the thread blocked in accept, which ends serve()
    // and lets join() return. The tests declare the sink before the TestServer, so the service is
    // destroyed first and does not outlive its mail server.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

  struct Message {
    std::string from, to, data, auth;
  };
  // Waits up to `ms` for the n-th accepted message.
  std::optional<Message> wait_for(size_t n, int ms = 10000) {
    // `n` counts from 1. The predicate looks at the number of stored messages, so one that came
    // before the call is returned at once. The result is a copy made under the lock, because the
    // sink's thread may still append to the vector.
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return messages_.size() >= n; });
    if (messages_.size() < n) return std::nullopt;
    return messages_[n - 1];
  }
  int data_commands() const { return data_commands_; }

 private:
  void serve() {
    while (!stop_) {
      // Connections are handled one after another on this single thread; a second client waits in
      // the backlog until talk() returns.
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      talk(c);
      close(c);
    }
  }
  static void put(int c, const std::string& s) { (void)!write(c, s.data(), s.size()); }
  // One line (CRLF stripped); false at the end of the connection.
  bool line(int c, std::string& buf, std::string& out) {
    while (true) {
      // `buf` outlives the call, because one read may bring more than one line: from "DATA\r\nabc"
      // this returns "DATA" and leaves "abc" for the next call.
      auto at = buf.find("\r\n");
      if (at != std::string::npos) {
        out = buf.substr(0, at);
        buf.erase(0, at + 2);
        return true;
      }
      char chunk[4096];
      ssize_t n = read(c, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<size_t>(n));
    }
  }
  void talk(int c) {
    std::string buf, l;
    Message m;
    put(c, "220 sink ESMTP\r\n");
    while (line(c, buf, l)) {
      // Ten characters are enough for the longest commands compared below, "AUTH PLAIN" and "MAIL
      // FROM:". Only this copy is upper-cased, so addresses and credentials in `l` keep their
      // case.
      std::string upper = l.substr(0, 10);
      for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper.rfind("EHLO", 0) == 0) {
        // In a reply of several lines "250-" announces another line and "250 " ends it. Offering
        // AUTH PLAIN here is what lets a client sign in.
        put(c, "250-sink\r\n250 AUTH PLAIN\r\n");
      } else if (upper.rfind("AUTH PLAIN", 0) == 0) {
        // The credentials come with the command or on the next line, after "334".
        if (l.size() > 11) {
          // "AUTH PLAIN " is 11 characters long, so the rest of the line is the base64 text.
          m.auth = l.substr(11);
        } else {
          put(c, "334 \r\n");
          if (!line(c, buf, m.auth)) return;
        }
        put(c, "235 ok\r\n");
      } else if (upper.rfind("MAIL FROM:", 0) == 0) {
        // The angle brackets stay: "MAIL FROM:<a@b>" is kept as "<a@b>", which is the form the
        // tests compare with.
        m.from = l.substr(10);
        put(c, "250 ok\r\n");
      } else if (upper.rfind("RCPT TO:", 0) == 0) {
        m.to = l.substr(8);
        put(c, "250 ok\r\n");
      } else if (upper.rfind("DATA", 0) == 0) {
        // Counted before the answer is chosen, so refused attempts are included.
        ++data_commands_;
        put(c, "354 go on\r\n");
        // `m` lives as long as the connection, so text left from a refused attempt must go before
        // the next one is read. Sender, recipient and sign-in stay until they are sent again.
        m.data.clear();
        while (line(c, buf, l) && l != ".") m.data += l + "\r\n";
        if (refusals_ > 0) {
          // A refused message is not stored, so wait_for() does not see it.
          --refusals_;
          put(c, "451 try again later\r\n");
        } else {
          // The client hears of the success before the message is stored, so a test has to go
          // through wait_for().
          put(c, "250 queued\r\n");
          std::lock_guard lock(mu_);
          messages_.push_back(m);
          cv_.notify_all();
        }
      } else if (upper.rfind("QUIT", 0) == 0) {
        put(c, "221 bye\r\n");
        return;
      } else {
        // Commands without a branch of their own, such as RSET or NOOP, are simply accepted.
        put(c, "250 ok\r\n");
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> refusals_;
  std::atomic<int> data_commands_{0};
  // Guards messages_, which the sink's thread fills and the test's thread reads. The counters are
  // atomic instead, so data_commands() needs no lock.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
  std::thread thread_;
};

std::string decode_base64(const std::string& s) {
  // Base64 turns 4 characters into at most 3 bytes, so a buffer as long as the input suffices; it
  // is cut to the real length afterwards. Invalid input gives an empty string.
  std::string out(s.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.c_str(),
                        s.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return "";
  out.resize(len);
  return out;
}

// The expected sign-in holds NUL bytes, so its length is given explicitly: 1 + 10 for
// "relay-user", then 1 + 12 for "relay secret", makes 24. Without it the string would end at the
// first NUL.
TEST(Smtp, RegistrationMailReachesTheServerWithItsLinkAndStaysInTheOutbox) {
  SmtpSink sink;
  TestServer server([&](Config& c) {
    fast_passwords(c);
    c.smtp_url = sink.url();
    c.smtp_user = "relay-user";
    c.smtp_password = "relay secret";
    c.smtp_from = "radio@orvella.test";
  });
  auto r = Listener(server).post("a=UR&user=ann%40example.org&pass=secret1&language=en&lg=en");
  ASSERT_EQ(r.value("status", -1), 1) << r.dump();

  auto got = sink.wait_for(1);
  ASSERT_TRUE(got) << "no mail reached the sink";
  EXPECT_EQ(got->from, "<radio@orvella.test>");
  EXPECT_EQ(got->to, "<ann@example.org>");
  // AUTH PLAIN: NUL user NUL password.
  EXPECT_EQ(decode_base64(got->auth), std::string("\0relay-user\0relay secret", 24));
  EXPECT_NE(got->data.find("To: <ann@example.org>\r\n"), std::string::npos) << got->data;
  EXPECT_NE(got->data.find("Subject: Welcome to Orvella\r\n"), std::string::npos);
  EXPECT_NE(got->data.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  // The match refers to positions inside got->data, so `got` must stay alive and unchanged while
  // `link` is used.
  std::smatch link;
  ASSERT_TRUE(std::regex_search(got->data, link, std::regex("account/confirm\\?t=([0-9a-f]{64})")));

  // The link in the delivered mail confirms the account.
  auto page = server.client().Get("/account/confirm?t=" + link[1].str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto user = server.service().users().user_by_email("ann@example.org");
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->confirmed);
  // The outbox keeps its copy, as without a mail server.
  size_t kept = 0;
  for (const auto& m : server.service().users().outbox()) kept += m.to == "ann@example.org";
  EXPECT_EQ(kept, 1u);
}

TEST(Smtp, RefusedMailIsTriedAgainAndRecoveryMailAnswersAtOnce) {
  SmtpSink sink(2);
  TestServer server([&](Config& c) {
    fast_passwords(c);
    c.smtp_url = sink.url();
    // Short waits let the two refusals pass well within the 10 seconds that wait_for() allows.
    c.smtp_retry_ms = {50, 50, 50};
  });
  Listener::signed_up(server, "bo@example.org");
  auto first = sink.wait_for(1);
  ASSERT_TRUE(first);
  // The count is settled here: the sink raises it before it stores the message that wait_for()
  // returned.
  EXPECT_EQ(sink.data_commands(), 3);  // two refusals, then accepted
  EXPECT_TRUE(first->auth.empty());    // no credentials given: no sign-in

  auto r = Listener(server).post("a=RP&email=bo%40example.org&lg=en");
  EXPECT_EQ(r.value("status", -1), 1);
  // The registration mail was message 1, so the recovery mail is number 2.
  auto reset = sink.wait_for(2);
  ASSERT_TRUE(reset);
  EXPECT_NE(reset->data.find("account/reset?t="), std::string::npos);
}

TEST(Smtp, MessageFormAndOptions) {
  // The time 0 gives a fixed Date header. The subject is 7 bytes in UTF-8, hence the 12 base64
  // characters expected below, and the last body line lacks its line end to show that one is
  // added.
  Mail m{0, "\"ann lee\"@example.org", "Grüße", "line one\n.dot line\nlast", "registration"};
  std::string text = smtp_message(m, "radio@orvella.test", "x@orvella.test", 0);
  EXPECT_EQ(text.rfind("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\r\nline one\r\n.dot line\r\nlast\r\n"), std::string::npos);
  // The first line feed must directly follow the first carriage return, so the first header line
  // does not end in a bare "\n".
  EXPECT_EQ(text.find('\n', 0), text.find("\r\n") + 1);

  // `says` is a piece of the expected error text and is used only where `ok` is false.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* says;
  };
  std::string creds = (std::filesystem::temp_directory_path() / "orvella-smtp-creds").string();
  std::ofstream(creds) << "mailer\npass word\n";
  // The sender with a line break must be refused, because the text after the break would become a
  // header of its own, here Bcc.
  const std::vector<Case> cases = {
      {{"--smtp", "smtp://mail.example.org:587"}, true, ""},
      {{"--smtp", "smtps://mail.example.org"}, true, ""},
      {{"--smtp", "smtp://user:pw@mail.example.org"}, false, "no user or password"},
      {{"--smtp", "http://mail.example.org"}, false, "smtp://"},
      {{"--smtp", "smtp://"}, false, "host"},
      {{"--smtp", "smtp://mail.example.org", "--smtp-credentials", "/nonexistent/x"}, false, "cannot read"},
      {{"--smtp", "smtp://mail.example.org", "--smtp-from", "a@b\r\nBcc: c@d"}, false, "plain address"},
      {{"--smtp-from", "a@b.org"}, false, "belong with --smtp"},
  };
  // Values inherited from the caller's environment would otherwise change what parse_args returns.
  unsetenv("ORVELLA_SMTP_USER");
  unsetenv("ORVELLA_SMTP_PASSWORD");
  for (const auto& c : cases) {
    auto cfg = parse_args(c.args);
    // Each case has at least two arguments, so args[1] exists and tells which case failed.
    EXPECT_EQ(static_cast<bool>(cfg), c.ok) << c.args[1];
    if (!c.ok && !cfg) {
      EXPECT_NE(cfg.error().text.find(c.says), std::string::npos) << cfg.error().text;
    }
  }
  auto file = parse_args({"--smtp", "smtp://mail.example.org", "--smtp-credentials", creds});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->smtp_user, "mailer");
  EXPECT_EQ(file->smtp_password, "pass word");
  setenv("ORVELLA_SMTP_USER", "envuser", 1);
  setenv("ORVELLA_SMTP_PASSWORD", "envpass", 1);
  auto env = parse_args({"--smtp", "smtp://mail.example.org"});
  ASSERT_TRUE(env);
  EXPECT_EQ(env->smtp_user, "envuser");
  EXPECT_EQ(env->smtp_password, "envpass");
  // The environment belongs to the whole process, so tests that run later would see these values.
  unsetenv("ORVELLA_SMTP_USER");
  unsetenv("ORVELLA_SMTP_PASSWORD");
  std::filesystem::remove(creds);
}

}  // namespace
}  // namespace orv::test
