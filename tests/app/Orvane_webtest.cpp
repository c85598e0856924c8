// The real program under Xvfb: a first start on a loopback page, an address
// handed over by a second start, quitting with the session and the clean-end
// record written, the next start restoring the tabs, and the crash question
// after a killed process. The program reports progress on its standard output
// through its test hooks; requests reach it over a private D-Bus session bus.

#include "app/OrvaneProcess.h"
#include "support/LoopbackServer.h"
#include "support/HostilePropertyList.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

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
        // A shot follows each new frame of the window: wait for the one that shows the page.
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
        // The tab that was in front loads; the other waits until it is shown.
        EXPECT_TRUE(orvane.waitForLine("url_load 1 " + second));
        EXPECT_FALSE(orvane.hasLine("url_load 1 " + first));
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

// The program on a private desktop: its windows, titles and real input.
std::vector<std::pair<std::string, std::string>> desktopEnvironment(const test::PrivateDisplay& desktop,
                                                                    const std::string& alertAnswers)
{
    return {{"DISPLAY", desktop.name()}, {"GDK_BACKEND", "x11"}, {"ORVANE_TEST_ALERT_ANSWERS", alertAnswers}};
}

std::optional<std::int64_t> sessionSelectedTab()
{
    auto plist = PropertyList::parse(test::readFile(test::profileDir() + "/WindowState.plist"));
    if (!plist || plist->get("BrowserWindows").asArray().size() != 1)
        return std::nullopt;
    return plist->get("BrowserWindows").asArray().front().get("SelectedTab").asInteger();
}

// A new user's profile: three tabs opened by hand and the program quit through
// its quit action come back at the next start, the chosen tab in front.
TEST(Orvane, FreshProfileRestoresItsTabsAfterAQuit)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/alpha", {200, {}, "<title>Alpha</title><body>Alpha</body>"});
    // A link that fills the page: a click anywhere on the page is on it.
    server.handle("/beta", {200, {}, "<title>Beta</title><body style='margin:0'>"
                                     "<a href='/gamma' style='position:fixed;inset:0'>to gamma</a>"});
    server.handle("/gamma", {200, {}, "<title>Gamma</title><body>Gamma</body>"});
    const std::string alpha = server.url("/alpha"), beta = server.url("/beta"), gamma = server.url("/gamma");
    test::PrivateDisplay desktop;
    ASSERT_TRUE(desktop.ok()) << "Xvfb and openbox must be installed (scripts/lib/packages)";
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const auto env = desktopEnvironment(desktop, "QuitConfirmation=1000");

    {
        // No preference on the command line: the bundled defaults decide.
        OrvaneProcess orvane(bus, {alpha}, env);
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + alpha));
        auto window = desktop.windowTitled("Alpha");
        ASSERT_TRUE(window);
        ASSERT_TRUE(desktop.activateWindow(*window));
        // A second tab: typed into the address field of a new tab.
        ASSERT_TRUE(desktop.key("ctrl+t"));
        RunLoop::runFor(0.3);
        ASSERT_TRUE(desktop.type(beta));
        ASSERT_TRUE(desktop.key("Return"));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + beta));
        ASSERT_TRUE(desktop.windowTitled("Beta"));
        // A third: a link Ctrl+clicked on the second opens behind it, which stays in front.
        ASSERT_TRUE(desktop.clickMiddleOf(*window, 1, "ctrl"));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + gamma));
        RunLoop::runFor(0.5);
        ASSERT_TRUE(desktop.windowTitled("Beta", 0));

        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("alert QuitConfirmation answered 1000")) << "three tabs: the quit warning";
    }
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{alpha, beta, gamma}));
    EXPECT_EQ(sessionSelectedTab(), 1);

    {
        // The second start asks about the default browser: declined, before keys are sent.
        OrvaneProcess orvane(bus, {}, desktopEnvironment(desktop, "QuitConfirmation=1000,DefaultBrowserTitle=1001"));
        ASSERT_TRUE(orvane.waitForLine("session restored"));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + beta));
        // The window shows the tab that was in front.
        auto window = desktop.windowTitled("Beta");
        ASSERT_TRUE(window);
        EXPECT_FALSE(desktop.windowTitled("Alpha", 0.5));
        // The tabs behind it load only when they first come to the front.
        EXPECT_FALSE(orvane.hasLine("url_load 1 " + alpha));
        EXPECT_FALSE(orvane.hasLine("url_load 1 " + gamma));
        ASSERT_TRUE(orvane.waitForLine("alert DefaultBrowserTitle answered 1001"));
        ASSERT_TRUE(desktop.activateWindow(*window));
        ASSERT_TRUE(desktop.key("ctrl+Page_Down")); // the next tab
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + gamma));
        EXPECT_TRUE(desktop.windowTitled("Gamma"));
        EXPECT_FALSE(orvane.hasLine("url_load 1 " + alpha));
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
    // The tab never shown is kept with the others.
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{alpha, beta, gamma}));
    EXPECT_EQ(sessionSelectedTab(), 2);
}

// With a fresh profile, Ctrl+click and middle-click on a link open it in a tab
// behind the page being read; with Shift held the new tab comes to the front.
TEST(Orvane, LinksOpenBehindWithCtrlOrMiddleClickAndInFrontWithShift)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    // The link fills the page, so a click anywhere on the page is on the link.
    server.handle("/links", {200, {}, "<title>Links</title><body style='margin:0'>"
                                      "<a href='/target' style='position:fixed;inset:0;background:#9c9'>open</a>"});
    server.handle("/target", {200, {}, "<title>Target</title><body>Target</body>"});
    const std::string links = server.url("/links"), target = server.url("/target");
    test::PrivateDisplay desktop;
    ASSERT_TRUE(desktop.ok()) << "Xvfb and openbox must be installed (scripts/lib/packages)";
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    OrvaneProcess orvane(bus, {links}, desktopEnvironment(desktop, "QuitConfirmation=1000"));
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + links));
    auto window = desktop.windowTitled("Links");
    ASSERT_TRUE(window);
    ASSERT_TRUE(desktop.activateWindow(*window));

    struct Case {
        const char* name;
        int button;
        const char* modifiers;
        bool front;
    };
    const Case cases[] = {
        {"Ctrl+click", 1, "ctrl", false},
        {"middle-click", 2, "", false},
        {"Ctrl+Shift+click", 1, "ctrl+shift", true},
        {"Shift+middle-click", 2, "shift", true},
    };
    auto targetLoads = [&] { return std::count(orvane.lines.begin(), orvane.lines.end(), "orvane-test: url_load 1 " + target); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = targetLoads();
        ASSERT_TRUE(desktop.clickMiddleOf(*window, c.button, c.modifiers));
        ASSERT_TRUE(RunLoop::runUntil([&] { return targetLoads() == before + 1; }, 15)) << orvane.output();
        if (c.front) {
            EXPECT_TRUE(desktop.windowTitled("Target", 10));
            // Closing the tab goes back to the page that opened it.
            ASSERT_TRUE(desktop.key("ctrl+w"));
            EXPECT_TRUE(desktop.windowTitled("Links", 10));
        } else {
            RunLoop::runFor(0.5);
            EXPECT_TRUE(desktop.windowTitled("Links", 0));
            EXPECT_FALSE(desktop.windowTitled("Target", 0));
        }
    }
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    // The page stayed in its own tab; the two tabs opened behind are still there.
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{links, target, target}));
}

TEST(Orvane, ProfileFilesNestedTooDeeplyAreSetAsideAndTheBackupOrDefaultsTakeOver)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    // Each of these crashed the program at every start, before any window appeared.
    const std::string bookmarks = test::profileDir() + "/bookmarks.plist";
    const std::string session = test::profileDir() + "/WindowState.plist";
    const std::string settings = test::homeDir() + "/.config/orvane/org.orvane.Orvane.plist";
    const std::string hostile = test::nestedBinaryPropertyList(100000);
    FileUtil::createDirectories(FileUtil::dirname(settings));
    test::writeFile(bookmarks, hostile);
    test::writeFile(bookmarks + ".bak",
                    test::readFile(std::string(ORVANE_SOURCE_DIR) + "/resources/bookmarks/bookmarks.plist"));
    test::writeFile(session, hostile);
    test::writeFile(settings, hostile);
    SessionBus bus;
    {
        OrvaneProcess orvane(bus, {"-orvane.remember_window_state", "YES"},
                             {{"ORVANE_TEST_ALERT_ANSWERS", "ProfileRecoveredTitle=1000,ProfileReadFailedTitle=1000"}});
        ASSERT_TRUE(orvane.waitForLine("launched")) << orvane.output();
        ASSERT_TRUE(orvane.waitForLine("alert ProfileRecoveredTitle answered 1000")) << orvane.output();
        ASSERT_TRUE(orvane.waitForLine("alert ProfileReadFailedTitle answered 1000")) << orvane.output();
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
    for (const std::string& path : {bookmarks, session, settings}) {
        std::vector<std::string> copies;
        for (const auto& name : FileUtil::listDirectory(FileUtil::dirname(path)))
            if (name.rfind(FileUtil::basename(path) + ".corrupt-", 0) == 0)
                copies.push_back(name);
        ASSERT_EQ(copies.size(), 1u) << path;
        EXPECT_EQ(test::readFile(FileUtil::dirname(path) + "/" + copies[0]), hostile) << path;
    }
}

// Open File (Ctrl+O) puts up the file chooser, GTK's own where no portal answers.
TEST(Orvane, OpenFileShowsTheChooser)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/start", {200, {}, "<title>Start</title><body>Start</body>"});
    test::PrivateDisplay desktop;
    ASSERT_TRUE(desktop.ok()) << "Xvfb and openbox must be installed (scripts/lib/packages)";
    SessionBus bus;
    OrvaneProcess orvane(bus, {server.url("/start")}, desktopEnvironment(desktop, "QuitConfirmation=1000"));
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/start")));
    auto window = desktop.windowTitled("Start");
    ASSERT_TRUE(window);
    ASSERT_TRUE(desktop.activateWindow(*window));
    EXPECT_FALSE(desktop.windowTitled("Open File", 0));
    ASSERT_TRUE(desktop.key("ctrl+o"));
    EXPECT_TRUE(desktop.windowTitled("Open File", 15));
    ASSERT_TRUE(desktop.key("Escape"));
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
}

} // namespace
