/*
 * Owns the long-lived objects and ties their lifetimes to one GTK event loop. Commands are
 * registered first, with callbacks that look up the window and updater at call time, because
 * configure() builds the updater and start() builds the window later. run() then enters the loop,
 * where the first activation calls start() to create the web context, window and services, load
 * the page and restore the saved placement. Ending goes the other way: destroying the window
 * triggers its destroyed callback, which stops the loop, and run() returns the code that quit()
 * stored.
 */
#include "app/shell.hpp"

#include <glib-unix.h>

#include <memory>

#include "app/app_commands.hpp"
#include "app/paths.hpp"
#include "assets/scheme.hpp"
#include "identity.hpp"
#include "services/autostart.hpp"
#include "services/command_runner.hpp"
#include "services/greet.hpp"
#include "services/opener.hpp"
#include "services/window_state.hpp"

namespace orvella::app {

Shell::Shell() : files_(std::make_shared<services::FileStore>(file_store_folder())) {}

// Objects whose callbacks read main_ go before main_ itself, and the context is released after the
// window built on it. The popup is closed explicitly because ~MainWindow disconnects its signal
// handlers before destroying a remaining window, so the destroyed callback does not run from here.
Shell::~Shell() {
  resume_.reset();
  popup_.close();
  import_picker_.reset();
  downloads_.reset();
  main_.reset();
  g_clear_object(&context_);
  g_clear_object(&app_);
}

void Shell::register_services() {
  services::add_command_runner_commands(dispatcher_);
  // Passed as a lookup, not a pointer: updater_ is still null here and is filled in by
  // configure().
  updates::add_updater_commands(dispatcher_, [this] { return updater_.get(); });
  add_app_commands(dispatcher_, {.window = [this] { return main_.get(); },
                                 .quit = [this](int code) { quit(code); },
                                 .relaunch =
                                     [this] {
                                       // Set before quitting, so relaunch_requested() already
                                       // answers true when run() returns.
                                       relaunch_ = true;
                                       quit(0);
                                     }});
  services::add_http_client_commands(dispatcher_, http_);
  services::add_opener_commands(dispatcher_);
  services::add_popup_commands(dispatcher_, popup_);
  services::add_window_state_commands(
      dispatcher_, [this]() -> services::StatefulWindow* { return main_.get(); },
      window_state_path);
  services::add_file_store_commands(dispatcher_, files_);
  services::add_import_picker_commands(dispatcher_, [this] { return import_picker_.get(); });
  services::add_autostart_commands(dispatcher_);
  services::add_tray_commands(dispatcher_, tray_,
                              {.show_window =
                                   [this] {
                                     if (main_) main_->show();
                                   },
                               .show_if_hidden_to_tray =
                                   [this] {
                                     if (main_ && main_->hidden_to_tray()) main_->show();
                                   },
                               .quit = [this] { quit_from_tray(); }});
}

// quit() destroys the window directly, which bypasses the delete-event handler and its save, so
// the state is written here first. A failed save is logged and does not stop the quit.
void Shell::quit_from_tray() {
  if (main_) {
    if (auto saved = main_->save_state(services::kStateAll); !saved) {
      g_warning("saving the window state failed: %s", saved.error().text.c_str());
    }
  }
  tray_.close();
  quit(1);
}

void Shell::install_commands() {
  services::add_greet_commands(dispatcher_);
}

void Shell::configure(Config config) {
  // The parameter is moved from here, so everything below must read config_.
  config_ = std::move(config);
  dispatcher_.set_scopes(config_.scopes);
  updates::UpdaterSettings settings;
  settings.manifest_url = config_.update_url;
  settings.public_key = config_.update_public_key;
  // With a cache folder of $XDG_CACHE_HOME/net.orvella this gives
  // $XDG_CACHE_HOME/net.orvella/updates.
  settings.folder = cache_folder() + "/updates";
  settings.running_version = identity::kVersion;
  if (!config_.test_installer.empty()) settings.installer_prefix = {config_.test_installer};
  updater_ = std::make_unique<updates::Updater>(std::move(settings));
}

int Shell::run(int argc, char** argv) {
  // Under automation every driver session starts its own copy: no uniqueness there.
  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (config_.options.automation) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  // The desktop matches the window and the media player the web view publishes to the
  // desktop entry by this name (GTK takes it for the window class too).
  g_set_prgname(identity::kIdentifier);
  app_ = gtk_application_new(identity::kIdentifier, flags);
  g_set_application_name(identity::kProductName);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  // A terminate signal closes the window the ordinary way (state saved, status 0).
  auto on_signal = +[](gpointer self) -> gboolean {
    auto* shell = static_cast<Shell*>(self);
    // GLib delivers the signal from the main loop, not in signal context, so calling GTK here is
    // allowed. Before start() has made a window there is no state to save, and the loop is simply
    // ended.
    if (shell->main_) {
      shell->main_->close();
    } else {
      shell->quit(0);
    }
    // Keeps the source installed, so the ids removed after the loop are still valid.
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, on_signal, this);
  const guint intr = g_unix_signal_add(SIGINT, on_signal, this);
  const int status = g_application_run(G_APPLICATION(app_), argc, argv);
  g_source_remove(term);
  g_source_remove(intr);
  // A non-zero code from quit() wins: quitting from the tray gives 1 and a failed start 101. After
  // quit(0) the status of the GLib loop is returned.
  return exit_code_ != 0 ? exit_code_ : status;
}

int Shell::on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer) {
  // A second start in the same session: its arguments and folder arrive here and are
  // dropped; the window is neither shown nor raised, and one hidden to the tray stays
  // there (the tray icon's click and its "Open" give it back).
  if (g_application_command_line_get_is_remote(line)) return 0;
  // With G_APPLICATION_HANDLES_COMMAND_LINE GLib emits command-line in place of activate, so the
  // first instance has to activate itself or start() would not run.
  g_application_activate(app);
  return 0;
}

void Shell::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  // An application can be activated more than once, and a second start() would replace the live
  // context and window. The flag is set before start() runs, so a failed start is not retried
  // either.
  if (self->started_) return;
  self->started_ = true;
  if (auto started = self->start(); !started) {
    g_printerr("error: running the application failed: %s\n", started.error().text.c_str());
    self->quit(101);
  }
}

Status Shell::start() {
  for (const auto& folder : {data_folder(), cache_folder()}) {
    if (auto made = ensure_private_folder(folder); !made) return made;
  }
  g_autoptr(WebKitWebsiteDataManager) data =
      webkit_website_data_manager_new("base-data-directory", data_folder().c_str(),
                                      "base-cache-directory", cache_folder().c_str(), nullptr);
  // The context takes its own reference to the data manager, so the local one may be dropped at
  // the end of the function.
  context_ = webkit_web_context_new_with_website_data_manager(data);
  assets::register_asset_scheme(context_);
  if (config_.options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  main_ = std::make_unique<MainWindow>(app_, context_, config_, dispatcher_);
  popup_.set_context(context_);
  // The lookups read main_ on each call. MainWindow nulls its view and window pointers when GTK
  // destroys the window, so later calls get null, not a dangling pointer.
  downloads_ = std::make_unique<services::Downloads>(
      context_, [this] { return main_ ? main_->view() : nullptr; },
      [this] { return main_ ? main_->gtk_window() : nullptr; }, config_.test_download_folder);
  import_picker_ = std::make_unique<services::ImportPicker>(
      [this] { return main_ ? main_->gtk_window() : nullptr; }, config_.test_import_file);
  // The popup belongs to the main window: it goes when the main window goes.
  main_->set_hide_on_close([this] { return tray_.hides_on_close(); });
  // Runs inside the window's destroy signal, so main_ must not be reset here: the MainWindow is
  // still executing its handler.
  main_->on_destroyed([this] {
    popup_.close();
    tray_.close();
    g_application_quit(G_APPLICATION(app_));
  });
  resume_ = std::make_unique<services::ResumeWatch>([this] {
    if (main_) {
      webkit_web_view_evaluate_javascript(main_->view(), "window.dispatchEvent(new CustomEvent('orvella:resumed'))",
                                          -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
  // The user agent is read from the view's settings, so this has to follow the creation of the
  // window.
  http_.set_user_agent(webkit_settings_get_user_agent(webkit_web_view_get_settings(main_->view())));
  // Start the page (and with it the web process) before the window is on screen.
  main_->load_entry_page();
  return setup_hook();
}

Status Shell::setup_hook() {
  if (!main_ || main_->label() != identity::kMainWindowLabel) {
    return Error{"'main' WebviewWindow not found"};
  }
  GtkWindow* window = main_->gtk_window();
  if (!window) return Error{"the 'main' window has no GTK window"};
  // No client-side header bar: the window manager draws the title bar.
  gtk_window_set_titlebar(window, nullptr);

  // apply_state() also brings the window on screen, through the visible flag; the MainWindow
  // constructor shows just the web view inside it.
  const auto states = services::load_window_states(window_state_path());
  auto it = states.find(main_->label());
  // Nothing saved yet: configured size, placed by the window manager, shown and focused.
  main_->apply_state(it != states.end() ? it->second : services::WindowState{},
                     identity::kWindowStateAll);
  return success();
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer data) {
  auto* self = static_cast<Shell*>(data);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity::kPackageName);
  webkit_application_info_set_version(info, version::kMajor, version::kMinor, version::kPatch);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     // The driver is given the existing main view, which was created with
                     // is-controlled-by-automation set from the same option, instead of a new one.
                     auto* shell = static_cast<Shell*>(data);
                     return shell->main_ ? shell->main_->view() : nullptr;
                   }),
                   self);
}

void Shell::quit(int code) {
  // Stored first, because destroy() runs the destroyed callback synchronously and that already
  // stops the loop. Nothing is saved on this path.
  exit_code_ = code;
  if (main_) main_->destroy();  // ends the application with its last window
  // Needed when start() failed before a window existed; otherwise it repeats the request made by
  // the destroyed callback.
  if (app_) g_application_quit(G_APPLICATION(app_));
}

}  // namespace orvella::app
