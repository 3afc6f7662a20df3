// Routes one page call: parse, authorize against the grant table, hand to the service.
// Services answer through the Reply exactly once, possibly later (after async work).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <orvella/result.hpp>
#include "bridge/grants.hpp"

namespace orvella::bridge {

using Reply = std::function<void(Result<nlohmann::json>)>;
using Handler = std::function<void(const nlohmann::json& args, Reply reply)>;

struct Message {
  std::string cmd;
  nlohmann::json args;  // always an object
};

// A message is {cmd: text, args?: object}; anything else is an invalid argument.
Result<Message> parse_message(std::string_view json_text);

class Dispatcher {
 public:
  Dispatcher() = default;
  explicit Dispatcher(ScopeConfig scopes) : scopes_(std::move(scopes)) {}
  void set_scopes(ScopeConfig scopes) { scopes_ = std::move(scopes); }

  void add(std::string command, Handler handler);
  bool has(std::string_view command) const { return handlers_.contains(std::string(command)); }

  // Answers refused and malformed calls itself; only authorized calls reach a handler.
  void dispatch(const Caller& caller, std::string_view json_text, const Reply& reply) const;

 private:
  ScopeConfig scopes_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// The success value sent to the page: {ok: value}.
std::string reply_json(const nlohmann::json& value);

}  // namespace orvella::bridge
