/*
 * Lets the user choose a playlist file and answers with its text. pick shows the dialog and parks
 * the reply; on_response takes the reply back and hands the chosen path to a background job that
 * runs read_import_file. The open dialog's pointer doubles as the busy flag, so it is cleared as
 * soon as a response arrives, before the file is read. Unsuitable files come back as a normal
 * answer with a reason, while failures to open or read are errors.
 */
#include "services/import_picker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "services/background.hpp"

namespace orvella::services {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> kSuffixes = {".m3u", ".m3u8", ".pls", ".xspf"};

json refused(const std::string& name, const char* reason) {
  return json{{"name", name}, {"refused", reason}};
}

}  // namespace

// Compares the tail of the name without regard to ASCII case: for "radio.M3U8" the last 5 of 10
// characters match ".m3u8". The name must be longer than the suffix, so a bare ".m3u" is not
// accepted.
bool is_import_file_name(std::string_view name) {
  return std::any_of(kSuffixes.begin(), kSuffixes.end(), [&](std::string_view suffix) {
    return name.size() > suffix.size() &&
           g_ascii_strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(),
                               suffix.size()) == 0;
  });
}

Result<json> read_import_file(const std::string& path) {
  // The display form is valid UTF-8 even when the name on disk is not, so it can go into JSON; the
  // file is still opened by its original path.
  g_autofree char* base = g_filename_display_basename(path.c_str());
  const std::string name = base;
  if (!is_import_file_name(name)) return refused(name, "wrongType");
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the
  // opened file itself, so nothing can be swapped in between.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Error{"cannot open " + name + ": " + std::strerror(errno)};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return refused(name, "notFile");
  }
  std::string bytes;
  // One byte over the limit tells a file that just fits from one that is too large: 1048576 bytes
  // pass, while a 1048577th means "tooLarge".
  bytes.resize(kImportFileLimit + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno before the message is built.
      const int error = errno;
      close(fd);
      return Error{"cannot read " + name + ": " + std::strerror(error)};
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > kImportFileLimit) return refused(name, "tooLarge");
  bytes.resize(got);
  // Must come before the conversions: their result is taken as a C string, which would end at the
  // first NUL.
  if (bytes.find('\0') != std::string::npos) return refused(name, "notText");
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return json{{"name", name}, {"text", bytes}};
  }
  // Older lists are in the system's 8-bit code page; the page decides whether what is
  // read is a list.
  g_autofree char* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                         "WINDOWS-1252", nullptr, nullptr, nullptr);
  // Windows-1252 leaves a few byte values undefined, such as 0x81, and the conversion then fails.
  // ISO-8859-1 maps every byte, so it serves as the fallback.
  if (!converted) {
    converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "ISO-8859-1",
                          nullptr, nullptr, nullptr);
  }
  if (!converted) return refused(name, "notText");
  return json{{"name", name}, {"text", std::string(converted)}};
}

ImportPicker::ImportPicker(std::function<GtkWindow*()> parent, std::optional<std::string> fixed_file)
    : parent_(std::move(parent)), fixed_file_(std::move(fixed_file)) {}

ImportPicker::~ImportPicker() {
  if (dialog_) {
    // Disconnected before the dialog is destroyed, so on_response cannot run with a picker that is
    // going away.
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_));
    g_clear_object(&dialog_);
  }
}

void ImportPicker::pick(bridge::Reply reply) {
  if (dialog_) return reply(Error{"a file dialog is already open"});
  // This path leaves dialog_ unset, so the one-at-a-time check above does not limit these picks.
  if (fixed_file_) {
    run_in_background([path = *fixed_file_] { return read_import_file(path); }, std::move(reply));
    return;
  }
  // The toolkit's own words, in the desktop's language.
  dialog_ = gtk_file_chooser_native_new(g_dgettext("gtk30", "Open File"), parent_(),
                                        GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "M3U, PLS, XSPF");
  // Patterns are matched by case: the common spellings of each kind.
  for (const char* pattern : {"*.m3u", "*.M3U", "*.m3u8", "*.M3U8", "*.pls", "*.PLS", "*.xspf",
                              "*.XSPF"}) {
    gtk_file_filter_add_pattern(filter, pattern);
  }
  gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
  // Parked before the dialog is shown, since on_response answers through it.
  pending_ = std::move(reply);
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
}

void ImportPicker::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<ImportPicker*>(data);
  // Any response other than accept leaves the path null, which is answered as null below.
  g_autofree char* path = response == GTK_RESPONSE_ACCEPT
                              ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                              : nullptr;
  // The picker's state is reset before any answer goes out, so a new pick can start by then.
  bridge::Reply reply = std::move(self->pending_);
  self->pending_ = nullptr;
  g_signal_handlers_disconnect_by_data(dialog, self);
  g_clear_object(&self->dialog_);
  if (!reply) return;
  if (!path) return reply(json(nullptr));
  // The path is copied into the job because the original string is freed when this handler
  // returns.
  run_in_background([file = std::string(path)] { return read_import_file(file); },
                    std::move(reply));
}

void add_import_picker_commands(bridge::Dispatcher& dispatcher,
                                std::function<ImportPicker*()> picker) {
  dispatcher.must_add({"files.pickImport"},
                      [picker = std::move(picker)](const nlohmann::json&, bridge::Reply reply) {
                        // Looked up on each call, so the command can be registered before the
                        // window exists.
                        ImportPicker* current = picker();
                        if (!current) return reply(Error{"'main' WebviewWindow not found"});
                        current->pick(std::move(reply));
                      });
}

}  // namespace orvella::services
