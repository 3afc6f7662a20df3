#pragma once
// Mail delivery through an SMTP server (libcurl). Every message is kept in
// the outbox as before, then handed to one delivery thread, which tries it a
// few times with growing pauses; the request that caused the mail never waits
// for the mail server (and so its answer time says nothing about the address).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mail/mailer.hpp"
#include "util/log.hpp"

namespace orv {

struct SmtpSettings {
  std::string url;  // smtp://host[:port] or smtps://host[:port], no user or password in it
  std::string user, password;
  std::string from;                   // envelope and header sender address
  std::vector<int> retry_ms = {5000, 30000, 120000};  // pauses before the second, third … try
  Log log;
};

// Checks an --smtp address: scheme smtp or smtps, a host, no credentials.
Status check_smtp_url(const std::string& url);
// The host of an smtp(s):// address ("" when there is none).
std::string smtp_host(const std::string& url);

// The message as it goes over the wire: headers, an empty line, the body; CRLF line ends.
std::string smtp_message(const Mail& m, const std::string& from, const std::string& message_id,
                         long long unix_seconds);

// One delivery attempt.
Status smtp_deliver(const SmtpSettings& s, const Mail& m);

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(UserStore& store, SmtpSettings settings);
  ~SmtpMailer() override;
  Status send(const Mail& m) override;

 private:
  struct Pending {
    Mail mail;
    size_t tries = 0;
    std::chrono::steady_clock::time_point due;
  };
  void run();

  OutboxMailer outbox_;
  SmtpSettings settings_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace orv
