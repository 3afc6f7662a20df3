#include "app/shell.hpp"

#include <glib-unix.h>

#include <functional>
#include <memory>

#include "app/icon.hpp"
#include "identity.hpp"
#include "app/paths.hpp"
#include "assets/scheme.hpp"
#include "bridge/grants.hpp"
#include "services/autostart.hpp"
#include "services/background.hpp"
#include "services/command_runner.hpp"
#include "services/file_store.hpp"
#include "services/greet.hpp"
#include "services/opener.hpp"
#include "services/popup.hpp"
#include "services/window_state.hpp"

namespace orvella::app {
namespace {

using bridge::Reply;
using nlohmann::json;

Result<unsigned> state_flags(const json& args) {
  if (!args.contains("flags")) return identity::kWindowStateAll;
  const json& flags = args["flags"];
  if (!flags.is_number_integer() || flags.get<long long>() < 0 ||
      flags.get<long long>() > identity::kWindowStateAll) {
    return Error{bridge::invalid_argument("flags must be an integer from 0 to 63")};
  }
  return static_cast<unsigned>(flags.get<long long>());
}

// Runs `work` from the main loop once the current bridge call has returned: closing the
// window or quitting inside the web view's message signal would tear the view down under
// its own feet.
void later(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  g_idle_add_once(
      [](gpointer data) {
        std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
        (*work)();
      },
      owned.release());
}

// Window state flags the page may read ("window.is<Flag>").
constexpr std::string_view kStateReaders[] = {
    "window.isAlwaysOnTop", "window.isClosable",   "window.isDecorated",   "window.isEnabled",
    "window.isFocused",     "window.isFullscreen", "window.isMaximizable", "window.isMaximized",
    "window.isMinimizable", "window.isMinimized",  "window.isResizable",   "window.isVisible",
};

std::string base64_icon() {
  const auto& pixels = default_window_icon();
  g_autofree char* text = g_base64_encode(pixels.data(), pixels.size());
  return text;
}

}  // namespace

Shell::Shell() : files_(std::make_shared<services::FileStore>(file_store_folder())) {}

Shell::~Shell() {
  resume_.reset();
  popup_.close();
  import_picker_.reset();
  downloads_.reset();
  main_.reset();
  if (context_) g_object_unref(context_);
  if (app_) g_object_unref(app_);
}

void Shell::add(bridge::Grant grant, bridge::Handler handler) {
  // A name given twice is a fault in this file, found by the first start or unit test.
  if (auto added = dispatcher_.add(std::move(grant), std::move(handler)); !added) {
    g_error("%s", added.error().text.c_str());
  }
}

void Shell::register_services() {
  // 1. Command execution: the two named package probes, nothing else.
  add({"command.execute", bridge::Scope::kCommand}, [](const json& args, Reply reply) {
    services::run_named_command(*bridge::find_named_command(args["name"].get<std::string>()),
                                std::move(reply));
  });
  registered_.push_back("command execution");

  // 2. Updater: manifest, download, signature check and installer.
  add_updater_commands();
  registered_.push_back("updater");

  // 3. Process control.
  add({"process.exit"}, [this](const json& args, Reply reply) {
    if (args.contains("code") && !args["code"].is_number_integer()) {
      return reply(Error{bridge::invalid_argument("code must be an integer")});
    }
    reply(json(nullptr));
    later([this, code = args.value("code", 0)] { quit(code); });
  });
  add({"process.relaunch"}, [this](const json&, Reply reply) {
    reply(json(nullptr));
    later([this] {
      relaunch_ = true;
      quit(0);
    });
  });
  registered_.push_back("process control");

  // 4. HTTP client outside the page's origin rules.
  add({"http.fetch", bridge::Scope::kHttp},
                  [this](const json& args, Reply reply) { http_.fetch(args, std::move(reply)); });
  add({"http.cancel"},
                  [this](const json& args, Reply reply) { reply(http_.cancel(args)); });
  registered_.push_back("http client");

  // 5. Cross-origin fetch for the page's own requests: the web view's CORS allow-list, set
  //    when the view is created (MainWindow).
  registered_.push_back("cross-origin fetch");

  // 6. Link opener.
  add({"opener.open", bridge::Scope::kOpener}, [](const json& args, Reply reply) {
    services::open_link(args["url"].get<std::string>(), std::move(reply));
  });
  registered_.push_back("link opener");

  // 6b. The station-page window for stations that play in their own page. Its view cannot
  //     reach the bridge, so the main page's grants stay with the main window.
  add({"popup.open", bridge::Scope::kHttp}, [this](const json& args, Reply reply) {
    popup_.open(args["url"].get<std::string>());
    reply(json(nullptr));
  });
  add({"popup.close"}, [this](const json&, Reply reply) {
    popup_.close();
    reply(json(nullptr));
  });
  registered_.push_back("popup window");

  // 7. Single-instance guard: GApplication uniqueness on the session bus; a second start
  //    hands over its command line, which on_command_line discards.
  registered_.push_back("single instance");

  // 8. Window-state persistence.
  add({"windowState.filename"},
                  [](const json&, Reply reply) { reply(json(identity::kWindowStateFile)); });
  add({"windowState.save"}, [this](const json& args, Reply reply) {
    auto flags = state_flags(args);
    if (!flags) return reply(flags.error());
    if (!main_) return reply(Error{"'main' WebviewWindow not found"});
    const services::WindowState current = main_->current_state();
    const std::string label = main_->label();
    services::run_in_background(
        [current, label, flags = flags.value()]() -> Result<json> {
          const std::string path = window_state_path();
          auto states = services::load_window_states(path);
          states[label] = services::merge_window_state(states[label], current, flags);
          auto saved = services::save_window_states(path, states);
          if (!saved) return saved.error();
          return json(nullptr);
        },
        std::move(reply));
  });
  add({"windowState.restore"}, [this](const json& args, Reply reply) {
    auto flags = state_flags(args);
    if (!flags) return reply(flags.error());
    services::run_in_background(
        [] {
          return Result<json>(json(services::serialize_window_states(
              services::load_window_states(window_state_path()))));
        },
        [this, flags = flags.value(), reply](Result<json> text) {
          if (!main_) return reply(Error{"'main' WebviewWindow not found"});
          const auto states = services::parse_window_states(text.value().get<std::string>());
          if (auto it = states.find(main_->label()); it != states.end()) {
            main_->apply_state(it->second, flags);
          }
          reply(json(nullptr));
        });
  });
  registered_.push_back("window state");

  // 9. The page's file store as real files (the signed-out lists), off the main loop.
  auto text_arg = [](const json& args, const char* key) -> Result<std::string> {
    if (!args.contains(key) || !args[key].is_string()) {
      return Error{bridge::invalid_argument(std::string(key) + " must be a text")};
    }
    return args[key].get<std::string>();
  };
  add({"files.read", bridge::Scope::kFileName}, [this](const json& args, Reply reply) {
    services::run_in_background(
        [files = files_, name = args["name"].get<std::string>()]() -> Result<json> {
          auto text = files->read(name);
          if (!text) return text.error();
          return text.value() ? json(*text.value()) : json(nullptr);
        },
        std::move(reply));
  });
  add({"files.write", bridge::Scope::kFileName}, [this, text_arg](const json& args, Reply reply) {
    auto text = text_arg(args, "text");
    if (!text) return reply(text.error());
    services::run_in_background(
        [files = files_, name = args["name"].get<std::string>(),
         text = std::move(text.value())]() -> Result<json> {
          if (auto written = files->write(name, text); !written) return written.error();
          return json(nullptr);
        },
        std::move(reply));
  });
  add({"files.remove", bridge::Scope::kFileName}, [this](const json& args, Reply reply) {
    services::run_in_background(
        [files = files_, name = args["name"].get<std::string>()]() -> Result<json> {
          if (auto removed = files->remove(name); !removed) return removed.error();
          return json(nullptr);
        },
        std::move(reply));
  });
  add({"files.readPrevious", bridge::Scope::kFileName}, [this](const json& args, Reply reply) {
    services::run_in_background(
        [files = files_, name = args["name"].get<std::string>()]() -> Result<json> {
          auto text = files->read_previous(name);
          if (!text) return text.error();
          return text.value() ? json(*text.value()) : json(nullptr);
        },
        std::move(reply));
  });
  add({"files.setAside", bridge::Scope::kFileName}, [this](const json& args, Reply reply) {
    services::run_in_background(
        [files = files_, name = args["name"].get<std::string>()]() -> Result<json> {
          auto kept = files->set_aside(name);
          if (!kept) return kept.error();
          return kept.value() ? json(*kept.value()) : json(nullptr);
        },
        std::move(reply));
  });
  // A station list to import, chosen by the user in the open dialog: the page names no path.
  add({"files.pickImport"}, [this](const json&, Reply reply) {
    if (!import_picker_) return reply(Error{"'main' WebviewWindow not found"});
    import_picker_->pick(std::move(reply));
  });
  registered_.push_back("file store");

  services::register_autostart_commands([this](bridge::Grant g, bridge::Handler h) { add(std::move(g), std::move(h)); });

  // Core services, present without registration: application and window.
  add_window_commands();
  add_tray_commands();
}

void Shell::add_tray_commands() {
  add({"tray.create"}, [this](const json& args, Reply reply) {
    services::Tray::Texts texts;
    for (auto [key, field] : {std::pair{"tooltip", &texts.tooltip}, std::pair{"open", &texts.open},
                              std::pair{"quit", &texts.quit}}) {
      if (!args.contains(key) || !args[key].is_string() || args[key].get<std::string>().empty() ||
          args[key].get<std::string>().size() > 200) {
        return reply(Error{bridge::invalid_argument(std::string(key) +
                                                    " must be a text of 1 to 200 characters")});
      }
      *field = args[key].get<std::string>();
    }
    services::Tray::Actions actions;
    actions.open = [this] {
      if (main_) main_->show();
    };
    actions.quit = [this] { later([this] { quit_from_tray(); }); };
    // With the tray host gone, a window hidden to it could no longer be reached.
    actions.connection_changed = [this](bool connected) {
      if (!connected && main_ && main_->hidden_to_tray()) main_->show();
    };
    const std::string folder = std::string(g_get_user_runtime_dir()) + "/" +
                               identity::kIdentifier + "/tray";
    if (auto made = tray_.create(texts, folder, std::move(actions)); !made) {
      return reply(made.error());
    }
    reply(json(nullptr));
  });
  add({"tray.close"}, [this](const json&, Reply reply) {
    tray_.close();
    hide_on_close_ = false;
    if (main_ && main_->hidden_to_tray()) main_->show();
    reply(json(nullptr));
  });
  add({"tray.setHideOnClose"}, [this](const json& args, Reply reply) {
    if (!args.contains("enabled") || !args["enabled"].is_boolean()) {
      return reply(Error{bridge::invalid_argument("enabled must be a boolean")});
    }
    hide_on_close_ = args["enabled"].get<bool>();
    reply(json(nullptr));
  });
  add({"tray.isConnected"}, [this](const json&, Reply reply) { reply(json(tray_.connected())); });
}

void Shell::quit_from_tray() {
  if (main_) {
    if (auto saved = main_->save_state(services::kStateAll); !saved) {
      g_warning("saving the window state failed: %s", saved.error().text.c_str());
    }
  }
  tray_.close();
  quit(1);
}

void Shell::add_updater_commands() {
  auto missing = [](Reply& reply) {
    reply(Error{"the updater is not configured yet"});
  };
  add({"updater.check"}, [this, missing](const json& args, Reply reply) {
    if (!updater_) return missing(reply);
    updater_->check(args, std::move(reply));
  });
  add({"updater.download"}, [this, missing](const json&, Reply reply) {
    if (!updater_) return missing(reply);
    updater_->download(std::move(reply));
  });
  add({"updater.install"}, [this, missing](const json&, Reply reply) {
    if (!updater_) return missing(reply);
    updater_->install(std::move(reply));
  });
}

void Shell::add_window_commands() {
  add({"app.info"}, [](const json&, Reply reply) {
    reply(json{{"name", identity::kProductName},
               {"version", identity::kVersion},
               {"identifier", identity::kIdentifier},
               {"shellVersion", identity::kShellVersion}});
  });
  add({"app.defaultWindowIcon"}, [](const json&, Reply reply) {
    reply(json{{"width", kIconSize}, {"height", kIconSize}, {"rgba", base64_icon()}});
  });
  // Every window operation answers null; with the window gone there is nothing to act on.
  // Closing waits until the call has returned (see later()).
  auto window_op = [this](std::string command, void (MainWindow::*op)(), bool deferred) {
    add({std::move(command)}, [this, op, deferred](const json&, Reply reply) {
      auto run = [this, op] {
        if (main_) (main_.get()->*op)();
      };
      deferred ? later(run) : run();
      reply(json(nullptr));
    });
  };
  window_op("app.hide", &MainWindow::hide, false);
  window_op("window.show", &MainWindow::show, false);
  window_op("window.hide", &MainWindow::hide, false);
  window_op("window.close", &MainWindow::close, true);
  window_op("window.destroy", &MainWindow::destroy, true);
  window_op("window.toggleMaximize", &MainWindow::toggle_maximize, false);
  add({"window.setCloseIntercept"}, [this](const json& args, Reply reply) {
    if (!args.contains("enabled") || !args["enabled"].is_boolean()) {
      return reply(Error{bridge::invalid_argument("enabled must be a boolean")});
    }
    if (main_) main_->set_close_intercept(args["enabled"].get<bool>());
    reply(json(nullptr));
  });
  add({"window.title"},
                  [this](const json&, Reply reply) { reply(json(main_ ? main_->title() : "")); });
  for (std::string_view reader : kStateReaders) {
    add({std::string(reader)}, [this, reader](const json&, Reply reply) {
      const auto flag = main_ ? main_->state_flag(reader) : std::nullopt;
      reply(json(flag.value_or(false)));
    });
  }
}

void Shell::install_commands() {
  add({"greet"}, [](const json& args, Reply reply) { reply(services::greet(args)); });
}

void Shell::configure(Config config) {
  config_ = std::move(config);
  dispatcher_.set_scopes(config_.scopes);
  updates::UpdaterSettings settings;
  settings.manifest_url = config_.update_url;
  settings.public_key = config_.update_public_key;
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
    if (shell->main_) {
      shell->main_->close();
    } else {
      shell->quit(0);
    }
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, on_signal, this);
  const guint intr = g_unix_signal_add(SIGINT, on_signal, this);
  const int status = g_application_run(G_APPLICATION(app_), argc, argv);
  g_source_remove(term);
  g_source_remove(intr);
  return exit_code_ != 0 ? exit_code_ : status;
}

int Shell::on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer) {
  // A second start in the same session: its arguments and folder arrive here and are
  // dropped; the window is neither shown nor raised, and one hidden to the tray stays
  // there (the tray icon's click and its "Open" give it back).
  if (g_application_command_line_get_is_remote(line)) return 0;
  g_application_activate(app);
  return 0;
}

void Shell::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Shell*>(data);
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
  context_ = webkit_web_context_new_with_website_data_manager(data);
  assets::register_asset_scheme(context_);
  if (config_.options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  main_ = std::make_unique<MainWindow>(app_, context_, config_, dispatcher_);
  popup_.set_context(context_);
  downloads_ = std::make_unique<services::Downloads>(
      context_, [this] { return main_ ? main_->view() : nullptr; },
      [this] { return main_ ? main_->gtk_window() : nullptr; }, config_.test_download_folder);
  import_picker_ = std::make_unique<services::ImportPicker>(
      [this] { return main_ ? main_->gtk_window() : nullptr; }, config_.test_import_file);
  // The popup belongs to the main window: it goes when the main window goes.
  main_->set_hide_on_close([this] { return hide_on_close_ && tray_.connected(); });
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
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity::kPackageName);
  webkit_application_info_set_version(info, 6, 5, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     auto* shell = static_cast<Shell*>(data);
                     return shell->main_ ? shell->main_->view() : nullptr;
                   }),
                   self);
}

void Shell::quit(int code) {
  exit_code_ = code;
  if (main_) main_->destroy();  // ends the application with its last window
  if (app_) g_application_quit(G_APPLICATION(app_));
}

}  // namespace orvella::app
