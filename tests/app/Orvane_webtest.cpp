// The real program under Xvfb: a first start on a loopback page, an address
// handed over by a second start, quitting with the session and the clean-end
// record written, the next start restoring the tabs, and the crash question
// after a killed process. The program reports progress on its standard output
// through its test hooks; requests reach it over a private D-Bus session bus.

#include "app/OrvaneProcess.h"
#include "support/LoopbackServer.h"
#include "support/PrivateDisplay.h"

#include <gtk/gtk.h>

// Xlib last: its macros (None, Bool, True, Status...) clash with other headers.
#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef True
#undef False
#undef Status
#undef Success

using namespace orvane;
using namespace orvane::test;

namespace {

// The colour of the screenshot's pixel at the middle of the page.
std::optional<std::uint32_t> pagePixel(const std::string& png)
{
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
    if (!texture) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()), std::size_t(w) * 4);
    g_object_unref(texture);
    return pixels[std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)] & 0xffffff;
}

// The place in the X stacking order (0 the bottom) of the highest mapped top-level
// window of a process, or -1.
int stackingPlace(pid_t pid)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return -1;
    Display* dpy = gdk_x11_display_get_xdisplay(display);
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", 1);
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    int place = -1;
    if (pidAtom == 0 || !XQueryTree(dpy, root, &root, &parent, &children, &count))
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, 0, XA_CARDINAL, &type, &format, &items, &after, &data) == 0 &&
            data && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
            place = int(i);
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return place;
}

TEST(Orvane, RunsQuitsRestoresAndAsksAfterACrash)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath())) << "build the orvane target first: " << programPath();
    test::LoopbackServer server;
    server.handle("/first", {200, {}, "<title>First</title><body style='background:#88cc88'><h1>First page</h1>"});
    server.handle("/second", {200, {}, "<title>Second</title><body>Second page</body>"});
    const std::string first = server.url("/first"), second = server.url("/second");
    const std::string shot = test::homeDir() + "/first.png";
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const std::vector<std::string> remember{"-orvane.remember_window_state", "YES"};

    // A fresh profile and a loopback address: a window shows the page.
    {
        auto args = remember;
        args.push_back(first);
        OrvaneProcess orvane(bus, args,
                             {{"ORVANE_TEST_SCREENSHOT", shot}, {"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}});
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + first));
        EXPECT_TRUE(orvane.hasLine("session cleared"));
        ASSERT_TRUE(orvane.waitForLine("screenshot " + shot));
        // Shots follow every half second until the page has painted.
        std::optional<std::uint32_t> pixel;
        RunLoop::runUntil([&] {
            pixel = pagePixel(shot);
            return pixel && *pixel == 0x88cc88u;
        }, 10);
        if (getenv("ORVANE_KEEP_SCREENSHOT"))
            FileUtil::writeFileAtomically(getenv("ORVANE_KEEP_SCREENSHOT"), test::readFile(shot));
        ASSERT_TRUE(pixel);
        EXPECT_EQ(*pixel & 0xffffff, 0x88cc88u) << std::hex << *pixel << " (RGBA bytes, little-endian)";

        // A second start hands its address to the running program and ends.
        OrvaneProcess secondStart(bus, {second});
        EXPECT_EQ(secondStart.waitForExit(), 0);
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + second));

        // Quitting writes the session and the clean-end record.
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("alert QuitConfirmation answered 1000")) << "two tabs: the quit warning";
        EXPECT_TRUE(orvane.hasLine("terminated normally=1"));
    }
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(cleanEndFlag(), true);

    // The next start restores both tabs; then the process is killed.
    {
        OrvaneProcess orvane(bus, remember);
        ASSERT_TRUE(orvane.waitForLine("session restored"));
        EXPECT_TRUE(orvane.waitForLine("url_load 1 " + first) || orvane.hasLine("url_load 1 " + second));
        EXPECT_EQ(cleanEndFlag(), false) << "a running program leaves NO behind";
        orvane.kill();
    }

    // After the crash the program asks; Return (pressed on a display of the test's
    // own with a window manager) restores.
    test::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb and openbox must be installed (scripts/lib/packages)";
    {
        OrvaneProcess orvane(bus, remember, {{"DISPLAY", display.name()}});
        ASSERT_TRUE(orvane.waitForLine("alert RestoreAfterCrashTitle"));
        ASSERT_TRUE(display.activateWindowOfProcess(orvane.pid(), ""));
        ASSERT_EQ(display.xdotool({"key", "Return"}), 0);
        ASSERT_TRUE(orvane.waitForLine("session restored"));
        orvane.kill();
    }
    EXPECT_FALSE(sessionTabs().empty());

    // Escape declines: the program starts afresh and deletes the session file.
    {
        OrvaneProcess orvane(bus, remember, {{"DISPLAY", display.name()}});
        ASSERT_TRUE(orvane.waitForLine("alert RestoreAfterCrashTitle"));
        ASSERT_TRUE(display.activateWindowOfProcess(orvane.pid(), ""));
        ASSERT_EQ(display.xdotool({"key", "Escape"}), 0);
        ASSERT_TRUE(orvane.waitForLine("session cleared"));
        ASSERT_TRUE(orvane.waitForLine("launched"));
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0);
    }
    EXPECT_EQ(cleanEndFlag(), true);
}

TEST(Orvane, OpenAddressRequestIsCheckedAndPaneChecksNeverStartTheApplication)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/page", {200, {}, "<title>Page</title>"});
    SessionBus bus;
    // A damaged bookmark file with a good backup: the program tells the user once
    // start-up has finished.
    test::writeFile(test::profileDir() + "/bookmarks.plist", "not a property list");
    test::writeFile(test::profileDir() + "/bookmarks.plist.bak",
                    test::readFile(std::string(ORVANE_SOURCE_DIR) + "/resources/bookmarks/bookmarks.plist"));
    {
        OrvaneProcess orvane(bus, {}, {{"ORVANE_TEST_ALERT_ANSWERS", "ProfileRecoveredTitle=1000"}});
        ASSERT_TRUE(orvane.waitForLine("launched"));
        ASSERT_TRUE(orvane.waitForLine("alert ProfileRecoveredTitle answered 1000"));
        EXPECT_LT(std::find(orvane.lines.begin(), orvane.lines.end(), "orvane-test: initialized"),
                  std::find(orvane.lines.begin(), orvane.lines.end(),
                            "orvane-test: alert ProfileRecoveredTitle answered 1000"));
        ASSERT_TRUE(bus.activate("open-url", g_variant_new_string("javascript:alert(1)")));
        ASSERT_TRUE(bus.activate("open-url", g_variant_new_string(server.url("/page").c_str())));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/page")));
        EXPECT_EQ(std::count_if(orvane.lines.begin(), orvane.lines.end(),
                                [](const std::string& l) { return l.find("javascript") != std::string::npos; }),
                  0);
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--verify-bundled-panes"}, 0},
        {{"--verify-external-pane", "/nonexistent/Some.prefPane"}, 1},
    };
    for (const Case& c : cases) {
        OrvaneProcess check(bus, c.args);
        EXPECT_EQ(check.waitForExit(), c.status);
        EXPECT_FALSE(check.hasLine("launched"));
    }
}

TEST(Orvane, ProfileAndStartAddressComeFromTheCommandLine)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/start", {200, {}, "<title>Start</title>"});
    const std::string profile = test::makeTempDir("other-profile");
    SessionBus bus;
    OrvaneProcess orvane(bus, {"-profile", profile, "-url", server.url("/start"), "-orvane.remember_window_state", "YES"},
                         {{"QEX_UNBUFFERED_STDIO", "1"}});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/start")));
    EXPECT_EQ(orvane.lines.front(), "stdout and stderr unbuffered");
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0);
    EXPECT_TRUE(FileUtil::fileExists(profile + "/WindowState.plist"));
    EXPECT_FALSE(FileUtil::fileExists(test::profileDir() + "/WindowState.plist"));
}

TEST(Orvane, ASecondStartPresentsTheWindowOrOpensItsAddressInASCIIForm)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/page", {200, {}, "<title>Page</title>"});
    SessionBus bus;
    OrvaneProcess orvane(bus, {server.url("/page")}, {{"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/page")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return stackingPlace(orvane.pid()) >= 0; }, 10));

    // Another window comes over the program's.
    GtkWindow* other = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(other, 300, 200);
    gtk_window_present(other);
    ASSERT_TRUE(RunLoop::runUntil([&] { return stackingPlace(getpid()) > stackingPlace(orvane.pid()); }, 10));

    // Started again without an address: the program's window comes to the front.
    OrvaneProcess again(bus, {});
    EXPECT_EQ(again.waitForExit(), 0);
    EXPECT_TRUE(RunLoop::runUntil([&] { return stackingPlace(orvane.pid()) > stackingPlace(getpid()); }, 10))
        << "program at " << stackingPlace(orvane.pid()) << ", other window at " << stackingPlace(getpid());
    gtk_window_destroy(other);

    // An address with a host in other letters, handed over by another program, opens
    // in its ASCII form (the name resolves nowhere: the load itself fails).
    OrvaneProcess withAddress(bus, {"http://bücher.invalid/seite"});
    EXPECT_EQ(withAddress.waitForExit(), 0);
    EXPECT_TRUE(orvane.waitForLine("url_load 0 http://xn--bcher-kva.invalid/seite", 30));

    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
}

} // namespace
