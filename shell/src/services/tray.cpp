/*
 * Puts an icon in the desktop's tray and links its clicks to callbacks. The indicator library is
 * loaded at run time, and create() builds the menu, the indicator and a session bus filter, which
 * close() takes down again. Menu clicks run the functions in actions_ directly, while a left click
 * arrives on the bus thread and crosses to the main thread through the shared Activation. The
 * page's commands at the end drive one Tray and turn its events into calls on the TrayHost.
 */
#include "services/tray.hpp"

#include <dlfcn.h>
#include <glib/gstdio.h>

#include <atomic>
#include <cstring>
#include <type_traits>

#include "app/icon.hpp"
#include "bridge/args.hpp"
#include "identity.hpp"
#include "services/background.hpp"

namespace orvella::services {
namespace {

constexpr const char* kIconName = "net.orvella-tray";

// The few entry points used, resolved from whichever library is present.
struct IndicatorLibrary {
  GObject* (*new_with_path)(const char*, const char*, int, const char*) = nullptr;
  void (*set_status)(GObject*, int) = nullptr;
  void (*set_menu)(GObject*, GtkMenu*) = nullptr;
  void (*set_title)(GObject*, const char*) = nullptr;
  void (*set_secondary_target)(GObject*, GtkWidget*) = nullptr;
  bool loaded = false;
  std::string failure;
};

// The lookup runs once, on the first call, and its outcome is kept: after a failure, later calls
// return the same failure text until the program restarts. The library handle is not closed,
// because the function pointers taken from it stay in use.
const IndicatorLibrary& library() {
  static const IndicatorLibrary lib = [] {
    IndicatorLibrary l;
    void* handle = nullptr;
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
      if ((handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL))) break;
    }
    if (!handle) {
      l.failure = "no tray library (libayatana-appindicator3 or libappindicator3) is installed";
      return l;
    }
    auto sym = [&](auto& fn, const char* name) {
      // The cast takes its type from the field being filled, so each signature is written only
      // once, in IndicatorLibrary.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
      return fn != nullptr;
    };
    // The chain stops at the first missing function, so loaded is true only when all five pointers
    // are set, and create() can call them without checking each one.
    l.loaded = sym(l.new_with_path, "app_indicator_new_with_path") &&
               sym(l.set_status, "app_indicator_set_status") &&
               sym(l.set_menu, "app_indicator_set_menu") &&
               sym(l.set_title, "app_indicator_set_title") &&
               sym(l.set_secondary_target, "app_indicator_set_secondary_activate_target");
    if (!l.loaded) l.failure = "the tray library lacks an expected function";
    return l;
  }();
  return lib;
}

// The library's enum values written as plain integers, since its header is not included.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// The item keeps the pointer `action`, not a copy, so the function object must stay at its address
// for as long as the item exists. Here it is a member of Tray::actions_, and Tray cannot be
// copied.
GtkWidget* menu_item(const std::string& text, std::function<void()>* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  g_signal_connect_swapped(item, "activate",
                           G_CALLBACK(+[](std::function<void()>* run) {
                             if (*run) (*run)();
                           }),
                           action);
  gtk_widget_show(item);
  return item;
}

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

}  // namespace

// Shared by the tray and the bus's filter, which runs on GDBus's own thread and may still
// run once after it was removed: `open` is only ever called on the main thread.
struct Tray::Activation {
  // Cleared by close() on the main thread and read by the filter on the bus thread, hence atomic.
  std::atomic<bool> alive{true};
  std::function<void()> open;
};

namespace {

// The library exports the StatusNotifier item but answers only SecondaryActivate and
// Scroll; hosts call Activate on a left click (the item is no menu-only item), and
// without an answer they open the menu instead. Activate is taken off the bus here,
// answered, and handed to the main thread.
GDBusMessage* activation_filter(GDBusConnection* connection, GDBusMessage* message,
                                gboolean incoming, gpointer data) {
  // Returning the message lets it travel on unchanged; outgoing traffic, replies and signals all
  // leave here.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  const char* path = g_dbus_message_get_path(message);
  // A message may lack any of these header fields, so null is ruled out before strcmp() sees it.
  if (!interface || !member || !path || std::strcmp(interface, kItemInterface) != 0 ||
      std::strcmp(member, "Activate") != 0 ||
      !g_str_has_prefix(path, "/org/ayatana/NotificationItem/")) {
    return message;
  }
  // Answered here: the filter drops the call (returns null) and so gives up its reference.
  g_autoptr(GDBusMessage) call = message;
  const auto& activation = *static_cast<std::shared_ptr<Tray::Activation>*>(data);
  g_autoptr(GDBusMessage) answer = g_dbus_message_new_method_reply(message);
  // The reply is sent even if the tray has just closed, so the caller does not wait for a timeout.
  g_dbus_connection_send_message(connection, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  // Checked here to avoid queueing useless work, and again on the main thread, because close() may
  // run between the two. The queued call holds its own shared_ptr, so the state outlives the Tray
  // if need be.
  if (activation->alive) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer held) -> gboolean {
          auto& state = *static_cast<std::shared_ptr<Tray::Activation>*>(held);
          if (state->alive && state->open) state->open();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Tray::Activation>(activation),
        +[](gpointer held) { delete static_cast<std::shared_ptr<Tray::Activation>*>(held); });
  }
  return nullptr;
}

}  // namespace

Status write_tray_icon(const std::string& folder) {
  // g_mkdir_with_parents() leaves the mode of an existing folder alone, so the chmod is what
  // guarantees 0700 on a later run.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 || g_chmod(folder.c_str(), 0700) != 0) {
    return Error{"the tray icon folder cannot be made: " + folder};
  }
  const auto& pixels = app::default_window_icon();
  // The pixbuf borrows the pixels without copying them, so they must stay valid until the save is
  // done. A row is width times 4 bytes (RGBA): 32 × 4 = 128.
  g_autoptr(GdkPixbuf) image =
      gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kIconSize,
                               app::kIconSize, app::kIconSize * 4, nullptr, nullptr);
  const std::string path = folder + "/" + kIconName + ".png";
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(image, path.c_str(), "png", &error, nullptr)) {
    return Error{"the tray icon cannot be written: " + std::string(error->message)};
  }
  return success();
}

Tray::~Tray() { close(); }

Status Tray::create(const Texts& texts, const std::string& icon_folder, Actions actions) {
  const auto& lib = library();
  if (!lib.loaded) return Error{lib.failure};
  if (auto written = write_tray_icon(icon_folder); !written) return written;
  // Only now is an older icon removed, so a missing library or a failed image write leaves it
  // working. It must also go before actions_ is replaced, since its menu items point into
  // actions_.
  close();
  actions_ = std::move(actions);
  menu_ = gtk_menu_new();
  // A new widget has a floating reference; sinking it makes the menu this object's own, to be
  // released in close().
  g_object_ref_sink(menu_);
  GtkWidget* open = menu_item(texts.open, &actions_.open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), menu_item(texts.quit, &actions_.quit));
  indicator_ = lib.new_with_path("net.orvella", kIconName, kCategoryApplicationStatus,
                                 icon_folder.c_str());
  if (!indicator_) {
    close();
    return Error{"the tray icon cannot be made"};
  }
  lib.set_title(indicator_, texts.tooltip.c_str());
  lib.set_menu(indicator_, GTK_MENU(menu_));
  // A middle click (the host's secondary activation) opens the window, as "Open" does.
  lib.set_secondary_target(indicator_, open);
  g_signal_connect(indicator_, "connection-changed", G_CALLBACK(on_connection_changed), this);
  activation_ = std::make_shared<Activation>();
  // A copy, so a click already on its way does not depend on actions_.
  activation_->open = actions_.open;
  // This is the process's shared session connection, which is why a filter on it can see calls
  // meant for the library's item. Without a bus the icon is still made, only without the
  // left-click handling.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_) {
    filter_ = g_dbus_connection_add_filter(
        bus_, activation_filter, new std::shared_ptr<Activation>(activation_),
        +[](gpointer held) { delete static_cast<std::shared_ptr<Activation>*>(held); });
  }
  // Comes last, so the item is made active only once its menu, handlers and filter are in place.
  lib.set_status(indicator_, kStatusActive);
  return success();
}

// Each part is tested and then cleared, so this may run twice or on a half-built tray, as when
// create() fails. alive goes false before the filter is removed, which stops clicks that are
// already queued.
void Tray::close() {
  if (activation_) {
    activation_->alive = false;
    activation_.reset();
  }
  if (bus_) {
    if (filter_) g_dbus_connection_remove_filter(bus_, filter_);
    filter_ = 0;
    g_clear_object(&bus_);
  }
  if (indicator_) {
    // Without this, an indicator kept alive by another reference could still call back into this
    // object.
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_clear_object(&indicator_);
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_clear_object(&menu_);
  }
}

bool Tray::connected() const {
  if (!indicator_) return false;
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  return connected;
}

void Tray::on_connection_changed(GObject*, gboolean connected, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->actions_.connection_changed) self->actions_.connection_changed(connected);
}

void add_tray_commands(bridge::Dispatcher& dispatcher, Tray& tray, TrayHost host) {
  using bridge::Reply;
  using nlohmann::json;
  // Shared because the actions stored in the Tray need the host as well as the handlers do. The
  // Tray itself is captured by reference and must outlive both.
  auto shared = std::make_shared<TrayHost>(std::move(host));
  dispatcher.must_add({"tray.create"}, [&tray, shared](const json& args, Reply reply) {
    Tray::Texts texts;
    for (auto [key, field] : {std::pair{"tooltip", &texts.tooltip}, std::pair{"open", &texts.open},
                              std::pair{"quit", &texts.quit}}) {
      auto text = bridge::arg::text(args, key, 1, 200);
      // The first bad text ends the command before the tray is touched, so an existing icon stays.
      if (!text) return reply(text.error());
      *field = std::move(text.value());
    }
    Tray::Actions actions;
    actions.open = shared->show_window;
    // Deferred because quitting from inside the item's own signal could destroy the menu while GTK
    // is still using it.
    actions.quit = [shared] { run_later(shared->quit); };
    // With the tray host gone, a window hidden to it could no longer be reached.
    actions.connection_changed = [shared](bool connected) {
      if (!connected) shared->show_if_hidden_to_tray();
    };
    const std::string folder =
        std::string(g_get_user_runtime_dir()) + "/" + identity::kIdentifier + "/tray";
    if (auto made = tray.create(texts, folder, std::move(actions)); !made) {
      return reply(made.error());
    }
    reply(json(nullptr));
  });
  dispatcher.must_add({"tray.close"}, [&tray, shared](const json&, Reply reply) {
    tray.close();
    // The flag lives apart from the icon, so it is cleared here; otherwise it would apply again to
    // the next icon made.
    tray.set_hide_on_close(false);
    shared->show_if_hidden_to_tray();
    reply(json(nullptr));
  });
  dispatcher.must_add({"tray.setHideOnClose"}, [&tray](const json& args, Reply reply) {
    auto enabled = bridge::arg::boolean(args, "enabled");
    if (!enabled) return reply(enabled.error());
    // Accepted with no icon too, since hides_on_close() checks the connection at the moment it is
    // asked.
    tray.set_hide_on_close(enabled.value());
    reply(json(nullptr));
  });
  dispatcher.must_add({"tray.isConnected"},
                      [&tray](const json&, Reply reply) { reply(json(tray.connected())); });
}

}  // namespace orvella::services
