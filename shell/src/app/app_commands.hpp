// The commands on the application itself: its identity ("app.*"), its main window
// ("window.*") and the process ("process.*").
#pragma once

#include <functional>

#include "app/main_window.hpp"
#include "bridge/dispatcher.hpp"

namespace orvella::app {

struct AppControl {
  std::function<MainWindow*()> window;  // null before start-up and once the window is gone
  std::function<void(int code)> quit;   // each runs once the call has returned
  std::function<void()> relaunch;
};

void add_app_commands(bridge::Dispatcher& dispatcher, AppControl control);

}  // namespace orvella::app
