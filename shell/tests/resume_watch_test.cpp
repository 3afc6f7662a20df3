// The wake-up watch on a private bus: logind's PrepareForSleep(false) counts, going to
// sleep does not, and the same signal from anyone but the name's owner is ignored.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <functional>

#include "services/resume_watch.hpp"

namespace {

void spin_until(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

GDBusConnection* connect(GTestDBus* bus) {
  return g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

void emit(GDBusConnection* from, gboolean sleeping) {
  ASSERT_TRUE(g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1",
                                            "org.freedesktop.login1.Manager", "PrepareForSleep",
                                            g_variant_new("(b)", sleeping), nullptr));
  g_dbus_connection_flush_sync(from, nullptr, nullptr);
}

TEST(ResumeWatch, CountsLogindsWakeUpOnly) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  GDBusConnection* listener = connect(bus);
  GDBusConnection* logind = connect(bus);
  GDBusConnection* stranger = connect(bus);
  ASSERT_TRUE(listener && logind && stranger);
  bool owned = false;
  g_bus_own_name_on_connection(logind, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
                               +[](GDBusConnection*, const char*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                               nullptr, &owned, nullptr);
  spin_until([&] { return owned; });
  ASSERT_TRUE(owned);

  int woke = 0;
  {
    orvella::services::ResumeWatch watch(listener, [&] { ++woke; });
    emit(stranger, FALSE);  // anyone may send a signal; it is not logind's
    emit(logind, TRUE);     // going to sleep
    emit(logind, FALSE);    // awake again
    spin_until([&] { return woke > 0; });
    // Let anything else that was sent arrive.
    for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(woke, 1);
  }
  // Gone with the watch.
  emit(logind, FALSE);
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(woke, 1);

  g_object_unref(stranger);
  g_object_unref(logind);
  g_object_unref(listener);
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
