/*
 * Turns a page's JSON text into a handler call. parse_message() bounds and checks the text,
 * authorize() weighs the command's grant against caller, arguments and scopes, and the handler
 * then receives the arguments and the reply. A failure at either step is answered through that
 * same reply and ends the call. Grant and handler share one map entry, so finding one means having
 * the other.
 */
#include "bridge/dispatcher.hpp"

#include <glib.h>

#include <algorithm>

namespace orvella::bridge {

using nlohmann::json;

namespace {

// The deepest nesting of arrays and objects in a JSON text, brackets inside strings not
// counted; stops counting past `limit`. Malformed text is left to the parser.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  // With a limit of 64 the scan stops once the 65th nested bracket opens: 65 is enough for the
  // caller to refuse.
  for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<Message> parse_message(std::string_view json_text) {
  if (json_text.size() > kMaxMessageBytes) return Error{invalid_argument("message too large")};
  if (nesting_depth(json_text, kMaxMessageDepth) > kMaxMessageDepth) {
    return Error{invalid_argument("message nested too deeply")};
  }
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // fails the next check.
  json root = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object() || !root.contains("cmd") || !root["cmd"].is_string()) {
    return Error{invalid_argument("a message is {cmd, args}")};
  }
  // Missing or null args leave this empty object in place, so handlers can rely on getting an
  // object.
  Message message{root["cmd"].get<std::string>(), json::object()};
  if (root.contains("args") && !root["args"].is_null()) {
    if (!root["args"].is_object()) return Error{invalid_argument("args must be an object")};
    message.args = std::move(root["args"]);
  }
  return message;
}

Status Dispatcher::add(Grant grant, Handler handler) {
  if (grant.command.empty() || !handler) return Error{"a command needs a name and a handler"};
  if (entries_.contains(grant.command)) {
    return Error{"command registered twice: " + grant.command};
  }
  if ((grant.scope == Scope::kCommand || grant.scope == Scope::kFileName) && !grant.rule) {
    return Error{"a command scoped by its arguments needs its rule: " + grant.command};
  }
  // Copied before the call below, which moves `grant` away while the key is still needed.
  std::string name = grant.command;
  entries_.emplace(std::move(name), Entry{std::move(grant), std::move(handler)});
  return success();
}

void Dispatcher::must_add(Grant grant, Handler handler) {
  if (auto added = add(std::move(grant), std::move(handler)); !added) {
    g_error("%s", added.error().text.c_str());
  }
}

// The pointer stays valid as commands are added, since map entries do not move.
const Grant* Dispatcher::grant(std::string_view command) const {
  auto it = entries_.find(command);
  return it == entries_.end() ? nullptr : &it->second.grant;
}

std::vector<std::string> Dispatcher::commands() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

Status Dispatcher::authorize(const Caller& caller, std::string_view command,
                             const json& args) const {
  // The qualifier is needed: inside the class, the member of the same name hides the free
  // function.
  return bridge::authorize(caller, command, grant(command), args, scopes_);
}

void Dispatcher::dispatch(const Caller& caller, std::string_view json_text,
                          const Reply& reply) const {
  auto message = parse_message(json_text);
  if (!message) return reply(message.error());
  // The arguments live in this call's local message, so a handler that answers later must copy
  // what it needs.
  const Message& m = message.value();
  if (auto allowed = authorize(caller, m.cmd, m.args); !allowed) return reply(allowed.error());
  // authorize() refuses every name without a grant, and every grant came with its handler.
  entries_.find(m.cmd)->second.handler(m.args, reply);
}

std::string reply_json(const json& value) {
  // Outside text (HTTP bodies, command output) may hold invalid UTF-8: replace, never throw.
  return json{{"ok", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace orvella::bridge
