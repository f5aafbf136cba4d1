#include "platform/gtk/X11Marker.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/gtk/X11Ptr.h"

namespace platform::gtk {
namespace {

Display* XDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

bool HasCardinal(Display* x, ::Window w, Atom atom, long value) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success)
    return false;
  const XPtr<unsigned char> owner(data);
  return type == XA_CARDINAL && format == 32 && count == 1 && data &&
         *reinterpret_cast<long*>(data) == value;
}

// Windows that vanish while they are looked at raise BadWindow; that is no error here.
struct ErrorTrap {
  GdkDisplay* display = gdk_display_get_default();
  ErrorTrap() { gdk_x11_display_error_trap_push(display); }
  ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display); }
};

}  // namespace

void SetWindowCardinal(GtkWindow* window, const std::string& name, long value) {
  Display* x = XDisplay();
  if (!x) return;
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdkWindow) return;
  Atom atom = XInternAtom(x, name.c_str(), False);
  long data = value;
  XChangeProperty(x, GDK_WINDOW_XID(gdkWindow), atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&data), 1);
  XFlush(x);
}

unsigned long FindWindowWithCardinal(const std::string& name, long value) {
  Display* x = XDisplay();
  if (!x) return 0;
  Atom atom = XInternAtom(x, name.c_str(), True);
  if (atom == None) return 0;  // no window has ever carried it
  ErrorTrap trap;
  ::Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
  const XPtr<::Window> childrenOwner(children);
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (HasCardinal(x, children[i], atom, value)) {
      found = children[i];
      break;
    }
    // A window manager puts each client window inside a frame of its own.
    ::Window r = 0, p = 0, *inner = nullptr;
    unsigned int innerCount = 0;
    if (XQueryTree(x, children[i], &r, &p, &inner, &innerCount)) {
      const XPtr<::Window> innerOwner(inner);
      for (unsigned int j = 0; j < innerCount; ++j) {
        if (HasCardinal(x, inner[j], atom, value)) {
          found = inner[j];
          break;
        }
      }
    }
  }
  return found;
}

void ActivateXWindow(unsigned long xid) {
  Display* x = XDisplay();
  if (!x || !xid) return;
  ErrorTrap trap;
  XMapRaised(x, xid);
  // A window manager decides about focus and stacking; ask it as a pager would.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager, so that the request is honoured
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  // Without a window manager the window takes the focus itself.
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, xid, &attributes) && attributes.map_state == IsViewable)
    XSetInputFocus(x, xid, RevertToParent, CurrentTime);
  XFlush(x);
}

}  // namespace platform::gtk
