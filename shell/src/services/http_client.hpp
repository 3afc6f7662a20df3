// The HTTP client offered to the page (libsoup 3): free of the page's cross-origin rules,
// used as the client's fetch. Requests run asynchronously and can be cancelled by id.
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

  // {id, url, method?, headers?, body?} → {status, statusText, url, headers, body}
  void fetch(const nlohmann::json& args, bridge::Reply reply);
  // {id} → null; the pending fetch rejects with "cancelled".
  Result<nlohmann::json> cancel(const nlohmann::json& args);

 private:
  struct Pending;
  static void on_done(GObject* source, GAsyncResult* result, gpointer data);

  SoupSession* session_;
  std::string user_agent_;
  std::map<std::string, GCancellable*> pending_;  // borrowed from each Pending
};

}  // namespace orvella::services
