// The icon a page declares stays in its tab even when the site's default icon,
// asked for at the same time (and shared with the site's other tabs), arrives
// after it.
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "location/SiteIconProvider.h"
#include "location/SiteIconTestSupport.h"
#include "location/ui/SiteIconDecoder.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Two clearly different colours, so a single pixel tells which icon the tab holds.
constexpr guint32 kRed = 0xE01010FF, kBlue = 0x1010E0FF;

TEST(SiteIcons, ADeclaredIconStaysWhenTheDefaultOneArrivesLater)
{
    ensureGtk();
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    SiteIconProvider::setDefaultImageDecoder(std::make_shared<SiteIconDecoder>());
    LoopbackServer server;
    HttpResponse slowDefault{200, {}, pngOf(16, 16, kRed), "image/x-icon"};
    // Holds back the default icon for two seconds so that the declared one reaches the tab first.
    slowDefault.delaySeconds = 2;
    server.handle("/favicon.ico", slowDefault);
    server.handle("/blue.png", HttpResponse{200, {}, pngOf(16, 16, kBlue), "image/png"});
    server.handle("/declared", HttpResponse{200, {}, "<html><head><title>Declared</title><link rel='icon' href='/blue.png'>"
                                                     "</head><body>Declared</body></html>"});
    // Created before the page loads, so that the default icon's notification can't be missed.
    IconNotifications notes;

    auto* c = BrowserWindowController::create();
    c->showWindow();
    c->loadURL(server.url("/declared"));
    // Reads the tab's present icon afresh on each call. Without a tab item it gives 0, which
    // matches neither colour.
    auto colour = [&] {
        auto* item = c->tabBrowser().tabViewItemAtIndex(0);
        return item ? firstPixel(SiteIconImage::forReference(item->tabIcon())) : 0u;
    };
    // The blue icon has to be in place first; otherwise the later check wouldn't show that it
    // survived the red one.
    ASSERT_TRUE(RunLoop::runUntil([&] { return colour() == kBlue; }, 20)) << std::hex << colour();
    // The default icon's answer comes after the declared one's.
    auto defaultAnswered = [&] {
        // Entries with an empty image are passed over, so the wait ends only once the default icon
        // has been delivered with picture data.
        for (const auto& item : notes.items)
            if (item.location == server.url("/favicon.ico") && !item.image.empty())
                return true;
        return false;
    };
    // Without this wait the colour check below could pass simply because the red icon hadn't
    // arrived yet.
    ASSERT_TRUE(RunLoop::runUntil(defaultAnswered, 20));
    EXPECT_EQ(colour(), kBlue) << std::hex << colour();

    c->close();
    // Lets the window finish closing while the local server and the notification collector still
    // exist; both are destroyed when the test returns.
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
}

} // namespace
