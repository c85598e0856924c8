// The tab strip of a real browser window driven with real pointer and key
// events: clicks select and close tabs, many tabs overflow into a scrolled
// range instead of widening the window, dragging reorders (Escape puts the tab
// back), links dropped from another window load on a tab or open on the strip,
// and the tab menu's four commands act on their tab. Screenshots of the strip
// in both appearances go to screenshots/.
#include "browser/tabstrip/ui/BrowserTabBarView.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/core/ui/FrameView.h"
#include "browser/tabstrip/ui/TabButtonView.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "platform/ui/PasteboardBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/ViewToolTipProbe.h"
#include "support/WebTestUtil.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/ui/ImageAndTextCellWidgets.h"
#include "toolkit/ui/ImageExtras.h"
#include "toolkit/ui/QVSlidingViewAnimation.h"
#include "toolkit/ui/RolloverImageButton.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would take.
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool
#undef Status

#include <filesystem>
#include <iostream>

using namespace orvane;
using namespace orvane::test;

namespace {

// Fixture for the tests below. openWindow builds and labels a window and returns once its strip is
// laid out; button and frameOf then find a tab's widget and rectangle; clickAt and
// chooseFromTabMenu act on it with the real pointer. Input arrives through the run loop, so tests
// poll with RunLoop::runUntil after an action instead of reading state straight away.
struct TabStrips : ::testing::Test {
    // googletest builds a new fixture for each test, so pages and request counts start afresh;
    // TheTabMenuActsOnItsTab relies on that when it expects exactly one request per page.
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        // A skip here leaves SetUp and the test body is not run, but googletest still calls
        // TearDown, which therefore must manage without the server pages and without a window.
        if (!desktopAvailable())
            GTEST_SKIP() << "needs the private desktop of with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        // The titles say "Page 0" to "Page 5" while openWindow labels tabs "Tab 0" onwards, so a
        // label tells whether a page's title has reached its tab.
        for (int i = 0; i < 6; ++i)
            server.handle("/p/" + std::to_string(i), HttpResponse{200, {}, "<title>Page " + std::to_string(i) + "</title><body>" +
                                                                                std::to_string(i) + "</body>"});
        server.handle("/dropped", HttpResponse{200, {}, "<title>Dropped</title><body>dropped</body>"});
        HttpResponse slow{200, {}, "<title>Slow</title>"};
        // Longer than the 10 seconds Screenshots waits for the loading state, so the tab is still
        // loading when its picture is taken.
        slow.delaySeconds = 20;
        server.handle("/slow", slow);
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        // The preference manager is shared by the whole process, so the value is set again for
        // each test rather than taken from whatever ran before.
        PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsInBackground, false);
    }

    void TearDown() override
    {
        // The GTK settings object is shared by the process and Screenshots finishes in dark mode;
        // without this the next test would start dark.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        // Waits for the controllers to leave the list, since a leftover window would upset the
        // next test, for example the count of two windows after Move Tab to New Window.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    // A window of the given size with `tabs` tabs labelled "Tab 0"... (none loaded).
    BrowserWindowController* openWindow(int tabs, int width = 800, int height = 400)
    {
        // The new window already holds one tab, which is why the loop below starts at 1:
        // openWindow(3) calls openNewTab twice. Passing true leaves the first tab selected, as the
        // first test asserts. Labels are set after all tabs exist, so index and label number agree
        // until a test reorders or closes something.
        auto* c = BrowserWindowController::create();
        c->disableLoadPage();
        gtk_window_set_default_size(c->window(), width, height);
        c->showWindow();
        EXPECT_TRUE(activateWindow(c->window()));
        for (int i = 1; i < tabs; ++i)
            c->openNewTab(true);
        for (int i = 0; i < tabs; ++i)
            c->tabBrowser().tabViewItemAtIndex(std::size_t(i))->setLabel("Tab " + std::to_string(i));
        EXPECT_TRUE(waitForStrip(c));
        return c;
    }

    // The tab at index i must exist, because the item is used unchecked. The result is null if the
    // item's button view is of another class. Fetch the button again after tabs move or close: the
    // index names a position, not a particular tab.
    static TabButtonView* button(BrowserWindowController* c, std::size_t i)
    {
        return dynamic_cast<TabButtonView*>(c->tabBrowser().tabViewItemAtIndex(i)->buttonView());
    }
    // The tests treat this rectangle as being in the strip's coordinates: a tab's minX plus an
    // offset is passed to pointer moves on the strip widget.
    static Rect frameOf(TabButtonView* b) { return FrameView::frameOf(b->widget()); }

    // Polls for up to 10 seconds until the tabs can be clicked. Pointer positions are worked out
    // from widget sizes, so a click sent before layout would miss. It is needed again after tabs
    // are opened, closed or scrolled, not just after the window is shown.
    static bool waitForStrip(BrowserWindowController* c)
    {
        return RunLoop::runUntil([&] {
            GtkWidget* strip = c->tabStrip()->widget();
            // With fewer than two tabs the strip is not waited for; a mapped window is enough. The
            // count is read anew at each poll, so a tab that closes meanwhile does not leave a
            // stale index.
            if (c->tabBrowser().numberOfTabViewItems() < 2)
                return bool(gtk_widget_get_mapped(GTK_WIDGET(c->window())));
            if (!gtk_widget_get_mapped(strip) || gtk_widget_get_width(strip) <= 0)
                return false;
            for (std::size_t i = 0; i < c->tabBrowser().numberOfTabViewItems(); ++i) {
                TabButtonView* b = button(c, i);
                long index = long(i);
                // Tabs scrolled out of the range may stay unmapped and are skipped. With 50 tabs
                // and seven shown, seven buttons have to be mapped with a width above zero.
                if (c->tabStrip()->tabIndexIsVisible(index) && (!gtk_widget_get_mapped(b->widget()) || gtk_widget_get_width(b->widget()) <= 0))
                    return false;
            }
            return true;
        }, 10);
    }

    // x and y are in the widget's own coordinates. The chain stops at the first step that fails,
    // so nothing is pressed when the pointer did not get there. True means the events were sent,
    // not that the program has handled them.
    static bool clickAt(GtkWidget* w, double x, double y, unsigned buttonNumber = 1)
    {
        return RealPointer::moveToInPlace(w, x, y) && RealPointer::press(buttonNumber) && RealPointer::release(buttonNumber);
    }
    // Middle is the centre of the widget, not the middle mouse button; the button pressed is
    // number 1 unless another is given.
    static bool clickMiddle(GtkWidget* w, unsigned buttonNumber = 1)
    {
        return clickAt(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0, buttonNumber);
    }

    // Labels in list order, so one comparison checks the whole order after a drag.
    static std::vector<std::string> labels(BrowserWindowController* c)
    {
        std::vector<std::string> r;
        for (auto* item : c->tabBrowser().tabViewItems())
            r.push_back(item->label());
        return r;
    }

    // Right-clicks a tab and picks an entry of its menu with the pointer.
    bool chooseFromTabMenu(BrowserWindowController* c, std::size_t tab, const std::string& entry)
    {
        TabButtonView* b = button(c, tab);
        // Seven tenths across is on the label side, away from the icon at the left, which has a
        // press behaviour of its own. On a tab 175 points wide that is x 122.5. Button 3 is the
        // right button.
        if (!clickAt(b->widget(), frameOf(b).width() * 0.7, frameOf(b).height() / 2, 3)) {
            ADD_FAILURE() << "no right click on tab " << tab;
            return false;
        }
        if (!RunLoop::runUntil([&] { return b->menuBridge()->isOpen(); }, 5)) {
            ADD_FAILURE() << "the menu of tab " << tab << " did not open";
            return false;
        }
        // An open menu may not have a clickable entry yet, so this is a wait of its own. The entry
        // is looked up again for the click below instead of being kept from the poll.
        if (!RunLoop::runUntil([&] { return RealPointer::clickableMenuEntry(b->menuBridge()->popover(), entry); }, 5)) {
            ADD_FAILURE() << "no entry " << entry;
            return false;
        }
        // Reports whether the click was sent. What the command does comes later, so callers wait
        // for its effect themselves.
        return clickMiddle(RealPointer::clickableMenuEntry(b->menuBridge()->popover(), entry));
    }

    // The window needs its X11 surface already, since xdotool addresses it by the surface's window
    // id; a test that has just created a window waits for it to be mapped first. The short run
    // afterwards lets GTK take in the new position before pointer coordinates are worked out from
    // it.
    static void moveWindowTo(GtkWindow* w, int x, int y)
    {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
        runXdotool({"windowmove", "--sync", std::to_string(gdk_x11_surface_get_xid(surface)), std::to_string(x), std::to_string(y)});
        RunLoop::runFor(0.2);
    }

};

// A small window whose label drags a link away, as another program's would.
struct LinkSource {
    GtkWidget* window = nullptr;
    GtkWidget* label = nullptr;
    // Read by the prepare handler when GTK starts the drag, so dragTo sets it before the button
    // goes down.
    std::string url;
    // Set by the drag-end handler and cleared at the start of dragTo, so the end of an earlier
    // drag is not taken for the end of the current one.
    bool dragEnded = false;

    LinkSource()
    {
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 200, 80);
        gtk_window_set_title(GTK_WINDOW(window), "Link source");
        label = gtk_label_new("drag me");
        gtk_widget_set_size_request(label, 200, 80);
        gtk_window_set_child(GTK_WINDOW(window), label);
        GtkDragSource* source = gtk_drag_source_new();
        // Both actions are offered, so a target that accepts either a copy or a link can take the
        // drop.
        gtk_drag_source_set_actions(source, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
        // GTK calls this when the pointer has moved far enough to begin a drag, and the content is
        // built from the url of that moment. The item is taken out of the temporary pasteboard
        // before the pasteboard is released. The plus sign turns the captureless lambda into the
        // function pointer G_CALLBACK needs, so the object comes in as user data and must stay at
        // its address while the window lives.
        g_signal_connect(source, "prepare", G_CALLBACK(+[](GtkDragSource*, double, double, gpointer self) -> GdkContentProvider* {
            auto* s = static_cast<LinkSource*>(self);
            auto pb = Pasteboard::pasteboardWithUniqueName();
            PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {}, nullptr);
            PasteboardLinks::setDataForURL(*pb, s->url, std::string("A link"));
            auto item = PasteboardLinks::firstItemForWriting(*pb);
            pb->releaseGlobally();
            return PasteboardBridge::newContentProviderForItems({item});
        }), this);
        // Runs when the drag is over whether or not the target took the link, so it signals an end
        // and not a success.
        g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer self) {
            static_cast<LinkSource*>(self)->dragEnded = true;
        }), this);
        // The label takes ownership of the drag source here, so it is not released separately.
        gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
        gtk_window_present(GTK_WINDOW(window));
    }
    // GTK keeps its own reference to a toplevel window, so it has to be destroyed explicitly. The
    // label and its drag source go with it, and with them the handlers that hold a pointer to this
    // object.
    ~LinkSource() { gtk_window_destroy(GTK_WINDOW(window)); }

    // Drags the link with the real pointer onto (x, y) of the target widget.
    bool dragTo(const std::string& link, GtkWidget* target, double x, double y)
    {
        // True means the drag ended within 10 seconds, not that the link was accepted: the refused
        // script addresses below also return true. Callers check the tabs for the outcome.
        url = link;
        dragEnded = false;
        if (!RealPointer::moveToInPlace(label, 100, 40) || !RealPointer::press(1))
            return false;
        // Moves 8, 16, 24 and 32 points along the label with the button down, to pass the distance
        // GTK requires before a press becomes a drag.
        for (int i = 1; i <= 4; ++i)
            RealPointer::moveToInPlace(label, 100 + i * 8, 40);
        // Arrives 3 points short and ends exactly on x: for x 120 the stops are 117, 118, 119 and
        // 120. The target thus sees motion over itself and not a single jump.
        for (int i = 0; i < 4; ++i)
            RealPointer::moveToInPlace(target, x - 3 + i, y);
        // Gives the target time to answer the drag before the button goes up; the drop depends on
        // that answer.
        RunLoop::runFor(0.2);
        RealPointer::release(1);
        return RunLoop::runUntil([&] { return dragEnded; }, 10);
    }
};

} // namespace

// Covers selecting by click and by key, closing by the close button, and opening by double click.
// Items are held by pointer because closing a tab shifts the indexes: the third tab is at index 1
// once the second is gone.
TEST_F(TabStrips, AClickSelectsATabAndItsCloseButtonClosesIt)
{
    auto* c = openWindow(3);
    // 790 points for three tabs: each at its widest, from x 5.
    EXPECT_EQ(frameOf(button(c, 0)), Rect(5, 0, 175, c->tabStrip()->tabBarHeight()));
    // A third of 790 is 263, more than a tab's greatest width of 175, so the tabs stay at 175 and
    // the third starts at 5 + 2 × 175 = 355.
    EXPECT_EQ(frameOf(button(c, 2)).minX(), 355);
    ASSERT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(0));

    BrowserTabViewItem* third = c->tabBrowser().tabViewItemAtIndex(2);
    ASSERT_TRUE(clickAt(button(c, 2)->widget(), 120, 12));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == third; }, 5));
    EXPECT_TRUE(button(c, 2)->isSelected());
    EXPECT_FALSE(button(c, 0)->isSelected());
    // A click gives the tab no keyboard focus.
    EXPECT_FALSE(gtk_widget_has_focus(button(c, 2)->widget()));

    // Space selects the tab that has the keyboard focus (reached by tabbing).
    gtk_widget_grab_focus(button(c, 0)->widget());
    // The key goes to whichever window has the keyboard, which is this one because openWindow
    // activated it, and from there to the focused tab button.
    ASSERT_TRUE(runXdotool({"key", "space"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == c->tabBrowser().tabViewItemAtIndex(0); }, 5));
    // Selects the third tab again, so that closing the second one below is the closing of an
    // unselected tab and must leave the selection alone.
    ASSERT_TRUE(clickAt(button(c, 2)->widget(), 120, 12));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == third; }, 5));

    BrowserTabViewItem* second = c->tabBrowser().tabViewItemAtIndex(1);
    ASSERT_TRUE(clickMiddle(button(c, 1)->closeButton()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    // After the close, the pointer serves just as a key to look up; the test does not read the
    // item through it.
    EXPECT_EQ(c->tabBrowser().indexOfTabViewItem(second), kTabNotFound);
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), third);

    // A double click on the strip's empty end opens a new tab.
    GtkWidget* strip = c->tabStrip()->widget();
    ASSERT_TRUE(RealPointer::moveToInPlace(strip, gtk_widget_get_width(strip) - 40, 12));
    // Two clicks at one spot with nothing in between, so that they fall within the double click
    // time. The two remaining tabs end at 5 + 2 × 175 = 355, far left of this point in an 800
    // point window.
    ASSERT_TRUE(RealPointer::press(1) && RealPointer::release(1) && RealPointer::press(1) && RealPointer::release(1));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 3; }, 5));
}

TEST_F(TabStrips, TheCloseButtonShowsItsHoverImageUnderThePointerInTheActiveWindow)
{
    auto* c = openWindow(3);
    RolloverImageButton* close = button(c, 1)->closeRolloverButton();
    ASSERT_TRUE(close);
    // The hover image is expected in an active window, so this is a precondition: without it a
    // failure below could not be told from a lost activation.
    ASSERT_TRUE(gtk_window_is_active(c->window()));
    EXPECT_EQ(close->shownImage(), "tab_close");
    ASSERT_TRUE(RealPointer::moveToInPlace(close->widget(), 8, 8));
    // The image changes when the pointer event is handled, so it is polled; on failure the message
    // shows which image stayed.
    EXPECT_TRUE(RunLoop::runUntil([&] { return close->shownImage() == "tab_close_hover"; }, 5)) << close->shownImage();
    // Away from it: the normal image again.
    ASSERT_TRUE(RealPointer::moveToInPlace(button(c, 1)->widget(), 120, 12));
    EXPECT_TRUE(RunLoop::runUntil([&] { return close->shownImage() == "tab_close"; }, 5)) << close->shownImage();
}

TEST_F(TabStrips, NoTooltipOverTheTabMenuOrDuringADrag)
{
    auto* c = openWindow(3);
    TabButtonView* b = button(c, 1);
    // Counts the tooltip queries the tab receives. The test uses it to tell "asked and gave none"
    // from "was not asked".
    ToolTipQueries queries(b->widget());
    // Resting on the tab: its title as tooltip (the probe sees GTK's tooltips).
    ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), 100, 8));
    // A second move within the tab, so that it receives motion as well as the pointer's entry.
    ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), 110, 8));
    ASSERT_TRUE(RunLoop::runUntil([&] { return shownViewToolTip() == std::optional<std::string>("Tab 1"); }, 5))
        << shownViewToolTip().value_or("(none)");

    // Its menu open below the pointer, the pointer moving on the tab: the tab is
    // asked, and no tooltip shows (it would cover the menu's first items). GTK
    // shows a tooltip half a second after the pointer rests: 2 seconds without
    // one is the proof.
    ASSERT_TRUE(clickAt(b->widget(), 110, 8, 3));
    ASSERT_TRUE(RunLoop::runUntil([&] { return b->menuBridge()->isOpen() && gtk_widget_get_mapped(b->menuBridge()->popover()); }, 5));
    // Taken with the menu already open, so that queries from before do not count. If none came
    // afterwards, the missing tooltip would prove nothing.
    int before = queries.count();
    for (int x : {112, 116, 120})
        ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), x, 6));
    ASSERT_TRUE(RunLoop::runUntil([&] { return queries.count() > before; }, 5)) << "no tooltip query with the menu open";
    // Here the timeout is the success: runUntil returns false after the full 2 seconds if no
    // tooltip appeared at any poll.
    EXPECT_FALSE(RunLoop::runUntil([&] { return shownViewToolTip().has_value(); }, 2))
        << "tooltip over the menu: " << shownViewToolTip().value_or("");
    ASSERT_TRUE(runXdotool({"key", "Escape"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !b->menuBridge()->isOpen(); }, 5));

    // Dragging the tab: no tooltip while it moves; resting on it afterwards,
    // its own title again (never an empty tooltip).
    ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), 100, 12));
    ASSERT_TRUE(RealPointer::press(1));
    // Remembered before the tab moves. The moves below are given on the strip, which stays still;
    // positions on the tab itself would shift along with the drag.
    Rect start = frameOf(b);
    for (int dx = 10; dx <= 60; dx += 10)
        RealPointer::moveToInPlace(c->tabStrip()->widget(), start.minX() + 100 + dx, 12);
    ASSERT_TRUE(c->tabStrip()->tabIsCurrentlyDragging());
    EXPECT_FALSE(RunLoop::runUntil([&] { return shownViewToolTip().has_value(); }, 2))
        << "tooltip during the drag: " << shownViewToolTip().value_or("");
    RealPointer::release(1);
    // Also waits for the slide back to end, because the next positions are relative to the tab and
    // would miss it while it is moving.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !c->tabStrip()->tabIsCurrentlyDragging() && !b->isSliding(); }, 5));
    ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), 90, 8));
    ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), 95, 8));
    // Waits for a tooltip of whatever text and compares afterwards, so an empty one fails the
    // comparison at once with its own message.
    EXPECT_TRUE(RunLoop::runUntil([&] { return shownViewToolTip().has_value(); }, 5));
    EXPECT_EQ(shownViewToolTip().value_or("(none)"), "Tab 1");
}

TEST_F(TabStrips, ManyTabsOverflowInsteadOfWideningTheWindow)
{
    auto* c = openWindow(50);
    GtkWidget* strip = c->tabStrip()->widget();
    // The window keeps its width; the strip shows whole tabs between the scroll buttons.
    EXPECT_LE(gtk_widget_get_width(gtk_window_get_child(c->window())), 800);
    // The minimum is the width below which GTK will not shrink the window. If all 50 tabs counted
    // towards it, at 100 points each, it would be far above 800.
    int minimum = 0, natural = 0;
    gtk_widget_measure(gtk_window_get_child(c->window()), GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    EXPECT_LT(minimum, 800);
    ASSERT_TRUE(c->tabStrip()->overflowTabs());
    // The division gives 7.36 and is rounded down, since a tab that fits just partly is not shown.
    EXPECT_EQ(c->tabStrip()->numberOfVisibleTabs(), 7); // (800 - 64) / 100
    EXPECT_EQ(c->tabStrip()->leftmostVisibleTabIndex(), 0);
    for (long i = 0; i < 7; ++i)
        EXPECT_LE(frameOf(button(c, std::size_t(i))).maxX(), gtk_widget_get_width(strip));
    EXPECT_FALSE(gtk_widget_get_sensitive(c->tabStrip()->scrollLeftButton()));

    // The scroll-right button moves the range by one.
    ASSERT_TRUE(clickMiddle(c->tabStrip()->scrollRightButton()));
    // The range is now tabs 1 to 7, which the checks up to the menu build on.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabStrip()->leftmostVisibleTabIndex() == 1; }, 5));
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_sensitive(c->tabStrip()->scrollLeftButton()); }, 5));
    // Clicking a shown tab never moves the range.
    ASSERT_TRUE(waitForStrip(c));
    // Tab 7 is the rightmost shown tab, the one that has just scrolled in.
    ASSERT_TRUE(clickAt(button(c, 7)->widget(), 60, 12));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == c->tabBrowser().tabViewItemAtIndex(7); }, 5));
    EXPECT_EQ(c->tabStrip()->leftmostVisibleTabIndex(), 1);

    // The all-tabs menu lists every tab with the shown range between separators;
    // choosing a tab selects it and brings it into view.
    ASSERT_TRUE(clickMiddle(c->tabStrip()->overflowMenuButton()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabStrip()->overflowMenuBridge() && c->tabStrip()->overflowMenuBridge()->isOpen(); }, 5));
    Menu* menu = c->tabStrip()->overflowMenu();
    // 50 tabs and two separators. With tabs 1 to 7 shown, item 0 is Tab 0, item 1 a separator,
    // items 2 to 8 are Tabs 1 to 7, item 9 the second separator, and Tab 8 follows at item 10.
    EXPECT_EQ(menu->numberOfItems(), 52);
    EXPECT_TRUE(menu->itemAtIndex(1)->isSeparatorItem());
    EXPECT_TRUE(menu->itemAtIndex(9)->isSeparatorItem());
    EXPECT_EQ(menu->itemAtIndex(8)->state(), ControlState::On); // Tab 7
    // Declared outside the lambda so that the entry found by the last poll is still there for the
    // click.
    GtkWidget* entry = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] { return (entry = RealPointer::clickableMenuEntry(c->tabStrip()->overflowMenuBridge()->popover(), "Tab 12")); }, 5));
    ASSERT_TRUE(clickMiddle(entry));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == c->tabBrowser().tabViewItemAtIndex(12); }, 5));
    // Tab 12 lies right of the range, so the range moves just far enough to show it as the last of
    // seven: 12 - 7 + 1 = 6.
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabStrip()->leftmostVisibleTabIndex() == 6; }, 5))
        << "leftmost visible tab " << c->tabStrip()->leftmostVisibleTabIndex();

    // The wheel scrolls the range; a held scroll button repeats.
    ASSERT_TRUE(RealPointer::moveToInPlace(strip, 300, 12));
    // X11 reports the wheel as buttons: 5 is a step down, 4 a step up. The range goes from 6 to 7
    // and back.
    ASSERT_TRUE(runXdotool({"click", "5"}));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabStrip()->leftmostVisibleTabIndex() == 7; }, 5));
    ASSERT_TRUE(runXdotool({"click", "4"}));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabStrip()->leftmostVisibleTabIndex() == 6; }, 5));
    GtkWidget* right = c->tabStrip()->scrollRightButton();
    ASSERT_TRUE(RealPointer::moveToInPlace(right, gtk_widget_get_width(right) / 2.0, gtk_widget_get_height(right) / 2.0));
    ASSERT_TRUE(RealPointer::press(1));
    // The button stays down while this waits. A single step from 6 would reach 7, so 9 takes at
    // least three steps and shows the repeat.
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabStrip()->leftmostVisibleTabIndex() >= 9; }, 5));
    // Released outside an assertion and after an EXPECT, so the real button does not stay down for
    // later steps if the wait fails.
    RealPointer::release(1);

    // Closing tabs at the right end pulls the range left to stay full.
    c->tabStrip()->setLeftmostVisibleTabIndex(43);
    // 43 is the last full range, tabs 43 to 49 of 50, so each tab closed at the end would leave a
    // gap.
    ASSERT_TRUE(waitForStrip(c));
    // The count is read on each pass, so this closes tabs 49, 48 and 47 in turn. With 47 left, the
    // last full range starts at 47 - 7 = 40 and ends at 46.
    for (int i = 0; i < 3; ++i)
        c->closeTab(c->tabBrowser().tabViewItemAtIndex(c->tabBrowser().numberOfTabViewItems() - 1));
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 47u);
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabStrip()->leftmostVisibleTabIndex() == 40; }, 5));
    EXPECT_EQ(c->tabStrip()->rightmostVisibleTabIndex(), 46);
}

TEST_F(TabStrips, DraggingATabReordersTheTabsAndEscapePutsItBack)
{
    auto* c = openWindow(5);
    // The slides that end, and whether they ran to their end.
    std::vector<std::pair<const void*, bool>> slidesEnded;
    // Registered before the drag so that no slide is missed. It writes to the vector by reference
    // and is declared after it, so it is destroyed first.
    NotificationObserver observer(kSlidingTabAnimationFinishedNotification, nullptr, [&](const Notification& n) {
        slidesEnded.emplace_back(n.object, n.userInfo.get(kSlidingTabAnimationFinishedCompletelyKey).asBool());
    });
    // 790 / 5 = 158 points each.
    TabButtonView* dragged = button(c, 2);
    TabButtonView* fourth = button(c, 3);
    // 5 + 2 × 158 = 321, the third slot; the fourth starts at 479.
    ASSERT_EQ(frameOf(dragged).minX(), 321);
    ASSERT_TRUE(RealPointer::moveToInPlace(dragged->widget(), 100, 12));
    ASSERT_TRUE(RealPointer::press(1));
    // The tab is held 100 points from its left edge. The last stop is 321 + 100 + 160 = 581, which
    // puts that edge at 481, just past the fourth slot's 479. The moves are in steps, as from a
    // hand, and on the strip because the tab itself is moving.
    for (int dx = 10; dx <= 160; dx += 10)
        RealPointer::moveToInPlace(c->tabStrip()->widget(), 321 + 100 + dx, 12);
    EXPECT_TRUE(c->tabStrip()->tabIsCurrentlyDragging());
    RealPointer::release(1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !c->tabStrip()->tabIsCurrentlyDragging(); }, 5));
    EXPECT_EQ(labels(c), (std::vector<std::string>{"Tab 0", "Tab 1", "Tab 3", "Tab 2", "Tab 4"}));
    // The first tab was selected before, so the press or the drag has selected the dragged one.
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), dragged->tabViewItem());
    ASSERT_TRUE(waitForStrip(c));
    EXPECT_TRUE(RunLoop::runUntil([&] { return frameOf(dragged).minX() == 479; }, 5));
    // The fourth tab slid into the third slot by the sliding animation, 0.4 s
    // long, to its end.
    QVSlidingViewAnimation* slide = fourth->slideAnimation();
    // The animation object is still available after the slide has ended, so its start, end and
    // duration can be read here without racing it.
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->animationTarget(), fourth->widget());
    EXPECT_DOUBLE_EQ(slide->duration(), 0.4);
    EXPECT_EQ(slide->startLocation().x, 479);
    EXPECT_EQ(slide->endLocation().x, 321);
    EXPECT_FALSE(fourth->isSliding());
    EXPECT_EQ(frameOf(fourth).minX(), 321);
    EXPECT_EQ(fourth->slideAnimationDirection(), 2);
    // Searched for instead of compared as a whole list, because other slides may have ended too.
    // The true says it ran to its end and was not cut short.
    EXPECT_NE(std::find(slidesEnded.begin(), slidesEnded.end(), std::make_pair(static_cast<const void*>(fourth), true)),
              slidesEnded.end());

    // Escape before the release: the tab goes back, the list stays.
    TabButtonView* first = button(c, 0);
    ASSERT_TRUE(RealPointer::moveToInPlace(first->widget(), 100, 12));
    ASSERT_TRUE(RealPointer::press(1));
    // The last stop is 5 + 100 + 250 = 355, so the tab's left edge would be at 255, well past the
    // second slot's 163: the order would change if the button were released here.
    for (int dx = 10; dx <= 250; dx += 10)
        RealPointer::moveToInPlace(c->tabStrip()->widget(), 5 + 100 + dx, 12);
    EXPECT_TRUE(c->tabStrip()->tabIsCurrentlyDragging());
    // Either state shows that the neighbour is making room: still on its way, or already left of
    // its own slot at 163. Which one is seen depends on timing.
    EXPECT_TRUE(button(c, 1)->isSliding() || frameOf(button(c, 1)).minX() < 163);
    EXPECT_TRUE(runXdotool({"key", "Escape"}));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !c->tabStrip()->tabIsCurrentlyDragging(); }, 5));
    // The button is still down after Escape ended the drag. The late release must not start or
    // finish another one, so the state and the order are checked again after it.
    RealPointer::release(1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !c->tabStrip()->tabIsCurrentlyDragging(); }, 5));
    EXPECT_EQ(labels(c), (std::vector<std::string>{"Tab 0", "Tab 1", "Tab 3", "Tab 2", "Tab 4"}));
    ASSERT_TRUE(waitForStrip(c));
    EXPECT_TRUE(RunLoop::runUntil([&] { return frameOf(first).minX() == 5 && frameOf(button(c, 1)).minX() == 163; }, 5));
}

TEST_F(TabStrips, ATabClosingOrOpeningMidDragKeepsTheStripWhole)
{
    auto* c = openWindow(5);
    TabButtonView* dragged = button(c, 1);
    BrowserTabViewItem* draggedItem = dragged->tabViewItem();
    ASSERT_TRUE(RealPointer::moveToInPlace(dragged->widget(), 100, 12));
    ASSERT_TRUE(RealPointer::press(1));
    // The base is the right edge of Tab 0, which is 163 and also where the dragged tab started.
    // The last stop is 163 + 100 + 120 = 383.
    for (int dx = 10; dx <= 120; dx += 10)
        RealPointer::moveToInPlace(c->tabStrip()->widget(), frameOf(button(c, 0)).maxX() + 100 + dx, 12);
    ASSERT_TRUE(c->tabStrip()->tabIsCurrentlyDragging());
    // Another tab closes and a new one opens in front: the drag goes on and
    // keeps the selection.
    c->closeTab(c->tabBrowser().tabViewItemAtIndex(4));
    // Passing false opens the tab in front, which would normally take the selection. The wait
    // below checks that it returns to the dragged tab.
    c->openNewTab(false);
    EXPECT_TRUE(c->tabStrip()->tabIsCurrentlyDragging());
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == draggedItem; }, 5));
    // The dragged tab's page closes it: the drag ends at once.
    c->closeBrowserWindow(BrowserWindowController::wrapperOf(draggedItem));
    // Checked without running the loop: the drag has to be over when the close call returns, as
    // its tab is gone.
    EXPECT_FALSE(c->tabStrip()->tabIsCurrentlyDragging());
    // The real button is still down, so a motion and a release arrive with no drag left to receive
    // them. Five tabs less one, plus one, less the dragged one leaves four.
    RealPointer::moveToInPlace(c->tabStrip()->widget(), 500, 12);
    RealPointer::release(1);
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 4u);
    ASSERT_TRUE(waitForStrip(c));
    // Every remaining tab is back in its slot, in list order.
    EXPECT_TRUE(RunLoop::runUntil([&] {
        // The slots are 5, 180, 355 and 530: a quarter of 790 is 197.5, so the tabs are at their
        // greatest width of 175. Buttons are fetched by index each time, which checks the list
        // order too.
        for (std::size_t i = 0; i < 4; ++i)
            if (frameOf(button(c, i)).minX() != 5 + 175.0 * double(i))
                return false;
        return true;
    }, 5));
}

TEST_F(TabStrips, ALoadedTabsIconDragsItsLinkAndSelectsOnRelease)
{
    auto* c = openWindow(3);
    auto* first = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(0));
    first->loadURI(server.url("/p/0"), std::nullopt, 0, false, false);
    // Waits for the icon to become draggable as well as for the load; the press below behaves
    // differently on an icon that is not.
    ASSERT_TRUE(RunLoop::runUntil([&] { return first->currentURI() == server.url("/p/0") && !first->isBusy() && button(c, 0)->isDraggable(); }, 15));
    // Selects another tab, so that the selection by the release can be seen.
    c->tabBrowser().selectTabViewItemAtIndex(2);
    ASSERT_TRUE(waitForStrip(c));

    // A press on a draggable icon selects only on release.
    TabButtonView* b = button(c, 0);
    // In the tab's own coordinates, as the pointer moves on the tab widget expect.
    Rect icon = b->iconFrame();
    ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), icon.midX(), icon.midY()));
    ASSERT_TRUE(RealPointer::press(1));
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(2));
    ASSERT_TRUE(RealPointer::release(1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == b->tabViewItem(); }, 5));

    // Dragged away onto another tab, it carries the page's link there.
    c->tabBrowser().selectTabViewItemAtIndex(2);
    ASSERT_TRUE(RealPointer::moveToInPlace(b->widget(), icon.midX(), icon.midY()));
    ASSERT_TRUE(RealPointer::press(1));
    // Moves 5, 10, 15 and 20 points to turn the press into a drag before heading for the other
    // tab.
    for (int i = 1; i <= 4; ++i)
        RealPointer::moveToInPlace(b->widget(), icon.midX() + i * 5, icon.midY());
    TabButtonView* target = button(c, 1);
    for (int i = 0; i < 4; ++i)
        RealPointer::moveToInPlace(target->widget(), 100 + i, 12);
    RunLoop::runFor(0.2);
    EXPECT_TRUE(target->isDragTarget());
    // The drag shows the icon followed by the title as the tab shows it.
    GdkPaintable* shown = RealPointer::shownDragImage(b->iconWidget());
    ASSERT_TRUE(shown);
    // Builds the expected picture from the same icon, scaled to 16 by 16, and the drawn label. The
    // checks below compare sizes, not pixels.
    GRef<GdkTexture> icon16 = ImageExtras::textureFromPaintable(gtk_picture_get_paintable(GTK_PICTURE(b->iconWidget())), 16, 16);
    GRef<GdkTexture> expected = ImageExtras::dragImageWithIcon(icon16.get(), b->labelCell()->drawnLabel().c_str());
    ASSERT_TRUE(expected);
    EXPECT_EQ(b->labelCell()->drawnLabel(), "Page 0");
    // 16 for the icon, 2 for the gap and more than 20 for text: a picture of the icon alone would
    // fail.
    EXPECT_GT(gdk_paintable_get_intrinsic_width(shown), 16 + 2 + 20);
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(shown), gdk_texture_get_width(expected.get()));
    EXPECT_EQ(gdk_paintable_get_intrinsic_height(shown), gdk_texture_get_height(expected.get()));
    RealPointer::release(1);
    auto* second = BrowserWindowController::wrapperOf(target->tabViewItem());
    EXPECT_TRUE(RunLoop::runUntil([&] { return second->currentURI() == server.url("/p/0"); }, 10)) << second->currentURI();
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), target->tabViewItem());
    // The source is cleared once the drag has ended, which may be after the drop, so this waits.
    EXPECT_TRUE(RunLoop::runUntil([] { return TabButtonView::currentLinkDragSource() == nullptr; }, 5));
}

TEST_F(TabStrips, DroppedLinksLoadOnATabAndOpenNewTabsOnTheStrip)
{
    auto* c = openWindow(3);
    // Puts the browser at 300, 300 and the 200 by 80 link window in the corner at 0, 0, so that
    // neither covers the other when the pointer crosses over.
    moveWindowTo(c->window(), 300, 300);
    LinkSource source;
    // The move below needs the window's X11 surface, so it has to be mapped first.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(source.window); }, 5));
    moveWindowTo(GTK_WINDOW(source.window), 0, 0);
    std::string url = server.url("/dropped");

    // On a tab: loads there and selects it.
    TabButtonView* target = button(c, 1);
    ASSERT_TRUE(source.dragTo(url, target->widget(), 120, 12));
    auto* wrapper = BrowserWindowController::wrapperOf(target->tabViewItem());
    EXPECT_TRUE(RunLoop::runUntil([&] { return wrapper->currentURI() == url; }, 10)) << wrapper->currentURI();
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), target->tabViewItem());
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 3u);
    EXPECT_FALSE(target->isDragTarget());

    // On the strip's empty end: a new tab.
    GtkWidget* strip = c->tabStrip()->widget();
    // Three tabs end at 5 + 3 × 175 = 530, so a point 30 from the right end is on the empty part
    // of the strip.
    ASSERT_TRUE(source.dragTo(url, strip, gtk_widget_get_width(strip) - 30, 12));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 4; }, 10));
    auto* added = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(3));
    // The new tab may not have committed its load yet, so the address counts while it is still
    // pending.
    EXPECT_TRUE(RunLoop::runUntil([&] { return added->currentURI() == url || added->pendingURI() == url; }, 10));
    EXPECT_FALSE(c->tabStrip()->isDragHighlighted());

    // A script address is refused on a tab and on the strip.
    auto* firstWrapper = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(0));
    std::string before = firstWrapper->currentURI();
    // dragTo is true here because the drag ends even when the link is refused. The refusal shows
    // in the checks after both drops: no new tab, the same address and no pending load.
    ASSERT_TRUE(source.dragTo("javascript:document.title='owned'", button(c, 0)->widget(), 120, 12));
    ASSERT_TRUE(source.dragTo("javascript:document.title='owned'", strip, gtk_widget_get_width(strip) - 30, 12));
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 4u);
    EXPECT_EQ(firstWrapper->currentURI(), before);
    EXPECT_FALSE(firstWrapper->pendingURI().has_value());
}

TEST_F(TabStrips, TheTabMenuActsOnItsTab)
{
    auto* c = openWindow(4);
    // Starts all four loads first and waits for them one by one below, so they run side by side.
    for (int i = 0; i < 4; ++i)
        BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(std::size_t(i)))
            ->loadURI(server.url("/p/" + std::to_string(i)), std::nullopt, 0, false, false);
    for (int i = 0; i < 4; ++i) {
        auto* w = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(std::size_t(i)));
        ASSERT_TRUE(RunLoop::runUntil([&] { return w->currentURI() == server.url("/p/" + std::to_string(i)) && !w->isBusy(); }, 15));
    }
    ASSERT_TRUE(waitForStrip(c));

    // Reload Tab reloads that tab only.
    // (The server logs a request once it has answered it.)
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount("/p/" + std::to_string(i)) == 1; }, 10));
    ASSERT_TRUE(chooseFromTabMenu(c, 1, "Reload Tab"));
    // One request from the first load and one from the reload; page 2 staying at one shows that
    // its neighbour was left alone.
    EXPECT_TRUE(RunLoop::runUntil([&] { return server.requestCount("/p/1") == 2; }, 10));
    EXPECT_EQ(server.requestCount("/p/2"), 1u);
    // The menu has to be gone before the next right click, which opens another tab's menu.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !button(c, 1)->menuBridge()->isOpen(); }, 5));

    // Move Tab to New Window: its address opens in a new window, the tab goes.
    ASSERT_TRUE(chooseFromTabMenu(c, 3, "Move Tab to New Window"));
    // Both halves are awaited, since the tab's removal and the new window need not come at the
    // same moment.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 3 &&
                                               BrowserWindowController::allControllers().size() == 2; }, 10));
    BrowserWindowController* other = nullptr;
    for (auto* w : BrowserWindowController::allControllers())
        if (w != c)
            other = w;
    ASSERT_TRUE(other);
    // The new window may have no wrapper at first, so that is tested before its address is read.
    EXPECT_TRUE(RunLoop::runUntil([&] { return other->browserWrapper() && other->browserWrapper()->currentURI() == server.url("/p/3"); }, 10));
    other->close();
    // The second window had taken over the desktop, so this one is made active again before more
    // real clicks are sent to it.
    ASSERT_TRUE(activateWindow(c->window()));
    ASSERT_TRUE(waitForStrip(c));

    // Close Tab closes the tab the menu belongs to, not the selected one.
    BrowserTabViewItem* selected = c->tabBrowser().selectedTabViewItem();
    BrowserTabViewItem* victim = c->tabBrowser().tabViewItemAtIndex(2);
    // Guards the point of this step: were the victim also the selected tab, closing the wrong one
    // could not be noticed.
    ASSERT_NE(victim, selected);
    ASSERT_TRUE(chooseFromTabMenu(c, 2, "Close Tab"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    EXPECT_EQ(c->tabBrowser().indexOfTabViewItem(victim), kTabNotFound);
    ASSERT_TRUE(waitForStrip(c));

    // Close Other Tabs leaves only that tab.
    BrowserTabViewItem* keep = c->tabBrowser().tabViewItemAtIndex(1);
    // The kept tab is at index 1 here and at index 0 once the other is closed, so it is recognised
    // by its pointer.
    ASSERT_TRUE(chooseFromTabMenu(c, 1, "Close Other Tabs"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 1; }, 5));
    EXPECT_EQ(c->tabBrowser().tabViewItemAtIndex(0), keep);
}

TEST_F(TabStrips, ATabsLabelIsCutAtItsEndBesideItsIcon)
{
    // At 420 points each tab gets about a third of 410, some 136 points, too little for the long
    // title.
    auto* c = openWindow(3, 420);
    std::string title = "The beginning of a page title that goes on and on until its very end";
    c->tabBrowser().tabViewItemAtIndex(1)->setLabel(title);
    TabButtonView* b = button(c, 1);
    TruncatingTextAndImageCellWidget* cell = b->labelCell();
    // The drawn label changes when the cell is drawn again, so this waits until it is neither
    // empty nor the old label.
    ASSERT_TRUE(RunLoop::runUntil([&] { return cell->drawnLabel() != "" && cell->drawnLabel() != "Tab 1"; }, 5));
    const std::string shown = cell->drawnLabel();
    EXPECT_EQ(shown.rfind("The beginning", 0), 0u) << shown;
    // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the string.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026") << shown;
    EXPECT_EQ(shown.find("very end"), std::string::npos) << shown;
    // The cut is in the drawing alone: the cell and the button keep the whole title.
    EXPECT_EQ(cell->cell().stringValue(), title);
    EXPECT_EQ(b->label(), title);
    // The icon square at the label rectangle's left, the label 2 points on,
    // cut to the rest of the width.
    const Rect label = b->labelRect();
    graphene_rect_t area;
    // Converts the label area's bounds to the tab's coordinates, so they can be compared with
    // labelRect. The 18 below is 16 for the icon and 2 for the gap.
    ASSERT_TRUE(gtk_widget_compute_bounds(cell->labelArea(), b->widget(), &area));
    EXPECT_EQ(cell->imageFrame(), Rect(0, 0, 16, 16));
    EXPECT_EQ(area.origin.x, label.minX() + 18);
    EXPECT_EQ(cell->cell().labelStringWidth(), int(label.width()) - 18);
    // A short title stays whole.
    c->tabBrowser().tabViewItemAtIndex(1)->setLabel("Short");
    EXPECT_TRUE(RunLoop::runUntil([&] { return cell->drawnLabel() == "Short"; }, 5)) << cell->drawnLabel();
}

TEST_F(TabStrips, ALongWindowTitleIsCutInTheMiddle)
{
    auto* c = openWindow(1, 500);
    std::string title = "The beginning of a page title that goes on";
    // 42 characters, 20 times 7 more and a 19 character ending make 201, too many for a 500 point
    // window.
    for (int i = 0; i < 20; ++i)
        title += " and on";
    title += " until its very end";
    c->updateWindowTitle(title);
    std::string shown = gtk_window_get_title(c->window());
    EXPECT_EQ(c->fullWindowTitle(), title);
    EXPECT_LT(shown.size(), title.size());
    EXPECT_EQ(shown.rfind("The beginning", 0), 0u) << shown;
    // The size is tested first because subtracting 3 from a shorter string's size would wrap
    // around. Both ends surviving, with an ellipsis somewhere in the string, shows that the cut is
    // in the middle.
    EXPECT_TRUE(shown.size() >= 3 && title.substr(title.size() - 3) == shown.substr(shown.size() - 3)) << shown;
    EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
    // A short title stays whole.
    c->updateWindowTitle("Short");
    EXPECT_STREQ(gtk_window_get_title(c->window()), "Short");
}

TEST_F(TabStrips, Screenshots)
{
    for (bool dark : {false, true}) {
        // Set before the windows of this round open, so they are drawn in that appearance from the
        // start.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
        std::string suffix = dark ? "-dark.png" : "-light.png";
        {
            auto* c = openWindow(3);
            c->tabBrowser().selectTabViewItemAtIndex(1);
            saveScreenshot(c->window(), "tab-strip-3-tabs" + suffix);
            c->close();
        }
        {
            auto* c = openWindow(30);
            // Tab 2 is within the range shown at the start, so the selected tab is in the picture.
            c->tabBrowser().selectTabViewItemAtIndex(2);
            ASSERT_TRUE(c->tabStrip()->overflowTabs());
            saveScreenshot(c->window(), "tab-strip-30-tabs" + suffix);
            c->close();
        }
        {
            auto* c = openWindow(3);
            BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1))
                ->loadURI(server.url("/slow"), std::nullopt, 0, false, false);
            // The page answers after 20 seconds, which leaves time to catch the tab in its loading
            // state; the window is then closed without waiting for the answer.
            ASSERT_TRUE(RunLoop::runUntil([&] { return button(c, 1)->isLoading(); }, 10));
            saveScreenshot(c->window(), "tab-strip-loading" + suffix);
            c->close();
        }
        // Lets the windows of this round go before the appearance changes for the next.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }
}
