#include "bridge/webkit_bridge.hpp"

#include <memory>

namespace orvella::bridge {
namespace {

struct Binding {
  WebKitWebView* view;  // owned by the window; the binding dies with the content manager
  std::string label;
  const Dispatcher* dispatcher;
};

// Keeps the reply, and the context of the message it answers, alive until a service answers,
// possibly after the signal returned. The answer must be built in that same context: WebKit
// serializes it with the message's VM, and a value from another VM corrupts the heap once it
// is large (seen with half-megabyte HTTP bodies).
struct ReplyHandle {
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  g_autofree char* text = jsc_value_to_json(value, 0);
  const char* uri = webkit_web_view_get_uri(binding->view);
  const Caller caller{binding->label, uri ? uri : ""};

  auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value));
  binding->dispatcher->dispatch(caller, text ? text : "", [handle](Result<nlohmann::json> r) {
    if (!r) {
      webkit_script_message_reply_return_error_message(handle->reply, r.error().text.c_str());
      return;
    }
    const std::string json = reply_json(r.value());
    g_autoptr(JSCValue) answer = jsc_value_new_from_json(handle->context, json.c_str());
    webkit_script_message_reply_return_value(handle->reply, answer);
  });
  return TRUE;
}

}  // namespace

void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, std::string window_label,
                   const Dispatcher& dispatcher) {
  auto binding = std::make_unique<Binding>(Binding{view, std::move(window_label), &dispatcher});
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), binding.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Binding>(static_cast<Binding*>(data)); },
      G_CONNECT_DEFAULT);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
}

}  // namespace orvella::bridge
