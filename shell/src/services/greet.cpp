/*
 * Builds a greeting around the "name" argument, or passes on the error that reading it gave; the
 * command answers before its handler returns, with no background work.
 */
#include "services/greet.hpp"

#include "bridge/args.hpp"

namespace orvella::services {

Result<nlohmann::json> greet(const nlohmann::json& args) {
  auto name = bridge::arg::text(args, "name");
  if (!name) return name.error();
  return nlohmann::json("Hello, " + name.value() + "! You've been greeted from the Orvella shell.");
}

void add_greet_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.must_add({"greet"},
                      [](const nlohmann::json& args, bridge::Reply reply) { reply(greet(args)); });
}

}  // namespace orvella::services
