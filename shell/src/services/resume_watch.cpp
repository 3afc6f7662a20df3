/*
 * Turns a logind signal into a call of the stored callback. One constructor reaches the bus
 * asynchronously and the other is handed one; both end in subscribe(), whose subscription leads to
 * on_signal(). The destructor undoes whichever steps were reached.
 */
#include "services/resume_watch.hpp"

namespace orvella::services {

ResumeWatch::ResumeWatch(std::function<void()> resumed)
    : resumed_(std::move(resumed)), cancellable_(g_cancellable_new()) {
  g_bus_get(
      G_BUS_TYPE_SYSTEM, cancellable_,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        g_autoptr(GError) error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        // Cancelled: the watch is gone; `data` must not be touched.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (!bus) return;
        static_cast<ResumeWatch*>(data)->subscribe(bus);
        // subscribe() took its own reference, so the one from g_bus_get_finish() is dropped here.
        g_object_unref(bus);
      },
      this);
}

ResumeWatch::ResumeWatch(GDBusConnection* bus, std::function<void()> resumed)
    : resumed_(std::move(resumed)) {
  subscribe(bus);
}

ResumeWatch::~ResumeWatch() {
  if (cancellable_) {
    // A lookup still pending then finishes as cancelled, and its callback returns before using the
    // destroyed object.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (bus_) {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

void ResumeWatch::subscribe(GDBusConnection* bus) {
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  // Only logind's own signal: the bus matches the sender to the name's owner.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

void ResumeWatch::on_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  // g_variant_get() writes a whole gboolean, which is int-sized, so a C++ bool would be too small
  // here.
  gboolean going_to_sleep = FALSE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (!going_to_sleep) static_cast<ResumeWatch*>(data)->resumed_();
}

}  // namespace orvella::services
