#include "bridge/webkit_bridge.hpp"

#include <memory>

namespace orvella::bridge {
namespace {

// The handler lives in a script world of its own, and the only script in that world runs
// in the top frame: WebKit then gives `window.webkit` to no other frame and no page script,
// so a message can only come from the top frame's relay below, and the relay hears only the
// page script of the top frame. Which frame sent a message
// is not told to the UI process, so this is where the frame is checked; the address check
// in authorize() and the navigation guard stay behind it.
constexpr const char* kWorldName = "orvella-bridge";

// Both top-frame scripts run at document start, before any page script and before any
// frame exists. There they meet on an element that is in no document, the relay's: it
// offers it on a one-time event (answering the page script's request when that script ran
// first), and both stop listening once the page script has it. Calls and answers then
// cross as events on that element only, which no page script and no frame can reach (a
// same-origin frame can reach the top document, and could dispatch there).

// Top frame, bridge world: carries calls from the page's event to the handler, and the
// answer back. Strings only cross between the worlds.
constexpr const char* kRelayScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.orvella;
  const channel = document.createElement("orvella-bridge");
  const answer = (id, kind, text) =>
    channel.dispatchEvent(new CustomEvent("orvella-bridge-reply", { detail: id + " " + kind + " " + text }));
  channel.addEventListener("orvella-bridge-call", (event) => {
    const detail = String(event.detail), space = detail.indexOf(" ");
    const id = detail.slice(0, space);
    handler.postMessage(detail.slice(space + 1)).then(
      (text) => answer(id, "ok", text),
      (error) => answer(id, "error", String(error && error.message || error)));
  });
  const offer = () => document.dispatchEvent(new MouseEvent("orvella-bridge-offer", { relatedTarget: channel }));
  const done = () => {
    document.removeEventListener("orvella-bridge-request", offer, true);
    document.removeEventListener("orvella-bridge-met", done, true);
  };
  document.addEventListener("orvella-bridge-request", offer, true);
  document.addEventListener("orvella-bridge-met", done, true);
  offer();
})();)JS";

// Top frame, page world: the page's handler object, as WebKit would give it, over the relay.
// A same-origin frame can still reach this object through the top window; a call from one
// is told apart by its message, made in the frame's own realm, not the top document's.
constexpr const char* kPageScript = R"JS((() => {
  let channel = null;
  const pending = new Map();
  let next = 0;
  const take = (event) => {
    if (channel || !event.relatedTarget) return;
    channel = event.relatedTarget;
    document.removeEventListener("orvella-bridge-offer", take, true);
    document.dispatchEvent(new Event("orvella-bridge-met"));
    channel.addEventListener("orvella-bridge-reply", (reply) => {
      const detail = String(reply.detail);
      const first = detail.indexOf(" "), second = detail.indexOf(" ", first + 1);
      const id = detail.slice(0, first), call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      const text = detail.slice(second + 1);
      if (detail.slice(first + 1, second) === "ok") call.resolve(JSON.parse(text));
      else call.reject(new Error(text));
    });
  };
  document.addEventListener("orvella-bridge-offer", take, true);
  document.dispatchEvent(new Event("orvella-bridge-request"));
  const topObject = Object.prototype;
  const orvella = Object.freeze({
    postMessage(message) {
      // Anything but a plain object is the shell's to refuse as malformed.
      if (message !== null && typeof message === "object" && !Array.isArray(message) &&
          Object.getPrototypeOf(message) !== topObject)
        return Promise.reject(new Error("permission denied: the caller is not the top document"));
      if (!channel) return Promise.reject(new Error("permission denied: no bridge in this document"));
      let text;
      try { text = JSON.stringify(message); } catch (e) { return Promise.reject(new Error("invalid argument: " + e.message)); }
      const id = String(++next);
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        channel.dispatchEvent(new CustomEvent("orvella-bridge-call", { detail: id + " " + (text ?? "") }));
      });
    },
  });
  Object.defineProperty(window, "webkit", { value: Object.freeze({ messageHandlers: Object.freeze({ orvella }) }) });
})();)JS";

void add_top_frame_script(WebKitUserContentManager* manager, const char* source,
                          const char* world) {
  constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto kWhen = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  g_autoptr(WebKitUserScript) script =
      world ? webkit_user_script_new_for_world(source, kFrames, kWhen, world, nullptr, nullptr)
            : webkit_user_script_new(source, kFrames, kWhen, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
}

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
    g_clear_pointer(&reply, webkit_script_message_reply_unref);
    g_clear_object(&context);
  }
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  // The relay sends the message as JSON text; the dispatcher bounds it before parsing.
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(
        reply, invalid_argument("a message is {cmd, args}").c_str());
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(binding->view);
  const Caller caller{binding->label, uri ? uri : ""};

  auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value));
  binding->dispatcher->dispatch(caller, text ? text : "", [handle](Result<nlohmann::json> r) {
    if (!r) {
      webkit_script_message_reply_return_error_message(handle->reply, r.error().text.c_str());
      return;
    }
    // Sent as text: the page world parses it once, after the relay passed it on.
    const std::string json = reply_json(r.value());
    g_autoptr(JSCValue) answer = jsc_value_new_string(handle->context, json.c_str());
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
                                                                         kWorldName);
  add_top_frame_script(manager, kRelayScript, kWorldName);
  add_top_frame_script(manager, kPageScript, nullptr);
}

}  // namespace orvella::bridge
