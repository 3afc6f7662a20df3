// The root step of an update, as the installed helper runs it under pkexec: the package
// the user's copy downloaded is copied into a folder only root can write, verified there
// (signature, then the package's own name and version) and only then installed, so the
// file root installs is the file root verified. Kept apart from the helper's main so its
// checks can be tested without root.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvella/result.hpp>

namespace orvella::updates {

// The package name every update must carry.
inline constexpr std::string_view kPackageName = "orvella";

struct PackageFields {
  std::string name;
  std::string version;
};

// The "Package:" and "Version:" lines as `dpkg-deb -f FILE Package Version` prints them.
Result<PackageFields> parse_control_fields(std::string_view text);

// The upstream part of a package version: a "N:" epoch and a "-revision" dropped.
std::string upstream_version(std::string_view version);

// The package is ours and is the release the signature names.
Status check_package_fields(const PackageFields& fields, std::string_view signed_version);

// A fresh folder (0700) under `base`, which is made 0700 when missing and refused when it
// is a link, not a folder, or not the caller's own.
Result<std::string> make_staging_dir(const std::string& base);

// Copies the regular file `source` into `dir`/`name` (0600), never through a link, a FIFO
// or a device, at most `cap` bytes. With `owner`, the file must belong to that user: root
// copies only what the asking user could have offered.
Result<std::string> stage_file(const std::string& source, const std::string& dir,
                               const std::string& name, size_t cap, std::optional<uid_t> owner);

// Removes the staging folder and what it holds (one level: the helper puts files only).
void remove_staging_dir(const std::string& dir);

}  // namespace orvella::updates
