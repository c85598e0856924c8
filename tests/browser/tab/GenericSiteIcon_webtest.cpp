// A page whose address has no icon location of its own (data:, blob: and the
// like) shows the generic icon in its tab, even when it declared an icon on an
// earlier visit.
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "location/SiteIconMetadataStore.h"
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

constexpr guint32 kRed = 0xE01010FF;

// An address with no icon location of its own (here data:) shows the generic
// icon, even when it declared an icon on an earlier visit.
TEST(SiteIcons, APageWithoutAnIconLocationShowsTheGenericIcon)
{
    ensureGtk();
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    SiteIconProvider::setDefaultImageDecoder(std::make_shared<SiteIconDecoder>());
    LoopbackServer server;
    server.handle("/favicon.ico", HttpResponse{200, {}, pngOf(16, 16, kRed), "image/x-icon"});
    server.handle("/red", HttpResponse{200, {}, "<html><head><title>Red</title></head><body>Red</body></html>"});

    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto item = [&] { return c->tabBrowser().tabViewItemAtIndex(0); };
    c->loadURL(server.url("/red"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return firstPixel(SiteIconImage::forReference(item()->tabIcon())) == kRed; }, 20))
        << item()->tabIcon() << " " << c->browserWrapper()->siteIcon() << " " << server.requestCount("/favicon.ico");
    const std::string redIcon = item()->tabIcon();

    const std::string dataPage = "data:text/html;base64,PHRpdGxlPklubGluZTwvdGl0bGU+PGxpbmsgcmVsPWljb24gaHJlZj14PklubGluZQ==";
    auto& provider = SiteIconProvider::sharedFavoriteIconProvider();
    provider.metadata().saveFaviconLocation(server.url("/favicon.ico"), dataPage, 3600);
    ASSERT_TRUE(provider.favoriteIconForPage(dataPage)) << "the earlier visit's icon is in the cache";
    c->loadURL(dataPage);
    BrowserWrapper* tab = c->browserWrapper();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !tab->pendingURI() && !tab->isBusy() && tab->currentURI() == dataPage; }, 15));
    EXPECT_EQ(tab->siteIcon(), "globe_ico");
    EXPECT_NE(item()->tabIcon(), redIcon);

    c->close();
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
}

} // namespace
