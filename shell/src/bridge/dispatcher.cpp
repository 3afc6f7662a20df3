#include "bridge/dispatcher.hpp"

namespace orvella::bridge {

using nlohmann::json;

Result<Message> parse_message(std::string_view json_text) {
  const json root = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object() || !root.contains("cmd") || !root["cmd"].is_string()) {
    return Error{invalid_argument("a message is {cmd, args}")};
  }
  Message message{root["cmd"].get<std::string>(), json::object()};
  if (root.contains("args") && !root["args"].is_null()) {
    if (!root["args"].is_object()) return Error{invalid_argument("args must be an object")};
    message.args = root["args"];
  }
  return message;
}

void Dispatcher::add(std::string command, Handler handler) {
  handlers_[std::move(command)] = std::move(handler);
}

void Dispatcher::dispatch(const Caller& caller, std::string_view json_text,
                          const Reply& reply) const {
  auto message = parse_message(json_text);
  if (!message) return reply(message.error());
  const Message& m = message.value();
  if (auto allowed = authorize(caller, m.cmd, m.args, scopes_); !allowed) {
    return reply(allowed.error());
  }
  auto it = handlers_.find(m.cmd);
  if (it == handlers_.end()) return reply(Error{unknown_command(m.cmd)});
  it->second(m.args, reply);
}

std::string reply_json(const json& value) {
  // Outside text (HTTP bodies, command output) may hold invalid UTF-8: replace, never throw.
  return json{{"ok", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace orvella::bridge
