// The tray icon: a StatusNotifier item with an Open / Quit menu, through
// libayatana-appindicator3 (or libappindicator3) loaded when the icon is first made, so
// the program runs where neither is installed.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include <orvella/result.hpp>
#include "bridge/dispatcher.hpp"

namespace orvella::services {

class Tray {
 public:
  struct Texts {
    std::string tooltip;
    std::string open;
    std::string quit;
  };
  struct Actions {
    std::function<void()> open;
    std::function<void()> quit;
    // The tray host came or went (a panel restarted, or none is running).
    std::function<void(bool connected)> connection_changed;
  };

  Tray() = default;
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Makes the icon (replacing one made before) with `icon_folder` holding its image.
  Status create(const Texts& texts, const std::string& icon_folder, Actions actions);
  void close();
  bool active() const { return indicator_ != nullptr; }
  // Whether a tray host shows the icon: only then can the user reach a hidden window.
  bool connected() const;

  // Asked by the page: while on, a user close hides the window to the tray, but only while
  // a tray host shows the icon.
  void set_hide_on_close(bool enabled) { hide_on_close_ = enabled; }
  bool hides_on_close() const { return hide_on_close_ && connected(); }
  // What a left click on the icon runs, kept alive for the bus thread's filter.
  struct Activation;

 private:
  static void on_connection_changed(GObject*, gboolean connected, gpointer self);

  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  Actions actions_;
  // The item's Activate (a left click on the icon), which the library does not answer.
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  std::shared_ptr<Activation> activation_;
  bool hide_on_close_ = false;
};

// Writes the 32 x 32 window icon as "<folder>/net.orvella-tray.png" (folder made 0700).
Status write_tray_icon(const std::string& folder);

// What the tray's commands do to the window and the program.
struct TrayHost {
  std::function<void()> show_window;             // "open", a click on the icon
  std::function<void()> show_if_hidden_to_tray;  // the icon or its host went away
  std::function<void()> quit;                    // "quit", run once the menu's signal returned
};

// "tray.create" {tooltip, open, quit}, "tray.close", "tray.setHideOnClose" {enabled},
// "tray.isConnected".
void add_tray_commands(bridge::Dispatcher& dispatcher, Tray& tray, TrayHost host);

}  // namespace orvella::services
