/*
 * Runs page requests through one shared libsoup session, as chains of asynchronous steps on the
 * GLib main loop. A request's state sits in one heap object, passed as a raw pointer from callback
 * to callback: fetch starts the send, on_sent checks the announced size, then read_more and
 * on_read take turns until the body ends. Cancelling and the time limit only trip the request's
 * GCancellable; the step then waiting fails and ends the request. Started requests end in finish,
 * which frees the object, so no step may touch it afterwards. The map of running requests has no
 * lock.
 */
#include "services/http_client.hpp"

#include <algorithm>

namespace orvella::services {

using nlohmann::json;

struct HttpClient::Pending {
  Pending(HttpClient* c, std::string i, bridge::Reply r, SoupMessage* m)
      : client(c),
        id(std::move(i)),
        reply(std::move(r)),
        message(m),
        cancellable(g_cancellable_new()),
        body(g_byte_array_new()) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  HttpClient* client;
  std::string id;
  bridge::Reply reply;
  SoupMessage* message;  // owned
  GCancellable* cancellable;
  GByteArray* body;
  GInputStream* stream = nullptr;  // owned once the answer's head has come
  guint timer = 0;
  unsigned time_limit_ms = 0;
  bool timed_out = false;
  ~Pending() {
    // The timer goes first: its callback holds this object as a raw pointer and must not fire once
    // the object is freed. Zero means there is no timer left to remove.
    if (timer) g_source_remove(timer);
    if (stream) {
      // An unfinished body (a stopped request) must not keep its connection.
      if (!g_input_stream_is_closed(stream)) g_input_stream_close(stream, nullptr, nullptr);
      g_clear_object(&stream);
    }
    g_clear_pointer(&body, g_byte_array_unref);
    g_clear_object(&message);
    g_clear_object(&cancellable);
  }
};

namespace {

// An integer id is turned into its text, so 7 and "7" name the same request. A missing id or
// another type, such as 7.5, gives nothing, which the callers answer with an error.
std::optional<std::string> request_id(const json& args) {
  if (!args.contains("id")) return std::nullopt;
  const json& id = args["id"];
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<long long>());
  return std::nullopt;
}

json response_headers(SoupMessage* message) {
  json headers = json::object();
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string key(name);
    // Lowercase keys make repeats meet whatever their spelling: Vary: Accept and vary: Origin
    // become "vary": "Accept, Origin".
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    if (headers.contains(key)) {
      headers[key] = headers[key].get<std::string>() + ", " + value;
    } else {
      headers[key] = value;
    }
  }
  return headers;
}

}  // namespace

HttpClient::HttpClient() : session_(soup_session_new()) {
  // The jar lives in memory with the session, so cookies set by one answer go along with later
  // matching requests.
  soup_session_add_feature_by_type(session_, SOUP_TYPE_COOKIE_JAR);
}

HttpClient::~HttpClient() {
  for (auto& [id, cancellable] : pending_) g_cancellable_cancel(cancellable);
  g_clear_object(&session_);
}

void HttpClient::fetch(const json& args, bridge::Reply reply) {
  const auto id = request_id(args);
  if (!id) return reply(Error{bridge::invalid_argument("id must be a text or an integer")});
  // Replacing a running entry would leave cancel unable to reach the earlier request.
  if (pending_.contains(*id)) {
    return reply(Error{bridge::invalid_argument("request " + *id + " is already running")});
  }
  const std::string method = args.contains("method") && args["method"].is_string()
                                 ? args["method"].get<std::string>()
                                 : "GET";
  unsigned time_limit_ms = time_limit_ms_;
  if (args.contains("timeout")) {
    const json& t = args["timeout"];
    if (!t.is_number_integer() || t.get<long long>() < 1) {
      return reply(Error{
          bridge::invalid_argument("timeout must be a whole number of milliseconds, 1 or more")});
    }
    // The configured limit is a ceiling: with 30000, a timeout of 5000 stays 5000 and 60000
    // becomes 30000. Taking the minimum before the cast keeps a huge value from wrapping.
    time_limit_ms = static_cast<unsigned>(std::min<long long>(t.get<long long>(), time_limit_ms));
  }
  const std::string url = args["url"].get<std::string>();  // checked by the HTTP scope
  g_autoptr(SoupMessage) message = soup_message_new(method.c_str(), url.c_str());
  if (!message) return reply(Error{bridge::invalid_argument("cannot request " + url)});

  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  if (args.contains("headers")) {
    if (!args["headers"].is_object()) {
      return reply(Error{bridge::invalid_argument("headers must be an object")});
    }
    for (const auto& [name, value] : args["headers"].items()) {
      if (!value.is_string()) continue;
      soup_message_headers_replace(headers, name.c_str(), value.get<std::string>().c_str());
    }
  }
  // Comes after the caller's headers, so a User-Agent given there wins.
  if (!soup_message_headers_get_one(headers, "User-Agent") && !user_agent_.empty()) {
    soup_message_headers_replace(headers, "User-Agent", user_agent_.c_str());
  }
  // Comes after the headers too, since the content type is read from them. The length is passed
  // along, so a NUL inside the body does not end it.
  if (args.contains("body") && args["body"].is_string()) {
    const std::string& body = args["body"].get_ref<const std::string&>();
    g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(
        message, soup_message_headers_get_content_type(headers, nullptr), bytes);
  }

  // From here the callbacks carry the request, and finish frees it. The message reference moves in
  // as well, leaving the automatic cleanup nothing to release.
  auto* pending = new Pending(this, *id, std::move(reply), g_steal_pointer(&message));
  pending_[*id] = pending->cancellable;
  pending->time_limit_ms = time_limit_ms;
  pending->timer = g_timeout_add(time_limit_ms, on_time_limit, pending);
  soup_session_send_async(session_, pending->message, G_PRIORITY_DEFAULT, pending->cancellable,
                          on_sent, pending);
}

gboolean HttpClient::on_time_limit(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Returning G_SOURCE_REMOVE drops the source, so the id is cleared to keep the destructor from
  // removing it a second time.
  pending->timer = 0;
  pending->timed_out = true;
  g_cancellable_cancel(pending->cancellable);  // the pending step then ends the request
  return G_SOURCE_REMOVE;
}

void HttpClient::finish(Pending* raw, Result<json> result) {
  // Takes ownership back. The id leaves the map before the reply runs, so it can be used again by
  // then, and the borrowed cancellable is out of the map before its owner is destroyed.
  std::unique_ptr<Pending> pending(raw);
  pending->client->pending_.erase(pending->id);
  pending->reply(std::move(result));
}

void HttpClient::fail(Pending* pending, const GError* error) {
  // The time limit cancels through the same cancellable, so this flag must be checked first, or a
  // timeout would be reported as "cancelled".
  if (pending->timed_out) {
    return finish(pending,
                  Error{"timed out after " + std::to_string(pending->time_limit_ms) + " ms"});
  }
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  finish(pending, Error{cancelled ? "cancelled" : error->message});
}

void HttpClient::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  g_autoptr(GError) error = nullptr;
  pending->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (!pending->stream) return fail(pending, error);
  const goffset length =
      soup_message_headers_get_content_length(soup_message_get_response_headers(pending->message));
  // A missing length reads as 0 and is left to the running count in on_read. With the default cap
  // of 8388608 bytes, an announced 8388609 is refused before the body is read.
  if (length > 0 && static_cast<guint64>(length) > pending->client->body_cap_) {
    return finish(pending, Error{"response body too large: " + std::to_string(length) +
                                 " bytes announced, at most " +
                                 std::to_string(pending->client->body_cap_) + " accepted"});
  }
  read_more(pending);
}

void HttpClient::read_more(Pending* pending) {
  g_input_stream_read_bytes_async(pending->stream, 64 * 1024, G_PRIORITY_DEFAULT,
                                  pending->cancellable, on_read, pending);
}

void HttpClient::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) chunk =
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) return fail(pending, error);
  gsize size = 0;
  const auto* bytes = static_cast<const guint8*>(g_bytes_get_data(chunk, &size));
  if (size > 0) {
    // Checked before appending, so the buffer stays within the cap even when no length was
    // announced: with 8388600 bytes held, a chunk of 9 ends the request.
    if (pending->body->len + size > pending->client->body_cap_) {
      return finish(pending, Error{"response body too large: over " +
                                   std::to_string(pending->client->body_cap_) +
                                   " bytes, the request was stopped"});
    }
    g_byte_array_append(pending->body, bytes, static_cast<guint>(size));
    return read_more(pending);
  }
  // An empty chunk marks the end of the body. The address is read only now because libsoup updates
  // it when it follows a redirect.
  g_autofree char* final_url = g_uri_to_string(soup_message_get_uri(pending->message));
  const char* reason = soup_message_get_reason_phrase(pending->message);
  json answer{
      {"status", soup_message_get_status(pending->message)},
      {"statusText", reason ? reason : ""},
      {"url", final_url ? final_url : ""},
      {"headers", response_headers(pending->message)},
      {"body",
       pending->body->len == 0
           ? std::string()
           : std::string(reinterpret_cast<const char*>(pending->body->data), pending->body->len)},
  };
  finish(pending, std::move(answer));
}

Result<json> HttpClient::cancel(const json& args) {
  const auto id = request_id(args);
  if (!id) return Error{bridge::invalid_argument("id must be a text or an integer")};
  // An id that is not running is no error. The cancelled fetch gets its own answer later, from its
  // pending callback.
  if (auto it = pending_.find(*id); it != pending_.end()) g_cancellable_cancel(it->second);
  return json(nullptr);
}

// The handlers keep a reference to http, so it must outlive their use by the dispatcher.
void add_http_client_commands(bridge::Dispatcher& dispatcher, HttpClient& http) {
  dispatcher.must_add(
      {"http.fetch", bridge::Scope::kHttp},
      [&http](const json& args, bridge::Reply reply) { http.fetch(args, std::move(reply)); });
  dispatcher.must_add({"http.cancel"},
                      [&http](const json& args, bridge::Reply reply) { reply(http.cancel(args)); });
}

}  // namespace orvella::services
