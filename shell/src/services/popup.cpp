#include "services/popup.hpp"

#include <glib.h>

#include <algorithm>

#include "bridge/permissions.hpp"

namespace orvella::services {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && popup_may_show(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

bool popup_may_show(std::string_view uri) {
  const std::string text(uri);
  g_autofree char* scheme = g_uri_parse_scheme(text.c_str());
  if (!scheme) return false;
  constexpr std::string_view kAllowed[] = {"http", "https", "about", "blob", "data"};
  // Schemes are case-blind.
  g_autofree char* lower = g_ascii_strdown(scheme, -1);
  return std::find(std::begin(kAllowed), std::end(kAllowed), std::string_view(lower)) !=
         std::end(kAllowed);
}

void Popup::open(const std::string& url) {
  if (!window_) create();
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_window_present(window_);
}

void Popup::close() {
  // The destroy handler clears the pointers.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void Popup::create() {
  // A fresh content manager: no message handler, no page configuration, no probe.
  g_autoptr(WebKitUserContentManager) manager = webkit_user_content_manager_new();
  // The station page plays its own stream as soon as it loads.
  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", manager, "website-policies",
                                       policies, nullptr));

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, kPopupName);
  gtk_window_set_role(window_, kPopupName);
  gtk_window_set_default_size(window_, kPopupWidth, kPopupHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // A station page is not the app: it gets no screen wake lock.
  bridge::answer_permission_queries(view_);
  // The title follows the station page's own.
  g_signal_connect(view_, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, GtkWindow* window) {
                     const char* title = webkit_web_view_get_title(view);
                     gtk_window_set_title(window, title && *title ? title : kPopupName);
                   }),
                   window_);
  // The page's own window.close() closes the popup (a new window it asks for is never made:
  // nothing answers "create").
  g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](Popup* self) { self->close(); }), this);
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](Popup* self) {
                             self->window_ = nullptr;
                             self->view_ = nullptr;
                           }),
                           this);
}

void add_popup_commands(bridge::Dispatcher& dispatcher, Popup& popup) {
  dispatcher.must_add({"popup.open", bridge::Scope::kHttp},
                      [&popup](const nlohmann::json& args, bridge::Reply reply) {
                        popup.open(args["url"].get<std::string>());
                        reply(nlohmann::json(nullptr));
                      });
  dispatcher.must_add({"popup.close"}, [&popup](const nlohmann::json&, bridge::Reply reply) {
    popup.close();
    reply(nlohmann::json(nullptr));
  });
}

}  // namespace orvella::services
