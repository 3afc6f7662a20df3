/*
 * Stores named texts as files in one folder and offers them as commands whose disk work runs in
 * the background. Reading, writing, removing and setting aside first check the name, then hold the
 * same mutex, so they do not interleave within one store. A write stages the new text, renames it
 * into place and keeps the old text under a second name until the new one is durable. The side
 * copies have a "~" in their names, which an accepted name cannot hold, so they neither clash with
 * stored files nor can be asked for by name.
 */
#include "services/file_store.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/grants.hpp"
#include "services/background.hpp"

namespace orvella::services {

bool is_flat_file_name(std::string_view name) {
  // An alphanumeric first character rules out ".", ".." and hidden files, and the character set
  // rules out separators. At 128 bytes, a name still has room for the longest suffix added here
  // under the usual 255-byte limit.
  if (name.empty() || name.size() > 128 || !g_ascii_isalnum(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return g_ascii_isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

Status file_name_in_scope(std::string_view command, const nlohmann::json& args) {
  auto name = bridge::arg::text(args, "name");
  if (!name) return name.error();
  // A flawed argument keeps the error from arg::text; a readable name that is not flat is answered
  // as a denied permission.
  if (!is_flat_file_name(name.value())) return Error{bridge::permission_denied(command)};
  return success();
}
namespace {

constexpr std::string_view kPrevious = "~prev";
constexpr std::string_view kStaged = "~new";

// The error number is a parameter so that callers can save errno before a cleanup call changes it.
std::string failure(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + g_strerror(error);
}

}  // namespace

std::string FileStore::path(const std::string& name, std::string_view suffix) const {
  const std::string file = name + std::string(suffix);
  g_autofree char* built = g_build_filename(folder_.c_str(), file.c_str(), nullptr);
  return built;
}

// Expects the caller to hold the mutex. A missing file is an empty optional, which keeps it apart
// from both an empty file and a failed read.
Result<std::optional<std::string>> FileStore::read_path(const std::string& file) const {
  GStatBuf info;
  if (g_stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error{failure("cannot read", file, errno)};
  }
  // The size is tested before loading, so an oversized file is refused without being read into
  // memory.
  if (static_cast<size_t>(info.st_size) > kMaxStoredFileBytes) {
    return Error{"cannot read " + file + ": larger than the store allows"};
  }
  g_autofree char* contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    // The file may vanish between the stat and this read; that gets the same answer as a file
    // missing from the start.
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      return std::optional<std::string>();
    }
    return Error{"cannot read " + file + ": " + error->message};
  }
  return std::optional<std::string>(std::string(contents, length));
}

Result<std::optional<std::string>> FileStore::read(const std::string& name) const {
  if (!is_flat_file_name(name)) return Error{"not a file name: " + name};
  std::lock_guard lock(mutex_);
  return read_path(path(name));
}

// Finds a text only when a write stopped before its last step, since a completed write deletes
// this copy.
Result<std::optional<std::string>> FileStore::read_previous(const std::string& name) const {
  if (!is_flat_file_name(name)) return Error{"not a file name: " + name};
  std::lock_guard lock(mutex_);
  return read_path(path(name, kPrevious));
}

// Renames and unlinks are durable only once the folder itself is synced.
Status FileStore::sync_folder() const {
  const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{failure("cannot open", folder_, errno)};
  const int synced = fsync(fd);
  // Saved at once, because close may overwrite errno.
  const int error = errno;
  close(fd);
  if (synced != 0) return Error{failure("cannot sync", folder_, error)};
  return success();
}

namespace {

// Unlinks a file; one that is not there is no failure.
bool unlink_quietly(const std::string& file) {
  // After a false answer errno still holds the reason, and callers read it straight away.
  return g_unlink(file.c_str()) == 0 || errno == ENOENT;
}

// Writes the whole text to a new file and syncs it before answering.
Status write_synced(const std::string& file, const std::string& text) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{failure("cannot write", file, errno)};
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted call wrote nothing, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in for it.
      const int error = n < 0 ? errno : EIO;
      close(fd);
      return Error{failure("cannot write", file, error)};
    }
    // A write may take only part of the text; the next round continues after the bytes already
    // accepted.
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    return Error{failure("cannot sync", file, error)};
  }
  // Some file systems report a delayed write error only on close, so its result counts too.
  if (close(fd) != 0) return Error{failure("cannot write", file, errno)};
  return success();
}

}  // namespace

Status FileStore::write(const std::string& name, const std::string& text) const {
  if (!is_flat_file_name(name)) return Error{"not a file name: " + name};
  if (text.size() > kMaxStoredFileBytes) return Error{"cannot write " + name + ": too large"};
  std::lock_guard lock(mutex_);
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) {
    return Error{failure("cannot create", folder_, errno)};
  }
  const std::string file = path(name);
  const std::string previous = path(name, kPrevious);
  const std::string staged = path(name, kStaged);
  // A copy left by an earlier write (or an earlier version of the store) is older than the
  // file itself: the file's current text takes its place, as a second name, so the file
  // itself is never missing.
  if (!unlink_quietly(previous)) return Error{failure("cannot replace", previous, errno)};
  // link does not replace an existing name, so the old copy has to be unlinked first. ENOENT means
  // this is the first write and there is no earlier text to keep.
  if (link(file.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
    return Error{failure("cannot keep the previous version of", file, errno)};
  }
  if (!unlink_quietly(staged)) return Error{failure("cannot replace", staged, errno)};
  if (auto written = write_synced(staged, text); !written) {
    unlink_quietly(staged);
    return written;
  }
  // The rename swaps the complete text in atomically: a reader finds the old file or the new one,
  // not a partial one. It comes after the staged file is synced, so the name does not point to
  // text still missing from the disk.
  if (g_rename(staged.c_str(), file.c_str()) != 0) {
    const int error = errno;
    unlink_quietly(staged);
    return Error{failure("cannot replace", file, error)};
  }
  // If this sync fails, the previous copy stays, as the new text may not survive a crash.
  if (auto synced = sync_folder(); !synced) return synced;
  // The new text is durable: the previous one is no longer needed, and must not outlive it
  // (a removed favourite or song stays removed on the disk as well).
  if (!unlink_quietly(previous)) return Error{failure("cannot delete", previous, errno)};
  // The second sync makes the deletion of the previous copy durable as well.
  return sync_folder();
}

Status FileStore::remove(const std::string& name) const {
  if (!is_flat_file_name(name)) return Error{"not a file name: " + name};
  std::lock_guard lock(mutex_);
  const std::string file = path(name);
  // The copies first, the file last: a crash in between leaves the file, so the removal
  // visibly did not happen, rather than a hidden copy of what the user removed.
  std::vector<std::string> copies = {path(name, kPrevious), path(name, kStaged),
                                     path(name, "~prev-new")};
  // As names hold no "~", this prefix matches the copies of this name only: "a~damaged-" does not
  // match those of "ab".
  const std::string damaged = name + "~damaged-";
  if (g_autoptr(GDir) dir = g_dir_open(folder_.c_str(), 0, nullptr)) {
    while (const char* entry = g_dir_read_name(dir)) {
      if (std::string_view(entry).substr(0, damaged.size()) == damaged) {
        copies.push_back(path(entry));
      }
    }
  }
  // Deleting waits until the folder scan is over, so the listing does not change while it is read.
  for (const auto& copy : copies) {
    if (!unlink_quietly(copy)) return Error{failure("cannot remove", copy, errno)};
  }
  if (!unlink_quietly(file)) return Error{failure("cannot remove", file, errno)};
  // Without a folder there was nothing to remove, and sync_folder would fail to open it.
  if (!g_file_test(folder_.c_str(), G_FILE_TEST_IS_DIR)) return success();
  return sync_folder();
}

Result<std::optional<std::string>> FileStore::set_aside(const std::string& name) const {
  if (!is_flat_file_name(name)) return Error{"not a file name: " + name};
  std::lock_guard lock(mutex_);
  const std::string file = path(name);
  if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return std::optional<std::string>();
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree char* stamp = g_date_time_format(now, "%Y%m%dT%H%M%SZ");
  std::string kept;
  // The stamp has whole seconds, so copies made within the same second get "-1", "-2" and so on. A
  // free name is needed because the rename below would replace an existing copy.
  for (int n = 0;; ++n) {
    kept = path(name, "~damaged-" + std::string(stamp) + (n ? "-" + std::to_string(n) : ""));
    if (!g_file_test(kept.c_str(), G_FILE_TEST_EXISTS)) break;
  }
  if (g_rename(file.c_str(), kept.c_str()) != 0) {
    return Error{failure("cannot set aside", file, errno)};
  }
  return std::optional<std::string>(kept);
}

namespace {

using nlohmann::json;

// The answer of a read: the text, or null when there is no such file.
Result<json> text_or_null(Result<std::optional<std::string>> text) {
  if (!text) return text.error();
  return text.value() ? json(*text.value()) : json(nullptr);
}

Result<json> null_when_done(Status done) {
  if (!done) return done.error();
  return json(nullptr);
}

}  // namespace

void add_file_store_commands(bridge::Dispatcher& dispatcher,
                             std::shared_ptr<const FileStore> files) {
  using bridge::Reply;
  constexpr auto kName = bridge::Scope::kFileName;
  // Relies on file_name_in_scope having accepted the arguments, so "name" is present and a string.
  auto name_of = [](const json& args) { return args["name"].get<std::string>(); };
  // The reads answer the text (for "files.setAside", the kept copy's path), or null.
  using Read = Result<std::optional<std::string>> (FileStore::*)(const std::string&) const;
  auto add_read = [&](const char* command, Read read) {
    dispatcher.must_add({command, kName, file_name_in_scope}, [=](const json& args, Reply reply) {
      // The closure has its own copy of the name and a share of the store, so both outlive this
      // call while the worker runs.
      run_in_background(
          [files, read, name = name_of(args)] { return text_or_null(((*files).*read)(name)); },
          std::move(reply));
    });
  };
  add_read("files.read", &FileStore::read);
  add_read("files.readPrevious", &FileStore::read_previous);
  add_read("files.setAside", &FileStore::set_aside);
  dispatcher.must_add({"files.write", kName, file_name_in_scope},
                      [=](const json& args, Reply reply) {
                        auto text = bridge::arg::text(args, "text");
                        // A missing or unusable text is answered here, before background work
                        // starts.
                        if (!text) return reply(text.error());
                        run_in_background(
                            [files, name = name_of(args), text = std::move(text.value())] {
                              return null_when_done(files->write(name, text));
                            },
                            std::move(reply));
                      });
  dispatcher.must_add({"files.remove", kName, file_name_in_scope}, [=](const json& args,
                                                                       Reply reply) {
    run_in_background([files, name = name_of(args)] { return null_when_done(files->remove(name)); },
                      std::move(reply));
  });
}

}  // namespace orvella::services
