// The page's file store as real files: one flat folder under the app's data folder, so the
// signed-out lists outlive a damaged web storage (WebKit silently replaces a damaged one).
// Names are flat (bridge::is_flat_file_name): no folders, no way out of the folder.
// Every write replaces the file atomically; the version before it is kept as "<name>~prev"
// only while the new text is not yet durable, and goes once it is. "~" is outside the
// page's names, so the page cannot touch those copies.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <orvella/result.hpp>

namespace orvella::services {

inline constexpr size_t kMaxStoredFileBytes = 8 * 1024 * 1024;

class FileStore {
 public:
  explicit FileStore(std::string folder) : folder_(std::move(folder)) {}

  const std::string& folder() const { return folder_; }

  // The file's text; nothing when there is no such file.
  Result<std::optional<std::string>> read(const std::string& name) const;
  // Replaces the file: the current version is kept as "<name>~prev", the new text goes to a
  // temporary file that is synced and renamed over the file, the folder is synced, and
  // then the kept version is deleted. A crash in between leaves "<name>~prev" behind.
  Status write(const std::string& name, const std::string& text) const;
  // The file goes with every copy kept beside it (the previous version, the set-aside
  // damaged copies): a removal the user asked for leaves nothing of it readable.
  Status remove(const std::string& name) const;
  // The text of the previous version a write left behind (a crash during the write);
  // nothing when there is none.
  Result<std::optional<std::string>> read_previous(const std::string& name) const;
  // Moves a file the page could not read out of the way, never deleting it; answers the
  // kept copy's path (nothing when there was no such file).
  Result<std::optional<std::string>> set_aside(const std::string& name) const;

 private:
  std::string path(const std::string& name, std::string_view suffix = {}) const;
  Result<std::optional<std::string>> read_path(const std::string& file) const;
  Status sync_folder() const;

  std::string folder_;
  mutable std::mutex mutex_;  // operations run on worker threads; one at a time
};

}  // namespace orvella::services
