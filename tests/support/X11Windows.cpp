/*
 * Each public call opens its own X connection, walks the window tree down from the root, and
 * queries or messages the windows it finds before the connection closes again. Nothing is kept
 * between calls, so every answer is a fresh look at the screen. When no display can be opened the
 * walk is skipped, and the answers are zero or an empty list.
 */
#include "support/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace orvane::test {
namespace {

struct Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

bool hasPid(Display* display, Window window, pid_t pid)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    bool match = false;
    // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the cast. A
    // window without the property still gives Success, but with format 0, so the format and count
    // decide.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        match = pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data)
        XFree(data);
    return match;
}

bool takesDelete(Display* display, Window window)
{
    Atom* protocols = nullptr;
    int count = 0;
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            found = found || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return found;
}

// Shown windows carrying the pid, below `window` (a window manager may frame them).
void collect(Display* display, Window window, pid_t pid, std::vector<Window>& out)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window is viewable only if all its ancestors are mapped, so skipping a hidden one
        // loses nothing shown below it.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // The walk stops at a match, so a window's own children are not counted again. With root >
        // frame without the pid > client with it, the frame is entered and only the client is
        // added.
        if (hasPid(display, children[i], pid))
            out.push_back(children[i]);
        else
            collect(display, children[i], pid, out);
    }
    if (children)
        XFree(children);
}

std::vector<Window> windowsOf(Display* display, pid_t pid)
{
    std::vector<Window> windows;
    if (display)
        collect(display, DefaultRootWindow(display), pid, windows);
    return windows;
}

} // namespace

std::size_t shownWindowsOfProcess(pid_t pid)
{
    Connection c;
    return windowsOf(c.display, pid).size();
}

std::vector<std::string> shownWindowTitlesOfProcess(pid_t pid)
{
    Connection c;
    std::vector<std::string> titles;
    const Atom name = c.display ? XInternAtom(c.display, "_NET_WM_NAME", False) : 0;
    const Atom utf8 = c.display ? XInternAtom(c.display, "UTF8_STRING", False) : 0;
    for (Window window : windowsOf(c.display, pid)) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // The length is in 32-bit units: 1024 reads at most 4096 bytes of a title. A window whose
        // title cannot be read still adds an empty string, keeping one entry per window.
        if (XGetWindowProperty(c.display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        titles.push_back(title);
    }
    // The tree lists siblings in stacking order, which changes when a window is raised; sorting
    // makes the answer independent of it.
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::size_t closeWindowsOfProcess(pid_t pid)
{
    Connection c;
    std::size_t asked = 0;
    for (Window window : windowsOf(c.display, pid)) {
        if (!takesDelete(c.display, window))
            continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // A nonzero result means the request was sent, not that the window closed; it may still be
        // shown when this function returns.
        if (XSendEvent(c.display, window, False, NoEventMask, &event))
            ++asked;
    }
    if (c.display)
        XFlush(c.display);
    return asked;
}

} // namespace orvane::test
