// The one window, labelled "main": a GTK window holding the web view that shows the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "bridge/dispatcher.hpp"
#include "services/window_state.hpp"

namespace orvella::app {

class MainWindow : public services::StatefulWindow {
 public:
  // Creates the window (not yet shown) and its web view, wired to the bridge.
  MainWindow(GtkApplication* app, WebKitWebContext* context, const Config& config,
             const bridge::Dispatcher& dispatcher);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const override { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void load_entry_page();

  void show();
  void hide();
  // A close the page asked for: never intercepted.
  void close();
  void destroy();
  void toggle_maximize();
  // While on, a user close does not close: the page gets "orvella:close-requested".
  void set_close_intercept(bool enabled) { close_intercept_ = enabled; }
  // Asked at each user close: true hides the window (to the tray) instead of closing it.
  void set_hide_on_close(std::function<bool()> ask) { hide_on_close_ = std::move(ask); }
  // Hidden by a close while the tray icon was there (not by the page).
  bool hidden_to_tray() const { return hidden_to_tray_; }
  std::string title() const;
  // "window.isVisible" etc.; nothing for an unknown name.
  std::optional<bool> state_flag(std::string_view command) const;

  services::WindowState current_state() const override;
  void apply_state(const services::WindowState& state, unsigned flags) override;
  // Writes this window's aspects named by flags into the state file (keeps the others).
  Status save_state(unsigned flags) const;

  // Called once when the window is gone.
  void on_destroyed(std::function<void()> callback) { destroyed_ = std::move(callback); }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);

  std::string label_ = "main";
  GtkWindow* window_ = nullptr;    // owned by GTK (toplevel); destroyed explicitly
  WebKitWebView* view_ = nullptr;  // child of window_
  bool close_intercept_ = false;
  std::function<bool()> hide_on_close_;
  bool hidden_to_tray_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool page_fullscreen_ = false;  // full screen asked for by the page (requestFullscreen)
  bool minimized_ = false;
  int normal_width_;
  int normal_height_;
  int x_ = 0, y_ = 0;
  bool has_position_ = false;
  std::function<void()> destroyed_;
};

}  // namespace orvella::app
