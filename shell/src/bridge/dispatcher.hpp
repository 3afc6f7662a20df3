// Routes one page call: parse, authorize against the grant table, hand to the service.
// Services answer through the Reply exactly once, possibly later (after async work).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <orvella/result.hpp>
#include "bridge/grants.hpp"

namespace orvella::bridge {

using Reply = std::function<void(Result<nlohmann::json>)>;
using Handler = std::function<void(const nlohmann::json& args, Reply reply)>;

struct Message {
  std::string cmd;
  nlohmann::json args;  // always an object
};

// Bounds checked on the text before it is parsed: a deep nesting would exhaust the stack in
// the parser or in the copies after it, and no command needs either bound.
inline constexpr size_t kMaxMessageBytes = 16 * 1024 * 1024;
inline constexpr int kMaxMessageDepth = 64;

// A message is {cmd: text, args?: object} within the bounds above; anything else is an
// invalid argument.
Result<Message> parse_message(std::string_view json_text);

class Dispatcher {
 public:
  Dispatcher() = default;
  explicit Dispatcher(ScopeConfig scopes) : scopes_(std::move(scopes)) {}
  void set_scopes(ScopeConfig scopes) { scopes_ = std::move(scopes); }

  // Registers a command with its grant; a name registered twice is refused (the first
  // registration stays), and so is a kCommand or kFileName grant without its rule.
  [[nodiscard]] Status add(Grant grant, Handler handler);
  // The same at start-up, where a refusal is a fault in the registering code: it aborts,
  // so the first start or unit test finds it.
  void must_add(Grant grant, Handler handler);
  bool has(std::string_view command) const { return entries_.contains(command); }
  const Grant* grant(std::string_view command) const;
  std::vector<std::string> commands() const;  // sorted

  // The grant decision alone (window, origin, scope) for one call.
  Status authorize(const Caller& caller, std::string_view command,
                   const nlohmann::json& args) const;

  // Answers refused and malformed calls itself; only authorized calls reach a handler.
  void dispatch(const Caller& caller, std::string_view json_text, const Reply& reply) const;

 private:
  ScopeConfig scopes_;
  struct Entry {
    Grant grant;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// The success value sent to the page: {ok: value}.
std::string reply_json(const nlohmann::json& value);

}  // namespace orvella::bridge
