/*
 * Builds per-user paths from GLib's XDG base folders and the application identifier; only
 * ensure_private_folder touches the disk, so the other functions may return paths that don't exist
 * yet.
 */
#include "app/paths.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "identity.hpp"

namespace orvella::app {
namespace {

std::string under(const char* base) {
  g_autofree char* path = g_build_filename(base, identity::kIdentifier, nullptr);
  // The returned std::string copies the text before g_autofree releases it.
  return path;
}

}  // namespace

std::string config_folder() {
  return under(g_get_user_config_dir());
}
std::string data_folder() {
  return under(g_get_user_data_dir());
}
std::string cache_folder() {
  return under(g_get_user_cache_dir());
}

std::string window_state_path() {
  g_autofree char* path =
      g_build_filename(config_folder().c_str(), identity::kWindowStateFile, nullptr);
  return path;
}

std::string file_store_folder() {
  g_autofree char* path = g_build_filename(data_folder().c_str(), "files", nullptr);
  return path;
}

Status ensure_private_folder(const std::string& path) {
  // mkdir gives 0700 only to folders it creates, so chmod also tightens one that already existed.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0 || g_chmod(path.c_str(), 0700) != 0) {
    return Error{"cannot create private folder " + path + ": " + g_strerror(errno)};
  }
  return success();
}

}  // namespace orvella::app
