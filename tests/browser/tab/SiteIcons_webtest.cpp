// Site icons in a real window: tabs and the location field show the icons their
// pages' servers give, at the default location or where the page declares one.
#include "browser/window/ui/BrowserWindow.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "location/SiteIconProvider.h"
#include "location/SiteIconTestSupport.h"
#include "location/ui/SiteIconDecoder.h"
#include "platform/RunLoop.h"
#include "support/Screenshot.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;
using namespace orvane::test;

namespace {

// Three pages on one loopback server get icons of three plain colours, so that a single pixel
// tells whose icon a tab holds. The test first waits for the icon images behind the tabs, then
// checks how often each icon was requested. Last it renders the window's content into a texture
// and counts pixels of each colour, which shows that the icons are also painted and not just
// loaded.
constexpr guint32 kRed = 0xE01010FF, kGreen = 0x10C010FF, kBlue = 0x1010E0FF;

// The head text goes in as it is. Left empty, the page declares no icon, and its icon has to come
// from /favicon.ico.
HttpResponse page(const std::string& title, const std::string& head = {})
{
    return HttpResponse{200, {}, "<html><head><title>" + title + "</title>" + head + "</head><body><h1>" + title + "</h1></body></html>"};
}

// Pixels of the texture that have exactly the colour (0xRRGGBBAA).
int pixelsOfColour(GdkTexture* texture, guint32 rgba)
{
    // Four bytes a pixel and no padding between rows: 800 by 500 would take 1,600,000 bytes.
    int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<guchar> data(std::size_t(w) * h * 4);
    gdk_texture_download(texture, data.data(), std::size_t(w) * 4); // cairo ARGB32, premultiplied; opaque here
    int n = 0;
    // For 0xE01010FF this gives r = 0xE0, g = 0x10 and b = 0x10. The alpha byte is not taken from
    // the argument; the loop asks for 0xff.
    guchar r = rgba >> 24, g = (rgba >> 16) & 0xff, b = (rgba >> 8) & 0xff;
    // On a little-endian machine ARGB32 lies in memory as blue, green, red, alpha, hence the order
    // of the comparisons. The match is exact, so pixels blended at an icon's edge do not count.
    for (std::size_t i = 0; i < data.size(); i += 4)
        n += data[i] == b && data[i + 1] == g && data[i + 2] == r && data[i + 3] == 0xff;
    return n;
}

TEST(SiteIcons, ScreenshotOfThreeTabsWithTheirSitesIcons)
{
    ensureGtk();
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    SiteIconProvider::setDefaultImageDecoder(std::make_shared<SiteIconDecoder>());

    LoopbackServer server;
    server.handle("/favicon.ico", HttpResponse{200, {}, pngOf(16, 16, kRed), "image/x-icon"});
    server.handle("/green.png", HttpResponse{200, {}, pngOf(16, 16, kGreen), "image/png"});
    // Twice the size of the other two, so this icon has to be scaled down to fit the same place in
    // its tab.
    server.handle("/blue.png", HttpResponse{200, {}, pngOf(32, 32, kBlue), "image/png"});
    server.handle("/red", page("Red"));
    server.handle("/green", page("Green", "<link rel='icon' href='/green.png'>"));
    // Covers the older "shortcut icon" form and a relative address: "blue.png" on the page /blue
    // resolves to /blue.png.
    server.handle("/blue", page("Blue", "<link rel='shortcut icon' href='blue.png'>"));

    auto* c = BrowserWindowController::create();
    c->showWindow();
    gtk_window_set_default_size(c->window(), 800, 500);
    c->loadURL(server.url("/red"));
    c->openNewTabWithURL(server.url("/green"), std::nullopt, true, false, false);
    c->openNewTabWithURL(server.url("/blue"), std::nullopt, true, false, false);

    auto tab = [&](int i) { return BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(i)); };
    // A tab that is not there yet gives 0, which is none of the three colours, so the wait below
    // simply goes on.
    auto iconColour = [&](int i) {
        auto* item = c->tabBrowser().tabViewItemAtIndex(i);
        return item ? firstPixel(SiteIconImage::forReference(item->tabIcon())) : 0u;
    };
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 3; }, 10));
    ASSERT_TRUE(RunLoop::runUntil([&] { return iconColour(0) == kRed && iconColour(1) == kGreen && iconColour(2) == kBlue; }, 20))
        << std::hex << iconColour(0) << " " << iconColour(1) << " " << iconColour(2);
    // The tab item and the page's wrapper must name the same icon.
    EXPECT_EQ(tab(0)->siteIcon(), c->tabBrowser().tabViewItemAtIndex(0)->tabIcon());
    EXPECT_EQ(server.requestCount("/favicon.ico"), 1u) << "the declared icons are not looked for at the default";
    EXPECT_EQ(server.requestCount("/green.png"), 1u);
    EXPECT_EQ(server.requestCount("/blue.png"), 1u);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 10));

    // The picture below is taken from what the widgets draw, so they need to have been laid out
    // and painted first.
    ASSERT_TRUE(test::waitForPaintedFrames(GTK_WIDGET(c->window()), 10, 0.5));

    GtkWidget* content = gtk_window_get_child(c->window());
    int w = gtk_widget_get_width(content), h = gtk_widget_get_height(content);
    ASSERT_GT(w, 0);
    GdkPaintable* paintable = gtk_widget_paintable_new(content);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    // This call uses up the snapshot, which is why only the node is released at the end. The node
    // is null when nothing was drawn.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_TRUE(node);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    // Renders off screen with the window's own renderer, so other windows on the display cannot
    // cover the result.
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(c->window())), node, &bounds);
    std::filesystem::path dir = test::screenshotDir();
    std::filesystem::create_directories(dir);
    std::string path = (dir / "browser-window-three-site-icons.png").string();
    EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str()));
    std::cout << "screenshot: " << path << "\n";
    // Each icon is painted: a 16 by 16 square of its colour in its tab (the
    // selected tab's also in the location field).
    EXPECT_GE(pixelsOfColour(texture, kRed), 200);
    EXPECT_GE(pixelsOfColour(texture, kGreen), 200);
    EXPECT_GE(pixelsOfColour(texture, kBlue), 200);
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);

    c->close();
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    RunLoop::runFor(0.1);
}

} // namespace
