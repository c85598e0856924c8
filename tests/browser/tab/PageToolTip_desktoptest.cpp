// The tab holder's page tooltip in a real browser window: shown through the
// page event at the place and size its rules give (wrapped at 250 points, 20
// under the point, moved left to stay in the window), hidden by the hide event,
// never shown while another window is the active one and closed when the
// window stops being the active one.
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/RunLoop.h"
#include "support/RealInput.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ToolTip.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct PageToolTip : ::testing::Test {
    BrowserWindowController* c = nullptr;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        c = BrowserWindowController::create();
        c->disableLoadPage();
        gtk_window_set_default_size(c->window(), 800, 500);
        c->showWindow();
        ASSERT_TRUE(activateWindow(c->window()));
        ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper() && gtk_widget_get_height(page()) > 100; }, 10));
    }

    void TearDown() override
    {
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }

    GtkWidget* page() const { return c->browserWrapper()->browserView()->widget(); }
    ToolTip& tip() const { return *c->browserWrapper()->toolTip(); }
    bool shown() const { return tip().isVisible() && gtk_widget_get_mapped(tip().popover()) && gtk_widget_get_width(tip().textView()) > 0; }

    // A point of the page in the coordinates of the widget the tooltip hangs from.
    graphene_point_t inAnchor(double x, double y) const
    {
        graphene_point_t in{float(x), float(y)}, out{};
        EXPECT_TRUE(gtk_widget_compute_point(page(), gtk_widget_get_parent(tip().popover()), &in, &out));
        return out;
    }
    graphene_point_t inWindow(double x, double y) const
    {
        graphene_point_t in{float(x), float(y)}, out{};
        EXPECT_TRUE(gtk_widget_compute_point(page(), GTK_WIDGET(c->window()), &in, &out));
        return out;
    }
    GdkRectangle pointedAt() const
    {
        GdkRectangle at{};
        EXPECT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(tip().popover()), &at));
        return at;
    }
};

} // namespace

TEST_F(PageToolTip, ShownBelowThePointWrappedAndKeptInTheWindow)
{
    BrowserWrapper* w = c->browserWrapper();
    ASSERT_TRUE(w->toolTip());
    EXPECT_FALSE(tip().isVisible());
    // No GTK tooltip on the page: the tooltip window is the holder's.
    w->onShowTooltip({100, 60}, "A link's title");
    ASSERT_TRUE(RunLoop::runUntil([&] { return shown(); }, 5));
    EXPECT_FALSE(gtk_widget_get_has_tooltip(page()));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tip().textView())), "A link's title");
    // Its top-left corner 20 under the point.
    graphene_point_t p = inAnchor(100, 60);
    EXPECT_EQ(pointedAt().x, int(p.x));
    EXPECT_EQ(pointedAt().y, int(p.y + 20));

    // A long text wraps at 250 points (plus the 10 of a short text's margin at most).
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "word" + std::to_string(i) + " ";
    w->onShowTooltip({100, 60}, longText);
    ASSERT_TRUE(RunLoop::runUntil([&] { return shown() && std::string(gtk_label_get_text(GTK_LABEL(tip().textView()))) == longText; }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(tip().textView()) > 30; }, 5));
    EXPECT_LE(gtk_widget_get_width(tip().textView()), 260);
    EXPECT_GE(gtk_widget_get_width(tip().textView()), 240);

    // Near the window's right edge: moved left so that its right edge meets the window's.
    const double windowWidth = gtk_widget_get_width(GTK_WIDGET(c->window()));
    graphene_point_t edge = inWindow(0, 0);
    const double x = windowWidth - edge.x - 20;
    w->onShowTooltip({x, 60}, longText);
    ASSERT_TRUE(RunLoop::runUntil([&] { return shown(); }, 5));
    const int width = gtk_widget_get_width(tip().textView());
    graphene_point_t right{float(windowWidth - width), 0}, rightInAnchor{};
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(c->window()), gtk_widget_get_parent(tip().popover()), &right, &rightInAnchor));
    EXPECT_EQ(pointedAt().x, int(rightInAnchor.x)) << "window " << windowWidth << ", tooltip " << width;

    w->onHideTooltip();
    EXPECT_FALSE(tip().isVisible());
}

TEST_F(PageToolTip, OnlyWhileTheWindowIsTheActiveOne)
{
    BrowserWrapper* w = c->browserWrapper();
    w->onShowTooltip({50, 50}, "Shown");
    ASSERT_TRUE(RunLoop::runUntil([&] { return shown(); }, 5));

    // Another window comes to the front: the tooltip closes, and stays away.
    GtkWidget* other = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(other), 200, 100);
    ASSERT_TRUE(activateWindow(GTK_WINDOW(other)));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !tip().isVisible(); }, 5));
    w->onShowTooltip({50, 50}, "Not while another window is in front");
    EXPECT_FALSE(tip().isVisible());
    gtk_window_destroy(GTK_WINDOW(other));

    ASSERT_TRUE(activateWindow(c->window()));
    w->onShowTooltip({50, 50}, "Back");
    EXPECT_TRUE(RunLoop::runUntil([&] { return shown(); }, 5));
    // The tab going to the back closes it.
    w->willResignActiveBrowser();
    EXPECT_FALSE(tip().isVisible());
}
