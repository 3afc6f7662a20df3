// orvella-install-update (installed as /usr/libexec/orvella/install-update and run
// through pkexec with its own polkit action): the root step of an update.
//
//   install-update deb|rpm PACKAGE SIGNATURE
//
// PACKAGE and SIGNATURE are the files the user's copy downloaded and checked. Their
// owner can change them at any time, so nothing is taken from them as they stand: both
// are copied into a fresh folder only root can write, and that copy is verified again
// against the key built into this program (signature, signed version newer than the one
// installed, the package's own name and version) before the package manager gets it.
//
// Exit status: 0 installed; 3 refused (the reason on standard error); 2 wrong use;
// otherwise the installer's own failure (1 in place of the statuses above and pkexec's).
//
// Under the real pkexec (PKEXEC_UID set) nothing of the environment counts. Started
// without pkexec, ORVELLA_TEST_UPDATE_STAGING names the staging folder and turns on the
// tests' stand-ins: the key from ORVELLA_UPDATE_PUBLIC_KEY and the package tools from
// PATH. Only a caller that is already root can start it so, and pkexec clears both.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "updates/install_step.hpp"
#include "updates/signature.hpp"

#ifndef ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY
#define ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY ""
#endif

extern char** environ;

namespace {

using namespace orvella;
using namespace orvella::updates;

constexpr int kRefused = 3;
constexpr int kUsage = 2;
constexpr size_t kPackageCap = 256u * 1024 * 1024;
constexpr size_t kSignatureCap = 64 * 1024;
constexpr const char* kStagingBase = "/var/cache/orvella-update";

struct Mode {
  bool test = false;
  std::string key;
  std::string staging_base = kStagingBase;
  std::optional<uid_t> owner;  // the user pkexec names as asking
};

Mode read_mode() {
  Mode mode;
  mode.key = ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY;
  const char* pkexec_uid = std::getenv("PKEXEC_UID");
  const char* staging = std::getenv("ORVELLA_TEST_UPDATE_STAGING");
  if (pkexec_uid) {
    char* end = nullptr;
    const unsigned long uid = std::strtoul(pkexec_uid, &end, 10);
    if (end && *end == '\0' && end != pkexec_uid) mode.owner = static_cast<uid_t>(uid);
  } else if (staging && *staging) {
    mode.test = true;
    mode.staging_base = staging;
    const char* key = std::getenv("ORVELLA_UPDATE_PUBLIC_KEY");
    mode.key = key ? key : "";
  }
  return mode;
}

// A package tool: its fixed path as root, the PATH's one for the tests' stand-ins.
std::string tool(const Mode& mode, const char* name) {
  return mode.test ? std::string(name) : std::string("/usr/bin/") + name;
}

struct Ran {
  int status = -1;  // exit status; -1 when it did not start or ended by a signal
  std::string out;
};

// Runs argv; with `capture`, its standard output is read (standard error passes through).
Ran run(const Mode& mode, const std::vector<std::string>& args, bool capture) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    if (::pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    // The installer's chatter goes to standard error, which the player shows on failure.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }
  pid_t pid = 0;
  const int spawned = mode.test ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                                : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Ran ran;
  if (capture) {
    ::close(pipe_fds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t got = 0;
      // Read to the end (a child must never block on a full pipe), keeping the first 64 KiB.
      while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0 && ran.out.size() < 65536) ran.out.append(buffer, static_cast<size_t>(got));
      }
    }
    ::close(pipe_fds[0]);
  }
  if (spawned != 0) return ran;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

// The version of the installed "orvella", as its package manager knows it.
Result<std::string> installed_version(const Mode& mode, bool rpm) {
  const Ran ran = rpm ? run(mode, {tool(mode, "rpm"), "-q", "--qf", "%{VERSION}", "orvella"}, true)
                      : run(mode, {tool(mode, "dpkg-query"), "-W", "-f=${db:Status-Abbrev}${Version}",
                                   "orvella"}, true);
  std::string out = ran.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (ran.status != 0) return Error{"orvella is not installed from a package here"};
  if (!rpm) {
    if (!out.starts_with("ii ")) return Error{"orvella is not installed from a package here"};
    out.erase(0, 3);
    out.erase(0, out.find_first_not_of(' ') == std::string::npos ? out.size()
                                                                 : out.find_first_not_of(' '));
  }
  out = upstream_version(out);
  if (auto readable = compare_versions(out, out); !readable) {
    return Error{"the installed version is unreadable: " + out};
  }
  return out;
}

Result<PackageFields> package_fields(const Mode& mode, bool rpm, const std::string& path) {
  const Ran ran = rpm ? run(mode, {tool(mode, "rpm"), "-qp", "--qf", "Package: %{NAME}\\nVersion: %{VERSION}\\n", path}, true)
                      : run(mode, {tool(mode, "dpkg-deb"), "-f", path, "Package", "Version"}, true);
  if (ran.status != 0) return Error{"the package's own fields cannot be read"};
  return parse_control_fields(ran.out);
}

int refuse(const std::string& reason) {
  std::cerr << "refused: " << reason << "\n";
  return kRefused;
}

int install(const Mode& mode, bool rpm, const std::string& package_path,
            const std::string& signature_path) {
  if (mode.key.empty()) return refuse("this build has no update key");
  auto key = parse_public_key(mode.key);
  if (!key) return refuse(key.error().text);
  auto installed = installed_version(mode, rpm);
  if (!installed) return refuse(installed.error().text);

  auto dir = make_staging_dir(mode.staging_base);
  if (!dir) return refuse(dir.error().text);
  struct Cleanup {
    std::string dir;
    ~Cleanup() { remove_staging_dir(dir); }
  } cleanup{dir.value()};

  auto signature = stage_file(signature_path, dir.value(), "update.minisig", kSignatureCap, mode.owner);
  if (!signature) return refuse(signature.error().text);
  auto package = stage_file(package_path, dir.value(), rpm ? "update.rpm" : "update.deb",
                            kPackageCap, mode.owner);
  if (!package) return refuse(package.error().text);

  std::string signature_text;
  if (FILE* file = std::fopen(signature.value().c_str(), "rb")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) signature_text.append(buffer, got);
    std::fclose(file);
  }
  auto release = verify_package(key.value(), signature_text, package.value(), installed.value());
  if (!release) return refuse(release.error().text);
  auto fields = package_fields(mode, rpm, package.value());
  if (!fields) return refuse(fields.error().text);
  if (auto ours = check_package_fields(fields.value(), release.value().version); !ours) {
    return refuse(ours.error().text);
  }

  const Ran ran = rpm ? run(mode, {tool(mode, "rpm"), "-U", package.value()}, false)
                      : run(mode, {tool(mode, "apt-get"), "install", "-y", package.value()}, false);
  if (ran.status == 0) return 0;
  if (ran.status < 0) {
    std::cerr << "the installer did not start or was stopped\n";
    return 1;
  }
  return ran.status == kRefused || ran.status == kUsage || ran.status >= 126 ? 1 : ran.status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "deb") != 0 && std::strcmp(argv[1], "rpm") != 0)) {
    std::cerr << "usage: install-update deb|rpm PACKAGE SIGNATURE\n";
    return kUsage;
  }
  ::umask(077);
  return install(read_mode(), std::strcmp(argv[1], "rpm") == 0, argv[2], argv[3]);
}
