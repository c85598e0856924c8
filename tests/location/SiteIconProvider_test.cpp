// The site icon provider and the remote data loader against a loopback server:
// where icons are looked for, one load per location, a week of missing marks,
// error answers, slow servers, hostile images and redirects.
#include "location/SiteIconProvider.h"

#include "location/HistoryDataSource.h"
#include "location/HistoryItem.h"
#include "location/HistoryStore.h"
#include "location/HistoryTestSupport.h"
#include "location/RemoteDataProvider.h"
#include "location/SiteIconHistorySource.h"
#include "location/SiteIconCache.h"
#include "location/SiteIconMetadataStore.h"
#include "location/SiteIconTestSupport.h"
#include "location/ui/SiteIconDecoder.h"
#include "platform/FileUtil.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr double kWeek = 604800;

HttpResponse png(const std::string& bytes) { return HttpResponse{200, {}, bytes, "image/png"}; }

struct SiteIconProviderTest : ::testing::Test {
    IconClock clock;
    LoopbackServer server;
    std::string dir = makeTempDir("icons");
    std::unique_ptr<SiteIconCache> cache = std::make_unique<SiteIconCache>(dir);
    RemoteDataProvider loader;
    std::unique_ptr<SiteIconProvider> provider = makeProvider();
    IconNotifications heard;
    int tabA = 0, tabB = 0, tabC = 0;

    std::unique_ptr<SiteIconProvider> makeProvider()
    {
        return std::make_unique<SiteIconProvider>(
            *cache, std::make_unique<SiteIconMetadataStore>(Paths::join(dir, "SiteIconMetadata.plist")), loader,
            std::make_shared<SiteIconDecoder>());
    }
    // Waits until the requester has heard about its icon.
    const IconNotifications::Item* answerFor(const void* requester, std::size_t count = 1)
    {
        RunLoop::runUntil([&] { return heard.countFor(requester) >= count; }, 15);
        return heard.lastFor(requester);
    }
    std::string page(const std::string& path = "/page") { return server.url(path); }
};

TEST(SiteIconLocations, DefaultLocationOfAPage)
{
    std::string existing = writeFile(Paths::join(makeTempDir("files"), "doc.txt"), "text");
    gchar* existingURI = g_filename_to_uri(existing.c_str(), nullptr, nullptr);
    struct Case {
        std::string page;
        std::string location;
    } cases[] = {
        {"https://user:secret@www.example.com:8443/a/b?q=1#frag", "https://www.example.com:8443/favicon.ico"},
        {"http://alice@example.com/x", "http://example.com/favicon.ico"},
        {"HTTP://Example.com", "http://Example.com/favicon.ico"},
        {"http://[::1]:8080/p", "http://[::1]:8080/favicon.ico"},
        {"ftp://example.com/file", ""},
        {"https:///nohost", ""},
        {"not a url", ""},
        {"about:history", "about:history"},
        {existingURI, existingURI},
        {"file:///no/such/file.html", "about:local_file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteIconProvider::defaultFaviconLocationStringFromURI(c.page), c.location) << c.page;
    g_free(existingURI);
}

TEST_F(SiteIconProviderTest, IconAtTheDefaultLocationIsLoadedOnceForEveryTabAskingAndCached)
{
    server.handle("/favicon.ico", HttpResponse{200, {}, pngOf(16, 16, 0xFF0000FF), "image/x-icon", 0.3});
    std::string location = server.url("/favicon.ico");
    EXPECT_TRUE(provider->fetchFavoriteIconForPage(page("/one"), std::nullopt, true, &tabA));
    EXPECT_TRUE(provider->fetchFavoriteIconForPage(page("/two"), std::nullopt, true, &tabB));
    EXPECT_TRUE(provider->fetchFavoriteIconForPage(page("/three"), std::nullopt, true, &tabC));
    for (const void* tab : {(const void*)&tabA, (const void*)&tabB, (const void*)&tabC}) {
        auto* answer = answerFor(tab);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->location, location);
        EXPECT_TRUE(answer->network);
        EXPECT_EQ(firstPixel(SiteIconImage::forReference(answer->image)), 0xFF0000FFu);
    }
    EXPECT_EQ(heard.lastFor(&tabB)->page, page("/two"));
    EXPECT_EQ(server.requestCount("/favicon.ico"), 1u);
    EXPECT_EQ(heard.items.size(), 3u);

    // Cached now: answered at once and not fetched again within the week, also
    // after a restart.
    ASSERT_TRUE(provider->favoriteIconForPage(page("/four")));
    EXPECT_FALSE(provider->inMissedIconsCache(location));
    int later = 0;
    EXPECT_TRUE(provider->fetchFavoriteIconForPage(page("/four"), std::nullopt, true, &later));
    ASSERT_TRUE(answerFor(&later));
    EXPECT_EQ(firstPixel(SiteIconImage::forReference(heard.lastFor(&later)->image)), 0xFF0000FFu);
    EXPECT_EQ(server.requestCount("/favicon.ico"), 1u);
    cache->flushPendingSave();
    provider.reset();
    cache = std::make_unique<SiteIconCache>(dir);
    provider = makeProvider();
    EXPECT_EQ(firstPixel(provider->favoriteIconImageForPage(page("/five"))), 0xFF0000FFu);
    clock.advance(kWeek + 1);
    EXPECT_FALSE(provider->favoriteIconImageForPage(page("/five")));
    EXPECT_TRUE(provider->fetchFavoriteIconForPage(page("/five"), std::nullopt, true, &later));
    ASSERT_TRUE(answerFor(&later, 2));
    EXPECT_EQ(server.requestCount("/favicon.ico"), 2u);
}

TEST_F(SiteIconProviderTest, ARequesterHearsOncePerIdlePassAndOfTheLatestAnswer)
{
    server.handle("/a.png", png(pngOf(16, 16, 0xAA0000FF)));
    server.handle("/b.png", png(pngOf(16, 16, 0x00BB00FF)));
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), server.url("/a.png"), true, &tabA));
    ASSERT_TRUE(answerFor(&tabA));
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), server.url("/b.png"), true, &tabB));
    ASSERT_TRUE(answerFor(&tabB));
    heard.items.clear();
    // Both cached: both answers come in the same idle pass.
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page("/x"), server.url("/a.png"), true, &tabC));
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page("/x"), server.url("/b.png"), true, &tabC));
    RunLoop::runFor(0.2);
    ASSERT_EQ(heard.countFor(&tabC), 1u);
    EXPECT_EQ(heard.lastFor(&tabC)->location, server.url("/b.png"));
}

TEST_F(SiteIconProviderTest, DeclaredIconLocationIsFetchedAndRememberedForThePage)
{
    server.handle("/img/site.png", png(pngOf(32, 32, 0x00FF00FF)));
    std::string declared = server.url("/img/site.png");
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page("/article?id=4"), declared, true, &tabA));
    auto* answer = answerFor(&tabA);
    ASSERT_TRUE(answer && !answer->image.empty());
    EXPECT_EQ(answer->location, declared);
    EXPECT_EQ(provider->favoriteIconURLFromPageURL(page("/article?id=9#x")), declared);
    EXPECT_EQ(firstPixel(provider->favoriteIconImageForPage(page("/article"))), 0x00FF00FFu);
    EXPECT_EQ(provider->favoriteIconURLFromPageURL(page("/elsewhere")), server.url("/favicon.ico"));
    clock.advance(kWeek + 1);
    EXPECT_EQ(provider->favoriteIconURLFromPageURL(page("/article")), server.url("/favicon.ico"));
}

TEST_F(SiteIconProviderTest, MissingIconIsMarkedAndNotAskedForAgainWithinAWeek)
{
    std::string location = server.url("/favicon.ico");
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), std::nullopt, true, &tabA));
    auto* answer = answerFor(&tabA);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->image.empty());
    EXPECT_TRUE(provider->inMissedIconsCache(location));
    EXPECT_EQ(server.requestCount("/favicon.ico"), 1u);

    clock.advance(kWeek - 1);
    EXPECT_FALSE(provider->fetchFavoriteIconForPage(page(), std::nullopt, true, &tabB));
    // Another location the page declares is still fetched.
    server.handle("/declared.png", png(pngOf(8, 8, 0x0000FFFF)));
    EXPECT_TRUE(provider->fetchFavoriteIconForPage(page(), server.url("/declared.png"), true, &tabB));
    ASSERT_TRUE(answerFor(&tabB));
    EXPECT_EQ(server.requestCount("/favicon.ico"), 1u);

    clock.advance(2);
    EXPECT_FALSE(provider->inMissedIconsCache(location));
    server.handle("/favicon.ico", png(pngOf(8, 8, 0xFFFFFFFF)));
    EXPECT_TRUE(provider->fetchFavoriteIconForPage(server.url("/other"), std::nullopt, true, &tabC));
    ASSERT_TRUE(answerFor(&tabC));
    EXPECT_EQ(server.requestCount("/favicon.ico"), 2u);
    EXPECT_FALSE(heard.lastFor(&tabC)->image.empty());
}

TEST_F(SiteIconProviderTest, AnHttpErrorStatusMarksTheLocationMissingAndIsNeverAnIcon)
{
    // Error pages with a perfectly good image as their body.
    int statuses[] = {404, 403, 410, 500, 503};
    int n = 0;
    for (int status : statuses) {
        std::string path = "/e" + std::to_string(status) + ".png";
        server.handle(path, HttpResponse{status, {}, pngOf(16, 16, 0xFF00FFFF), "image/png"});
        ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), server.url(path), true, &tabA));
        auto* answer = answerFor(&tabA, ++n);
        ASSERT_TRUE(answer) << status;
        EXPECT_TRUE(answer->image.empty()) << status;
        EXPECT_TRUE(provider->inMissedIconsCache(server.url(path))) << status;
        EXPECT_FALSE(cache->siteIconForURL(server.url(path))) << status;
    }
}

TEST_F(SiteIconProviderTest, ASlowServerTimesOutWithoutAMissingMark)
{
    loader.setTimeoutSeconds(0.3);
    server.handle("/favicon.ico", HttpResponse{200, {}, pngOf(16, 16, 0xFF0000FF), "image/png", 5});
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), std::nullopt, true, &tabA));
    auto* answer = answerFor(&tabA);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->image.empty());
    EXPECT_FALSE(provider->inMissedIconsCache(server.url("/favicon.ico"))) << "tried again next time";
    EXPECT_FALSE(provider->isLoading(server.url("/favicon.ico")));
}

TEST_F(SiteIconProviderTest, OversizedImagesAndBodiesAreRefused)
{
    struct Case {
        const char* path;
        std::string body;
    } cases[] = {
        {"/wide.png", pngOf(2000, 1, 0xFF0000FF)},
        {"/tall.png", pngOf(1, 1500, 0xFF0000FF)},
        {"/padded.png", pngOf(16, 16, 0xFF0000FF) + std::string(SiteIconDecoder::kMaxFileBytes, '\0')},
        {"/huge-body.ico", std::string(RemoteDataProvider::kMaxBodyBytes + 1, 'x')},
        {"/text.ico", "<html>not an image</html>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        server.handle(c.path, png(c.body));
        ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), server.url(c.path), true, &tabA));
        auto* answer = answerFor(&tabA, ++n);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_TRUE(answer->image.empty()) << c.path;
        EXPECT_TRUE(provider->inMissedIconsCache(server.url(c.path))) << c.path;
    }
    // Within the limits, larger pictures are scaled down.
    server.handle("/big.png", png(pngOf(256, 128, 0x00FF00FF)));
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), server.url("/big.png"), true, &tabB));
    SiteIcon big = SiteIconImage::forReference(answerFor(&tabB)->image);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width(), SiteIconDecoder::kStoredSide);
    EXPECT_EQ(big->height(), SiteIconDecoder::kStoredSide / 2);
}

TEST_F(SiteIconProviderTest, RedirectedIconIsKeptUnderTheLocationAsked)
{
    server.handle("/favicon.ico", HttpResponse::redirect("/static/icon.png", 301));
    server.handle("/static/icon.png", png(pngOf(16, 16, 0x123456FF)));
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page(), std::nullopt, true, &tabA));
    auto* answer = answerFor(&tabA);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->location, server.url("/favicon.ico"));
    EXPECT_EQ(firstPixel(cache->siteIconForURL(server.url("/favicon.ico"))), 0x123456FFu);
}

TEST_F(SiteIconProviderTest, UserNameAndPasswordNeverReachTheIconServerOrTheStores)
{
    server.handle("/favicon.ico", png(pngOf(16, 16, 0xABCDEFFF)));
    std::string secretPage = "http://alice:s3cret@" + server.hostAndPort() + "/private";
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(secretPage, std::nullopt, true, &tabA));
    auto* answer = answerFor(&tabA);
    ASSERT_TRUE(answer && !answer->image.empty());
    EXPECT_EQ(answer->location, server.url("/favicon.ico"));
    auto requests = server.requestsFor("/favicon.ico");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization"));
    cache->flushPendingSave();
    provider->metadata().save();
    for (const auto& name : {"IconCache/IconCacheIndex.plist", "SiteIconMetadata.plist"})
        EXPECT_EQ(readFile(Paths::join(dir, name)).find("s3cret"), std::string::npos) << name;
}

TEST_F(SiteIconProviderTest, BuiltInIconsAreAnsweredFromMemoryAndNeverFetched)
{
    provider->registerFaviconImage("history_icon", "about:history");
    provider->registerFaviconImage("", "about:nothing");
    EXPECT_EQ(provider->favoriteIconForPage("about:history"), "history_icon");
    EXPECT_FALSE(provider->fetchFavoriteIconForPage("about:history", std::nullopt, true, &tabA));
    EXPECT_FALSE(provider->favoriteIconForPage("about:nothing"));
    EXPECT_EQ(loader.activeTaskCount(), 0u);
    cache->flushPendingSave();
    EXPECT_EQ(readFile(Paths::join(dir, "IconCache/IconCacheIndex.plist")).find("about:"), std::string::npos);
}

TEST_F(SiteIconProviderTest, AFileIconComesFromTheFileWithoutTheNetwork)
{
    std::string file = writeFile(Paths::join(makeTempDir("docs"), "notes.txt"), "notes");
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(uri, std::nullopt, true, &tabA));
    auto* answer = answerFor(&tabA);
    ASSERT_TRUE(answer);
    SiteIcon icon = SiteIconImage::forReference(answer->image);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->kind(), SiteIconImage::Kind::Theme);
    cache->flushPendingSave();
    EXPECT_FALSE(PropertyList::readFile(Paths::join(dir, "IconCache/IconCacheIndex.plist"))->has(uri)) << "memory only";
    g_free(uri);
}

TEST_F(SiteIconProviderTest, CancellingTellsEveryRequesterWithoutAMark)
{
    server.handle("/favicon.ico", HttpResponse{200, {}, pngOf(16, 16, 0xFF0000FF), "image/png", 5});
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page("/a"), std::nullopt, true, &tabA));
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page("/b"), std::nullopt, true, &tabB));
    RunLoop::runUntil([&] { return server.requestCount("/favicon.ico") > 0; }, 5);
    loader.cancelOutstandingRequests();
    EXPECT_EQ(loader.activeTaskCount(), 0u);
    ASSERT_TRUE(answerFor(&tabA));
    ASSERT_TRUE(answerFor(&tabB));
    EXPECT_TRUE(heard.lastFor(&tabA)->image.empty());
    EXPECT_TRUE(heard.lastFor(&tabB)->image.empty());
    EXPECT_FALSE(provider->inMissedIconsCache(server.url("/favicon.ico")));
}

TEST_F(SiteIconProviderTest, HistoryPagesShowCachedIconsAndLoadOnlyFromEarlierAnswers)
{
    server.handle("/favicon.ico", png(pngOf(16, 16, 0x336699FF)));
    ProfilePersistence::resetForTesting();
    PreferenceManager::resetSharedInstanceForTesting();
    FixedClock historyClock;
    HistoryStore store(profileDir(), historyClock.function());
    HistoryDataSource list(store);
    SiteIconHistorySource source(*provider, &list);
    HistoryDataSource::setSiteIconSource(&source);
    store.addVisitToURL(page("/visited"));
    store.addVisitToURL(server.localhostURL("/never-fetched"));
    list.loadSynchronously();
    auto visited = list.itemWithIdentifier(page("/visited"));
    auto other = list.itemWithIdentifier(server.localhostURL("/never-fetched"));
    ASSERT_TRUE(visited && other);
    EXPECT_FALSE(visited->icon());

    // A tab fetched the site's icon: the history page shows it from the cache.
    ASSERT_TRUE(provider->fetchFavoriteIconForPage(page("/tab"), std::nullopt, true, &tabA));
    ASSERT_TRUE(answerFor(&tabA));
    auto shown = std::static_pointer_cast<const SiteIconImage>(visited->iconAllowingLoad(true));
    EXPECT_EQ(firstPixel(shown), 0x336699FFu);

    // Dropped from the icon cache, it comes back from the loader's earlier answer
    // without the network; a page nobody fetched stays without an icon.
    visited->setSiteIcon(nullptr);
    provider->removeImageForPageURL(page("/visited"));
    EXPECT_FALSE(visited->iconAllowingLoad(true));
    EXPECT_FALSE(other->iconAllowingLoad(true));
    ASSERT_TRUE(RunLoop::runUntil([&] { return visited->icon() != nullptr; }, 10));
    EXPECT_EQ(firstPixel(std::static_pointer_cast<const SiteIconImage>(visited->icon())), 0x336699FFu);
    RunLoop::runFor(0.1);
    EXPECT_FALSE(other->icon());
    EXPECT_EQ(server.requestCount("/favicon.ico"), 1u);
    EXPECT_FALSE(provider->inMissedIconsCache(server.localhostURL("/favicon.ico"))) << "a cache miss is no missing icon";
    HistoryDataSource::setSiteIconSource(nullptr);
}

struct RecordingListener : RemoteLoadListener {
    struct Done {
        std::string uri;
        const void* target;
        std::optional<std::string> data;
        std::optional<long> errorCode;
        bool network;
    };
    std::vector<Done> done;
    void doneRemoteLoad(const std::string& uri, const void* target, const Value&, const std::optional<std::string>& data,
                        const Error* error, bool usingNetwork) override
    {
        done.push_back({uri, target, data, error ? std::optional<long>(error->code) : std::nullopt, usingNetwork});
    }
};

TEST_F(SiteIconProviderTest, TheLoaderRunsOneLoadPerAddressAndTellsEveryCaller)
{
    server.handle("/data", HttpResponse{200, {}, "payload", "text/plain", 0.3});
    RecordingListener first, second;
    int targetA = 0, targetB = 0;
    EXPECT_TRUE(loader.loadURI(server.url("/data"), &targetA, &first, Value(), true));
    EXPECT_TRUE(loader.loadURI(server.url("/data"), &targetB, &second, Value(), true));
    EXPECT_EQ(loader.activeTaskCount(), 1u);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !first.done.empty() && !second.done.empty(); }, 10));
    EXPECT_EQ(first.done[0].data, "payload");
    EXPECT_EQ(second.done[0].data, "payload");
    EXPECT_EQ(second.done[0].target, &targetB);
    EXPECT_EQ(server.requestCount("/data"), 1u);

    // Without the network: earlier answers only; a miss is an error.
    RecordingListener offline;
    EXPECT_TRUE(loader.loadURI(server.url("/data"), &targetA, &offline, Value(), false));
    EXPECT_TRUE(loader.loadURI(server.url("/never"), &targetA, &offline, Value(), false));
    ASSERT_TRUE(RunLoop::runUntil([&] { return offline.done.size() == 2; }, 5));
    EXPECT_EQ(offline.done[0].data, "payload");
    EXPECT_FALSE(offline.done[0].network);
    EXPECT_FALSE(offline.done[1].data);
    EXPECT_EQ(offline.done[1].errorCode, long(RemoteDataProvider::kErrorNotCached));
    EXPECT_EQ(server.requestCount("/data"), 1u);
    EXPECT_EQ(server.requestCount("/never"), 0u);

    EXPECT_TRUE(loader.loadURI("", &targetA, &offline, Value(), true));
    EXPECT_FALSE(loader.loadURI("javascript:alert(1)", &targetA, &offline, Value(), true));
    EXPECT_FALSE(loader.loadURI("no address", &targetA, &offline, Value(), true));
    EXPECT_EQ(loader.activeTaskCount(), 0u);
}

TEST_F(SiteIconProviderTest, ALoadWithoutAListenerIsPostedAsANotification)
{
    server.handle("/data", HttpResponse{200, {}, "bytes", "text/plain"});
    int target = 0;
    Value info;
    NotificationObserver observer(kRemoteDataLoadRequestNotification, &target, [&](const Notification& n) { info = n.userInfo; });
    ASSERT_TRUE(loader.postURILoadRequest(server.url("/data"), &target, "mine", true));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !info.isNull(); }, 10));
    EXPECT_EQ(info.get(kRemoteDataLoadRequestURIKey).asString(), server.url("/data"));
    EXPECT_EQ(info.get(kRemoteDataLoadRequestUserDataKey).asString(), "mine");
    EXPECT_EQ(info.get(kRemoteDataLoadRequestDataKey).asData().size(), 5u);
    EXPECT_FALSE(info.has(kRemoteDataLoadRequestResultKey));
}

TEST(SiteIconDecoder, RefusesHostileSizesBeforeDecoding)
{
    struct Case {
        std::string bytes;
        bool accepted;
        int width, height;
    } cases[] = {
        {pngOf(16, 16, 0x11223344), true, 16, 16},
        {pngOf(64, 64, 0x11223344), true, 32, 32},
        {pngOf(1024, 2, 0x11223344), true, 32, 1},
        {pngOf(1025, 1, 0x11223344), false, 0, 0},
        {pngOf(1, 30000, 0x11223344), false, 0, 0},
        {"GIF89a\x10\x00", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgba;
        EXPECT_EQ(SiteIconDecoder::decodeNow(c.bytes, w, h, rgba), c.accepted) << c.bytes.size();
        if (c.accepted) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            EXPECT_EQ(rgba.size(), std::size_t(w) * h * 4);
        }
    }
}

} // namespace
