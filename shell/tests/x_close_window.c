/* Asks an X window to close the way a window manager does (WM_DELETE_WINDOW), by title.
 * Used by the close test: Xvfb has no window manager to do it.
 *   x_close_window <title>     exit 0 when the message was sent, 1 when no such window */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static int accepts_delete(Display* display, Window window) {
  Atom* protocols = NULL;
  int count = 0, found = 0;
  const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i) found |= protocols[i] == wm_delete;
    XFree(protocols);
  }
  return found;
}

/* The mapped toplevel with that title that takes WM_DELETE_WINDOW (the toolkit's unmapped
 * client-leader window carries the same name and protocols but is not the one to close). */
static Window find_by_title(Display* display, Window window, const char* title) {
  char* name = NULL;
  if (XFetchName(display, window, &name) && name) {
    const int match = strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes attributes;
    if (match && accepts_delete(display, window) &&
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
      return window;
    }
  }
  Window root, parent, *children = NULL;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i)
      found = find_by_title(display, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: x_close_window <title>\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x_close_window: cannot open the display\n");
    return 2;
  }
  const Window window = find_by_title(display, DefaultRootWindow(display), argv[1]);
  if (!window) {
    XCloseDisplay(display);
    return 1;
  }
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return 0;
}
