// The site icon cache and the icon metadata store: icons and what was learnt
// about icon locations survive a restart until they expire, and a damaged index
// costs only the damaged entries.
#include "location/SiteIconCache.h"
#include "location/SiteIconMetadataStore.h"

#include "location/SiteIconTestSupport.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr double kWeek = 604800;

// A solid opaque picture of 256 pixels with four bytes each. firstPixel() gives the colour as
// RRGGBBAA, so 200, 10, 10 reads back as 0xC80A0AFF.
SiteIcon pictureOf(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16 * 16; ++i)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return SiteIconImage::fromPixels(16, 16, std::move(rgba));
}

// Members are set up in the order they are declared, so the clock exists before a test makes its
// first cache, and each path can build on the one above it. Expiry follows this clock, which lets
// a test pass a week by moving it. The cache owns the folder below parent; parent itself may hold
// files of others.
struct SiteIconCacheTest : ::testing::Test {
    IconClock clock;
    std::string parent = makeTempDir("caches");
    std::string folder = Paths::join(parent, "IconCache");
    std::string indexPath = Paths::join(folder, "IconCacheIndex.plist");

    Value index() { return PropertyList::readFile(indexPath).value_or(Value()); }
    // Everything beside the index counts, so an image file that no entry mentions shows up here as
    // well.
    std::vector<std::string> imageFiles()
    {
        std::vector<std::string> out;
        for (const auto& name : FileUtil::listDirectory(folder))
            if (name != "IconCacheIndex.plist")
                out.push_back(name);
        return out;
    }
    Date inAWeek() { return Date{clock.now.secondsSince1970 + kWeek}; }
};

// Three caches in turn stand for three runs on one folder. Icon b is stored once and ends after
// one week. Icon a is stored again 60 seconds before that, so it outlives the last jump of the
// clock, to one week and 60 seconds.
TEST_F(SiteIconCacheTest, IconsSurviveARestartUntilTheyExpire)
{
    {
        SiteIconCache cache(parent);
        cache.setSiteIcon(pictureOf(200, 10, 10), "http://a.test/favicon.ico", inAWeek(), false);
        cache.setSiteIcon(pictureOf(10, 200, 10), "http://b.test/favicon.ico", inAWeek(), false);
        cache.setSiteIcon(pictureOf(10, 10, 200), "about:memory", inAWeek(), true);
        // One save for the burst, when the loop is idle.
        EXPECT_EQ(NotificationQueue::defaultQueue().pendingCount(), 1u);
        // The icon stored as memory-only does not reach the disk, so two entries and two image
        // files are the full count.
        ASSERT_TRUE(RunLoop::runUntil([&] { return index().size() == 2; }, 5));
        EXPECT_EQ(imageFiles().size(), 2u);
        Value written = index();
        for (const auto& [url, entry] : written.asDictionary()) {
            EXPECT_TRUE(SiteIconCache::isCanonicalUUID(entry.get("uuid").asString())) << url;
            EXPECT_EQ(entry.get("image_version").asInteger(), 2);
            EXPECT_NEAR(entry.get("exp_date").asDate().secondsSince1970, inAWeek().secondsSince1970, 1);
        }
        EXPECT_TRUE(cache.siteIconForURL("about:memory"));
    }

    clock.advance(kWeek - 60);
    {
        SiteIconCache cache(parent);
        SiteIcon a = cache.siteIconForURL("http://a.test/favicon.ico");
        ASSERT_TRUE(a);
        EXPECT_EQ(firstPixel(a), 0xC80A0AFFu);
        EXPECT_FALSE(cache.siteIconForURL("about:memory")) << "memory-only icons end with the run";
        // A new image for a known location reuses its file.
        std::string uuid = index().get("http://a.test/favicon.ico").get("uuid").asString();
        cache.setSiteIcon(pictureOf(1, 2, 3), "http://a.test/favicon.ico", inAWeek(), false);
        cache.flushPendingSave();
        EXPECT_EQ(index().get("http://a.test/favicon.ico").get("uuid").asString(), uuid);
        EXPECT_EQ(imageFiles().size(), 2u);
    }

    clock.advance(120);
    {
        SiteIconCache cache(parent);
        EXPECT_FALSE(cache.siteIconForURL("http://b.test/favicon.ico")) << "expired after a week";
        EXPECT_TRUE(cache.siteIconForURL("http://a.test/favicon.ico")) << "stored again a minute ago";
        cache.flushPendingSave();
        EXPECT_FALSE(index().has("http://b.test/favicon.ico"));
        EXPECT_EQ(imageFiles().size(), 1u);
    }
}

TEST_F(SiteIconCacheTest, OldImageVersionsAndDamagedImageFilesAreDroppedAtLookup)
{
    {
        SiteIconCache cache(parent);
        cache.setSiteIcon(pictureOf(9, 9, 9), "http://old.test/favicon.ico", inAWeek(), false);
        cache.setSiteIcon(pictureOf(9, 9, 9), "http://torn.test/favicon.ico", inAWeek(), false);
        cache.flushPendingSave();
    }
    Value edited = index();
    // This entry is whole except that it claims image version 1 where the cache writes 2. The
    // other entry is sound, but its file holds a cut-off archive. Neither may give an icon, and
    // both must also lose their entry and their file.
    Value old = edited.get("http://old.test/favicon.ico");
    old.set("image_version", 1);
    edited.set("http://old.test/favicon.ico", old);
    ASSERT_TRUE(PropertyList::writeFile(edited, indexPath));
    std::string tornFile = Paths::join(folder, edited.get("http://torn.test/favicon.ico").get("uuid").asString());
    writeFile(tornFile, "ORVICON1 truncated");

    SiteIconCache cache(parent);
    EXPECT_FALSE(cache.siteIconForURL("http://old.test/favicon.ico"));
    EXPECT_FALSE(cache.siteIconForURL("http://torn.test/favicon.ico"));
    cache.flushPendingSave();
    EXPECT_EQ(index().size(), 0u);
    EXPECT_TRUE(imageFiles().empty());
}

TEST_F(SiteIconCacheTest, ALostIndexEmptiesOnlyTheIconFolder)
{
    std::string beside = writeFile(Paths::join(parent, "other-cache-file"), "keep me");
    {
        SiteIconCache cache(parent);
        cache.setSiteIcon(pictureOf(1, 1, 1), "http://a.test/favicon.ico", inAWeek(), false);
        cache.flushPendingSave();
    }
    // An empty string stands for deleting the index, the second value is no property list, and the
    // third is a well-formed one whose root is an array where a dictionary is expected.
    for (const char* damage : {"", "not a property list \x01\x02", "<?xml version=\"1.0\"?><plist><array/></plist>"}) {
        SCOPED_TRACE(damage);
        if (*damage)
            writeFile(indexPath, damage);
        else
            FileUtil::removeFile(indexPath);
        // Has the form of a name the cache would give, yet no entry points to it. Each round
        // writes it anew because the round before cleared the folder.
        writeFile(Paths::join(folder, "01234567-89AB-CDEF-0123-456789ABCDEF"), "orphan");
        SiteIconCache cache(parent);
        EXPECT_FALSE(cache.siteIconForURL("http://a.test/favicon.ico"));
        cache.flushPendingSave();
        EXPECT_TRUE(imageFiles().empty()) << "no image is left without an entry";
        EXPECT_TRUE(index().isDictionary());
        EXPECT_EQ(readFile(beside), "keep me");
    }
}

TEST_F(SiteIconCacheTest, IndexEntriesThatAreNotCanonicalUUIDsAreDroppedAndTouchNothing)
{
    std::string victimDir = makeTempDir("victim");
    std::string victim = writeFile(Paths::join(victimDir, "precious"), "precious");
    std::string sibling = writeFile(Paths::join(parent, "precious"), "precious");
    {
        SiteIconCache cache(parent);
        cache.setSiteIcon(pictureOf(50, 60, 70), "http://good.test/favicon.ico", inAWeek(), false);
        cache.flushPendingSave();
    }
    Value edited = index();
    // The date lies in the past so that lookup, removal and the sweep at quit all have cause to
    // delete the file an entry names.
    Date expired{clock.now.secondsSince1970 - 10};
    auto entry = [&](Value uuid) { return Value::dictionary({{"uuid", uuid}, {"exp_date", expired}, {"image_version", 2}}); };
    // Seen from the icon folder, this leads to the sibling file in parent. The next two aim at the
    // victim, by full path and by climbing two levels. The long one begins with a well-formed
    // UUID, so a check of the beginning alone would let it through to the sibling.
    edited.set("http://up.test/favicon.ico", entry("../precious"));
    edited.set("http://abs.test/favicon.ico", entry(victim));
    edited.set("http://deep.test/favicon.ico", entry("../../" + FileUtil::basename(victimDir) + "/precious"));
    edited.set("http://long.test/favicon.ico", entry("01234567-89AB-CDEF-0123-456789ABCDEF/../../precious"));
    edited.set("http://num.test/favicon.ico", entry(7));
    edited.set("http://flat.test/favicon.ico", "not a dictionary");
    ASSERT_TRUE(PropertyList::writeFile(edited, indexPath));

    SiteIconCache cache(parent);
    for (const char* url : {"http://up.test/favicon.ico", "http://abs.test/favicon.ico", "http://deep.test/favicon.ico",
                            "http://long.test/favicon.ico", "http://num.test/favicon.ico", "http://flat.test/favicon.ico"}) {
        EXPECT_FALSE(cache.siteIconForURL(url)) << url;
        cache.removeImageForURL(url);
    }
    cache.shutdownNotification();
    cache.flushPendingSave();
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_EQ(readFile(sibling), "precious");
    Value written = index();
    // The six added entries are gone and the one sound icon is left, its colour 50, 60, 70 intact.
    EXPECT_EQ(written.size(), 1u) << written.debugDescription();
    EXPECT_EQ(firstPixel(cache.siteIconForURL("http://good.test/favicon.ico")), 0x323C46FFu);
}

TEST_F(SiteIconCacheTest, QuitSweepDeletesOnlyExpiredIconsNotLookedAt)
{
    {
        SiteIconCache cache(parent);
        // Expires after 10 seconds, and the clock then moves by 60. The second run does not look
        // this icon up, so it is the sweep at quit that has to find and delete its file.
        cache.setSiteIcon(pictureOf(1, 1, 1), "http://short.test/favicon.ico", Date{clock.now.secondsSince1970 + 10}, false);
        cache.setSiteIcon(pictureOf(2, 2, 2), "http://long.test/favicon.ico", inAWeek(), false);
        cache.flushPendingSave();
    }
    clock.advance(60);
    std::string indexBefore = readFile(indexPath);
    SiteIconCache cache(parent);
    ASSERT_TRUE(cache.siteIconForURL("http://long.test/favicon.ico"));
    cache.shutdownNotification();
    EXPECT_EQ(imageFiles().size(), 1u) << "the expired file goes, the one looked at stays";
    // Gives a queued save time to run, so that an unchanged index shows that none was waiting.
    RunLoop::runFor(0.05);
    EXPECT_EQ(readFile(indexPath), indexBefore) << "the index is not written after the sweep";
}

TEST(SiteIconMetadataStore, MissingMarksAndDeclaredLocationsExpireAndSurviveASave)
{
    IconClock clock;
    std::string path = Paths::join(makeTempDir("meta"), "SiteIconMetadata.plist");
    {
        SiteIconMetadataStore store(path);
        // The last argument is a lifetime in seconds: the 100 given here are over when the clock
        // moves by 101, while the week for b is still running at the save.
        store.setFaviconForURIIsMissing("http://a.test/favicon.ico", 100);
        store.setFaviconForURIIsMissing("http://b.test/favicon.ico", kWeek);
        // The query and fragment are cut from the page address before it becomes the key, which is
        // why the file read back below lists the location under the bare page.
        store.saveFaviconLocation("http://a.test/i.png", "http://a.test/page?q=1#top", kWeek);
        EXPECT_TRUE(store.savePending());
        EXPECT_TRUE(RunLoop::hasPendingPerform(&store));
        EXPECT_TRUE(store.faviconForURIIsMissing("http://a.test/favicon.ico"));
        // The page with or without its query and fragment shares the location.
        EXPECT_EQ(store.faviconLocationForPageURI("http://a.test/page"), "http://a.test/i.png");
        EXPECT_EQ(store.faviconLocationForPageURI("http://a.test/page#other"), "http://a.test/i.png");
        EXPECT_FALSE(store.faviconLocationForPageURI("http://a.test/other"));
        clock.advance(101);
        EXPECT_FALSE(store.faviconForURIIsMissing("http://a.test/favicon.ico")) << "an elapsed mark no longer blocks";
        store.save();
        EXPECT_FALSE(store.savePending());
    }
    Value file = PropertyList::readFile(path).value_or(Value());
    EXPECT_FALSE(file.get("MissingIcons").has("http://a.test/favicon.ico")) << "dropped at the save";
    EXPECT_TRUE(file.get("MissingIcons").has("http://b.test/favicon.ico"));
    EXPECT_EQ(file.get("IconLocations").get("http://a.test/page").get("uri").asString(), "http://a.test/i.png");

    SiteIconMetadataStore again(path);
    EXPECT_TRUE(again.faviconForURIIsMissing("http://b.test/favicon.ico"));
    EXPECT_EQ(again.faviconLocationForPageURI("http://a.test/page?x"), "http://a.test/i.png");
    // The two advances add up to a week and 101 seconds, past the end of both the mark for b and
    // the stored location.
    clock.advance(kWeek);
    EXPECT_FALSE(again.faviconForURIIsMissing("http://b.test/favicon.ico"));
    EXPECT_FALSE(again.faviconLocationForPageURI("http://a.test/page"));

    writeFile(path, "damaged");
    SiteIconMetadataStore fresh(path);
    EXPECT_FALSE(fresh.faviconForURIIsMissing("http://b.test/favicon.ico"));
}

TEST(SiteIconImage, ArchivesRoundTripAndRefuseAnythingElse)
{
    SiteIcon p = pictureOf(1, 2, 3);
    auto data = p->archivedData();
    ASSERT_TRUE(data);
    SiteIcon back = SiteIconImage::unarchive(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba(), p->rgba());
    EXPECT_EQ(SiteIconImage::forReference(back->reference()), back);
    std::string wrongSize = *data;
    // The pixel data still belongs to a picture of 16 by 16, so the stated size and the length no
    // longer agree.
    wrongSize[8] = 100; // claims 100 pixels across
    std::string huge = *data;
    huge[11] = 0x7f;
    // The length has to match exactly: one byte too many is refused just like data that is empty
    // or cut off after 20 bytes.
    for (const std::string& bad : {std::string(), data->substr(0, 20), wrongSize, huge, *data + "x", std::string("GIF89a")})
        EXPECT_FALSE(SiteIconImage::unarchive(bad));
    EXPECT_FALSE(SiteIconImage::named("globe_ico")->archivedData());
}

} // namespace
