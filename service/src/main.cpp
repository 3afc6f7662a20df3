// orvella-service: serves the directory, now playing and status to Orvella.
#include <pthread.h>
#include <sys/resource.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "demo/media.hpp"
#include "directory/keeper.hpp"
#include "import/import.hpp"
#include "server.hpp"
#include "store/open.hpp"

int main(int argc, char** argv) {
  auto cfg = orv::parse_args(std::vector<std::string>(argv + 1, argv + argc));
  if (!cfg) {
    bool help = cfg.error().text.rfind("usage:", 0) == 0;
    std::fputs(cfg.error().text.c_str(), help ? stdout : stderr);
    return help ? 0 : 2;
  }
  if (cfg->make_demo_media) {
    std::string dir = cfg->media_dir.empty() ? orv::default_media_dir() : cfg->media_dir;
    auto media = orv::prepare_demo_media(dir);
    if (!media) {
      std::fprintf(stderr, "orvella-service: %s\n", media.error().text.c_str());
      return 1;
    }
    if (media->made_seconds > 0)
      std::printf("demo audio made in %s in %.1f s\n", dir.c_str(), media->made_seconds);
    return 0;
  }
  if (!cfg->import_file.empty()) {
    auto store = orv::open_store(cfg->db_path, static_cast<size_t>(cfg->db_connections));
    if (!store) {
      std::fprintf(stderr, "orvella-service: %s\n", store.error().text.c_str());
      return 1;
    }
    auto report = orv::import_stations(*store.value(), cfg->import_file);
    if (!report) {
      std::fprintf(stderr, "orvella-service: import: %s\n", report.error().text.c_str());
      return 1;
    }
    for (const auto& w : report->warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    std::printf("imported %d stations, skipped %d malformed records\n", report->imported,
                report->skipped);
    return 0;
  }

  if (cfg->sync_once) {
    auto store = orv::open_store(cfg->db_path, static_cast<size_t>(cfg->db_connections));
    if (!store) {
      std::fprintf(stderr, "orvella-service: %s\n", store.error().text.c_str());
      return 1;
    }
    auto st = orv::directory_sync_settings(cfg.value());
    // A progress bar on a terminal; nothing of it in a log.
    if (isatty(STDERR_FILENO))
      st.progress = [](size_t done, size_t total) {
        constexpr int kWidth = 40;
        int filled = total ? static_cast<int>(kWidth * done / total) : 0;
        std::fprintf(stderr, "\r[%-*s] %zu of %zu stations", kWidth,
                     std::string(static_cast<size_t>(filled), '#').c_str(), done, total);
        std::fflush(stderr);
      };
    auto report = orv::sync_directory(*store.value(), st);
    if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);
    if (!report) {
      std::fprintf(stderr, "orvella-service: %s\n", report.error().text.c_str());
      return 1;
    }
    for (const auto& w : report->warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    std::printf("%s\n", orv::sync_summary(report.value()).c_str());
    return 0;
  }

  // Every connection and stream listener holds a descriptor: take all the
  // open files the system lets this process have, not the shell's default.
  if (rlimit rl{}; getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  auto svc = orv::Service::create(cfg.value());
  if (!svc) {
    std::fprintf(stderr, "orvella-service: %s\n", svc.error().text.c_str());
    return 1;
  }
  auto port = svc.value()->bind();
  if (!port) {
    std::fprintf(stderr, "orvella-service: %s\n", port.error().text.c_str());
    return 1;
  }
  // Signals are taken by one thread with sigwait, so stopping runs outside a
  // signal handler; the worker threads inherit the blocked mask. SIGHUP
  // rebuilds the directory index (after an import or sync by another process).
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  orv::Service* service = svc.value().get();
  std::thread waiter([&] {
    int sig = 0;
    while (sigwait(&stop_signals, &sig) == 0 && sig == SIGHUP) service->directory_changed();
    service->stop();
  });
  std::printf("orvella-service listening on %s\n", service->config().base_url().c_str());
  std::fflush(stdout);
  service->run();
  // Stopped by a signal: the waiter has returned. Stopped otherwise: wake it.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}
