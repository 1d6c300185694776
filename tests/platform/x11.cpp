// Talking to the X server the way a window manager would, kept apart from the other test code
// (Xlib's macros clash with ordinary names).
#include "platform/harness.hpp"
// After our own headers: Xlib defines macros such as Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tovrin::test {

bool close_window_of(pid_t pid) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Window root_ret, parent, *children = nullptr;
    unsigned n = 0;
    bool sent = false;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        // GTK's hidden leader window carries the process id too; only the shown window closes.
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success && data && items == 1) {
            if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                XEvent ev{};
                ev.xclient.type = ClientMessage;
                ev.xclient.window = children[i];
                ev.xclient.message_type = protocols;
                ev.xclient.format = 32;
                ev.xclient.data.l[0] = static_cast<long>(del);
                ev.xclient.data.l[1] = CurrentTime;
                sent = XSendEvent(dpy, children[i], False, NoEventMask, &ev) != 0 || sent;
            }
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    XFlush(dpy);
    XCloseDisplay(dpy);
    return sent;
}

}  // namespace tovrin::test
