// Window-state persistence: the placement of each window, keyed by label, in one JSON file
// (".window-state.json" in the per-user configuration folder).
#pragma once

#include <functional>
#include <map>
#include <string>

#include <orvella/result.hpp>
#include "bridge/dispatcher.hpp"

namespace orvella::services {

enum StateFlag : unsigned {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
  kStateAll = 63,
};

struct WindowState {
  int width = 0;  // the unmaximized inner size; 0 = not saved
  int height = 0;
  int x = 0;
  int y = 0;
  bool has_position = false;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

// Missing or unreadable file, bad JSON, or bad entries: those entries are left out, so the
// window keeps its defaults. Never fails.
WindowStates load_window_states(const std::string& path);
WindowStates parse_window_states(const std::string& text);
std::string serialize_window_states(const WindowStates& states);

// Writes atomically (temporary file + rename), creating the folder.
Status save_window_states(const std::string& path, const WindowStates& states);

// The aspects named by flags taken from `current`, the rest from `saved`.
WindowState merge_window_state(const WindowState& saved, const WindowState& current,
                               unsigned flags);

// The window whose placement the page saves and restores.
class StatefulWindow {
 public:
  virtual ~StatefulWindow() = default;
  virtual const std::string& label() const = 0;
  virtual WindowState current_state() const = 0;
  virtual void apply_state(const WindowState& state, unsigned flags) = 0;
};

// "windowState.filename", "windowState.save" {flags}, "windowState.restore" {flags} (flags
// 0 to 63, all six aspects when left out). `window` is null while there is no window; the
// file at `path()` is read and written on a worker thread.
void add_window_state_commands(bridge::Dispatcher& dispatcher,
                               std::function<StatefulWindow*()> window,
                               std::function<std::string()> path);

}  // namespace orvella::services
