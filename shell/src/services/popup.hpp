// The station-page window ("radioPopup"): one ordinary 1024 × 768 window showing a station's
// own player page. Its web view is unrelated to the main one and has its own content manager
// with no message handler, so nothing loaded in it can reach the bridge.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

inline constexpr const char* kPopupName = "radioPopup";
inline constexpr int kPopupWidth = 1024;
inline constexpr int kPopupHeight = 768;

// Documents the popup may show in any frame: web pages and the blank, blob and data
// documents they make. Never the app's own scheme (its storage belongs to the main page).
bool popup_may_show(std::string_view uri);

class Popup {
 public:
  Popup() = default;
  ~Popup() { close(); }
  Popup(const Popup&) = delete;
  Popup& operator=(const Popup&) = delete;

  // The context the popup's view is made in (not owned; outlives the popup). The view is
  // never driven by automation: a driven page waits for the driver, which only knows "main".
  void set_context(WebKitWebContext* context) { context_ = context; }

  // Shows `url` (already checked against the scope) in the popup, made if there is none,
  // and brings it to the front.
  void open(const std::string& url);
  void close();
  bool is_open() const { return window_ != nullptr; }
  WebKitWebView* view() const { return view_; }

 private:
  void create();

  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;    // toplevel, owned by GTK; destroyed by close()
  WebKitWebView* view_ = nullptr;  // child of window_
};

// "popup.open" (in the HTTP scope) and "popup.close". The popup's view cannot reach the
// bridge, so these stay the main page's.
void add_popup_commands(bridge::Dispatcher& dispatcher, Popup& popup);

}  // namespace orvella::services
