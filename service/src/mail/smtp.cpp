/*
 * Turns a Mail into a plain-text message and delivers it over SMTP with libcurl from one
 * background thread. SmtpMailer::send stores the mail in the outbox, queues it under mu_ and wakes
 * the worker; run picks the entry that is due first and has smtp_deliver make one blocking attempt
 * with the lock released. A failed attempt goes back into the queue with a later due time until
 * the pauses in retry_ms are used up.
 */
#include "mail/smtp.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace orv {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// "smtp://host:port/…" → "host:port/…" (empty when the scheme is neither).
std::string after_scheme(const std::string& url) {
  // Only this copy is lower-cased for the comparison; the returned rest keeps the case of the
  // address as given.
  std::string l = lower(url);
  for (const char* scheme : {"smtp://", "smtps://"})
    if (l.rfind(scheme, 0) == 0) return url.substr(std::char_traits<char>::length(scheme));
  return "";
}

bool ascii_only(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A header text with other than ASCII goes as one RFC 2047 encoded word (Base64).
std::string header_text(const std::string& s) {
  if (ascii_only(s)) return s;
  // The macro's length includes the terminating NUL that libsodium writes: 3 input bytes give 5
  // here, and the resize below cuts that to 4.
  std::string b64(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(s.data()),
                    s.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return "=?UTF-8?B?" + b64 + "?=";
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// Read position in a message that libcurl pulls piece by piece. It only refers to the string,
// which must outlive the transfer.
struct Upload {
  const std::string& data;
  size_t at = 0;
};

// Hands out the next piece, at most as much as fits: 40000 bytes with room for 16384 go as 16384,
// 16384 and 7232. After that k is 0, which libcurl takes as the end of the data.
size_t read_upload(char* buf, size_t size, size_t n, void* userdata) {
  auto* up = static_cast<Upload*>(userdata);
  size_t room = size * n;
  size_t left = up->data.size() - up->at;
  size_t k = std::min(room, left);
  std::memcpy(buf, up->data.data() + up->at, k);
  up->at += k;
  return k;
}

std::string random_hex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex also writes a NUL, hence the extra byte; 16 random bytes end as 32 characters.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.resize(bytes * 2);
  return hex;
}

}  // namespace

std::string smtp_host(const std::string& url) {
  std::string rest = after_scheme(url);
  rest = rest.substr(0, rest.find('/'));
  // The bracket case comes first because an IPv6 literal has colons of its own: "[::1]:25" gives
  // "[::1]". Without a closing bracket npos + 1 wraps to 0, so the host is empty and
  // check_smtp_url rejects the address.
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

Status check_smtp_url(const std::string& url) {
  std::string rest = after_scheme(url);
  if (rest.empty()) return Error{"--smtp needs smtp://host[:port] or smtps://host[:port]"};
  // Only the part before the first slash is searched for '@', so one in the path is not taken for
  // credentials.
  std::string authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string::npos)
    return Error{
        "--smtp takes no user or password: give them in --smtp-credentials FILE or in "
        "ORVELLA_SMTP_USER and ORVELLA_SMTP_PASSWORD"};
  if (smtp_host(url).empty()) return Error{"--smtp needs a host"};
  // Spaces and control characters are refused. The cast keeps bytes from 0x80 up from comparing as
  // negative, and so as control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return Error{"--smtp: bad character"};
  return success();
}

std::string smtp_message(const Mail& m, const std::string& from, const std::string& message_id,
                         long long unix_seconds) {
  char date[64] = {};
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // The time is broken down in UTC, which is what the fixed +0000 below states.
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  std::string out;
  out += "Date: " + std::string(date) + "\r\n";
  out += "From: Orvella <" + from + ">\r\n";
  out += "To: <" + m.to + ">\r\n";
  out += "Subject: " + header_text(m.subject) + "\r\n";
  out += "Message-ID: <" + message_id + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: 8bit\r\n";
  out += "\r\n";
  // Line ends become CRLF whatever the body uses: carriage returns are dropped and each newline
  // writes the pair, so "a\r\nb" and "a\nb" give the same text.
  for (size_t i = 0; i < m.body.size(); ++i) {
    char c = m.body[i];
    if (c == '\r') continue;
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  // With an empty body the blank line after the headers already ends in CRLF, and nothing is
  // added.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

Status smtp_deliver(const SmtpSettings& s, const Mail& m) {
  CURL* c = curl_easy_init();
  if (!c) return Error{"libcurl cannot start"};
  std::string host = smtp_host(s.url);
  // Without an '@' the substring starts at the end and is empty, and the Message-ID falls back to
  // "orvella".
  std::string domain = s.from.substr(s.from.find('@') == std::string::npos ? s.from.size()
                                                                              : s.from.find('@') + 1);
  // Built anew on each attempt, so a retry carries its own Message-ID and date.
  std::string data = smtp_message(m, s.from, random_hex(16) + "@" + (domain.empty() ? "orvella" : domain),
                                  static_cast<long long>(std::time(nullptr)));
  Upload up{data};
  std::string from = "<" + s.from + ">";
  // libcurl does not copy this list; it has to stay until the transfer has ended.
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + m.to + ">").c_str());
  char err[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  // Keeps libcurl from using signals for timeouts, since this runs on a worker thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  if (!s.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.c_str());
  }
  // Credentials never cross the network in the clear: STARTTLS is required
  // then, except on this host; otherwise it is used when offered.
  const bool plain = lower(s.url).rfind("smtp://", 0) == 0;
  if (plain)
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     !s.user.empty() && !is_loopback(host) ? static_cast<long>(CURLUSESSL_ALL)
                                                           : static_cast<long>(CURLUSESSL_TRY));
  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(c);
  // err is a local array and still readable after the cleanup; when libcurl left it empty, the
  // general text for the code is used.
  if (rc != CURLE_OK) return Error{err[0] ? std::string(err) : curl_easy_strerror(rc)};
  return success();
}

SmtpMailer::SmtpMailer(UserStore& store, SmtpSettings settings)
    : outbox_(store), settings_(std::move(settings)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Started last, once libcurl is initialised and the members that run uses exist.
  worker_ = std::thread([this] { run(); });
}

SmtpMailer::~SmtpMailer() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so that run cannot miss it between testing stopping_ and starting to
    // wait.
    stopping_ = true;
  }
  cv_.notify_all();
  // Waits for an attempt in progress, which its timeout bounds at 60 seconds. Mail still queued is
  // not tried again.
  worker_.join();
}

Status SmtpMailer::send(const Mail& m) {
  // The outbox keeps every message, delivered or not: an operator can still read it there.
  auto kept = outbox_.send(m);
  {
    std::lock_guard lock(mu_);
    // Due at once. The caller gets the outbox's status only; how delivery went shows up in the
    // log.
    queue_.push_back({m, 0, std::chrono::steady_clock::now()});
  }
  cv_.notify_all();
  return kept;
}

void SmtpMailer::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (queue_.empty()) {
      // A wakeup without cause does no harm, as the loop tests everything again.
      cv_.wait(lock);
      continue;
    }
    // Choosing by due time lets new mail pass a retry that is still pausing; on a tie the entry
    // nearer the front wins.
    auto next = std::min_element(queue_.begin(), queue_.end(),
                                 [](const Pending& a, const Pending& b) { return a.due < b.due; });
    if (next->due > std::chrono::steady_clock::now()) {
      cv_.wait_until(lock, next->due);
      continue;
    }
    // Taken out before unlocking, because a push_back from send invalidates deque iterators.
    Pending p = std::move(*next);
    queue_.erase(next);
    lock.unlock();
    auto sent = smtp_deliver(settings_, p.mail);
    lock.lock();
    if (sent) continue;
    // The recipient is not logged: the mail's kind says enough to find it in the outbox.
    ++p.tries;
    // With the default three pauses there are up to four attempts: the first failure waits
    // retry_ms[0], 5 s, the third 120 s, and the fourth makes tries 4, more than 3, and gives up.
    if (p.tries <= settings_.retry_ms.size()) {
      settings_.log.line(LogLevel::error,
                         "orvella-service: %s mail not delivered yet (%s); trying again in %d s",
                         p.mail.kind.c_str(), sent.error().text.c_str(),
                         settings_.retry_ms[p.tries - 1] / 1000);
      p.due = std::chrono::steady_clock::now() +
              std::chrono::milliseconds(settings_.retry_ms[p.tries - 1]);
      queue_.push_back(std::move(p));
    } else {
      settings_.log.line(LogLevel::error,
                         "orvella-service: %s mail not delivered after %zu tries (%s); it stays in "
                         "the outbox",
                         p.mail.kind.c_str(), p.tries, sent.error().text.c_str());
    }
  }
}

}  // namespace orv
