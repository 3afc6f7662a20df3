// The application: composes the services and hands each the bridge commands it owns, then
// runs the single-instance guard on the session bus and the main window's life.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/config.hpp"
#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"
#include "services/downloads.hpp"
#include "services/file_store.hpp"
#include "services/http_client.hpp"
#include "services/import_picker.hpp"
#include "services/popup.hpp"
#include "services/resume_watch.hpp"
#include "services/tray.hpp"
#include "updates/updater.hpp"

namespace orvella::app {

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Before the configuration: every service registers its commands with the dispatcher,
  // then the shell's own command (`greet`). No window or web view is needed for this.
  void register_services();
  void install_commands();

  // Takes the configuration built on the start-up thread.
  void configure(Config config);

  // Runs the event loop; returns the process exit status.
  int run(int argc, char** argv);
  bool relaunch_requested() const { return relaunch_; }

  const bridge::Dispatcher& dispatcher() const { return dispatcher_; }

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  Status start();  // builds the web context and the window, runs the setup hook
  Status setup_hook();
  void quit(int code);
  void quit_from_tray();  // saves the window state as shown, ends with status 1

  Config config_;
  bridge::Dispatcher dispatcher_;
  services::HttpClient http_;
  std::shared_ptr<const services::FileStore> files_;  // shared with pending disk work
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<MainWindow> main_;
  services::Popup popup_;  // closed first in ~Shell, while context_ still lives
  std::unique_ptr<services::Downloads> downloads_;
  std::unique_ptr<services::ImportPicker> import_picker_;  // made with the window
  services::Tray tray_;
  std::unique_ptr<services::ResumeWatch> resume_;  // tells the page that the machine woke up
  std::unique_ptr<updates::Updater> updater_;  // made with the configuration
  bool started_ = false;
  bool relaunch_ = false;
  int exit_code_ = 0;
};

}  // namespace orvella::app
