// Talking to the X server the way a window manager would, kept apart from the other test code
// (Xlib's macros clash with ordinary names).
#include "platform/harness.hpp"
// After our own headers: Xlib defines macros such as Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>

namespace tovrin::test {

namespace {

// One 32-bit value of a window property, if the window has it.
std::optional<unsigned long> property_of(Display* dpy, Window w, Atom name, Atom type) {
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(dpy, w, name, 0, 1, False, type, &actual, &format, &items, &after, &data) == Success &&
        data && items == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

// The shown top-level windows of process `pid` (GTK's hidden leader window carries the process
// id too, and is left out).
std::vector<Window> shown_windows_of(Display* dpy, pid_t pid) {
    Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root_ret, parent, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> found;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        auto owner = property_of(dpy, children[i], wm_pid, XA_CARDINAL);
        if (owner && static_cast<pid_t>(*owner) == pid) found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool close_window_of(pid_t pid) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    bool sent = false;
    for (Window w : shown_windows_of(dpy, pid)) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(del);
        ev.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(dpy, w, False, NoEventMask, &ev) != 0 || sent;
    }
    XFlush(dpy);
    XCloseDisplay(dpy);
    return sent;
}

std::string drop_uris_on(pid_t pid, int x, int y, const std::string& uri_list, std::chrono::milliseconds timeout) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return "no display";
    struct Closer {
        Display* d;
        ~Closer() { XCloseDisplay(d); }
    } closer{dpy};
    auto windows = shown_windows_of(dpy, pid);
    if (windows.empty()) return "the process shows no window";
    Window target = windows.front();
    auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
    Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
         status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
         leave = atom("XdndLeave"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
         uri_type = atom("text/uri-list"), targets = atom("TARGETS");
    auto version = property_of(dpy, target, aware, XA_ATOM);
    if (!version || *version < 3) return "the window takes no drops";

    Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, source, PropertyChangeMask);
    // The server's time, read from a change of a property of our own window.
    XChangeProperty(dpy, source, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    XWindowEvent(dpy, source, PropertyChangeMask, &ev);
    Time now = ev.xproperty.time;
    XSetSelectionOwner(dpy, selection, source, now);

    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    auto send = [&](Atom kind, long l1, long l2, long l3, long l4) {
        XEvent m{};
        m.xclient.type = ClientMessage;
        m.xclient.display = dpy;
        m.xclient.window = target;
        m.xclient.message_type = kind;
        m.xclient.format = 32;
        m.xclient.data.l[0] = static_cast<long>(source);
        m.xclient.data.l[1] = l1;
        m.xclient.data.l[2] = l2;
        m.xclient.data.l[3] = l3;
        m.xclient.data.l[4] = l4;
        XSendEvent(dpy, target, False, NoEventMask, &m);
        XFlush(dpy);
    };
    // The data of the drag, to whoever asks for it.
    auto answer = [&](const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        Atom into = r.property != None ? r.property : r.target;
        if (r.target == uri_type) {
            XChangeProperty(dpy, r.requestor, into, uri_type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
            reply.xselection.property = into;
        } else if (r.target == targets) {
            long list[] = {static_cast<long>(targets), static_cast<long>(uri_type)};
            XChangeProperty(dpy, r.requestor, into, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
            reply.xselection.property = into;
        }
        XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
    };
    // Waits for a message of `kind` from the target, answering data requests meanwhile.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto await = [&](Atom kind, XClientMessageEvent* got, std::chrono::milliseconds most) {
        auto until = std::min(deadline, std::chrono::steady_clock::now() + most);
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(dpy)) {
                XNextEvent(dpy, &ev);
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
                if (ev.type == ClientMessage && ev.xclient.message_type == kind) {
                    *got = ev.xclient;
                    return true;
                }
            }
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return false;
    };

    send(enter, std::min<long>(static_cast<long>(*version), 5) << 24, static_cast<long>(uri_type), None, None);
    // The hand comes in from 40 pixels to the left and rests at the point; the window may turn
    // the drag down while it reads the data and asks its page, so the pointer keeps "moving" at
    // the point until the drop is taken. Each position waits for the window's answer to the last.
    XClientMessageEvent reply{};
    bool accepted = false;
    for (int step = 0; !accepted && std::chrono::steady_clock::now() < deadline; ++step) {
        int px = rx - std::max(0, 40 - 10 * step);
        send(position, 0, (static_cast<long>(px) << 16) | ry, static_cast<long>(now), static_cast<long>(copy));
        if (!await(status, &reply, 2s)) continue;
        accepted = step >= 4 && (reply.data.l[1] & 1) != 0;
        if (!accepted) await(None, &reply, 100ms);
    }
    if (!accepted) {
        send(leave, 0, 0, 0, 0);
        return "the window did not take the drop";
    }
    send(drop, 0, static_cast<long>(now), 0, 0);
    if (!await(finished, &reply, 10s)) return "the window did not finish the drop";
    return "";
}

}  // namespace tovrin::test
