/*
 * Registers the bridge commands through which the page reads the application's identity and acts
 * on its window and process. The handlers that need the application share one AppControl and ask
 * it for the window on each call, so they still answer once the window is gone. Work that closes
 * the window or ends the process is handed to run_later(), so that the call can answer first.
 */
#include "app/app_commands.hpp"

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/icon.hpp"
#include "bridge/args.hpp"
#include "identity.hpp"
#include "services/background.hpp"

namespace orvella::app {
namespace {

using bridge::Reply;
using nlohmann::json;

// Window state flags the page may read ("window.is<Flag>").
constexpr std::string_view kStateReaders[] = {
    "window.isAlwaysOnTop", "window.isClosable",   "window.isDecorated",   "window.isEnabled",
    "window.isFocused",     "window.isFullscreen", "window.isMaximizable", "window.isMaximized",
    "window.isMinimizable", "window.isMinimized",  "window.isResizable",   "window.isVisible",
};

std::string base64_icon() {
  const auto& pixels = default_window_icon();
  // GLib allocates the text. The returned string is a copy, made before g_autofree releases the
  // buffer.
  g_autofree char* text = g_base64_encode(pixels.data(), pixels.size());
  return text;
}

}  // namespace

void add_app_commands(bridge::Dispatcher& dispatcher, AppControl control) {
  // The handlers outlive this function, so each holds a share of the control instead of a
  // reference to the parameter.
  auto app = std::make_shared<AppControl>(std::move(control));
  dispatcher.must_add({"app.info"}, [](const json&, Reply reply) {
    reply(json{{"name", identity::kProductName},
               {"version", identity::kVersion},
               {"identifier", identity::kIdentifier},
               {"shellVersion", identity::kShellVersion}});
  });
  dispatcher.must_add({"app.defaultWindowIcon"}, [](const json&, Reply reply) {
    reply(json{{"width", kIconSize}, {"height", kIconSize}, {"rgba", base64_icon()}});
  });

  // Every window operation answers null; with the window gone there is nothing to act on.
  // Closing waits until the call has returned (see run_later()).
  auto window_op = [&dispatcher, app](std::string command, void (MainWindow::*op)(),
                                      bool deferred) {
    // The reference to dispatcher is used only while registering. The handler itself copies app,
    // op and deferred, because it runs long after window_op is gone.
    dispatcher.must_add({std::move(command)}, [app, op, deferred](const json&, Reply reply) {
      // The window is looked up when the operation runs, not when it is queued. A deferred close
      // that finds the window already gone does nothing.
      auto run = [app, op] {
        if (MainWindow* window = app->window()) (window->*op)();
      };
      deferred ? services::run_later(run) : run();
      reply(json(nullptr));
    });
  };
  window_op("app.hide", &MainWindow::hide, false);
  window_op("window.show", &MainWindow::show, false);
  window_op("window.hide", &MainWindow::hide, false);
  window_op("window.close", &MainWindow::close, true);
  window_op("window.destroy", &MainWindow::destroy, true);
  window_op("window.toggleMaximize", &MainWindow::toggle_maximize, false);
  dispatcher.must_add({"window.setCloseIntercept"}, [app](const json& args, Reply reply) {
    auto enabled = bridge::arg::boolean(args, "enabled");
    // An argument that cannot be read as a boolean is answered with its error, and the window
    // keeps its setting.
    if (!enabled) return reply(enabled.error());
    if (MainWindow* window = app->window()) window->set_close_intercept(enabled.value());
    reply(json(nullptr));
  });
  dispatcher.must_add({"window.title"}, [app](const json&, Reply reply) {
    MainWindow* window = app->window();
    reply(json(window ? window->title() : ""));
  });
  for (std::string_view reader : kStateReaders) {
    // Capturing the string_view by value is enough, since it points into a string literal that
    // lives as long as the program.
    dispatcher.must_add({std::string(reader)}, [app, reader](const json&, Reply reply) {
      MainWindow* window = app->window();
      // state_flag() receives the whole command name, such as "window.isVisible". A missing window
      // and a flag without a value both read as false.
      const auto flag = window ? window->state_flag(reader) : std::nullopt;
      reply(json(flag.value_or(false)));
    });
  }

  dispatcher.must_add({"process.exit"}, [app](const json& args, Reply reply) {
    // Without a code the process exits with 0. A code that cannot be read is answered with an
    // error and nothing is queued, so the application keeps running.
    auto code = bridge::arg::integer_or(args, "code", 0);
    if (!code) return reply(code.error());
    reply(json(nullptr));
    // The code is copied into the closure, because this handler has returned by the time quit
    // runs.
    services::run_later([app, code = static_cast<int>(code.value())] { app->quit(code); });
  });
  dispatcher.must_add({"process.relaunch"}, [app](const json&, Reply reply) {
    reply(json(nullptr));
    services::run_later([app] { app->relaunch(); });
  });
}

}  // namespace orvella::app
