/*
 * Runs a program picked by name from a fixed table and answers its exit code and output as JSON.
 * The command's handler dereferences the table lookup without a test, so it relies on the scope
 * check having accepted the same arguments first. The child's two output streams go to pipes,
 * which GIO drains asynchronously until the completion callback replies.
 */
#include "services/command_runner.hpp"

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "identity.hpp"

namespace orvella::services {
namespace {

using nlohmann::json;

std::string text_of(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The explicit size keeps zero bytes inside the output instead of stopping at the first one.
  return std::string(data ? data : "", size);
}

void on_communicated(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the Reply that run_named_command released, so it is freed on the error path too.
  std::unique_ptr<bridge::Reply> reply(static_cast<bridge::Reply*>(data));
  GSubprocess* process = G_SUBPROCESS(source);
  g_autoptr(GBytes) out = nullptr;
  g_autoptr(GBytes) err = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_subprocess_communicate_finish(process, result, &out, &err, &error)) {
    return (*reply)(Error{error->message});
  }
  // A child ended by a signal has no exit status; it gets the shell convention of 128 plus the
  // signal number, so SIGKILL (9) answers 137.
  const int code = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process)
                                                       : 128 + g_subprocess_get_term_sig(process);
  (*reply)(json{{"code", code}, {"stdout", text_of(out)}, {"stderr", text_of(err)}});
}

}  // namespace

const NamedCommand* find_named_command(std::string_view name) {
  // Static storage keeps the returned pointers valid after the call.
  static const NamedCommand kCommands[] = {
      {"dpkg-exists", {"dpkg", "-l", identity::kPackageName}},
      {"rpm-exists", {"rpm", "-q", identity::kPackageName}},
  };
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Status named_command_in_scope(std::string_view command, const json& args) {
  if (!args.is_object() || args.size() != 1 || !args.contains("name") ||
      !args["name"].is_string() || !find_named_command(args["name"].get<std::string>())) {
    return Error{bridge::permission_denied(command)};
  }
  return success();
}

void run_named_command(const NamedCommand& command, bridge::Reply reply) {
  std::vector<const char*> argv;
  for (const auto& arg : command.argv) argv.push_back(arg.c_str());
  // GIO finds the end of the arguments by this null; the other pointers borrow from
  // `command.argv`.
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) process =
      g_subprocess_newv(argv.data(),
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                      G_SUBPROCESS_FLAGS_STDERR_PIPE),
                        &error);
  if (!process) return reply(Error{error->message});
  // The pending operation holds its own reference to the process, so the local one may go when
  // this function returns.
  g_subprocess_communicate_async(process, nullptr, nullptr, on_communicated,
                                 std::make_unique<bridge::Reply>(std::move(reply)).release());
}

void add_command_runner_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.must_add({"command.execute", bridge::Scope::kCommand, named_command_in_scope},
                      [](const json& args, bridge::Reply reply) {
                        run_named_command(*find_named_command(args["name"].get<std::string>()),
                                          std::move(reply));
                      });
}

}  // namespace orvella::services
