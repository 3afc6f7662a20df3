/*
 * Copies a downloaded package into a private folder and checks what the package says about itself.
 * make_staging_dir gives a fresh folder, stage_file copies one file into it and returns the copy's
 * path, and remove_staging_dir clears the folder away. parse_control_fields turns the package's
 * printed fields into PackageFields, which check_package_fields holds against the expected name
 * and the signed version. The functions share no state and do not enforce an order, so the caller
 * must stage first and then check the staged copy, not the source.
 */
#include "updates/install_step.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "updates/signature.hpp"

namespace orvella::updates {
namespace {

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// Closes the descriptor on each return path. It must not be copied, since both holders would close
// the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Lines without a colon and unknown keys are skipped, but a repeated Package or Version is an
// error, so no later line can replace a value already read. Only the first colon splits the line:
// "Version: 1:6.5.10-2" keeps the value "1:6.5.10-2", epoch included.
Result<PackageFields> parse_control_fields(std::string_view text) {
  PackageFields fields;
  bool has_name = false, has_version = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string value = trim(line.substr(colon + 1));
    if (key == "Package") {
      if (has_name) return Error{"the package names itself twice"};
      fields.name = value;
      has_name = true;
    } else if (key == "Version") {
      if (has_version) return Error{"the package gives its version twice"};
      fields.version = value;
      has_version = true;
    }
  }
  if (!has_name || fields.name.empty()) return Error{"the package does not say its name"};
  if (!has_version || fields.version.empty()) return Error{"the package does not say its version"};
  return fields;
}

// Cuts at the first colon and the last dash: "1:6.5.10-2" becomes "6.5.10-2", then "6.5.10".
std::string upstream_version(std::string_view version) {
  if (const auto colon = version.find(':'); colon != std::string_view::npos) {
    version.remove_prefix(colon + 1);
  }
  if (const auto dash = version.rfind('-'); dash != std::string_view::npos) {
    version = version.substr(0, dash);
  }
  return std::string(version);
}

Status check_package_fields(const PackageFields& fields, std::string_view signed_version) {
  if (fields.name != kPackageName) {
    return Error{"the signed package is \"" + fields.name + "\", not \"" +
                 std::string(kPackageName) + "\""};
  }
  // Compared as numbers, not text, so "6.5" matches a signed "6.5.0". An upstream part that is not
  // dotted numbers, such as "6.5~rc1", counts as a mismatch.
  const std::string upstream = upstream_version(fields.version);
  auto same = compare_versions(upstream, signed_version);
  if (!same || same.value() != 0) {
    return Error{"the package's version " + fields.version + " is not the signed version " +
                 std::string(signed_version)};
  }
  return success();
}

Result<std::string> make_staging_dir(const std::string& base) {
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"the staging folder cannot be made: " + base + ": " + std::strerror(errno)};
  }
  // lstat does not follow a link, so a link left at `base` fails the folder test even when it
  // points to a folder.
  struct stat info {};
  if (::lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Error{"the staging folder is not a folder: " + base};
  }
  if (info.st_uid != ::geteuid()) return Error{"the staging folder belongs to another user: " + base};
  // An existing folder keeps its old mode through mkdir, so the mode is set again here.
  if (::chmod(base.c_str(), 0700) != 0) {
    return Error{"the staging folder cannot be made private: " + base};
  }
  std::string pattern = base + "/update-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    return Error{"the staging folder cannot be made: " + base + ": " + std::strerror(errno)};
  }
  return std::string(buffer.data());
}

Result<std::string> stage_file(const std::string& source, const std::string& dir,
                               const std::string& name, size_t cap, std::optional<uid_t> owner) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below then
  // refuses it.
  Fd in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (in.fd < 0) {
    return Error{"the downloaded file cannot be read: " + source + ": " + std::strerror(errno)};
  }
  struct stat info {};
  // The checks ask the open descriptor, not the path, so they hold for the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return Error{"the downloaded file is not a plain file: " + source};
  }
  if (owner && info.st_uid != *owner) {
    return Error{"the downloaded file does not belong to the user asking: " + source};
  }
  if (static_cast<unsigned long long>(info.st_size) > cap) {
    return Error{"the downloaded file is larger than " + std::to_string(cap) + " bytes"};
  }
  const std::string target = dir + "/" + name;
  // O_EXCL makes an existing `name` an error, so a staged file is never overwritten. After a later
  // failure the partial copy stays until remove_staging_dir.
  Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return Error{"the staged copy cannot be made: " + target};
  std::vector<char> buffer(1 << 16);
  size_t total = 0;
  while (true) {
    const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{"the downloaded file cannot be read: " + source};
    if (got == 0) break;
    total += static_cast<size_t>(got);
    // The file may grow while it is read: the cap holds for what is copied.
    if (total > cap) return Error{"the downloaded file is larger than " + std::to_string(cap) + " bytes"};
    // write may take fewer bytes than asked, so the rest of the piece is offered again until all
    // of it is out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.fd, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return Error{"the staged copy cannot be written: " + target};
      done += put;
    }
  }
  if (::fsync(out.fd) != 0) return Error{"the staged copy cannot be written: " + target};
  return target;
}

// Failures are ignored. A subfolder is not unlinked, and rmdir then leaves the whole folder in
// place.
void remove_staging_dir(const std::string& dir) {
  if (DIR* folder = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(folder);
  }
  ::rmdir(dir.c_str());
}

}  // namespace orvella::updates
