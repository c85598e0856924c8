/*
 * Runs the shared bookmark manager against real files in a profile directory, from loading and
 * falling back to a backup, through edits, visits and icons, to saving and the desktop-search
 * folder. A typical test writes a property list to bookmarksPath, loads the manager, edits the
 * tree, then saves or runs the main loop and reads the file back. There is one manager per
 * process, so a restart is played by SetUp() or by destroying the manager, and both leave the
 * files in place for the next load. The save and rebuild delays and the worker hold are static
 * settings of the manager: they have to be set before the load they are meant for and put back
 * afterwards. Work done on other threads reports back through the main loop, so its results are
 * waited for with RunLoop::runUntil.
 */
#include "BookmarkTestSupport.h"

#include "platform/DiskActivity.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "support/HostilePropertyList.h"
#include "support/XMLText.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <iterator>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

// Type 0 leaves "FolderType" out instead of storing a zero, as a plain folder in a file would
// look. The bits used in these tests are 1 for a group, 2 for the root, 4 for the bar, 8 for a
// smart folder and 16 for the dock menu.
Value folderDict(const std::string& title, Array children, int type = 0)
{
    Value d = Value::dictionary({{"Title", Value(title)}, {"Children", Value(std::move(children))}});
    if (type)
        d.set("FolderType", Value(type));
    return d;
}

Value bookmarkDict(const std::string& title, const std::string& url)
{
    return Value::dictionary({{"Title", Value(title)}, {"URL", Value(url)}});
}

Value rootDict(Array children) { return folderDict("Root", std::move(children), 2); }

// Keeps the stored order, so comparing the result with a list checks the order of the children as
// well as which ones are there.
std::vector<std::string> childTitles(const Value& dict)
{
    std::vector<std::string> out;
    for (const auto& c : dict.get("Children").asArray())
        out.push_back(c.get("Title").asString());
    return out;
}

// rfind with start position 0 can only match at the very beginning, which makes it a "starts with"
// test. An empty prefix matches each entry, and several tests use that to count a whole directory.
std::vector<std::string> namesWithPrefix(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& n : FileUtil::listDirectory(dir))
        if (n.rfind(prefix, 0) == 0)
            out.push_back(n);
    return out;
}

class BookmarkManagerTest : public BookmarkTest {
protected:
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
    // calling test goes on.
    void writePlist(const std::string& path, const Value& v) { ASSERT_TRUE(PropertyList::writeFile(v, path)); }
    // Gives a null value for a file that is absent or does not parse, so a test can poll with it
    // while a save is still under way.
    Value readPlist(const std::string& path)
    {
        auto v = PropertyList::readFile(path);
        return v ? *v : Value();
    }
    std::vector<std::string> rootTitles(BookmarkManager& m) { return titles(*m.bookmarkRoot()); }
};

TEST_F(BookmarkManagerTest, WithoutAFileTheDefaultTreeLoadsInItsOrder)
{
    auto& m = loadedManager();
    // The whole list is compared, so an extra folder at the root or two folders in exchanged
    // places fail too.
    EXPECT_EQ(rootTitles(m), (std::vector<std::string>{localizedString("Bookmark Menu"), localizedString("Bookmark Bar"),
                                                      localizedString("History"), localizedString("Top Ten List"),
                                                      localizedString("Rendezvous"), localizedString("Address Book")}));
    EXPECT_TRUE(m.toolbarFolder()->isToolbar());
    EXPECT_TRUE(m.top10Folder()->isSmartFolder());
    EXPECT_EQ(m.historyFolder()->identifier(), std::optional<std::string>("HistoryFolder"));
    EXPECT_GT(m.bookmarkMenuFolder()->count(), 0u); // the bundled defaults
    EXPECT_TRUE(m.bookmarkRoot()->isRoot());
    EXPECT_FALSE(FileUtil::fileExists(bookmarksPath)); // loading writes nothing
}

// A search bookmark ("…%s") only works through its keyword in the address field:
// chosen from a menu or the bar it would load its template as an address.
TEST_F(BookmarkManagerTest, TheDefaultSetKeepsSearchBookmarksOutOfMenusAndTheBar)
{
    auto& m = loadedManager();
    std::vector<BookmarkFolderPtr> places = {m.bookmarkMenuFolder(), m.toolbarFolder()};
    // The dock folder is optional and a null one is left out here, whereas the menu and the bar
    // have to exist, which the loop asserts.
    if (auto dock = m.dockMenuFolder(); dock && !dock->isSmartFolder())
        places.push_back(dock);
    for (const auto& place : places) {
        ASSERT_TRUE(place);
        for (const auto& b : place->allChildBookmarks())
            EXPECT_EQ(b->url().find("%s"), std::string::npos) << b->title() << " in " << place->title();
    }
}

TEST_F(BookmarkManagerTest, FixedFoldersAreFoundAndCollectionsSavedWithoutSmartOnes)
{
    // The roles come from position and flags, not from titles: the first plain folder becomes the
    // menu, and type 4 makes "My Bar" the bar. Both then show their localized titles. The four
    // other fixed folders go in before the user's own, which moves "X" to index 6 and "Y" to 7.
    writePlist(bookmarksPath, rootDict({folderDict("menu", {bookmarkDict("m", "http://m/")}),
                                        folderDict("My Bar", {}, 4), folderDict("X", {}), folderDict("Y", {})}));
    auto& m = loadedManager();
    auto t = rootTitles(m);
    EXPECT_EQ(t, (std::vector<std::string>{localizedString("Bookmark Menu"), localizedString("Bookmark Bar"),
                                           localizedString("History"), localizedString("Top Ten List"),
                                           localizedString("Rendezvous"), localizedString("Address Book"), "X", "Y"}));
    EXPECT_TRUE(m.isUserCollection(m.containerAtIndex(6).get()));
    EXPECT_FALSE(m.isUserCollection(m.toolbarFolder().get()));
    ASSERT_TRUE(m.saveBookmarks());
    Value saved = readPlist(bookmarksPath);
    // Of the eight folders in memory only four reach the file: history, the Top Ten, Rendezvous
    // and the address book are made again at each load.
    EXPECT_EQ(childTitles(saved), (std::vector<std::string>{localizedString("Bookmark Menu"),
                                                            localizedString("Bookmark Bar"), "X", "Y"}));
    EXPECT_EQ(saved.get("Children").at(1).get("FolderType").asInteger(), 4);
}

TEST_F(BookmarkManagerTest, MissingMenuOrBarIsMadeAndTheFirstPlainFolderIsTheMenu)
{
    // The count is the menu, the bar and the four other fixed folders, plus what remains of the
    // file. In the second case "B" is the bar and keeps its first place, "A" becomes the menu and
    // "C" is left as a collection: 2 + 4 + 1 = 7. In the third the bar is not in the file and is
    // made, which still gives 6.
    struct Case { Array children; std::vector<std::string> firstTwo; std::size_t count; } cases[] = {
        {{folderDict("A", {}), folderDict("B", {}, 4)}, {localizedString("Bookmark Menu"), localizedString("Bookmark Bar")}, 6},
        {{folderDict("B", {}, 4), folderDict("A", {}), folderDict("C", {})},
         {localizedString("Bookmark Bar"), localizedString("Bookmark Menu")}, 7},
        {{folderDict("A", {})}, {localizedString("Bookmark Menu"), localizedString("Bookmark Bar")}, 6},
    };
    for (auto& c : cases) {
        // The manager is shared and already holds the tree of the previous case, so each case
        // needs a fresh start before its file is written.
        SetUp();
        writePlist(bookmarksPath, rootDict(c.children));
        auto& m = loadedManager();
        auto t = rootTitles(m);
        // Fatal, because the next line builds a range of two elements from the beginning of the
        // list.
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 2), c.firstTwo);
        EXPECT_EQ(t.size(), c.count);
        EXPECT_TRUE(m.bookmarkMenuFolder() && m.toolbarFolder());
    }
}

TEST_F(BookmarkManagerTest, ValidatorLimits)
{
    // Builds from the inside out: each round wraps the node in one more folder, so after n rounds
    // the leaf is at level n below the outermost folder.
    auto nest = [](int levels) {
        Value node = Value::dictionary({{"Title", Value("leaf")}, {"URL", Value("u")}});
        for (int i = 0; i < levels; ++i)
            node = folderDict("f", {node});
        return node;
    };
    // The top level is level 0: a node at level 100 passes, at 101 fails.
    EXPECT_TRUE(BookmarkManager::validateBookmarksPropertyList(nest(100)));
    EXPECT_FALSE(BookmarkManager::validateBookmarksPropertyList(nest(101)));
    // The limit on entries is tested at its edge: a root with 100000 children passes and one more
    // child fails. All of them are on one level, so the depth limit plays no part.
    Array many(100000, bookmarkDict("b", "u"));
    EXPECT_TRUE(BookmarkManager::validateBookmarksPropertyList(folderDict("r", many)));
    many.push_back(bookmarkDict("b", "u"));
    EXPECT_FALSE(BookmarkManager::validateBookmarksPropertyList(folderDict("r", many)));
    // A key the reader knows must hold a value of its own type, and a number written as a string
    // is not converted. An unknown key is accepted with whatever it holds, so a file with
    // additional keys still loads. The node is placed two levels down, which shows that the check
    // goes through the whole tree.
    struct Case { Value node; bool valid; } cases[] = {
        {Value::dictionary({{"Title", Value(3)}}), false},
        {Value::dictionary({{"VisitCount", Value("3")}}), false},
        {Value::dictionary({{"LastVisitedDate", Value("yesterday")}}), false},
        {Value::dictionary({{"FolderType", Value("4")}, {"Children", Value(Array{})}}), false},
        {Value::dictionary({{"Children", Value("none")}}), false},
        {Value("not a node"), false},
        {Value::dictionary({{"Whatever", Value(Data{1, 2})}, {"Title", Value("ok")}}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BookmarkManager::validateBookmarksPropertyList(rootDict({folderDict("m", {c.node})})), c.valid)
            << c.node.debugDescription();
    // The same dictionary would pass further down, where a node needs no children; only the top
    // level has to be a folder.
    EXPECT_FALSE(BookmarkManager::validateBookmarksPropertyList(Value::dictionary({{"Title", Value("no children")}})));
}

TEST_F(BookmarkManagerTest, AnInvalidFileFallsBackToItsBackup)
{
    // After 101 rounds and the root around them, the leaf is at level 102, beyond the 100 the
    // validator accepts. The file parses without trouble, so it is the validator that turns it
    // down.
    Value deep = Value::dictionary({{"Title", Value("leaf")}, {"URL", Value("u")}});
    for (int i = 0; i < 101; ++i)
        deep = folderDict("f", {deep});
    writePlist(bookmarksPath, rootDict({folderDict("menu", {}), deep}));
    writePlist(bookmarksPath + ".bak", rootDict({folderDict("from backup", {bookmarkDict("b", "http://b/")})}));
    auto& m = loadedManager();
    EXPECT_EQ(m.bookmarkMenuFolder()->objectAtIndex(0)->title(), "b");

    // A file that does not parse at all, with no backup: the bundled defaults.
    SetUp();
    writeFile(bookmarksPath, "garbage");
    // The new start keeps the profile directory, so the backup written for the first half has to
    // go, or it would be loaded in place of the defaults.
    FileUtil::removeFile(bookmarksPath + ".bak");
    auto& m2 = loadedManager();
    EXPECT_GT(m2.bookmarkMenuFolder()->count(), 0u);
    // The unreadable bytes are kept in a recovery copy (beside the one of the
    // first file), once, also over a save.
    ASSERT_TRUE(m2.saveBookmarks());
    auto copies = namesWithPrefix(profileDir(), "bookmarks.plist.corrupt-");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(std::count_if(copies.begin(), copies.end(),
                            [&](const std::string& name) { return readFile(profileDir() + "/" + name) == "garbage"; }),
              1);
}

// A file that is read only in part must never cost what could not be read:
// neither the file nor its backup loses an entry over two saves.
TEST_F(BookmarkManagerTest, AFileReadInPartLosesNothingOverTwoSaves)
{
    // A bookmark directly under the root passes the validator but has no place in the tree, where
    // the root holds folders. It is counted as unread and has to be carried along until the file
    // is written again.
    Value rootLevelBookmark = bookmarkDict("stray", "http://stray.example/");
    Value original = rootDict({folderDict("menu", {bookmarkDict("a", "http://a/")}), rootLevelBookmark,
                               folderDict("bar", {}, 4), folderDict("Z", {bookmarkDict("z", "http://z/")})});
    Value backup = rootDict({folderDict("menu", {bookmarkDict("old", "http://old/")}), rootLevelBookmark,
                             folderDict("bar", {}, 4)});
    writePlist(bookmarksPath, original);
    writePlist(bookmarksPath + ".bak", backup);
    NoteRecorder problems{ProfilePersistenceProblemNotification};

    auto& m = loadedManager();
    // One entry that cannot be placed does not disqualify the file: the title "a" below comes from
    // the file itself, while the backup would have given "old".
    EXPECT_EQ(m.bookmarkRoot()->unreadEntryCount(), 1u);
    // Gives a note posted through the main loop time to arrive, and a second one time to show up
    // as a failure.
    RunLoop::runFor(0.05);
    EXPECT_EQ(problems.notes.size(), 1u); // the user is told once
    EXPECT_EQ(m.bookmarkMenuFolder()->objectAtIndex(0)->title(), "a");

    m.bookmarkMenuFolder()->appendChild(bm("new"));
    ASSERT_TRUE(m.saveBookmarks());
    // An edit between the two saves gives the second one something new to write. The backup
    // started out without "Z", so finding "Z" there afterwards shows that it was replaced by a
    // complete file.
    m.bookmarkMenuFolder()->objectAtIndex(0)->setTitle("a2");
    ASSERT_TRUE(m.saveBookmarks());
    EXPECT_FALSE(ProfilePersistence::hasErrors());

    for (const std::string& path : {bookmarksPath, bookmarksPath + ".bak"}) {
        Value v = readPlist(path);
        ASSERT_TRUE(v.isDictionary()) << path;
        const Array& children = v.get("Children").asArray();
        // The file order was menu, stray bookmark, bar, "Z", so the stray one has to be at index 1
        // and "Z" at 3. If it were moved to the end or dropped, the indexes below would no longer
        // fit.
        ASSERT_GE(children.size(), 4u) << path;
        EXPECT_EQ(children[1], rootLevelBookmark) << path; // kept in place
        EXPECT_EQ(children[3].get("Title").asString(), "Z") << path;
        EXPECT_EQ(children[3].get("Children").at(0).get("Title").asString(), "z") << path;
    }
}

// A child that fails the validator makes the whole file unusable: the backup
// is read, and the bytes of the file survive in a recovery copy.
TEST_F(BookmarkManagerTest, AFileWithAnInvalidChildIsPreservedWhenTheBackupIsUsed)
{
    // The number 42 as a title is of the wrong type, and that one child is enough to make the
    // validator refuse the whole file.
    Value original = rootDict({folderDict("menu", {Value::dictionary({{"Title", Value(42)}, {"URL", Value("u")}})}),
                               folderDict("bar", {}, 4)});
    Value backup = rootDict({folderDict("menu", {bookmarkDict("kept", "http://kept/")}), folderDict("bar", {}, 4)});
    writePlist(bookmarksPath, original);
    writePlist(bookmarksPath + ".bak", backup);
    // Read before the load, because the saves below replace the file and the recovery copy has to
    // be compared with what was there at first.
    std::string originalBytes = readFile(bookmarksPath);

    auto& m = loadedManager();
    EXPECT_EQ(m.bookmarkMenuFolder()->objectAtIndex(0)->title(), "kept");
    ASSERT_TRUE(m.saveBookmarks());
    m.bookmarkMenuFolder()->appendChild(bm("more"));
    ASSERT_TRUE(m.saveBookmarks());

    auto copies = namesWithPrefix(profileDir(), "bookmarks.plist.corrupt-");
    // One copy, although two saves followed: after the first replacement the file is a good one
    // and needs no further copy.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(profileDir() + "/" + copies[0]), originalBytes);
    for (const std::string& path : {bookmarksPath, bookmarksPath + ".bak"})
        EXPECT_EQ(readPlist(path).get("Children").at(0).get("Children").at(0).get("Title").asString(), "kept") << path;
}

TEST_F(BookmarkManagerTest, SavesAreCoalescedAndWaitForLoading)
{
    // Before the load there is no tree to write. The save answers true but makes no file; writing
    // at this point would put an empty tree over the user's bookmarks.
    auto& early = BookmarkManager::sharedBookmarkManager();
    EXPECT_TRUE(early.saveBookmarks());
    EXPECT_FALSE(FileUtil::fileExists(bookmarksPath));

    auto& m = loadedManager();
    NoteRecorder writes{kWriteBookmarksNotification};
    auto b = bm("t");
    m.bookmarkMenuFolder()->appendChild(b);
    // Twenty edits in one turn of the main loop ask for twenty saves, and a single one has to come
    // of them, holding the last title.
    for (int i = 0; i < 20; ++i)
        b->setTitle("title " + std::to_string(i));
    EXPECT_FALSE(FileUtil::fileExists(bookmarksPath));
    RunLoop::runUntil([&] { return FileUtil::fileExists(bookmarksPath); }, 2);
    // Keeps the loop running after the file has appeared, so that a second write, if one were
    // queued, would be counted.
    RunLoop::runFor(0.05);
    EXPECT_EQ(writes.notes.size(), 1u);
    EXPECT_NE(readFile(bookmarksPath).find("title 19"), std::string::npos);

    // Icon changes alone do not save.
    writes.notes.clear();
    b->setIcon("some-icon");
    RunLoop::runFor(0.05);
    EXPECT_EQ(writes.notes.size(), 0u);
}

TEST_F(BookmarkManagerTest, AFailedSaveIsRetriedEveryFiveSeconds)
{
    auto& m = loadedManager();
    // A directory at this path cannot be replaced by a file, so the save fails for as long as it
    // stays. The failed save has to remain pending and be reported as an error.
    FileUtil::createDirectories(bookmarksPath); // a folder where the file belongs
    EXPECT_FALSE(m.saveBookmarks());
    EXPECT_TRUE(m.bookmarkSavePending());
    EXPECT_TRUE(ProfilePersistence::hasErrors());
    FileUtil::removeTree(bookmarksPath);
    // The limit of 8 seconds leaves room for one retry interval of 5. The test saves nothing
    // itself here, so the file can only come from the retry.
    EXPECT_TRUE(RunLoop::runUntil([&] { return FileUtil::isRegularFile(bookmarksPath); }, 8));
    // The file can be on disk before the manager has noted the success, hence a wait of its own
    // for the flag.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !m.bookmarkSavePending(); }, 2));
    EXPECT_FALSE(ProfilePersistence::hasErrors());
}

TEST_F(BookmarkManagerTest, LoadingOnAThreadAnnouncesEverythingOnTheMainThread)
{
    // The dock menu is a folder inside the menu, marked by type 16, so the load has to find it
    // below the top level.
    writePlist(bookmarksPath, rootDict({folderDict("menu", {folderDict("Dock", {bookmarkDict("d", "http://d/")}, 16)}),
                                        folderDict("bar", {}, 4)}));
    NoteRecorder rec{kBookmarkManagerStartedNotification, kBookmarkFolderDockMenuChangeNotification,
                     kBookmarkFolderAdditionNotification, kBookmarkFolderDeletionNotification,
                     kBookmarkItemChangedNotification};
    auto& m = BookmarkManager::sharedBookmarkManager();
    // With false the file is read on another thread, and the tree becomes available only once the
    // main loop has run.
    m.loadBookmarksLoadingSynchronously(false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return rec.count(kBookmarkManagerStartedNotification) == 1; }, 5));
    // A start announced twice would show only after the first note, so the loop runs on for a
    // moment before the count is checked.
    RunLoop::runFor(0.05);
    EXPECT_EQ(rec.count(kBookmarkManagerStartedNotification), 1u);
    EXPECT_GE(rec.count(kBookmarkFolderDockMenuChangeNotification), 1u);
    EXPECT_EQ(rec.count(kBookmarkFolderAdditionNotification), 0u); // the load is quiet
    EXPECT_EQ(m.dockMenuFolder()->title(), "Dock");

    // Edits made on other threads are announced on the main thread too.
    auto b = m.dockMenuFolder()->objectAtIndex(0);
    // The main thread waits in join() while these edits are made. Their announcements therefore
    // have to be queued for the main loop: a thread that waited for their delivery would never
    // finish. The references captured stay valid because of the same join().
    std::thread([&] {
        EXPECT_EQ(m.undoManager(), nullptr);
        b->setTitle("from a thread");
        m.dockMenuFolder()->appendChild(bm("x"));
    }).join();
    // The addition is the later of the two edits, so once it has arrived the change of title has
    // been delivered as well.
    RunLoop::runUntil([&] { return rec.count(kBookmarkFolderAdditionNotification) == 1; }, 2);
    EXPECT_EQ(rec.count(kBookmarkItemChangedNotification), 1u);
    for (const auto& n : rec.notes)
        EXPECT_TRUE(n.onMainThread) << n.name;
}

TEST_F(BookmarkManagerTest, SuppressionOnAnotherThreadSilencesTheMainThread)
{
    auto& m = loadedManager();
    NoteRecorder rec{kBookmarkItemChangedNotification};
    auto b = bm("b");
    m.bookmarkMenuFolder()->appendChild(b);
    // The two flags form a handshake: the title is changed only after the other thread has begun
    // suppressing, and suppressing ends only after the change. Without them the edit could fall
    // outside that span and the test would prove nothing.
    std::atomic<bool> started{false}, done{false};
    std::thread importer([&] {
        BookmarkManager::startSuppressingChangeNotifications();
        started = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        BookmarkManager::stopSuppressingChangeNotifications();
    });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Made on the main thread while another thread holds the suppression, so the suppression has
    // to count for the process and not for the thread that asked.
    b->setTitle("during import");
    done = true;
    importer.join();
    EXPECT_EQ(rec.notes.size(), 0u);
}

TEST_F(BookmarkManagerTest, VisitsAreCountedByCanonicalAddress)
{
    auto& m = loadedManager();
    // The first two differ in case, in the host and in the path, and in one trailing slash, and
    // they count as the same address. The third loses only one of its two slashes and stays
    // different.
    auto a = bm("a", "http://Example.org/Path/");
    auto twin = bm("twin", "http://example.org/path");
    auto other = bm("other", "http://example.org/path//");
    m.bookmarkMenuFolder()->appendChild(a);
    m.bookmarkMenuFolder()->appendChild(twin);
    m.bookmarkMenuFolder()->appendChild(other);
    m.bookmarkItemsAdded({a, twin, other});
    // The address travels as a pointer to the caller's string, so a listener has to use it during
    // the post and not keep it. The counts are read right after the call, which also relies on
    // delivery at once.
    auto load = [](const std::string& url, bool ok) {
        NotificationCenter::defaultCenter().post("url_load", &url, Value::dictionary({{"url_bool", Value(ok)}}));
    };
    load("HTTP://EXAMPLE.ORG/PATH/", true);
    EXPECT_EQ(a->visitCount(), 1u);
    EXPECT_EQ(twin->visitCount(), 1u);
    EXPECT_EQ(other->visitCount(), 0u); // two slashes are not one
    load("http://example.org/path", false);
    EXPECT_EQ(a->visitCount(), 1u);
    EXPECT_TRUE(a->lastVisit());

    // A changed address moves the bookmark in the map.
    a->setUrl("http://moved.example/");
    // The bookmark keeps the count it had, so this visit takes it from 1 to 2. The old address
    // then reaches only the twin, which also goes from 1 to 2.
    load("http://moved.example", true);
    EXPECT_EQ(a->visitCount(), 2u);
    load("http://example.org/path", true);
    EXPECT_EQ(a->visitCount(), 2u);
    EXPECT_EQ(twin->visitCount(), 2u);

    // Clears the count and the date together; a date left behind would still tell of a visit.
    m.clearAllVisits();
    EXPECT_EQ(twin->visitCount(), 0u);
    EXPECT_FALSE(twin->lastVisit());
}

TEST_F(BookmarkManagerTest, SiteIconsFollowTheirLocation)
{
    auto& m = loadedManager();
    auto a = bm("a", "http://site.example/page");
    auto b = bm("b", "http://other.example/");
    m.bookmarkMenuFolder()->appendChild(a);
    m.bookmarkMenuFolder()->appendChild(b);
    m.bookmarkItemsAdded({a, b});
    // Links the second bookmark to an icon on another host, so that the load below reaches it by
    // the icon's location and not by its page.
    m.setAndReregisterFaviconURL("http://cdn.example/shared.png", b);
    // Builds the note a finished icon load sends: the image, where it came from, the page that
    // asked for it, and whether the network was used. A null image stands for a failed load.
    auto iconLoad = [](Value image, const std::string& location, const std::string& page, bool network) {
        NotificationCenter::defaultCenter().post(
            "siteicon_load_notification", nullptr,
            Value::dictionary({{"siteicon_load_image", image}, {"siteicon_load_uri", Value(location)},
                               {"siteicon_load_user_data", Value(page)}, {"siteicon_network_load", Value(network)}}));
    };
    // The page address finds the first bookmark, which gains the link and the image. The location
    // finds the second one, although its page had no part in this load.
    iconLoad(Value("img1"), "http://cdn.example/shared.png", "http://site.example/page", true);
    EXPECT_EQ(a->faviconURL(), "http://cdn.example/shared.png");
    EXPECT_EQ(a->icon(), "img1");
    EXPECT_EQ(b->icon(), "img1"); // everything using that location

    // A failed load from the cache keeps the link; from the network it clears it.
    iconLoad(Value(), "http://cdn.example/shared.png", "http://site.example/page", false);
    EXPECT_EQ(a->faviconURL(), "http://cdn.example/shared.png");
    // The same failure as before with one difference, the network flag, which alone decides
    // whether the link is given up.
    iconLoad(Value(), "http://cdn.example/shared.png", "http://site.example/page", true);
    EXPECT_EQ(a->faviconURL(), "");

    // An icon from the default location clears a link.
    m.setAndReregisterFaviconURL("http://cdn.example/x.png", a);
    // The icon at "/favicon.ico" of the page's own host is found without a link, so the image is
    // taken over and the stored link becomes empty.
    iconLoad(Value("img2"), "http://site.example/favicon.ico", "http://site.example/page", true);
    EXPECT_EQ(a->faviconURL(), "");
    EXPECT_EQ(a->icon(), "img2");
}

// The bookmarks read from the file answer page and icon loads as soon as they are
// loaded, before the main loop has had an idle moment to register their icons; one
// removed meanwhile is left out.
TEST_F(BookmarkManagerTest, BookmarksReadFromTheFileAnswerPageAndIconLoadsAtOnce)
{
    writePlist(bookmarksPath, rootDict({folderDict("menu", {bookmarkDict("a", "http://loaded.example/Page/"),
                                                            bookmarkDict("b", "http://loaded.example/other"),
                                                            bookmarkDict("gone", "http://loaded.example/gone")}),
                                        folderDict("bar", {}, 4)}));
    // Nothing runs the main loop between this load and the notes posted below; a runFor here would
    // let the idle registration happen first and hide what is tested.
    auto& m = loadedManager();
    auto bookmarks = m.bookmarkRoot()->allChildBookmarks();
    ASSERT_EQ(bookmarks.size(), 3u);
    // Only announces the removal. The bookmark stays in the tree and in the list held here, so its
    // icon can still be examined at the end.
    m.bookmarkItemsWillBeRemoved({bookmarks[2]});

    // In lower case and without the trailing slash, this is the canonical form of the first
    // bookmark's "/Page/".
    const std::string page = "http://loaded.example/page";
    NotificationCenter::defaultCenter().post("url_load", &page, Value::dictionary({{"url_bool", Value(true)}}));
    EXPECT_EQ(bookmarks[0]->visitCount(), 1u) << "found by its canonical address";
    EXPECT_EQ(bookmarks[1]->visitCount(), 0u);
    NotificationCenter::defaultCenter().post(
        "siteicon_load_notification", nullptr,
        Value::dictionary({{"siteicon_load_image", Value("shared")}, {"siteicon_load_uri", Value("http://loaded.example/favicon.ico")},
                           {"siteicon_load_user_data", Value(page)}, {"siteicon_network_load", Value(true)}}));
    EXPECT_EQ(bookmarks[0]->icon(), "shared");
    EXPECT_EQ(bookmarks[1]->icon(), "shared") << "every bookmark of the host's default icon";
    EXPECT_NE(bookmarks[2]->icon(), "shared") << "a removed bookmark";
}

TEST_F(BookmarkManagerTest, DropsCopiesAndSerializedItems)
{
    auto& m = loadedManager();
    auto menu = m.bookmarkMenuFolder();
    auto plain = BookmarkFolder::bookmarkFolderWithTitle("plain");
    // A group is opened as a whole, in tabs, and is not a collection, which is why the root
    // refuses it below.
    auto group = BookmarkFolder::bookmarkFolderWithTitle("group");
    group->setIsGroup(true);
    menu->appendChild(plain);
    menu->appendChild(group);
    auto sub = plain->addBookmarkFolder();
    auto b = bm("b");
    plain->appendChild(b);
    plain->appendChild(Bookmark::separator());
    auto root = m.bookmarkRoot().get();

    // The root takes plain folders only: groups and bookmarks have to go into a folder. A folder
    // cannot be dropped on itself or on a folder inside it, as that would close a loop in the
    // tree. An ordinary folder takes bookmarks and groups alike.
    EXPECT_TRUE(m.isDropValid({plain}, root));
    EXPECT_FALSE(m.isDropValid({group}, root));
    EXPECT_FALSE(m.isDropValid({b}, root));
    EXPECT_FALSE(m.isDropValid({plain}, plain.get()));
    EXPECT_FALSE(m.isDropValid({plain}, sub.get()));
    EXPECT_TRUE(m.isDropValid({b, group}, sub.get()));

    // Looks only at the items given: the folder adds nothing, although it contains the same
    // bookmark.
    EXPECT_EQ(BookmarkManager::copyBookmarksURLs({b, plain}), (std::vector<std::string>{b->url()}));

    auto uuids = BookmarkManager::serializableArrayWithBookmarkItems({plain, b});
    // The UUID in the middle belongs to no item and is passed over without leaving a gap, and the
    // others come back in their order.
    auto back = BookmarkManager::bookmarkItemsFromSerializableArray(
        {uuids[0], "00000000-0000-0000-0000-000000000000", uuids[1]});
    EXPECT_EQ(back, (BookmarkItemList{plain, b}));
    // Here folders are opened: the address comes once from inside "plain" and once from the
    // bookmark itself. Repeats stay in the list, and the separator and the empty subfolder add
    // nothing.
    EXPECT_EQ(BookmarkManager::bookmarkURLsFromSerializableArray(uuids), (std::vector<std::string>{b->url(), b->url()}));
    // Both are children of "plain". In the next pair the second item is the parent of the first,
    // so they do not count as siblings. An empty list has nothing that disagrees and gives true.
    EXPECT_TRUE(BookmarkManager::itemsShareCommonParent({b, sub}));
    EXPECT_FALSE(BookmarkManager::itemsShareCommonParent({b, plain}));
    EXPECT_TRUE(BookmarkManager::itemsShareCommonParent({}));

    // Without a container the search covers the tree from the root. An empty search text gives no
    // result at all, which a caller has to tell apart from a result without matches.
    auto found = m.searchBookmarksContainer(nullptr, "b.example", kBookmarkSearchURL);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 1u);
    EXPECT_FALSE(m.searchBookmarksContainer(nullptr, "", kBookmarkSearchURL));
}

TEST_F(BookmarkManagerTest, ADeletionIsSavedAndLeavesTheTopTen)
{
    auto& m = loadedManager();
    auto b = bm("gone");
    m.bookmarkMenuFolder()->appendChild(b);
    // A smart folder only refers to its children: the bookmark keeps the menu as its parent, so a
    // deletion has to be made there and taken over by the Top Ten.
    m.top10Folder()->insertIntoSmartFolderChild(b);
    EXPECT_EQ(b->parent(), m.bookmarkMenuFolder().get());
    ASSERT_TRUE(m.saveBookmarks());

    // The manager view's bulk delete: announced first, then done while suppressed.
    m.bookmarkItemsWillBeRemoved({b});
    BookmarkManager::startSuppressingChangeNotifications();
    m.bookmarkMenuFolder()->deleteChild(b);
    BookmarkManager::stopSuppressingChangeNotifications();
    EXPECT_EQ(m.top10Folder()->count(), 0u);
    // No save is asked for: the title has to vanish from the file through the save the removal
    // queued. It was written to the file above, so its absence means something.
    RunLoop::runUntil([&] { return readFile(bookmarksPath).find("gone") == std::string::npos; }, 2);
    EXPECT_EQ(readFile(bookmarksPath).find("gone"), std::string::npos);

    // A plain deletion in the tree also leaves the Top Ten.
    auto c = bm("also gone");
    m.bookmarkMenuFolder()->appendChild(c);
    m.top10Folder()->insertIntoSmartFolderChild(c);
    m.bookmarkMenuFolder()->deleteChild(c);
    EXPECT_EQ(m.top10Folder()->count(), 0u);
}

// Arranging a folder and changing its flags are saved as they happen, not only
// at quit: a crash afterwards loses none of them.
TEST_F(BookmarkManagerTest, ArrangingAndFolderFlagsAreSavedAtOnce)
{
    auto& m = loadedManager();
    auto folder = BookmarkFolder::bookmarkFolderWithTitle("Arranged");
    m.bookmarkMenuFolder()->appendChild(folder);
    for (const char* t : {"b", "a", "c"})
        folder->appendChild(bm(t));
    // Puts the folder on disk in its starting state, with the order "b", "a", "c" and no flags,
    // against which the first edit is judged.
    ASSERT_TRUE(m.saveBookmarks());

    // The folder as the file on disk holds it now.
    auto stored = [&]() -> Value {
        Value file = readPlist(bookmarksPath);
        for (const Value& child : file.get("Children").asArray())
            for (const Value& item : child.get("Children").asArray())
                if (item.get("Title").asString() == "Arranged")
                    return item;
        return Value();
    };
    struct Case {
        const char* edit;
        std::function<void()> apply;
        std::function<bool(const Value&)> saved;
    };
    // The order of the cases matters, as each starts from what the one before left behind. The
    // sort gives a, b, c, reversing that gives c, b, a, and the two flags are set before they are
    // taken away again. The flags are tested by mask, so the group flag can stay set while the
    // dock flag changes.
    const Case cases[] = {
        {"sort by title", [&] { folder->sortChildrenUsingSelector(&BookmarkItem::compareTitle, false, false, true); },
         [&](const Value& f) { return childTitles(f) == std::vector<std::string>{"a", "b", "c"}; }},
        {"arrange in a given order",
         [&] {
             // Reverses a copy of the list, so the folder changes only through
             // arrangeChildrenWithOrder, whose save is being tested.
             BookmarkItemList order = folder->children();
             std::reverse(order.begin(), order.end());
             folder->arrangeChildrenWithOrder(order);
         },
         [&](const Value& f) { return childTitles(f) == std::vector<std::string>{"c", "b", "a"}; }},
        {"open as tabs", [&] { folder->setIsGroup(true); },
         [](const Value& f) { return (f.get("FolderType").asInteger(0) & kBookmarkFolderGroupFlag) != 0; }},
        {"dock menu", [&] { folder->setIsDockMenu(true); },
         [](const Value& f) { return (f.get("FolderType").asInteger(0) & kBookmarkFolderDockMenuFlag) != 0; }},
        {"no longer the dock menu", [&] { folder->setIsDockMenu(false); },
         [](const Value& f) { return (f.get("FolderType").asInteger(0) & kBookmarkFolderDockMenuFlag) == 0; }},
        {"no longer open as tabs", [&] { folder->setIsGroup(false); },
         [](const Value& f) { return (f.get("FolderType").asInteger(0) & kBookmarkFolderGroupFlag) == 0; }},
    };
    for (const Case& c : cases) {
        // Without this check an edit that was never saved could pass, because the file would
        // already look as expected.
        ASSERT_FALSE(c.saved(stored())) << c.edit << ": already in the file";
        c.apply();
        EXPECT_TRUE(RunLoop::runUntil([&] { return c.saved(stored()); }, 2)) << c.edit << ": not saved";
    }

    // The Top Ten's own list is not stored: its changes write nothing.
    NoteRecorder writes{kWriteBookmarksNotification};
    // The child belongs to the arranged folder and is only listed here. The recorder starts after
    // the loop above, so the saves made there are not counted.
    m.top10Folder()->insertIntoSmartFolderChild(folder->children().front());
    RunLoop::runFor(0.05);
    EXPECT_EQ(writes.notes.size(), 0u);
}

TEST_F(BookmarkManagerTest, DesktopSearchFolderFollowsEditsAndIsRebuiltOnlyWhenStale)
{
    auto& m = loadedManager();
    std::string meta = m.metadataPath();
    EXPECT_EQ(meta, Paths::join(Paths::appCacheDir(), "Metadata", "Orvane"));
    // The first build of the search folder runs on another thread, and the listing is complete
    // only when it has ended.
    RunLoop::runUntil([&] { return !m.writingSpotlightMetadata(); }, 5);
    auto bookmarks = m.bookmarkRoot()->allChildBookmarks();
    std::size_t files = 0;
    // Separators get no search file, so they are left out of the expected number. The bool is
    // added as 0 or 1.
    for (const auto& b : bookmarks)
        files += !b->isSeparator();
    // An exact count: there is no stamp yet, as no bookmarks file has been saved up to here. The
    // rebuild tests further down expect one entry more for it.
    EXPECT_EQ(namesWithPrefix(meta, "").size(), files);

    auto b = bm("Before");
    m.bookmarkMenuFolder()->appendChild(b);
    m.bookmarkItemsAdded({b});
    std::string dir = meta + "/" + b->UUID();
    // Tested without running the main loop: once the first build is over, an edit updates the
    // search file at once. The title is part of the file's name, so a new title also has to remove
    // the old file.
    EXPECT_TRUE(FileUtil::fileExists(dir + "/Before.orvanebookmark"));
    b->setTitle("After");
    EXPECT_FALSE(FileUtil::fileExists(dir + "/Before.orvanebookmark"));
    EXPECT_TRUE(FileUtil::fileExists(dir + "/After.orvanebookmark"));
    b->setItemDescription("described");
    EXPECT_EQ(PropertyList::readFile(dir + "/After.orvanebookmark")->get("Description").asString(), "described");

    // After a save the stamp matches the file, and the next launch leaves the folder alone.
    ASSERT_TRUE(m.saveBookmarks());
    // A rebuild empties the folder, so this foreign file tells whether one took place: it survives
    // if the folder was judged current and is gone if not.
    writeFile(meta + "/marker", "untouched");
    BookmarkManager::destroySharedManagerForTesting();
    auto& again = loadedManager();
    RunLoop::runFor(0.05);
    EXPECT_FALSE(again.writingSpotlightMetadata());
    EXPECT_TRUE(FileUtil::fileExists(meta + "/marker"));
    // A changed file makes it rebuild from scratch.
    ASSERT_TRUE(again.saveBookmarks());
    BookmarkManager::destroySharedManagerForTesting();
    // The first entry is the time of access, left alone by UTIME_OMIT, and the second the time of
    // modification, moved to second 2000000000. The content stays the same, so the time alone
    // makes the stamp differ. It is changed after the manager has gone, which could otherwise
    // stamp the folder anew.
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ::utimensat(AT_FDCWD, bookmarksPath.c_str(), later, 0);
    auto& third = loadedManager();
    third.bookmarkRoot(); // loaded
    RunLoop::runUntil([&] { return !third.writingSpotlightMetadata(); }, 5);
    EXPECT_FALSE(FileUtil::fileExists(meta + "/marker"));
}

// Tells whether a file was written between two moments. A file put in place of another has a
// different inode even within one clock tick, and one rewritten in place has a new modification
// time.
struct FileIdentity {
    ino_t inode = 0;
    struct timespec modified {};
    bool operator==(const FileIdentity& o) const
    {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// If stat fails the structure stays zero, so two absent files would compare equal. The tests
// therefore call this only once the file has been saved.
FileIdentity identity(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_ino, st.st_mtim};
}

// Visits are saved together, a short while after the first of them, by the
// writer's thread: the file on disk (what a crash would leave) has them then.
TEST_F(BookmarkManagerTest, VisitsAreSavedTogetherOffTheMainThreadWithinTheWait)
{
    // The delay is a setting of the whole process, kept here and put back at the end of the test.
    const double delay = BookmarkManager::visitSaveDelay();
    BookmarkManager::setVisitSaveDelay(0.5);
    // The desktop-search folder's first build, started by the load, ends late (as
    // on a busy machine): it then writes the added page's file again, on the main thread.
    BookmarkManager::setDesktopSearchWorkerHoldForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    auto& m = loadedManager();
    BookmarkManager::setDesktopSearchWorkerHoldForTesting({});
    auto page = bm("page", "http://visited.example/");
    // Has to exist before the bookmark is added, or the note of the queued save could be missed
    // and the wait below would run to its limit.
    NoteRecorder queuedSave{kWriteBookmarksNotification};
    m.bookmarkMenuFolder()->appendChild(page);
    m.bookmarkItemsAdded({page});
    ASSERT_TRUE(m.saveBookmarks());
    // The counting starts once that build is over and the addition's queued save
    // (which finds nothing left to write) has come.
    ASSERT_TRUE(RunLoop::runUntil([&] { return queuedSave.notes.size() > 0 && !m.writingSpotlightMetadata(); }, 10));
    const FileIdentity before = identity(bookmarksPath);
    const auto started = std::chrono::steady_clock::now();
    NoteRecorder writes{kWriteBookmarksNotification};
    // Taken after the explicit save and the search folder's build, both of which write, so that
    // only what the visits cause is in the difference.
    const DiskActivity::Counts countsBefore = DiskActivity::counts();

    const std::string url = "http://visited.example/";
    // Three visits within one waiting time, which have to end up in the file together. The tree
    // counts them at once, while the file follows later.
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter().post("url_load", &url, Value::dictionary({{"url_bool", Value(true)}}));
    EXPECT_EQ(page->visitCount(), 3u);
    EXPECT_TRUE(m.hasUnsavedChanges());
    // A tenth of a second is well inside the wait of half a second, so nothing may have been
    // written yet.
    RunLoop::runFor(0.1);
    EXPECT_TRUE(identity(bookmarksPath) == before) << "a visit is not saved at once";
    EXPECT_EQ(writes.notes.size(), 0u);

    // Separates three states: -1 if the page is not in the file, 0 if it is there without a count,
    // and otherwise its count. Its own reading adds no writes to the counters.
    auto storedVisits = [&] {
        Value v = readPlist(bookmarksPath);
        for (const Value& child : v.get("Children").at(0).get("Children").asArray())
            if (child.get("URL").asString() == url)
                return child.get("VisitCount").asInteger(0);
        return std::int64_t(-1);
    };
    ASSERT_TRUE(RunLoop::runUntil([&] { return storedVisits() == 3; }, 5));
    // The limit of 400 ms is somewhat under the 500 ms wait. A save made at the first visit would
    // appear far earlier and fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    const DiskActivity::Counts countsAfter = DiskActivity::counts();
    EXPECT_EQ(countsAfter.mainThreadWrites, countsBefore.mainThreadWrites) << "the visits were written on the main thread";
    EXPECT_EQ(countsAfter.mainThreadSyncs, countsBefore.mainThreadSyncs);
    EXPECT_GT(countsAfter.otherThreadSyncs, countsBefore.otherThreadSyncs) << "the save is flushed to disk";
    // The new file can be visible before the writer's result has reached the main thread, so the
    // flag gets a wait of its own.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !m.hasUnsavedChanges(); }, 2));

    // An edit right after is still saved at once, also off the main thread (only
    // its desktop-search file is written here, without a flush).
    page->setTitle("renamed");
    EXPECT_TRUE(RunLoop::runUntil([&] { return readFile(bookmarksPath).find("renamed") != std::string::npos; }, 2));
    EXPECT_EQ(DiskActivity::counts().mainThreadSyncs, countsBefore.mainThreadSyncs);
    BookmarkManager::setVisitSaveDelay(delay);
}

// At quit: a change still waiting (here a visit) is written, the save under way
// is awaited, and a tree without changes leaves the file as it is.
TEST_F(BookmarkManagerTest, QuitSavesWaitingChangesAndLeavesAnUnchangedFileAlone)
{
    {
        // The block ends the use of the manager's reference and of the page before the new start,
        // as the manager is destroyed on its last line.
        auto& m = loadedManager();
        auto page = bm("page", "http://quit.example/");
        m.bookmarkMenuFolder()->appendChild(page);
        m.bookmarkItemsAdded({page});
        RunLoop::runFor(0.01); // the edit's save starts in the background
        // The visit comes after the background save has begun, so that save may have taken its
        // picture of the tree without it. Waiting for that save alone would not be enough: the
        // visit needs a write of its own.
        const std::string url = "http://quit.example/";
        NotificationCenter::defaultCenter().post("url_load", &url, Value::dictionary({{"url_bool", Value(true)}}));
        EXPECT_TRUE(m.saveChangedBookmarks());
        EXPECT_FALSE(m.hasUnsavedChanges());
        BookmarkManager::destroySharedManagerForTesting();
    }
    SetUp(); // a new start
    auto& m = loadedManager();
    // (Searched in its own folder: the visit also placed it in the Top Ten.)
    auto found = m.searchBookmarksContainer(m.bookmarkMenuFolder(), "quit.example", kBookmarkSearchURL);
    // Both conditions in one fatal check, because the next line takes the first element of the
    // result.
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(found->front()->visitCount(), 1u) << "the visit waiting to be saved was lost at quit";

    const FileIdentity before = identity(bookmarksPath);
    EXPECT_FALSE(m.hasUnsavedChanges());
    // Answers true with nothing to do: success means that the file matches the tree, not that
    // something was written. The shutdown after it has to leave the file alone too.
    EXPECT_TRUE(m.saveChangedBookmarks());
    m.shutdown();
    EXPECT_TRUE(identity(bookmarksPath) == before) << "an unchanged file was rewritten at quit";
}

// A damaged file is set aside before the first background save replaces it.
TEST_F(BookmarkManagerTest, ABackgroundSaveNeverOverwritesADamagedFileSilently)
{
    // The list breaks off inside a dictionary, so it does not parse, and there is no backup to
    // fall back on.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>Children</key><array><dict>";
    writeFile(bookmarksPath, damaged);
    NoteRecorder problems{ProfilePersistenceProblemNotification};
    auto& m = loadedManager();
    m.bookmarkMenuFolder()->appendChild(bm("new", "http://new.example/"));
    // The test makes no direct call to save; the edit alone has to bring the new address to disk.
    // Once it is there, the damaged bytes exist only in the recovery copy.
    ASSERT_TRUE(RunLoop::runUntil([&] { return readFile(bookmarksPath).find("new.example") != std::string::npos; }, 5));
    auto copies = namesWithPrefix(profileDir(), "bookmarks.plist.corrupt-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(profileDir() + "/" + copies[0]), damaged);
    RunLoop::runFor(0.05);
    ASSERT_FALSE(problems.notes.empty()) << "the user is told";
    EXPECT_EQ(problems.notes[0].userInfo.get(kProfilePersistencePathKey).asString(), bookmarksPath);
}

// At load a stale folder is rebuilt only after a wait, so that it stays clear of
// the first window's start; it counts as being written meanwhile (a save does not
// stamp it), and the rebuild takes in the edits made while it waited.
TEST_F(BookmarkManagerTest, DesktopSearchRebuildAtLoadWaitsAndTakesInEditsMadeMeanwhile)
{
    writePlist(bookmarksPath, rootDict({folderDict("menu", {bookmarkDict("a", "http://a.example/"),
                                                            bookmarkDict("b", "http://b.example/")}),
                                        folderDict("bar", {}, 4)}));
    // Needed before the load, which schedules the rebuild. Setting it back to 0 right after the
    // load does not shorten the wait already begun, as the checks below confirm.
    BookmarkManager::setDesktopSearchRebuildDelay(0.5);
    auto& m = loadedManager();
    BookmarkManager::setDesktopSearchRebuildDelay(0);
    const std::string meta = m.metadataPath();
    EXPECT_TRUE(m.writingSpotlightMetadata());
    EXPECT_TRUE(namesWithPrefix(meta, "").empty()) << "written at load";

    auto a = m.bookmarkRoot()->allChildBookmarks().front();
    a->setTitle("Renamed");
    // The file is saved while the search folder is still empty. A stamp at this point would
    // declare the empty folder current, and the next start would not build it.
    ASSERT_TRUE(m.saveBookmarks());
    EXPECT_FALSE(FileUtil::fileExists(m.metadataSyncTimestampFile())) << "the stale folder was stamped";

    // The folder counts as being written from the load until the rebuild has ended, so this covers
    // both the wait and the work.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !m.writingSpotlightMetadata(); }, 20));
    EXPECT_EQ(namesWithPrefix(meta, "").size(), 2u + 1u) << "a folder per bookmark and the stamp";
    // The file carries the new title because the rebuild reads the tree when it starts and not
    // when it was scheduled; no file under the old title is left beside it.
    EXPECT_TRUE(FileUtil::fileExists(meta + "/" + a->UUID() + "/Renamed.orvanebookmark"));
    EXPECT_FALSE(FileUtil::fileExists(meta + "/" + a->UUID() + "/a.orvanebookmark"));
    EXPECT_TRUE(FileUtil::fileExists(m.metadataSyncTimestampFile()));
}

// Edits made while the rebuild's worker writes its snapshot are in the folder
// when it ends, and a bookmark removed meanwhile does not come back.
TEST_F(BookmarkManagerTest, DesktopSearchRebuildKeepsEditsAndRemovalsMadeWhileItWrites)
{
    writePlist(bookmarksPath, rootDict({folderDict("menu", {bookmarkDict("a", "http://a.example/"),
                                                            bookmarkDict("b", "http://b.example/")}),
                                        folderDict("bar", {}, 4)}));
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    // Runs on the rebuild's worker: it reports that the worker has arrived and then blocks until
    // it is released. The condition given to wait() guards against waking without cause and
    // against a release that came first.
    BookmarkManager::setDesktopSearchWorkerHoldForTesting([&] {
        std::unique_lock<std::mutex> guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    });
    // The flag is changed under the lock, so the worker cannot test it and fall asleep between the
    // change and the call that wakes it.
    auto release = [&] {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    };
    auto& m = loadedManager();
    const std::string meta = m.metadataPath();
    // The lock is held only for the length of one look. Keeping it would stop the worker from
    // setting the flag and the wait would never succeed.
    ASSERT_TRUE(RunLoop::runUntil([&] { std::lock_guard<std::mutex> guard(lock); return held; }, 20));
    auto all = m.bookmarkRoot()->allChildBookmarks();
    ASSERT_EQ(all.size(), 2u);
    auto a = all[0], b = all[1];
    // From here the tree moves away from the worker's snapshot in three ways: a new title, an
    // added bookmark and a removed one. The worker still holds the old title and the removed
    // bookmark, so whatever it writes from them has to be corrected when it ends.
    a->setTitle("Renamed");
    auto c = Bookmark::bookmarkWithTitle("c", "http://c.example/");
    m.bookmarkMenuFolder()->appendChild(c);
    m.bookmarkItemsAdded({c});
    m.bookmarkItemsWillBeRemoved({b});
    b->parent()->deleteChild(b);
    release();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !m.writingSpotlightMetadata(); }, 20));
    // The hold refers to the lock and flags of this test, so it has to be taken out before they go
    // out of scope.
    BookmarkManager::setDesktopSearchWorkerHoldForTesting(nullptr);
    EXPECT_TRUE(FileUtil::fileExists(meta + "/" + a->UUID() + "/Renamed.orvanebookmark"));
    EXPECT_FALSE(FileUtil::fileExists(meta + "/" + a->UUID() + "/a.orvanebookmark"));
    EXPECT_TRUE(FileUtil::fileExists(meta + "/" + c->UUID() + "/c.orvanebookmark"));
    EXPECT_FALSE(FileUtil::fileExists(meta + "/" + b->UUID())) << "the removed bookmark's file is back";
}

// The folder is a cache: its files are written without a flush each, the folder
// is flushed once, and once stamped it is not rebuilt at the next start, even
// when the program ended without saving (a crash).
TEST_F(BookmarkManagerTest, DesktopSearchFolderIsFlushedOnceAndKeptAfterACrash)
{
    // The UUIDs are in the file from the start, so both starts give the bookmarks the same
    // directories although nothing is saved in between.
    Array bookmarks;
    for (int i = 0; i < 300; ++i)
        bookmarks.push_back(Value::dictionary({{"Title", Value("b" + std::to_string(i))},
                                               {"URL", Value("http://b" + std::to_string(i) + ".example/")},
                                               {"UUID", Value(BookmarkItem::makeUUID())}}));
    writePlist(bookmarksPath, rootDict({folderDict("menu", bookmarks), folderDict("bar", {}, 4)}));
    // Taken before the load, so that the flushes of the build are counted from its beginning; the
    // file written just above is left out.
    const DiskActivity::Counts before = DiskActivity::counts();
    std::string meta;
    {
        auto& m = loadedManager();
        meta = m.metadataPath();
        ASSERT_TRUE(m.writingSpotlightMetadata());
        ASSERT_TRUE(RunLoop::runUntil([&] { return !m.writingSpotlightMetadata(); }, 20));
        EXPECT_EQ(namesWithPrefix(meta, "").size(), 300u + 1u) << "a folder per bookmark and the stamp";
        const DiskActivity::Counts after = DiskActivity::counts();
        EXPECT_EQ(after.mainThreadSyncs, before.mainThreadSyncs);
        // Exactly one flush for 300 files. No save runs in this block, so nothing else adds to the
        // count, and a flush per file would make it 300 or more.
        EXPECT_EQ(after.otherThreadSyncs - before.otherThreadSyncs, 1u) << "one flush for the folder";
        // Ended without a save, as a crash would.
        BookmarkManager::destroySharedManagerForTesting();
    }
    // Placed after the first manager has gone; the next start would sweep it away if it rebuilt
    // the folder.
    writeFile(meta + "/marker", "untouched");
    auto& again = loadedManager();
    RunLoop::runFor(0.05);
    EXPECT_FALSE(again.writingSpotlightMetadata());
    EXPECT_TRUE(FileUtil::fileExists(meta + "/marker")) << "rebuilt although current";
}

} // namespace

TEST_F(BookmarkManagerTest, TitlesWithCharactersXMLCannotHoldReadBackAfterARestart)
{
    const auto characters = charactersXMLCannotHold();
    {
        // One bookmark per character, with the character in the title and in the address. The
        // saved file has to stay readable even so, or the next start would treat it as damaged.
        auto& m = loadedManager();
        for (const auto& c : characters)
            m.bookmarkMenuFolder()->appendChild(bm("t" + c + "t", "http://a.example/" + c));
        ASSERT_TRUE(m.saveBookmarks());
    }
    SetUp(); // a new start
    auto& m = loadedManager();
    EXPECT_FALSE(ProfilePersistence::errorAtPath(bookmarksPath));
    auto t = titles(*m.bookmarkMenuFolder());
    // The new bookmarks follow the default ones, so they are counted from the end. With 5 defaults
    // and 3 characters the list has 8 titles, and the first new one is at 8 - 3 + 0 = 5. The check
    // keeps the unsigned subtraction from wrapping.
    ASSERT_GE(t.size(), characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i)
        EXPECT_EQ(t[t.size() - characters.size() + i], "t" + kReplacementCharacter + "t") << i;
    // Later saves keep replacing the file instead of setting it aside.
    ASSERT_TRUE(m.saveBookmarks());
    EXPECT_TRUE(namesWithPrefix(profileDir(), "bookmarks.plist.corrupt-").empty());
}

TEST_F(BookmarkManagerTest, AFolderMarkedSmartInTheFileKeepsItsChildrenAcrossSaves)
{
    // One flipped bit on a plain folder, on a group and on the root.
    writePlist(bookmarksPath,
               folderDict("Root", {folderDict("menu", {bookmarkDict("m", "http://m.example/")}),
                                   folderDict("Marked", {bookmarkDict("kept", "http://kept.example/")}, 8),
                                   folderDict("Group", {bookmarkDict("g", "http://g.example/")}, 8 | 1)},
                          2 | 8));
    // Two rounds on one file: the second reads what the first saved. Children lost in the first
    // save would be gone at the second start, while the first round alone could still look right.
    for (int start = 0; start < 2; ++start) {
        SetUp();
        auto& m = loadedManager();
        auto t = rootTitles(m);
        for (const char* title : {"Marked", "Group"}) {
            auto it = std::find(t.begin(), t.end(), title);
            ASSERT_NE(it, t.end()) << title << " at start " << start;
            auto folder = m.containerAtIndex(std::size_t(it - t.begin()));
            ASSERT_TRUE(folder);
            // Smart folders are left out when the tree is saved. If the bit were believed, the
            // next save would drop the folder with its bookmarks, so a folder read from the file
            // does not count as smart.
            EXPECT_FALSE(folder->isSmartFolder());
            EXPECT_EQ(folder->count(), 1u);
        }
        ASSERT_TRUE(m.saveBookmarks()) << "start " << start;
        Value saved = readPlist(bookmarksPath);
        auto savedTitles = childTitles(saved);
        EXPECT_NE(std::find(savedTitles.begin(), savedTitles.end(), "Marked"), savedTitles.end());
        EXPECT_NE(std::find(savedTitles.begin(), savedTitles.end(), "Group"), savedTitles.end());
        // The saved list has to pass the validator that the next load applies to it, or the second
        // start would set the file aside.
        EXPECT_TRUE(BookmarkManager::validateBookmarksPropertyList(saved));
    }
}

TEST_F(BookmarkManagerTest, FolderFlagsMustBeAWholeNumberOf32Bits)
{
    // The range runs from 0 to 0xFFFFFFFF, which is 4294967295, and the next number up already
    // fails. Nothing is converted to fit: 4.5 is not cut to 4, -1 does not wrap around, and true
    // is not taken for 1.
    struct Case { Value type; bool valid; } cases[] = {
        {Value(0), true}, {Value(4), true}, {Value(8 | 1), true}, {Value(0xFFFFFFFFLL), true},
        {Value(-1), false}, {Value(0x100000000LL), false}, {Value(4.5), false}, {Value(true), false},
    };
    for (const auto& c : cases) {
        Value folder = Value::dictionary({{"Title", Value("f")}, {"Children", Value(Array{})}, {"FolderType", c.type}});
        EXPECT_EQ(BookmarkManager::validateBookmarksPropertyList(rootDict({folder})), c.valid)
            << c.type.debugDescription();
    }
}

TEST_F(BookmarkManagerTest, AFileNestedTooDeeplyIsKeptAsideWhileTheBackupIsUsed)
{
    writePlist(bookmarksPath + ".bak", rootDict({folderDict("menu", {bookmarkDict("from backup", "http://b.example/")}),
                                                 folderDict("bar", {}, 4)}));
    const std::string hostile = nestedBinaryPropertyList(100000);
    // Makes sure that the made-up file really has its depth: more than 500000 bytes for 100000
    // levels is over 5 bytes a level.
    ASSERT_GT(hostile.size(), 500000u);
    writeFile(bookmarksPath, hostile);
    auto& m = loadedManager();
    // Following each level by a nested call could use up the stack, so the reader has to give up
    // at some depth and let the backup take over.
    EXPECT_EQ(titles(*m.bookmarkMenuFolder()), std::vector<std::string>{"from backup"});
    // The copy already exists after the load, before anything is saved. The save that follows adds
    // no second one.
    auto copies = namesWithPrefix(profileDir(), "bookmarks.plist.corrupt-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(profileDir() + "/" + copies[0]), hostile);
    ASSERT_TRUE(m.saveBookmarks());
    EXPECT_EQ(titles(*m.bookmarkMenuFolder()), std::vector<std::string>{"from backup"});
    EXPECT_EQ(namesWithPrefix(profileDir(), "bookmarks.plist.corrupt-").size(), 1u);
}

// Pages that finish loading while the file is still being read on its thread
// (the start page, restored tabs) count as visits once the tree is there, at the
// time they loaded; a quit meanwhile waits for the tree and saves them.
TEST_F(BookmarkManagerTest, VisitsWhileTheFileLoadsCountOnceTheTreeIsThere)
{
    auto load = [](const std::string& url, bool ok) {
        NotificationCenter::defaultCenter().post("url_load", &url, Value::dictionary({{"url_bool", Value(ok)}}));
    };
    // Looks in the first folder of the file, the menu, and gives a null value for an address it
    // does not find there. It reads the file itself, so it sees what a crash would leave.
    auto stored = [&](const std::string& url) {
        const Value file = readPlist(bookmarksPath);
        for (const Value& child : file.get("Children").at(0).get("Children").asArray())
            if (child.get("URL").asString() == url)
                return child;
        return Value();
    };
    for (const bool quitAtOnce : {false, true}) {
        SCOPED_TRACE(quitAtOnce ? "a quit at once" : "the load ends");
        BookmarkManager::destroySharedManagerForTesting();
        // Written anew for each round, so that both start without visits whatever the round before
        // left in the file.
        writePlist(bookmarksPath, rootDict({folderDict("menu", {bookmarkDict("a", "http://early.example/"),
                                                                bookmarkDict("b", "http://early.example/b")}),
                                            folderDict("bar", {}, 4)}));
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(false);
        // The two times enclose the moment of the loads. A visit dated when the tree arrived, and
        // not when its page loaded, would be later than the second one.
        const Date before = Date::now();
        // Two spellings of one address: case and the trailing slash do not count, so together they
        // make two visits to the first bookmark. The third call reports a failed load.
        load("http://EARLY.example", true);
        load("http://early.example/", true);
        load("http://early.example/b", false);
        const Date after = Date::now();
        // The tree is handed to the main thread by its loop, which has not run yet.
        ASSERT_FALSE(m.bookmarksLoaded());

        if (quitAtOnce) {
            // The main loop is not run by this test, so the call itself has to wait for the
            // reading thread, take over the tree, apply the visits and write them.
            EXPECT_TRUE(m.saveChangedBookmarks());
            EXPECT_TRUE(m.bookmarksLoaded());
            EXPECT_FALSE(m.hasUnsavedChanges());
            EXPECT_EQ(stored("http://early.example/").get("VisitCount").asInteger(0), 2) << "lost at quit";
            // A failed load leaves a date but adds nothing to the count.
            EXPECT_TRUE(stored("http://early.example/b").get("LastVisitedDate").isDate());
            continue;
        }
        ASSERT_TRUE(RunLoop::runUntil([&] { return m.bookmarksLoaded(); }, 10));
        auto bookmarks = m.bookmarkMenuFolder()->allChildBookmarks();
        ASSERT_EQ(bookmarks.size(), 2u);
        EXPECT_EQ(bookmarks[0]->visitCount(), 2u);
        // Fatal, because the next lines read the date behind the optional.
        ASSERT_TRUE(bookmarks[0]->lastVisit());
        EXPECT_GE(*bookmarks[0]->lastVisit(), before);
        EXPECT_LE(*bookmarks[0]->lastVisit(), after) << "the visit keeps the time the page loaded";
        EXPECT_EQ(bookmarks[1]->visitCount(), 0u) << "a failed load is no visit";
        EXPECT_TRUE(bookmarks[1]->lastVisit());
        EXPECT_TRUE(m.hasUnsavedChanges()) << "the visits wait for the timed save";
        // The tree is in place now, so this visit is counted directly and not held back: 2 becomes
        // 3 at once.
        load("http://early.example/", true);
        EXPECT_EQ(bookmarks[0]->visitCount(), 3u);
    }
}

namespace {

// The threads of this process, by their identifiers.
std::set<std::string> runningThreads()
{
    // On Linux /proc/self/task has one entry for each thread of the process. The set keeps them
    // sorted, which the set difference below requires.
    std::set<std::string> ids;
    for (const std::string& name : FileUtil::listDirectory("/proc/self/task"))
        ids.insert(name);
    return ids;
}

// A bookmark list of `count` bookmarks, a hundred to a folder, under the menu.
Value largeTree(int count)
{
    Array folders;
    // The last folder takes what is left over: a count of 250 gives folders 0, 1 and 2 with 100,
    // 100 and 50 bookmarks.
    for (int f = 0; f * 100 < count; ++f) {
        Array children;
        for (int i = f * 100; i < std::min(count, f * 100 + 100); ++i)
            children.push_back(bookmarkDict("Page " + std::to_string(i), "http://site" + std::to_string(i) + ".example/"));
        folders.push_back(folderDict("Folder " + std::to_string(f), std::move(children)));
    }
    return rootDict({folderDict("menu", std::move(folders)), folderDict("bar", {}, 4)});
}

} // namespace

// The manager's work on threads of their own (the load of the file, the
// rebuild of the desktop-search folder, an import) ends or is waited for when
// the manager goes: none still runs afterwards, as none may while the process's
// static objects go away at its end.
TEST_F(BookmarkManagerTest, NoThreadOfTheManagerOutlivesIt)
{
    // Large enough that the work is likely to be still going on when the manager is destroyed, and
    // far below the 100000 entries the validator allows.
    const Value large = largeTree(20000);
    const std::string importFile = makeTempDir("import") + "/large.plist";
    writePlist(importFile, large);
    const Value small = rootDict({folderDict("menu", {bookmarkDict("a", "http://a.example/")}), folderDict("bar", {}, 4)});

    struct Case {
        const char* name;
        // Only a reference, so both trees have to outlive the table of cases, as they do by being
        // declared before it.
        const Value& file;
        std::function<void(BookmarkManager&)> start;
    } cases[] = {
        {"the load", large, [](BookmarkManager& m) { m.loadBookmarksLoadingSynchronously(false); }},
        {"the desktop-search rebuild", large,
         [](BookmarkManager& m) {
             m.loadBookmarksLoadingSynchronously(true);
             // A failure here leaves only this function; the loop below still destroys the manager
             // and compares the threads.
             ASSERT_TRUE(m.writingSpotlightMetadata()) << "the stale folder is being rebuilt";
         }},
        {"an import", small,
         [&](BookmarkManager& m) {
             m.loadBookmarksLoadingSynchronously(true);
             // Lets the search folder finish first, so that the import is the work still going on
             // when the manager goes.
             RunLoop::runUntil([&] { return !m.writingSpotlightMetadata(); }, 10);
             m.importBookmarks({{importFile}, {"Imported"}}, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookmarkManager::destroySharedManagerForTesting();
        // Without the folder and its stamp the search files count as stale, so a rebuild is due in
        // each case.
        FileUtil::removeTree(Paths::join(Paths::appCacheDir(), "Metadata"));
        writePlist(bookmarksPath, c.file);
        // Taken after the previous manager has gone and before the new one exists, so threads that
        // belong to others, such as the test's own, are not blamed on it.
        const std::set<std::string> before = runningThreads();
        c.start(BookmarkManager::sharedBookmarkManager());
        // Follows the start with nothing in between, so the manager is destroyed while its thread
        // may still be at the beginning of its work.
        BookmarkManager::destroySharedManagerForTesting();
        std::vector<std::string> left;
        // Keeps the threads that run now and did not before. One that has ended in the meantime
        // does not show up and does no harm.
        std::ranges::set_difference(runningThreads(), before, std::back_inserter(left));
        EXPECT_TRUE(left.empty()) << left.size() << " thread(s) still running";
    }
}
