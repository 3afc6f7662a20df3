#include "app/main_window.hpp"

#include "app/icon.hpp"
#include "identity.hpp"
#include "app/paths.hpp"
#include "bridge/permissions.hpp"
#include "bridge/grants.hpp"
#include "bridge/webkit_bridge.hpp"

namespace orvella::app {
namespace {

// Library-driven stream reads (hls.js, dash.js) from hosts that send no CORS headers.
constexpr const char* kCorsAllowList[] = {"http://*/*", "https://*/*", nullptr};

GdkPixbuf* icon_pixbuf() {
  const auto& pixels = default_window_icon();
  // The pixbuf wraps the pixels without copying them or freeing them later, so they must outlive
  // it; default_window_icon() returns a static array. A row takes 32 * 4 = 128 bytes.
  return gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                  kIconSize * 4, nullptr, nullptr);
}

void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserScriptInjectionTime when) {
  // Injected into the top frame only, so subframes do not receive the configuration or the probe.
  // The two null lists mean no filtering by address.
  g_autoptr(WebKitUserScript) script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, WebKitWebContext* context, const Config& config,
                       const bridge::Dispatcher& dispatcher)
    : normal_width_(identity::kWindowWidth), normal_height_(identity::kWindowHeight) {
  g_autoptr(WebKitUserContentManager) manager = webkit_user_content_manager_new();
  add_script(manager, page_config_script(config), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  if (!config.probe_script.empty()) {
    add_script(manager, config.probe_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  }
  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", manager, "website-policies",
                                       policies, "is-controlled-by-automation",
                                       config.options.automation, nullptr));
  bridge::attach_bridge(manager, view_, label_, dispatcher);
  webkit_web_view_set_cors_allowlist(view_, kCorsAllowList);
  if (!config.probe_script.empty()) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_),
                                                                TRUE);
  }

  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, identity::kWindowTitle);
  gtk_window_set_default_size(window_, identity::kWindowWidth, identity::kWindowHeight);
  g_autoptr(GdkPixbuf) icon = icon_pixbuf();
  gtk_window_set_icon(window_, icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Below this the page's header and panels no longer fit; the window manager keeps to it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), identity::kWindowMinWidth,
                              identity::kWindowMinHeight);
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // The page's own documents only, in every frame: a frame of another origin could
  // otherwise post to the bridge under the app's top-level address.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // The screen wake lock of the immersive view.
  bridge::answer_permission_queries(view_);
  // WebKit makes the window full screen for the page by itself; remember that it was the
  // page's doing, so that it is never saved as the window's own state.
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     static_cast<MainWindow*>(data)->page_fullscreen_ = true;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     static_cast<MainWindow*>(data)->page_fullscreen_ = false;
                     return FALSE;
                   }),
                   this);
  // The web view keeps the mouse's back and forward buttons from the page: hand them over.
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  // Under automation the driver closes the page when a session ends: end with it.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](MainWindow* self) { self->destroy(); }),
                           this);
}

MainWindow::~MainWindow() {
  if (window_) {
    // Disconnected before the window is destroyed, so on_destroy does not run on an object being
    // torn down and the destroyed_ callback is not called from here.
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// Must be called before the window is destroyed, because view_ is null after that.
void MainWindow::load_entry_page() {
  const std::string uri = std::string(identity::kAssetScheme) + "://" + identity::kAssetHost + "/" +
                          identity::kEntryPage;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void MainWindow::show() {
  if (!window_) return;
  // The window manager dropped the maximized state when the window went to the tray: ask
  // for it again before the window is mapped, so it comes back as it went.
  if (hidden_to_tray_ && !gtk_widget_get_visible(GTK_WIDGET(window_))) {
    if (maximized_) gtk_window_maximize(window_);
    if (fullscreen_) gtk_window_fullscreen(window_);
  }
  hidden_to_tray_ = false;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

// Does not emit "delete-event", so close_intercept_ has no say here and the page can use this path
// to finish a close it intercepted. The state is saved first, while the window can still be asked
// for it; a failed save is logged and does not keep the window open.
void MainWindow::close() {
  if (!window_) return;
  if (auto saved = save_state(services::kStateAll); !saved) {
    g_warning("saving the window state failed: %s", saved.error().text.c_str());
  }
  destroy();
}

void MainWindow::destroy() {
  // Emits "destroy", so on_destroy has cleared window_ by the time this returns and a second call
  // does nothing. No state is saved on this path.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

std::string MainWindow::title() const {
  const char* title = window_ ? gtk_window_get_title(window_) : nullptr;
  return title ? title : "";
}

// An empty result means either an unknown command or a window already gone; the caller cannot tell
// which. The fullscreen and minimized answers come from the last window-state event, because GTK 3
// has no getter for them.
std::optional<bool> MainWindow::state_flag(std::string_view command) const {
  if (!window_) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(window_);
  if (command == "window.isAlwaysOnTop") return false;  // never set: not granted to change
  if (command == "window.isClosable") return gtk_window_get_deletable(window_) != FALSE;
  if (command == "window.isDecorated") return gtk_window_get_decorated(window_) != FALSE;
  if (command == "window.isEnabled") return gtk_widget_is_sensitive(widget) != FALSE;
  if (command == "window.isFocused") return gtk_window_is_active(window_) != FALSE;
  if (command == "window.isFullscreen") return fullscreen_;
  if (command == "window.isMaximizable") return gtk_window_get_resizable(window_) != FALSE;
  if (command == "window.isMaximized") return gtk_window_is_maximized(window_) != FALSE;
  if (command == "window.isMinimizable") return true;
  if (command == "window.isMinimized") return minimized_;
  if (command == "window.isResizable") return gtk_window_get_resizable(window_) != FALSE;
  if (command == "window.isVisible") return gtk_widget_get_visible(widget) != FALSE;
  return std::nullopt;
}

services::WindowState MainWindow::current_state() const {
  services::WindowState state;
  state.width = normal_width_;
  state.height = normal_height_;
  state.x = x_;
  state.y = y_;
  state.has_position = has_position_;
  state.maximized = maximized_;
  // A page's full screen ends with the page: a restart must open a normal window.
  state.fullscreen = fullscreen_ && !page_fullscreen_;
  if (window_) {
    // A window waiting in the tray counts as shown: the next start must not open hidden
    // when the program is quit from the tray.
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window_)) || hidden_to_tray_;
    state.decorated = gtk_window_get_decorated(window_);
  }
  return state;
}

void MainWindow::apply_state(const services::WindowState& state, unsigned flags) {
  if (!window_) return;
  using namespace services;
  if ((flags & kStateSize) && state.width > 0 && state.height > 0) {
    normal_width_ = state.width;
    normal_height_ = state.height;
    gtk_window_resize(window_, state.width, state.height);
  }
  if ((flags & kStatePosition) && state.has_position) {
    gtk_window_move(window_, state.x, state.y);
    // A window that opens maximized is never configured at this placement: keep it as the
    // normal one, or the next save would drop it.
    x_ = state.x;
    y_ = state.y;
    has_position_ = true;
  }
  if (flags & kStateDecorations) gtk_window_set_decorated(window_, state.decorated);
  if (flags & kStateMaximized) {
    state.maximized ? gtk_window_maximize(window_) : gtk_window_unmaximize(window_);
  }
  if (flags & kStateFullscreen) {
    state.fullscreen ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
  }
  if (flags & kStateVisible) state.visible ? show() : hide();
}

// Reads all saved windows and writes them all back, so replacing this label's entry keeps those of
// other labels. The flags go to the merge with the old entry and the current state.
Status MainWindow::save_state(unsigned flags) const {
  const std::string path = window_state_path();
  auto states = services::load_window_states(path);
  states[label_] = services::merge_window_state(states[label_], current_state(), flags);
  return services::save_window_states(path, states);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->hide_on_close_ && self->hide_on_close_()) {
    gtk_widget_hide(GTK_WIDGET(self->window_));
    self->hidden_to_tray_ = true;
    return TRUE;
  }
  if (self->close_intercept_) {
    webkit_web_view_evaluate_javascript(
        self->view_, "window.dispatchEvent(new CustomEvent('orvella:close-requested'))", -1,
        nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
  }
  if (auto saved = self->save_state(services::kStateAll); !saved) {
    g_warning("saving the window state failed: %s", saved.error().text.c_str());
  }
  return FALSE;
}

gboolean MainWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  // X reports the side buttons as 8 (back) and 9 (forward); the page knows them as 3 and 4.
  if (event->button != 8 && event->button != 9) return FALSE;
  auto* self = static_cast<MainWindow*>(data);
  const char* script = event->button == 8
                           ? "window.dispatchEvent(new CustomEvent('orvella:side-button', {detail: 3}))"
                           : "window.dispatchEvent(new CustomEvent('orvella:side-button', {detail: 4}))";
  webkit_web_view_evaluate_javascript(self->view_, script, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  // TRUE ends the handling of the two side buttons here; the other buttons returned FALSE above
  // and reach the web view as usual.
  return TRUE;
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Remember the unmaximized placement: that is what a restart restores under "maximized".
  // Not while hidden: the window manager may unmaximize an unmapped window.
  if (!self->maximized_ && !self->fullscreen_ && gtk_widget_get_mapped(GTK_WIDGET(self->window_))) {
    gtk_window_get_size(self->window_, &self->normal_width_, &self->normal_height_);
    gtk_window_get_position(self->window_, &self->x_, &self->y_);
    self->has_position_ = true;
  }
  return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const auto state = event->new_window_state;
  // A window hidden (to the tray) keeps the state it had when it went: the window manager
  // clears maximized and full screen on unmap, and a save from the tray must not say so.
  if (!gtk_widget_get_visible(GTK_WIDGET(self->window_))) return FALSE;
  self->maximized_ = state & GDK_WINDOW_STATE_MAXIMIZED;
  self->fullscreen_ = state & GDK_WINDOW_STATE_FULLSCREEN;
  self->minimized_ = state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  // Only these two types carry a navigation action, so the cast below depends on this check. Other
  // decisions, such as those on responses, keep WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New windows are never opened (links go through the opener service).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri ||
      !bridge::may_show_document(uri)) {
    // Ignoring the decision cancels the load, and TRUE tells WebKit it has been settled. A request
    // without an address is refused as well.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Cleared before the callback, so methods it calls on this object find no window and do not
  // touch freed widgets.
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->destroyed_) self->destroyed_();
}

}  // namespace orvella::app
