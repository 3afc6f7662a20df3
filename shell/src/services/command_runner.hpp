// The command-execution service: runs one of the named commands (fixed program and
// arguments) without blocking the main loop; answers {code, stdout, stderr}. The page
// names the command, never a program or an argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

// The named commands the page may run, with their fixed arguments.
struct NamedCommand {
  std::string_view name;
  std::vector<std::string> argv;
};
const NamedCommand* find_named_command(std::string_view name);

// The scope of "command.execute": exactly {name} naming one of the commands above, so no
// argument can be added or changed.
Status named_command_in_scope(std::string_view command, const nlohmann::json& args);

void run_named_command(const NamedCommand& command, bridge::Reply reply);

// "command.execute".
void add_command_runner_commands(bridge::Dispatcher& dispatcher);

}  // namespace orvella::services
