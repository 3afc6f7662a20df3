// A station list the user opens for import: chosen in the desktop's open dialog
// (GtkFileChooserNative, which is the desktop portal's dialog where one is present), never
// a path the page names. The page gets the file's text and base name, or why it was
// refused; a cancelled dialog answers null.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"

namespace orvella::services {

// A station list is small: the largest a user keeps is well under this.
inline constexpr size_t kImportFileLimit = 1024 * 1024;

// Whether the name ends in one of the accepted kinds (.m3u, .m3u8, .pls, .xspf; any case).
bool is_import_file_name(std::string_view name);

// Reads a chosen file: {name, text} (text as UTF-8: a file that is not UTF-8 is read as
// Windows-1252, as older players wrote them), or {name, refused} with "wrongType",
// "tooLarge", "notText" (a NUL byte: binary) or "notFile" (no regular file: a FIFO or a
// device would block or never end). Never reads more than the limit and one byte.
Result<nlohmann::json> read_import_file(const std::string& path);

class ImportPicker {
 public:
  // `parent`: the window the dialog belongs to. `fixed_file`: a test hook (automation
  // only) that answers every pick with that file, as if chosen, without the dialog.
  ImportPicker(std::function<GtkWindow*()> parent, std::optional<std::string> fixed_file);
  ~ImportPicker();
  ImportPicker(const ImportPicker&) = delete;
  ImportPicker& operator=(const ImportPicker&) = delete;

  // One dialog at a time: a second pick while one is open is refused.
  void pick(bridge::Reply reply);

 private:
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer self);

  std::function<GtkWindow*()> parent_;
  std::optional<std::string> fixed_file_;
  GtkFileChooserNative* dialog_ = nullptr;
  bridge::Reply pending_;
};

// "files.pickImport". `picker` is the window's picker, null before the window is made.
void add_import_picker_commands(bridge::Dispatcher& dispatcher,
                                std::function<ImportPicker*()> picker);

}  // namespace orvella::services
