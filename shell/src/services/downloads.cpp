/*
 * Takes a web view's download from its start to a result event in the page. An accepted download
 * gets handlers for its destination, failure and end; the destination comes at once from the fixed
 * folder or later from a save dialog. The outcome travels as a mark on the download object:
 * refusals and failures set it, and the end handler reads it, taking no mark as "finished". WebKit
 * emits "finished" after "failed" as well, so the end handler alone reports to the page.
 */
#include "services/downloads.hpp"

#include <nlohmann/json.hpp>

namespace orvella::services {
namespace {

constexpr size_t kNameLimit = 255;
constexpr size_t kExtensionLimit = 16;
// Per-download marks, kept on the download object itself.
constexpr const char* kFailedKey = "orvella-download-failed";
constexpr const char* kDialogKey = "orvella-download-dialog";

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back while the first byte to be dropped is a continuation byte. With limit 3, "abé" (4
  // bytes) has the second byte of "é" at index 3, so the cut moves to 2 and gives "ab".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  // Repairing the encoding comes first, as the cut at the end of this function relies on
  // well-formed sequences.
  g_autofree char* valid = g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size()));
  std::string name = valid;
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  // Runs after the separators are replaced: "../a.txt" is ".._a.txt" by now and becomes "_a.txt".
  // A name of dots and spaces alone ends up empty and falls through to "download".
  const size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  const size_t last = name.find_last_not_of(' ');
  name = last == std::string::npos ? std::string() : name.substr(0, last + 1);
  if (name.empty()) return "download";
  if (name.size() > kNameLimit) {
    // The extension's size includes its dot, so at most 15 bytes may follow it; a longer tail
    // counts as part of the name and may be cut. For a 300-byte name ending in ".json", 5 bytes
    // are set apart, the 295 before them are cut to at most 250, and the result fits in 255.
    const size_t dot = name.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kExtensionLimit) {
      extension = name.substr(dot);
    }
    name = utf8_prefix(name.substr(0, name.size() - extension.size()), kNameLimit - extension.size()) +
           extension;
  }
  return name;
}

std::string download_event_script(std::string_view result) {
  // Building the detail as JSON leaves the quoting and escaping of `result` to the library before
  // it enters the script.
  const nlohmann::json detail = {{"result", std::string(result)}};
  return "window.dispatchEvent(new CustomEvent('orvella:download', {detail: " + detail.dump() +
         "}));";
}

Downloads::Downloads(WebKitWebContext* context, std::function<WebKitWebView*()> main_view,
                     std::function<GtkWindow*()> parent, std::optional<std::string> fixed_folder)
    : context_(context),
      main_view_(std::move(main_view)),
      parent_(std::move(parent)),
      fixed_folder_(std::move(fixed_folder)) {
  g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

// The context holds a bare pointer to this object, so the handler must go with it. The context
// itself has to be alive at this point.
Downloads::~Downloads() { g_signal_handlers_disconnect_by_data(context_, this); }

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  WebKitWebView* main = self->main_view_();
  // Only the page's own saves: the popup's station pages never write to the disk.
  if (!main || webkit_download_get_web_view(download) != main) {
    // No handler is connected yet, so this cancellation sends the page no event.
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean Downloads::on_decide(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  const std::string name = safe_file_name(suggested ? suggested : "");
  if (self->fixed_folder_) {
    g_autofree char* path = g_build_filename(self->fixed_folder_->c_str(), name.c_str(), nullptr);
    g_autofree char* uri = g_filename_to_uri(path, nullptr, nullptr);
    // Nobody was asked, so nothing is replaced: a name already there fails the save. This
    // check is the guard: WebKit replaces a page's blob save even with allow-overwrite off.
    if (!uri || g_file_test(path, G_FILE_TEST_EXISTS)) {
      // The mark is set before cancelling, because the cancellation reaches on_failed as
      // "cancelled by user" and would otherwise be recorded as "cancelled" rather than "failed".
      g_object_set_data(G_OBJECT(download), kFailedKey, const_cast<char*>("failed"));
      webkit_download_cancel(download);
      return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    return TRUE;
  }
  // The toolkit's own words, in the desktop's language.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(g_dgettext("gtk30", "Save File"), self->parent_(),
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(chooser, folder);
  }
  // This only fills in the name field; the user may still change both name and folder.
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The download waits for its destination while the dialog is open.
  g_object_set_data_full(G_OBJECT(download), kDialogKey, dialog, g_object_unref);
  // The extra reference keeps the download alive until the user answers; on_dialog_response
  // releases it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void Downloads::on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The reference taken when the dialog was connected.
  g_autoptr(WebKitDownload) download = static_cast<WebKitDownload*>(data);
  // Closing the dialog counts like pressing Cancel: a response other than accept leaves this null
  // and cancels the download.
  g_autofree char* uri = response == GTK_RESPONSE_ACCEPT
                             ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))
                             : nullptr;
  if (uri) {
    // The dialog has asked the user before an existing file is chosen.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
  } else {
    webkit_download_cancel(download);
  }
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(on_dialog_response),
                                       download);
  // Drops the reference that kept the dialog alive, so it stays the last step that concerns the
  // dialog.
  g_object_set_data(G_OBJECT(download), kDialogKey, nullptr);
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer) {
  const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                         WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  // A save refused on purpose keeps its own mark.
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  // The marks are string literals, so the object data needs no destroy function.
  g_object_set_data(G_OBJECT(download), kFailedKey,
                    const_cast<char*>(cancelled ? "cancelled" : "failed"));
  if (!cancelled) g_warning("saving a file failed: %s", error ? error->message : "unknown error");
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* failed = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kFailedKey));
  static_cast<Downloads*>(data)->report(download, failed ? failed : "finished");
}

void Downloads::report(WebKitDownload* download, const char* result) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The main view is asked for again, as it may have gone or changed since the download started;
  // the result is then dropped.
  if (!view || view != main_view_()) return;
  const std::string script = download_event_script(result);
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace orvella::services
