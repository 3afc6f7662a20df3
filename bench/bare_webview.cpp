// The bare web view: the playing benchmark's floor. One GTK window of the app's size
// holding one WebKitGTK web view with nothing in it but an <audio> element on the given
// stream, so that what the app adds on top of the web view's own cost shows as a ratio.
//
//   orvella_bare_webview <stream-url> [caption]
//
// With "caption" the page also holds one station tile whose caption slides across it as
// the app's tile captions do (the text on a layer of its own, moved in whole pixels 30
// times a second, one pass after the other): the web view's own cost of that animation.
//
// SIGUSR1 hides the window and SIGUSR2 shows it again (as the app's window.hide and
// window.show do: gtk_widget_hide / gtk_widget_show). The page's playback state reaches
// standard output as "bare-webview: <state>" lines ("playing", "error"), nothing else.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

std::string html_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) {
    std::printf("bare-webview: %s\n", title);
    std::fflush(stdout);
  }
}

// One tile as the app's style sheet makes it, and its caption's slide as the app runs it.
constexpr const char* kCaption = R"(
<div style="position:absolute;left:40px;top:40px;width:150px;height:150px;border-radius:8px;overflow:hidden;
            background:#f0f0f0;box-shadow:0 1px 3px rgba(0,0,0,.16);contain:strict">
  <div id="box" style="position:absolute;left:0;right:0;bottom:0;height:36px;padding:0 10px;overflow:hidden;
              white-space:nowrap;font:600 14px sans-serif;contain:layout paint">
    <div id="text" style="position:absolute;top:0;inset-inline-start:10px;width:max-content;line-height:36px;
                will-change:transform">A song with a long title - The artist's name</div>
  </div>
</div>
<script>
  const box = document.getElementById('box'), text = document.getElementById('text');
  const pass = () => {
    const width = box.clientWidth, from = width, to = -(text.scrollWidth + width);
    const length = 4000 + 15 * text.textContent.length, start = performance.now();
    let shown = NaN;
    const frame = setInterval(() => {
      const done = Math.min(1, (performance.now() - start) / length);
      const x = Math.round(from + (to - from) * done);
      if (x !== shown) text.style.transform = `translateX(${(shown = x)}px)`;
      if (done >= 1) { clearInterval(frame); pass(); }
    }, 1000 / 30);
  };
  pass();
</script>)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "caption")) {
    std::fprintf(stderr, "usage: %s <stream-url> [caption]\n", argv[0]);
    return 2;
  }
  const bool caption = argc == 3;
  // The app's own frame-path choice on a machine without a render node (see the shell's
  // renderer.cpp): the same path for both, or the ratio compares renderers.
  bool render_node = false;
  if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dri))
      render_node = render_node || g_str_has_prefix(name, "renderD");
    g_dir_close(dri);
  }
  if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);

  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1030, 720);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);

  // The title is the page's one way out: set once per state change, never per frame.
  const std::string page = "<!doctype html><html><body><audio id=\"a\" autoplay src=\"" +
                           html_escape(argv[1]) +
                           "\"></audio><script>const a = document.getElementById('a');"
                           "a.addEventListener('playing', () => { document.title = 'playing'; });"
                           "a.addEventListener('error', () => { document.title = 'error'; });"
                           "a.play().catch((e) => { document.title = 'error ' + e; });</script>" +
                           std::string(caption ? kCaption : "") + "</body></html>";
  webkit_web_view_load_html(view, page.c_str(), "http://127.0.0.1/");

  g_unix_signal_add(
      SIGUSR1,
      +[](gpointer w) -> gboolean {
        gtk_widget_hide(GTK_WIDGET(w));
        return G_SOURCE_CONTINUE;
      },
      window);
  g_unix_signal_add(
      SIGUSR2,
      +[](gpointer w) -> gboolean {
        gtk_widget_show_all(GTK_WIDGET(w));
        gtk_window_present(GTK_WINDOW(w));
        return G_SOURCE_CONTINUE;
      },
      window);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
