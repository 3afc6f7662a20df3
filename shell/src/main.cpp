// Start-up sequence of the orvella executable.

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "identity.hpp"
#include "app/renderer.hpp"
#include "app/shell.hpp"

namespace {

constexpr size_t kStartupStack = 8 * 1024 * 1024;

#ifdef ORVELLA_DEMO_UPDATE_KEY_FILE
// The demo's player: trusts the key the build made for the demo service's update folder
// (none while that file is missing) and runs the demo's stand-in installer, which installs
// nothing.
orvella::app::UpdateTrust update_trust() {
  orvella::app::UpdateTrust trust{"", ORVELLA_DEMO_INSTALLER};
  g_autofree char* key = nullptr;
  if (g_file_get_contents(ORVELLA_DEMO_UPDATE_KEY_FILE, &key, nullptr, nullptr)) {
    trust.public_key = g_strstrip(key);
  }
  return trust;
}
#else
orvella::app::UpdateTrust update_trust() { return orvella::app::release_update_trust(); }
#endif

struct StartupJob {
  const orvella::app::Options* options;
  std::optional<orvella::Result<orvella::app::Config>> result;
};

// The configuration is built on its own thread with a large stack; the main thread waits.
void* build_on_startup_thread(void* data) {
  auto* job = static_cast<StartupJob*>(data);
  job->result = orvella::app::build_config(*job->options, orvella::app::process_env, update_trust());
  return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "fatal: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvella;
  auto options = app::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "%s: %s\n", identity::kPackageName, options.error().text.c_str());
    return 2;
  }
  if (options.value().help) {
    std::fputs(app::help_text().c_str(), stdout);
    return 0;
  }
  if (options.value().version) {
    std::printf("%s %s\n", identity::kProductName, identity::kVersion);
    return 0;
  }

  // Before anything starts WebKit: it reads this once, when its first view is made.
  app::choose_frame_path();

  // Every service registers its bridge commands, then the shell's own command: no window
  // or configuration is needed for that.
  auto shell = std::make_unique<app::Shell>();
  shell->register_services();
  shell->install_commands();

  // The configuration, on the 8 MiB start-up thread.
  StartupJob job{&options.value(), std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStartupStack) != 0 ||
      pthread_create(&thread, &attr, build_on_startup_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "error: building the application context failed during creation: %s\n",
                 job.result ? job.result->error().text.c_str() : "no result");
    return 101;
  }
  shell->configure(std::move(job.result->value()));

  // Window, web view and setup hook once the application activates, then the event loop
  // until the application ends.
  const int status = shell->run(argc, argv);
  if (shell->relaunch_requested()) {
    shell.reset();  // releases the bus name so the new image becomes the running copy
    // After an update the executable's file has been replaced: /proc/self/exe still
    // names the old, deleted image, so start the file now at that path instead.
    std::string self = "/proc/self/exe";
    char target[4096];
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length > 0) {
      std::string path(target, static_cast<size_t>(length));
      constexpr std::string_view kDeleted = " (deleted)";
      if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
      if (access(path.c_str(), X_OK) == 0) self = path;
    }
    execv(self.c_str(), argv);
    std::perror("relaunch failed");
    _exit(1);
  }
  return status;
}
