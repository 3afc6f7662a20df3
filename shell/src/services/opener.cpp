/*
 * Opens links through the desktop's default handlers. link_in_scope runs as the command's extra
 * check and turns away mailto links with unlisted fields; open_link then starts the launch and
 * answers from its completion callback, with null or the launch error.
 */
#include "services/opener.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace orvella::services {
namespace {

// Compares field names after percent-decoding and lowercasing, so "%53ubject" counts as "subject"
// and "%61ttach" is refused like "attach". Other schemes, and mailto links without a query, pass.
bool mailto_fields_allowed(std::string_view url) {
  const std::string text(url);
  if (g_ascii_strncasecmp(text.c_str(), "mailto:", 7) != 0) return true;
  const auto query = text.find('?');
  if (query == std::string::npos) return true;
  constexpr std::string_view kAllowed[] = {"subject", "body", "cc", "bcc"};
  g_auto(GStrv) fields = g_strsplit(text.c_str() + query + 1, "&", -1);
  for (char** field = fields; *field; ++field) {
    // Empty pieces, as between the two signs in "cc=a&&bcc=b", name no field.
    if (**field == '\0') continue;
    // Takes the part before "=", or the whole piece when there is none.
    const std::string raw(*field, strcspn(*field, "="));
    g_autofree char* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
    if (!decoded) return false;
    g_autofree char* name = g_ascii_strdown(decoded, -1);
    if (std::find(std::begin(kAllowed), std::end(kAllowed), std::string_view(name)) ==
        std::end(kAllowed)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Status link_in_scope(std::string_view command, const nlohmann::json& args) {
  // The bridge has checked that url is a text inside the opener's address patterns.
  if (!mailto_fields_allowed(args["url"].get<std::string>())) {
    return Error{bridge::permission_denied(command)};
  }
  return success();
}

void open_link(const std::string& url, bridge::Reply reply) {
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy of the reply that was released to the C callback below, so it
        // is freed on both the error and the success path.
        std::unique_ptr<bridge::Reply> reply(static_cast<bridge::Reply*>(data));
        g_autoptr(GError) error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          return (*reply)(Error{error->message});
        }
        (*reply)(nlohmann::json(nullptr));
      },
      std::make_unique<bridge::Reply>(std::move(reply)).release());
}

void add_opener_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.must_add({"opener.open", bridge::Scope::kOpener, link_in_scope},
                      [](const nlohmann::json& args, bridge::Reply reply) {
                        open_link(args["url"].get<std::string>(), std::move(reply));
                      });
}

}  // namespace orvella::services
