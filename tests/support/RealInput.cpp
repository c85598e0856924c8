/*
 * Sends key presses, clicks and pointer moves to GTK windows by running the xdotool program, so a
 * test sees them arrive from the X server. Commands go through runXdotool, which keeps the main
 * loop turning while the child runs; the key and pointer helpers then run the loop a little
 * longer, until the events have had time to arrive. Keys go to whichever window holds the focus,
 * so activateWindow belongs before pressKeys. The pointer helpers work on X11 surfaces only and
 * answer false elsewhere.
 */
#include "support/RealInput.h"

#include "platform/RunLoop.h"

#include <gdk/x11/gdkx.h>
#include <gio/gio.h>

#include <vector>

namespace orvane::test {

// True needs a child that started, output that could be read as UTF-8 and exit status 0. When the
// child cannot be started `output` is left untouched; otherwise it is overwritten, even if the
// command failed.
bool runXdotool(const std::vector<std::string>& args, std::string* output)
{
    std::vector<const char*> argv{"xdotool"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(),
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
    if (!process) {
        g_clear_error(&error);
        return false;
    }
    bool done = false;
    bool ok = false;
    std::string out;
    struct State {
        bool* done;
        bool* ok;
        std::string* out;
    } state{&done, &ok, &out};
    g_subprocess_communicate_utf8_async(process, nullptr, nullptr, [](GObject* source, GAsyncResult* result, gpointer d) {
        auto* s = static_cast<State*>(d);
        gchar* text = nullptr;
        GError* err = nullptr;
        if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text, nullptr, &err))
            *s->ok = g_subprocess_get_successful(G_SUBPROCESS(source));
        if (text)
            *s->out = text;
        g_free(text);
        g_clear_error(&err);
        *s->done = true;
    }, &state);
    RunLoop::runUntil([&] { return done; }, 20);
    // After 20 seconds the child is killed. Its exit ends the pending read, so this second wait
    // lets the callback run; a killed child does not count as successful.
    if (!done) {
        g_subprocess_force_exit(process);
        RunLoop::runUntil([&] { return done; }, 5);
    }
    g_object_unref(process);
    if (output)
        *output = out;
    return ok;
}

bool desktopAvailable()
{
    std::string out;
    // Asking for the current desktop works when a window manager publishes that number on the root
    // window, so the exit status answers the question and the text read is not looked at.
    return GDK_IS_X11_DISPLAY(gdk_display_get_default()) && runXdotool({"get_desktop"}, &out);
}

namespace {
// Whether the X server sends the keys to this window. GTK's own "active" can be
// left over from before the window was minimized or hidden, until the window
// manager's answer to the present arrives.
bool hasInputFocus(GdkSurface* surface)
{
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return true; // nothing to ask: GTK's state is all there is
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Without a window manager the keys may follow the pointer: GTK's state holds.
    if (focus == PointerRoot)
        return true;
    // GDK gives a toplevel's focus to a small window inside it.
    const Window xid = gdk_x11_surface_get_xid(surface);
    GdkDisplay* gdkDisplay = gdk_surface_get_display(surface);
    gdk_x11_display_error_trap_push(gdkDisplay); // the focused window may go meanwhile
    bool inside = false;
    // Climbs from the focused window through its parents. If the focus sits in a child of the
    // toplevel, the first step misses, the second meets `xid` and the answer is true. A focus on
    // the window manager's frame lies above the toplevel, so the climb reaches the root without a
    // match.
    for (Window w = focus; w != None && !inside;) {
        inside = w == xid;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent == root ? None : parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return inside;
}
} // namespace

bool activateWindow(GtkWindow* window, double seconds)
{
    if (!window)
        return false;
    gtk_window_present(window);
    GdkSurface* surface = nullptr;
    auto shown = [&] {
        surface = gtk_native_get_surface(GTK_NATIVE(window));
        return gtk_widget_get_mapped(GTK_WIDGET(window)) && surface && GDK_IS_TOPLEVEL(surface) &&
               !(gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
    };
    if (!RunLoop::runUntil(shown, seconds))
        return false;
    auto active = [&] { return gtk_window_is_active(window) && hasInputFocus(surface); };
    if (active())
        return true;
    // On X11 the window manager is asked once more, by window id. The command's result is ignored
    // because the wait below decides. Both waits get the full `seconds`, so 10 can mean more than
    // 20 in all.
    if (GDK_IS_X11_SURFACE(surface))
        runXdotool({"windowactivate", std::to_string(gdk_x11_surface_get_xid(surface))});
    return RunLoop::runUntil(active, seconds);
}

bool pressKeys(const std::string& keys)
{
    bool ok = runXdotool({"key", "--clearmodifiers", keys});
    // The events reach the program after xdotool ends: let them be handled.
    RunLoop::runFor(0.15);
    return ok;
}

bool clickAt(GtkWindow* window, double x, double y)
{
    GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    std::string xid = std::to_string(gdk_x11_surface_get_xid(surface));
    // The surface can begin outside the widget, for instance at a shadow, so the transform is
    // added: x = 10.6 with sx = 14 gives 24.6, sent as 24. The click is sent only if the move
    // succeeded, and nothing here raises the window.
    bool ok = runXdotool({"mousemove", "--window", xid, std::to_string(int(x + sx)), std::to_string(int(y + sy))}) &&
              runXdotool({"click", "1"});
    RunLoop::runFor(0.15);
    return ok;
}

} // namespace orvane::test

namespace orvane::test {

bool movePointerTo(GtkWindow* window, double x, double y) { return movePointerTo(window ? GTK_NATIVE(window) : nullptr, x, y); }

// Coordinates count from the native's own surface, so a popover's point is not offset by its
// parent window.
bool movePointerTo(GtkNative* native, double x, double y)
{
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    std::string xid = std::to_string(gdk_x11_surface_get_xid(surface));
    bool ok = runXdotool({"mousemove", "--window", xid, std::to_string(int(x + sx)), std::to_string(int(y + sy))});
    RunLoop::runFor(0.05);
    return ok;
}

} // namespace orvane::test
