/*
 * Checks one bookmark item at a time: what it announces when edited, how it reads and writes its
 * dictionary, how it matches and compares, what a copy keeps, and which files it leaves for
 * desktop search. The announcement tests put a bookmark in the loaded manager's menu folder,
 * because an item without a parent stays silent, and a recorder gathers the notifications they
 * name. They read its list right after an edit, without running the main loop, so these posts have
 * to arrive at once on the main thread.
 */
#include "BookmarkTestSupport.h"

#include "bookmarks/RendezvousBookmark.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class BookmarkItemTest : public BookmarkTest {};

TEST_F(BookmarkItemTest, SettersAnnounceOnceWithTheirFlagAndOnlyInsideAFolder)
{
    auto& m = loadedManager();
    NoteRecorder rec{kBookmarkItemChangedNotification};
    auto b = bm("a");
    b->setTitle("detached"); // no parent: silent
    EXPECT_EQ(rec.notes.size(), 0u);

    m.bookmarkMenuFolder()->appendChild(b);
    // Each edit must set a value the bookmark does not hold yet, or its first call would already
    // be silent; the title, for one, goes from "detached" to "t".
    struct Case { std::function<void()> edit; std::uint32_t flag; } cases[] = {
        {[&] { b->setTitle("t"); }, kBookmarkItemTitleChangedMask},
        {[&] { b->setItemDescription("d"); }, kBookmarkItemDescriptionChangedMask},
        {[&] { b->setShortcut("k"); }, kBookmarkItemKeywordChangedMask},
        {[&] { b->setUrl("http://u/"); }, kBookmarkItemURLChangedMask},
        {[&] { b->setLastVisit(Date{5}); }, kBookmarkItemLastVisitChangedMask},
        {[&] { b->setVisitCount(3); }, kBookmarkItemVisitCountChangedMask},
    };
    for (auto& c : cases) {
        rec.notes.clear();
        c.edit();
        c.edit(); // the same value again changes nothing
        // (A visit also re-sorts the Top Ten, which announces its own children.)
        std::erase_if(rec.notes, [&](const RecordedNote& n) { return n.object == m.top10Folder()->notificationObject(); });
        // Fatal, since the next lines index the first note, which an empty list does not have.
        ASSERT_EQ(rec.notes.size(), 1u);
        EXPECT_EQ(rec.notes[0].object, b->notificationObject());
        EXPECT_EQ(rec.notes[0].userInfo.get(kBookmarkItemChangedFlagsKey).asInteger(), c.flag);
    }
    rec.notes.clear();
    b->setIcon("i"); // icons are not compared: every set announces
    b->setIcon("i");
    EXPECT_EQ(rec.count(kBookmarkItemChangedNotification), 2u);
    rec.notes.clear();
    b->setIcon(""); // an empty icon is ignored
    b->setUUID("");
    EXPECT_EQ(rec.notes.size(), 0u);
}

TEST_F(BookmarkItemTest, CollectingPostsOneNotificationWithEverythingCollected)
{
    auto& m = loadedManager();
    NoteRecorder rec{kBookmarkItemChangedNotification};
    auto b = bm("a");
    m.bookmarkMenuFolder()->appendChild(b);
    // While collecting, a setter only adds its flag; ending the collection posts the union of
    // them.
    b->setAccumulateUpdateNotifications(true);
    b->setTitle("x");
    b->setShortcut("y");
    EXPECT_EQ(rec.notes.size(), 0u);
    b->setAccumulateUpdateNotifications(false);
    ASSERT_EQ(rec.notes.size(), 1u);
    EXPECT_EQ(rec.notes[0].userInfo.get(kBookmarkItemChangedFlagsKey).asInteger(),
              kBookmarkItemTitleChangedMask | kBookmarkItemKeywordChangedMask);

    rec.notes.clear();
    // Collecting without an edit still ends in a note, with flags 0, so a listener cannot take a
    // note as proof of a change.
    b->setAccumulateUpdateNotifications(true);
    b->setAccumulateUpdateNotifications(false);
    ASSERT_EQ(rec.notes.size(), 1u);
    EXPECT_EQ(rec.notes[0].userInfo.get(kBookmarkItemChangedFlagsKey).asInteger(), 0);

    // Without the flags key the answer depends on the mask asked for: 2 counts as changed, 1 does
    // not. With flags 16, mask 2 shares no bit and the answer is no.
    EXPECT_TRUE(BookmarkItem::bookmarkChangedNotificationUserInfo(Value(Dictionary{}), 2));
    EXPECT_FALSE(BookmarkItem::bookmarkChangedNotificationUserInfo(Value(Dictionary{}), 1));
    EXPECT_FALSE(BookmarkItem::bookmarkChangedNotificationUserInfo(
        Value::dictionary({{kBookmarkItemChangedFlagsKey, Value(16)}}), 2));
}

TEST_F(BookmarkItemTest, SuppressedChangesAreDropped)
{
    auto& m = loadedManager();
    NoteRecorder rec{kBookmarkItemChangedNotification, kBookmarkFolderAdditionNotification};
    auto b = bm("a");
    BookmarkManager::startSuppressingChangeNotifications();
    m.bookmarkMenuFolder()->appendChild(b);
    b->setTitle("quiet");
    BookmarkManager::stopSuppressingChangeNotifications();
    EXPECT_EQ(rec.notes.size(), 0u);
    // One note, not three: what was suppressed is not kept for delivery afterwards.
    b->setTitle("loud");
    EXPECT_EQ(rec.notes.size(), 1u);
}

TEST_F(BookmarkItemTest, NativeDictionaryForms)
{
    // "Status" 9 makes a separator whatever else the dictionary holds.
    auto sep = Bookmark::bookmarkWithNativeDictionary(
        Value::dictionary({{"Status", Value(9)}, {"Title", Value("t")}, {"URL", Value("http://x/")}}));
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_EQ(sep->title(), localizedString("<Menu Spacer>"));
    EXPECT_EQ(sep->url(), "");
    // Only the status is written back; the title and URL it was read with are gone.
    EXPECT_EQ(sep->writeNativeDictionary(), Value::dictionary({{"Status", Value(9)}}));

    auto plain = Bookmark::bookmarkWithNativeDictionary(Value::dictionary({{"Status", Value(1)}, {"Title", Value("t")}}));
    EXPECT_FALSE(plain->isSeparator());

    // A date without "VisitCount" leaves the count at 0.
    auto dated = Bookmark::bookmarkWithNativeDictionary(
        Value::dictionary({{"Title", Value("t")}, {"URL", Value("u")}, {"LastVisitedDate", Value(Date{1000})}}));
    EXPECT_EQ(dated->lastVisit(), Date{1000});
    EXPECT_EQ(dated->visitCount(), 0u);

    Value full = Value::dictionary({{"Title", Value("T")},
                                    {"URL", Value("http://x/")},
                                    {"LastVisitedDate", Value(Date{1234})},
                                    {"VisitCount", Value(7)},
                                    {"Description", Value("D")},
                                    {"Keyword", Value("k")},
                                    {"UUID", Value("0F3B2C1A-1111-2222-3333-444455556666")},
                                    {"LinkedFaviconURL", Value("http://x/i.png")}});
    // Compares whole dictionaries, so a key lost or added on the way fails as much as a changed
    // value.
    EXPECT_EQ(Bookmark::bookmarkWithNativeDictionary(full)->writeNativeDictionary(), full);
    // Empty fields and a missing UUID are left out; writing makes no UUID.
    auto bare = Bookmark::create();
    EXPECT_EQ(bare->writeNativeDictionary(), Value::dictionary({{"Title", Value("")}, {"URL", Value("")}}));
    // Asked after the write, so that an identifier made by writing would show.
    EXPECT_FALSE(bare->hasUUID());
}

TEST_F(BookmarkItemTest, MatchingByField)
{
    auto b = bm("Rust Book", "https://doc.example/book");
    b->setShortcut("rb");
    b->setItemDescription("Learn systems");
    // A match is a case-insensitive substring of the field the tag names: "DOC.EX" is in the URL
    // but not in the title. The unknown tag 99 matches nothing, even though the text occurs.
    struct Case { const char* s; int tag; bool match; } cases[] = {
        {"rust", kBookmarkSearchTitle, true},       {"DOC.EX", kBookmarkSearchURL, true},
        {"doc.ex", kBookmarkSearchTitle, false},    {"RB", kBookmarkSearchKeyword, true},
        {"systems", kBookmarkSearchDescription, true}, {"systems", kBookmarkSearchAllFields, true},
        {"book", kBookmarkSearchAllFields, true},   {"zzz", kBookmarkSearchAllFields, false},
        {"rust", 99, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b->matchesString(c.s, c.tag), c.match) << c.s << " tag " << c.tag;
    auto f = BookmarkFolder::bookmarkFolderWithTitle("Rust");
    // A folder has no URL to match, yet its title answers a search of all fields.
    EXPECT_FALSE(f->matchesString("rust", kBookmarkSearchURL));
    EXPECT_TRUE(f->matchesString("rust", kBookmarkSearchAllFields));
}

TEST_F(BookmarkItemTest, Comparators)
{
    auto folder = BookmarkFolder::bookmarkFolderWithTitle("f");
    auto a = bm("a", "http://A/");
    // By bytes "a" (97) would come after "B" (66), so the -1 expected from compareTitle needs case
    // folding; the two URLs order the same either way.
    auto b = bm("B", "http://b/");
    auto sep = Bookmark::separator();
    // A bookmark sorts after a folder; the folder does not order itself.
    EXPECT_EQ(a->compareURL(*folder, false), 1);
    EXPECT_EQ(folder->compareURL(*a, false), 0);
    EXPECT_EQ(a->compareURL(*b, false), -1);
    // The second argument reverses the order, turning -1 into 1.
    EXPECT_EQ(a->compareURL(*b, true), 1);
    EXPECT_EQ(a->compareTitle(*b, false), -1); // case-insensitive
    EXPECT_EQ(a->compareType(*sep, false), -1);
    a->setVisitCount(3);
    b->setVisitCount(3);
    EXPECT_EQ(a->compareVisitCount(*b, false), 0);
    b->setVisitCount(1);
    EXPECT_EQ(a->compareVisitCount(*b, false), 1);
    // Neither has a date yet, so they are equal. After that a date sorts after none, and the later
    // of two dates sorts last.
    EXPECT_EQ(a->compareLastVisitDate(*b, false), 0);
    a->setLastVisit(Date{10});
    EXPECT_EQ(a->compareLastVisitDate(*b, false), 1);
    EXPECT_EQ(b->compareLastVisitDate(*a, false), -1);
    b->setLastVisit(Date{20});
    EXPECT_EQ(a->compareLastVisitDate(*b, false), -1);
}

TEST_F(BookmarkItemTest, CopyGetsNewIdentityAndNoLinkedIcon)
{
    auto b = bm("a");
    b->setFaviconURL("http://a.example/icon.png");
    b->setVisitCount(4);
    // Two items with one UUID would share one directory of search files and one serialized name,
    // so a copy has to get its own.
    std::string uuid = b->UUID();
    auto c = std::static_pointer_cast<Bookmark>(b->copy());
    EXPECT_NE(c->UUID(), uuid);
    EXPECT_EQ(c->faviconURL(), "");
    EXPECT_EQ(c->url(), b->url());
    EXPECT_EQ(c->visitCount(), 4u);
    EXPECT_TRUE(BookmarkItem::isWellFormedUUID(uuid));
}

TEST_F(BookmarkItemTest, DesktopSearchFiles)
{
    // A colon has to become a dash before a slash becomes a colon; the other way round "a/b:c"
    // would end as "a-b-c". A name that would begin with a dot, from an empty title or "..", gets
    // a dash in front.
    EXPECT_EQ(Bookmark::metadataFileName("a/b:c"), "a:b-c.orvanebookmark");
    EXPECT_EQ(Bookmark::metadataFileName(""), "-.orvanebookmark");
    EXPECT_EQ(Bookmark::metadataFileName(".."), "-...orvanebookmark");

    std::string dir = makeTempDir("meta");
    auto b = bm("My Site");
    b->setShortcut("ms");
    b->writeBookmarksMetadataToPath(dir);
    auto plist = PropertyList::readFile(dir + "/" + b->UUID() + "/My Site.orvanebookmark");
    ASSERT_TRUE(plist);
    // The bookmark has no description, and the file has no key for it.
    EXPECT_EQ(*plist, Value::dictionary({{"Name", Value("My Site")}, {"URL", Value(b->url())}, {"Shortcut", Value("ms")}}));
    b->removeBookmarksMetadataFromPath(dir);
    EXPECT_FALSE(FileUtil::fileExists(dir + "/" + b->UUID()));

    // A UUID from a file that is not a UUID never names anything on disk.
    std::string victim = makeTempDir("victim");
    writeFile(victim + "/keep", "x");
    auto evil = Bookmark::bookmarkWithNativeDictionary(
        Value::dictionary({{"Title", Value("e")}, {"URL", Value("u")}, {"UUID", Value("../victim")}}));
    // Joined to this path, "../victim" would name a directory beside "sub"; the empty listing of
    // dir further down shows that neither was left there.
    evil->writeBookmarksMetadataToPath(dir + "/sub");
    evil->removeBookmarksMetadataFromPath(dir + "/sub");
    auto evil2 = Bookmark::bookmarkWithNativeDictionary(
        Value::dictionary({{"Title", Value("e")}, {"URL", Value("u")}, {"UUID", Value(victim)}}));
    // From "/", an absolute path in place of a UUID would name the victim directory itself, and
    // removing it would take "keep" along.
    evil2->removeBookmarksMetadataFromPath("/");
    EXPECT_TRUE(FileUtil::fileExists(victim + "/keep"));
    EXPECT_EQ(FileUtil::listDirectory(dir).size(), 0u);

    // Separators and Bonjour entries leave nothing.
    Bookmark::separator()->writeBookmarksMetadataToPath(dir);
    RendezvousBookmark::initWithServiceID(3)->writeBookmarksMetadataToPath(dir);
    EXPECT_EQ(FileUtil::listDirectory(dir).size(), 0u);
}

} // namespace
