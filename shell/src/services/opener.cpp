/*
 * Hands an address to the desktop's default handler without waiting; the reply moves to the heap
 * so it outlives this call, and the callback frees it after answering null or the error's text.
 */
#include "services/opener.hpp"

#include <gio/gio.h>

#include <memory>

namespace orvella::services {

void open_link(const std::string& url, bridge::Reply reply) {
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<bridge::Reply> reply(static_cast<bridge::Reply*>(data));
        g_autoptr(GError) error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          return (*reply)(Error{error->message});
        }
        (*reply)(nlohmann::json(nullptr));
      },
      std::make_unique<bridge::Reply>(std::move(reply)).release());
}

}  // namespace orvella::services
