/*
 * Saves and restores window placement as a JSON object with one entry per window label. Parsing
 * checks each entry on its own and drops the bad ones, while saving merges the chosen aspects into
 * what the file already holds. Both commands ask the window for its state or apply one outside the
 * background job, which handles only copies and the file. Flags pick the aspects in both
 * directions.
 */
#include "services/window_state.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "identity.hpp"
#include "services/background.hpp"

namespace orvella::services {
namespace {

using nlohmann::json;

// Bounds sizes and coordinates alike: 32768 is accepted, while 32769 invalidates the entry.
constexpr int kMaxDimension = 1 << 15;

// A field of the wrong type invalidates the entry rather than guessing a value.
std::optional<WindowState> entry_from_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  WindowState s;
  // Returns false only for a bad value. A missing key is fine and leaves the default, so a file
  // with fewer fields still loads.
  auto read_int = [&](const char* key, int& out) {
    if (!j.contains(key)) return true;
    if (!j[key].is_number_integer()) return false;
    // Read wide and checked before narrowing, so a value such as 5000000000 is refused instead of
    // being cut to fit an int.
    const auto v = j[key].get<long long>();
    if (v < -kMaxDimension || v > kMaxDimension) return false;
    out = static_cast<int>(v);
    return true;
  };
  auto read_bool = [&](const char* key, bool& out) {
    if (!j.contains(key)) return true;
    if (!j[key].is_boolean()) return false;
    out = j[key].get<bool>();
    return true;
  };
  if (!read_int("width", s.width) || !read_int("height", s.height) || !read_int("x", s.x) ||
      !read_int("y", s.y) || !read_bool("maximized", s.maximized) ||
      !read_bool("visible", s.visible) || !read_bool("decorated", s.decorated) ||
      !read_bool("fullscreen", s.fullscreen)) {
    return std::nullopt;
  }
  // Coordinates may be negative, as on a monitor left of the main one, but sizes may not.
  if (s.width < 0 || s.height < 0) return std::nullopt;
  // A position needs both halves: with only "x": 40 the entry is kept, but counts as having no
  // position.
  s.has_position = j.contains("x") && j.contains("y");
  return s;
}

json entry_to_json(const WindowState& s) {
  json j = {{"width", s.width},     {"height", s.height},       {"maximized", s.maximized},
            {"visible", s.visible}, {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
  // Left out when unknown, so that reading the file back does not turn "no position" into a real
  // 0, 0.
  if (s.has_position) {
    j["x"] = s.x;
    j["y"] = s.y;
  }
  return j;
}

}  // namespace

WindowStates parse_window_states(const std::string& text) {
  WindowStates states;
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so the next
  // line returns an empty map.
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return states;
  for (const auto& [label, value] : root.items()) {
    if (auto entry = entry_from_json(value)) states[label] = *entry;
  }
  return states;
}

WindowStates load_window_states(const std::string& path) {
  g_autofree char* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return {};
  return parse_window_states(std::string(text, length));
}

std::string serialize_window_states(const WindowStates& states) {
  json root = json::object();
  for (const auto& [label, state] : states) root[label] = entry_to_json(state);
  return root.dump(2) + "\n";
}

Status save_window_states(const std::string& path, const WindowStates& states) {
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  if (g_mkdir_with_parents(folder, 0700) != 0) {
    return Error{std::string("cannot create ") + folder + ": " + g_strerror(errno)};
  }
  const std::string text = serialize_window_states(states);
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
    return Error{error->message};
  }
  return success();
}

// For example, flags 5 (1 + 4) takes size and maximized from `current` and keeps the saved
// position, visibility, decorations and fullscreen.
WindowState merge_window_state(const WindowState& saved, const WindowState& current,
                               unsigned flags) {
  WindowState out = saved;
  if (flags & kStateSize) {
    out.width = current.width;
    out.height = current.height;
  }
  if (flags & kStatePosition) {
    out.x = current.x;
    out.y = current.y;
    // Moves together with x and y, so a current state without a position also clears the saved
    // one.
    out.has_position = current.has_position;
  }
  if (flags & kStateMaximized) out.maximized = current.maximized;
  if (flags & kStateVisible) out.visible = current.visible;
  if (flags & kStateDecorations) out.decorated = current.decorated;
  if (flags & kStateFullscreen) out.fullscreen = current.fullscreen;
  return out;
}

void add_window_state_commands(bridge::Dispatcher& dispatcher,
                               std::function<StatefulWindow*()> window,
                               std::function<std::string()> path) {
  using bridge::Reply;
  using nlohmann::json;
  auto flags_of = [](const json& args) {
    return bridge::arg::integer_or(args, "flags", kStateAll, 0, kStateAll);
  };
  dispatcher.must_add({"windowState.filename"},
                      [](const json&, Reply reply) { reply(json(identity::kWindowStateFile)); });
  dispatcher.must_add({"windowState.save"}, [=](const json& args, Reply reply) {
    auto flags = flags_of(args);
    if (!flags) return reply(flags.error());
    StatefulWindow* target = window();
    if (!target) return reply(Error{"'main' WebviewWindow not found"});
    // The window is read now and its state and label are copied into the job, so the worker never
    // touches the window. path() is called on the worker and must allow that.
    run_in_background(
        [current = target->current_state(), label = target->label(), path,
         flags = static_cast<unsigned>(flags.value())]() -> Result<json> {
          const std::string file = path();
          auto states = load_window_states(file);
          // The file is read again first, so other windows' entries survive. A label not yet in it
          // starts from the WindowState defaults, which fill the aspects the flags leave out.
          states[label] = merge_window_state(states[label], current, flags);
          auto saved = save_window_states(file, states);
          if (!saved) return saved.error();
          return json(nullptr);
        },
        std::move(reply));
  });
  dispatcher.must_add({"windowState.restore"}, [=](const json& args, Reply reply) {
    auto flags = flags_of(args);
    if (!flags) return reply(flags.error());
    // The job's result has to be JSON, so the states travel as serialized text and are parsed
    // again on arrival.
    run_in_background(
        [path] { return Result<json>(json(serialize_window_states(load_window_states(path())))); },
        [window, flags = static_cast<unsigned>(flags.value()), reply](Result<json> text) {
          // Looked up only after the read, since the window may have gone in the meantime.
          StatefulWindow* target = window();
          if (!target) return reply(Error{"'main' WebviewWindow not found"});
          const auto states = parse_window_states(text.value().get<std::string>());
          // With no entry for this label the window is left as it is, and the command still
          // succeeds.
          if (auto it = states.find(target->label()); it != states.end()) {
            target->apply_state(it->second, flags);
          }
          reply(json(nullptr));
        });
  });
}

}  // namespace orvella::services
