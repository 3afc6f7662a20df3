#include "services/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "identity.hpp"
#include "services/background.hpp"

namespace orvella::services {
namespace {

using nlohmann::json;

// An Exec argument in double quotes: the Desktop Entry format's reserved characters
// (", `, $, \) escaped with a backslash, and every backslash of the result doubled
// once more, as a key file's string value reads "\\" as one.
std::string quoted_argument(const std::string& text) {
  std::string inner;
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
    inner += c;
  }
  std::string out = "\"";
  for (char c : inner) {
    if (c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string running_executable() {
  g_autofree char* target = g_file_read_link("/proc/self/exe", nullptr);
  if (target) return target;
  g_autofree char* found = g_find_program_in_path(identity::kPackageName);
  return found ? found : identity::kPackageName;
}

}  // namespace

std::string autostart_path(const std::string& config_home) {
  return config_home + "/autostart/" + identity::kIdentifier + ".desktop";
}

std::string autostart_entry(const std::string& executable) {
  // A "%" would be a field code in Exec; a path holding one is written as "%%".
  std::string exec;
  for (char c : quoted_argument(executable)) {
    if (c == '%') exec += '%';
    exec += c;
  }
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += std::string("Name=") + identity::kProductName + "\n";
  text += "Exec=" + exec + "\n";
  text += std::string("Icon=") + identity::kIdentifier + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool autostart_enabled(const std::string& path) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  if (g_key_file_get_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) return false;
  g_autoptr(GError) error = nullptr;
  const gboolean on = g_key_file_get_boolean(file, group, "X-GNOME-Autostart-enabled", &error);
  return error != nullptr || on;
}

Status set_autostart(const std::string& path, bool enabled, const std::string& executable) {
  if (!enabled) {
    if (g_remove(path.c_str()) != 0 && errno != ENOENT) {
      return Error{"cannot remove " + path + ": " + std::strerror(errno)};
    }
    return success();
  }
  // A line break would end the Exec line and start another key of the page's making.
  for (unsigned char c : executable) {
    if (c < 0x20 || c == 0x7f) return Error{"the program's path holds a control character"};
  }
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  if (g_mkdir_with_parents(folder, 0700) != 0) {
    return Error{std::string("cannot make ") + folder + ": " + std::strerror(errno)};
  }
  const std::string text = autostart_entry(executable);
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    return Error{error->message};
  }
  return success();
}

void add_autostart_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.must_add({"autostart.isEnabled"}, [](const json&, bridge::Reply reply) {
    run_in_background([] { return Result<json>(json(autostart_enabled(autostart_path()))); }, std::move(reply));
  });
  dispatcher.must_add({"autostart.setEnabled"}, [](const json& args, bridge::Reply reply) {
    // Only {enabled}: nothing of the entry comes from the page.
    if (!args.is_object() || args.size() != 1 || !args.contains("enabled") ||
        !args["enabled"].is_boolean()) {
      return reply(Error{bridge::invalid_argument("enabled must be a boolean, and nothing else")});
    }
    run_in_background(
        [on = args["enabled"].get<bool>()]() -> Result<json> {
          if (auto set = set_autostart(autostart_path(), on, running_executable()); !set) return set.error();
          return json(nullptr);
        },
        std::move(reply));
  });
}

}  // namespace orvella::services
