// The HTTP client offered to the page (libsoup 3): free of the page's cross-origin rules,
// used as the client's fetch. Requests run asynchronously and can be cancelled by id.
// Every request has a time limit and a body cap: a station "page" may really be an
// endless stream, which would otherwise be buffered for ever and hold a connection.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sent when the page gives no User-Agent of its own (the web view's, so servers see one
  // browser).
  void set_user_agent(std::string user_agent) { user_agent_ = std::move(user_agent); }

  // Whole request, from sending to the body's last byte, unless the caller asks for less.
  static constexpr unsigned kDefaultTimeLimitMs = 30000;
  // Largest response body handed to the page.
  static constexpr size_t kBodyCap = 8 * 1024 * 1024;

  // For tests: a shorter default time limit and body cap.
  void set_limits(unsigned time_limit_ms, size_t body_cap) {
    time_limit_ms_ = time_limit_ms;
    body_cap_ = body_cap;
  }

  // {id, url, method?, headers?, body?, timeout?} → {status, statusText, url, headers, body}
  // `timeout` (ms, 1 or more) can only shorten the default time limit.
  void fetch(const nlohmann::json& args, bridge::Reply reply);
  // {id} → null; the pending fetch rejects with "cancelled".
  Result<nlohmann::json> cancel(const nlohmann::json& args);

 private:
  struct Pending;
  static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_time_limit(gpointer data);
  static void read_more(Pending* pending);
  static void fail(Pending* pending, const GError* error);
  static void finish(Pending* pending, Result<nlohmann::json> result);

  SoupSession* session_;
  std::string user_agent_;
  unsigned time_limit_ms_ = kDefaultTimeLimitMs;
  size_t body_cap_ = kBodyCap;
  std::map<std::string, GCancellable*> pending_;  // borrowed from each Pending
};

// "http.fetch" (in the HTTP scope) and "http.cancel".
void add_http_client_commands(bridge::Dispatcher& dispatcher, HttpClient& http);

}  // namespace orvella::services
