// "Start Orvella when I log in": the desktop's autostart entry
// ($XDG_CONFIG_HOME/autostart/net.orvella.desktop, XDG Autostart). The shell writes
// and removes it by itself: the page only says on or off, never a path or a line of
// the entry, so no page can make the session start another program.
#pragma once

#include <glib.h>

#include <functional>
#include <string>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

// The entry's path in the autostart folder of `config_home` (the user's
// $XDG_CONFIG_HOME when not given).
std::string autostart_path(const std::string& config_home = g_get_user_config_dir());

// The entry's text for the program at `executable` (quoted as the Desktop Entry
// specification asks, so a path with spaces or quotes stays one argument).
std::string autostart_entry(const std::string& executable);

// Whether the entry is there and not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false, as a session's own settings may leave it).
bool autostart_enabled(const std::string& path);

// Writes the entry at `path` for the program at `executable` (atomically, 0600, its
// folder made 0700 when missing), or removes it (nothing there is no failure).
Status set_autostart(const std::string& path, bool enabled, const std::string& executable);

// "autostart.isEnabled" and "autostart.setEnabled {enabled}".
void add_autostart_commands(bridge::Dispatcher& dispatcher);

}  // namespace orvella::services
