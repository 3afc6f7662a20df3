/*
 * Keeps small texts as files in one folder and holds a single lock through each operation, so the
 * several file steps of one call never interleave with another call on the same object. Each
 * public method first refuses a name that is not flat, then builds its paths from the name plus a
 * suffix starting with "~" for the kept copies. A missing file is an ordinary outcome: reading or
 * setting aside answers nothing, and removing succeeds.
 */
#include "services/file_store.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/grants.hpp"

namespace orvella::services {
namespace {

constexpr std::string_view kPrevious = "~prev";

std::string failure(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + g_strerror(error);
}

}  // namespace

std::string FileStore::path(const std::string& name, std::string_view suffix) const {
  const std::string file = name + std::string(suffix);
  g_autofree char* built = g_build_filename(folder_.c_str(), file.c_str(), nullptr);
  return built;
}

Result<std::optional<std::string>> FileStore::read(const std::string& name) const {
  if (!bridge::is_flat_file_name(name)) return Error{"not a file name: " + name};
  std::lock_guard lock(mutex_);
  const std::string file = path(name);
  GStatBuf info;
  if (g_stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error{failure("cannot read", file, errno)};
  }
  // The size is checked before loading, so an oversized file never fills memory.
  if (static_cast<size_t>(info.st_size) > kMaxStoredFileBytes) {
    return Error{"cannot read " + file + ": larger than the store allows"};
  }
  g_autofree char* contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    // The lock does not bind other processes, so the file can vanish after the size check; that
    // counts as missing too.
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      return std::optional<std::string>();
    }
    return Error{"cannot read " + file + ": " + error->message};
  }
  return std::optional<std::string>(std::string(contents, length));
}

Status FileStore::write(const std::string& name, const std::string& text) const {
  if (!bridge::is_flat_file_name(name)) return Error{"not a file name: " + name};
  if (text.size() > kMaxStoredFileBytes) return Error{"cannot write " + name + ": too large"};
  std::lock_guard lock(mutex_);
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) {
    return Error{failure("cannot create", folder_, errno)};
  }
  const std::string file = path(name);
  // Keep the current version: a second name for it first, so the file itself is never
  // missing, then the new text replaces it in one rename.
  const std::string previous = path(name, kPrevious);
  const std::string staged = path(name, "~prev-new");
  // link() refuses an existing target, so a name left by an interrupted write has to go first.
  g_unlink(staged.c_str());
  if (link(file.c_str(), staged.c_str()) == 0) {
    // If the last write failed after this step, both names already mean the same file and the
    // rename does nothing; the leftover staged name is cleared by the next write.
    if (g_rename(staged.c_str(), previous.c_str()) != 0) {
      return Error{failure("cannot keep the previous version of", file, errno)};
    }
  } else if (errno != ENOENT) {
    return Error{failure("cannot keep the previous version of", file, errno)};
  }
  g_autoptr(GError) error = nullptr;
  // Consistent mode puts a new file under the name. Writing in place would also change the
  // previous version, which is a hard link to the old one.
  if (!g_file_set_contents_full(
          file.c_str(), text.data(), static_cast<gssize>(text.size()),
          GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
          0600, &error)) {
    return Error{"cannot write " + file + ": " + error->message};
  }
  return success();
}

Status FileStore::remove(const std::string& name) const {
  if (!bridge::is_flat_file_name(name)) return Error{"not a file name: " + name};
  std::lock_guard lock(mutex_);
  const std::string file = path(name);
  // This replaces any earlier previous version; when the file is missing, that earlier one stays.
  if (g_rename(file.c_str(), path(name, kPrevious).c_str()) != 0 && errno != ENOENT) {
    return Error{failure("cannot remove", file, errno)};
  }
  return success();
}

Result<std::optional<std::string>> FileStore::set_aside(const std::string& name) const {
  if (!bridge::is_flat_file_name(name)) return Error{"not a file name: " + name};
  std::lock_guard lock(mutex_);
  const std::string file = path(name);
  if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return std::optional<std::string>();
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree char* stamp = g_date_time_format(now, "%Y%m%dT%H%M%SZ");
  std::string kept;
  // The rename would overwrite an existing copy, so a second one within the same second gets "-1",
  // the next "-2".
  for (int n = 0;; ++n) {
    kept = path(name, "~damaged-" + std::string(stamp) + (n ? "-" + std::to_string(n) : ""));
    if (!g_file_test(kept.c_str(), G_FILE_TEST_EXISTS)) break;
  }
  if (g_rename(file.c_str(), kept.c_str()) != 0) {
    return Error{failure("cannot set aside", file, errno)};
  }
  return std::optional<std::string>(kept);
}

}  // namespace orvella::services
