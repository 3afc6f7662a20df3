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
        cancellable(g_cancellable_new()) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  HttpClient* client;
  std::string id;
  bridge::Reply reply;
  SoupMessage* message;  // owned
  GCancellable* cancellable;
  ~Pending() {
    g_object_unref(message);
    g_object_unref(cancellable);
  }
};

namespace {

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
  soup_session_add_feature_by_type(session_, SOUP_TYPE_COOKIE_JAR);
}

HttpClient::~HttpClient() {
  for (auto& [id, cancellable] : pending_) g_cancellable_cancel(cancellable);
  g_object_unref(session_);
}

void HttpClient::fetch(const json& args, bridge::Reply reply) {
  const auto id = request_id(args);
  if (!id) return reply(Error{bridge::invalid_argument("id must be a text or an integer")});
  if (pending_.contains(*id)) {
    return reply(Error{bridge::invalid_argument("request " + *id + " is already running")});
  }
  const std::string method = args.contains("method") && args["method"].is_string()
                                 ? args["method"].get<std::string>()
                                 : "GET";
  const std::string url = args["url"].get<std::string>();  // checked by the HTTP scope
  SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
  if (!message) return reply(Error{bridge::invalid_argument("cannot request " + url)});

  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  if (args.contains("headers")) {
    if (!args["headers"].is_object()) {
      g_object_unref(message);
      return reply(Error{bridge::invalid_argument("headers must be an object")});
    }
    for (const auto& [name, value] : args["headers"].items()) {
      if (!value.is_string()) continue;
      soup_message_headers_replace(headers, name.c_str(), value.get<std::string>().c_str());
    }
  }
  if (!soup_message_headers_get_one(headers, "User-Agent") && !user_agent_.empty()) {
    soup_message_headers_replace(headers, "User-Agent", user_agent_.c_str());
  }
  if (args.contains("body") && args["body"].is_string()) {
    const std::string& body = args["body"].get_ref<const std::string&>();
    g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(
        message, soup_message_headers_get_content_type(headers, nullptr), bytes);
  }

  auto pending = std::make_unique<Pending>(this, *id, std::move(reply), message);
  pending_[*id] = pending->cancellable;
  GCancellable* cancellable = pending->cancellable;
  soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, cancellable, on_done,
                                   pending.release());
}

void HttpClient::on_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  pending->client->pending_.erase(pending->id);

  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  if (!body) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    return pending->reply(Error{cancelled ? "cancelled" : error->message});
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
  g_autofree char* final_url = g_uri_to_string(soup_message_get_uri(pending->message));
  const char* reason = soup_message_get_reason_phrase(pending->message);
  pending->reply(json{
      {"status", soup_message_get_status(pending->message)},
      {"statusText", reason ? reason : ""},
      {"url", final_url ? final_url : ""},
      {"headers", response_headers(pending->message)},
      {"body", std::string(bytes ? bytes : "", size)},
  });
}

Result<json> HttpClient::cancel(const json& args) {
  const auto id = request_id(args);
  if (!id) return Error{bridge::invalid_argument("id must be a text or an integer")};
  if (auto it = pending_.find(*id); it != pending_.end()) g_cancellable_cancel(it->second);
  return json(nullptr);
}

}  // namespace orvella::services
