/*
 * Builds the greeting once the arguments prove to be an object with a string name; an empty name
 * is accepted and greeted as it stands.
 */
#include "services/greet.hpp"

#include "bridge/grants.hpp"

namespace orvella::services {

Result<nlohmann::json> greet(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("name") || !args["name"].is_string()) {
    return Error{bridge::invalid_argument("name must be a text")};
  }
  return nlohmann::json("Hello, " + args["name"].get<std::string>() +
                        "! You've been greeted from the Orvella shell.");
}

}  // namespace orvella::services
