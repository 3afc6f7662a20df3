// Files the page saves (the user file): the web view's downloads. The user picks the
// destination in the desktop's save dialog, which asks before replacing a file; the page
// hears how each save ended through the window event "orvella:download".
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::services {

// A name the page suggested, made safe to create in a folder: no folder separators or
// control characters, no leading dots or spaces (hidden files, "." and ".."), valid UTF-8,
// at most 255 bytes with the extension kept; "download" when nothing is left.
std::string safe_file_name(std::string_view suggested);

// The page's event for a finished save: result is "finished", "failed" or "cancelled".
std::string download_event_script(std::string_view result);

class Downloads {
 public:
  // `main_view` gives the one web view whose downloads are served (others are cancelled),
  // `parent` the window the dialog belongs to. `fixed_folder`: a test hook that saves into
  // that folder under the safe name without asking, and never replaces a file.
  Downloads(WebKitWebContext* context, std::function<WebKitWebView*()> main_view,
            std::function<GtkWindow*()> parent, std::optional<std::string> fixed_folder);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer download);

  void report(WebKitDownload* download, const char* result);

  WebKitWebContext* context_;
  std::function<WebKitWebView*()> main_view_;
  std::function<GtkWindow*()> parent_;
  std::optional<std::string> fixed_folder_;
};

}  // namespace orvella::services
