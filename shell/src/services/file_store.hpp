// The page's file store as real files: one flat folder under the app's data folder, so the
// signed-out lists outlive a damaged web storage (WebKit silently replaces a damaged one).
// Names are flat (is_flat_file_name): no folders, no way out of the folder.
// Every write replaces the file atomically; the version before it is kept as "<name>~prev"
// only while the new text is not yet durable, and goes once it is. "~" is outside the
// page's names, so the page cannot touch those copies.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <orvella/result.hpp>
#include "bridge/dispatcher.hpp"

namespace orvella::services {

// A name in the page's file store: one flat name ([A-Za-z0-9][A-Za-z0-9._-]*, at most 128
// characters), so no path can leave the store's folder or reach the copies it keeps.
bool is_flat_file_name(std::string_view name);

// The scope of the "files.*" commands that name a file: {name} a flat name.
Status file_name_in_scope(std::string_view command, const nlohmann::json& args);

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

// "files.read", "files.write", "files.remove", "files.readPrevious", "files.setAside": each
// runs on a worker thread, so the main loop never waits on the disk.
void add_file_store_commands(bridge::Dispatcher& dispatcher,
                             std::shared_ptr<const FileStore> files);

}  // namespace orvella::services
