// Tells when the machine wakes from a suspend: logind's PrepareForSleep(false) on the
// system bus. The page's timers count running time only, so the alarm reads the wall
// clock again at once instead of within its minute. No system bus, or no logind:
// nothing happens, and the page's coarse check still finds the ring.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace orvella::services {

class ResumeWatch {
 public:
  // Watches the system bus (reached in the background; the start never waits on it).
  explicit ResumeWatch(std::function<void()> resumed);
  // Watches `bus` (tests: a private bus).
  ResumeWatch(GDBusConnection* bus, std::function<void()> resumed);
  ~ResumeWatch();
  ResumeWatch(const ResumeWatch&) = delete;
  ResumeWatch& operator=(const ResumeWatch&) = delete;

 private:
  void subscribe(GDBusConnection* bus);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer self);

  std::function<void()> resumed_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
};

}  // namespace orvella::services
