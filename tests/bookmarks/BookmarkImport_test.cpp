#include "BookmarkTestSupport.h"

#include "bookmarks/BookmarkImport.h"
#include "bookmarks/HTMLBookmarkConverter.h"
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"

#include <fcntl.h>
#include <future>
#include <thread>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

void setModificationTime(const std::string& path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> entryTitles(const std::vector<BookmarkImportEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.title);
    return out;
}

const std::string kHTML = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                          "<DT><H3>News</H3>\n<DL><p>\n<DT><A HREF=\"http://news.example/\">News Site</A>\n</DL><p>\n"
                          "<DT><A HREF=\"http://a.example/\" SHORTCUTURL=\"a\">A</A>\n</DL><p>\n";

const std::string kOpera = "Opera Hotlist version 2.0\nOptions: encoding = utf8, version=3\n\n"
                           "#FOLDER\n\tNAME=Work\n\n"
                           "#URL\n\tNAME=Tracker\n\tURL=http://tracker.example/\n\tSHORT NAME=t\n\n"
                           "-\n\n"
                           "#URL\n\tNAME=Home\n\tURL=http://home.example/\n\n";

std::string safariPlist()
{
    Value leaf = Value::dictionary({{"WebBookmarkType", Value("WebBookmarkTypeLeaf")},
                                    {"URLString", Value("http://s.example/")},
                                    {"URIDictionary", Value::dictionary({{"title", Value("S")}})}});
    Value root = Value::dictionary({{"WebBookmarkType", Value("WebBookmarkTypeList")},
                                    {"Title", Value("")},
                                    {"Children", Value::array({leaf})}});
    return PropertyList::toXML(root).value();
}

// The own bookmark-list form, a folder `depth` levels deep holding one bookmark.
std::string nativePlist(int depth)
{
    Value node = Value::dictionary({{kBMTitleKey, Value("deep")}, {kBMURLKey, Value("http://deep.example/")}});
    for (int i = 0; i < depth; ++i)
        node = Value::dictionary({{kBMTitleKey, Value("f" + std::to_string(i))}, {kBMChildrenKey, Value::array({node})}});
    return PropertyList::toXML(Value::dictionary({{kBMChildrenKey, Value::array({node})}})).value();
}

class BookmarkImportTest : public BookmarkTest {
protected:
    BookmarkImportResult runImport(BookmarkManager& m, BookmarkImportRequest request)
    {
        std::optional<BookmarkImportResult> result;
        m.importBookmarks(std::move(request), [&](const BookmarkImportResult& r) { result = r; });
        EXPECT_TRUE(RunLoop::runUntil([&] { return result.has_value(); }, 30));
        return result.value_or(BookmarkImportResult{});
    }
};

// The known files of this desktop's browsers: the newest profile decides, the
// last found is listed first, Opera's newer file wins, and a Firefox profile
// with places.sqlite offers nothing.
TEST_F(BookmarkImportTest, KnownFilesOfTheDesktopsBrowsers)
{
    std::string home = makeTempDir("home");
    EXPECT_TRUE(BookmarkImportSources::availableFiles(home).empty());

    writeFile(home + "/.opera/bookmarks.adr", kOpera);
    writeFile(home + "/.opera/opera6.adr", kOpera);
    // SeaMonkey: the older profile has the file, the newer does not.
    writeFile(home + "/.mozilla/seamonkey/old.default/bookmarks.html", kHTML);
    FileUtil::createDirectories(home + "/.mozilla/seamonkey/new.default");
    setModificationTime(home + "/.mozilla/seamonkey/old.default", 1000000);
    setModificationTime(home + "/.mozilla/seamonkey/new.default", 2000000);
    writeFile(home + "/.mozilla/default/ab12.slt/bookmarks.html", kHTML);
    writeFile(home + "/.mozilla/firefox/x.default/bookmarks.html", kHTML);
    writeFile(home + "/.mozilla/firefox/x.default/places.sqlite", "SQLite format 3");

    auto list = BookmarkImportSources::availableFiles(home);
    EXPECT_EQ(entryTitles(list), (std::vector<std::string>{"Opera", "Netscape/Mozilla/SeaMonkey 1.x"}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].paths, std::vector<std::string>{home + "/.opera/bookmarks.adr"});

    // The SeaMonkey file in the newest profile, and Firefox without places.sqlite.
    writeFile(home + "/.mozilla/seamonkey/new.default/bookmarks.html", kHTML);
    setModificationTime(home + "/.mozilla/seamonkey/new.default", 2000000);
    FileUtil::removeFile(home + "/.mozilla/firefox/x.default/places.sqlite");
    FileUtil::removeFile(home + "/.opera/bookmarks.adr");
    list = BookmarkImportSources::availableFiles(home);
    EXPECT_EQ(entryTitles(list),
              (std::vector<std::string>{"Mozilla Firefox 2", "Opera", "SeaMonkey 2", "Netscape/Mozilla/SeaMonkey 1.x"}));
    EXPECT_EQ(list[1].paths, std::vector<std::string>{home + "/.opera/opera6.adr"});
    EXPECT_EQ(list[2].paths, std::vector<std::string>{home + "/.mozilla/seamonkey/new.default/bookmarks.html"});

    EXPECT_EQ(BookmarkImportSources::folderTitleForEntry("Opera"), "Imported Opera Bookmarks");
    EXPECT_EQ(BookmarkImportSources::folderTitleForEntry("Internet Explorer"), "Imported IE Favorites");
}

// The reader follows the extension, and the others are tried when it fails.
TEST_F(BookmarkImportTest, ReaderByExtensionWithFallbacks)
{
    std::string dir = makeTempDir("files");
    struct Case { std::string name, bytes, firstTitle; };
    const Case cases[] = {
        {"netscape.txt", kHTML, "News"},          // property list and Opera fail, HTML reads it
        {"hotlist", kOpera, "Work"},              // no extension: Opera
        {"hotlist.ADR", kOpera, "Work"},
        {"safari.plist", safariPlist(), "S"},
        {"own.xml", nativePlist(1), "f0"},
        {"page.htm", kHTML, "News"},
    };
    for (const auto& c : cases) {
        std::string path = writeFile(dir + "/" + c.name, c.bytes);
        BookmarkImportLimits limits;
        auto folder = BookmarkManager::readImportFile(path, &limits);
        ASSERT_TRUE(folder) << c.name;
        ASSERT_GT(folder->count(), 0u) << c.name;
        EXPECT_EQ(folder->objectAtIndex(0)->title(), c.firstTitle) << c.name;
        EXPECT_FALSE(limits.any()) << c.name;
    }
    // Nothing reads an empty file or a missing one.
    EXPECT_FALSE(BookmarkManager::readImportFile(writeFile(dir + "/empty.html", ""), nullptr));
    EXPECT_FALSE(BookmarkManager::readImportFile(dir + "/missing.plist", nullptr));
}

// Whatever a file holds, the import keeps the stored format's limits and says
// what it changed; the tree saves afterwards.
TEST_F(BookmarkImportTest, LimitsAreEnforcedAndReported)
{
    auto& m = loadedManager();
    std::string dir = makeTempDir("files");
    std::string deepHTML;
    for (int i = 0; i < 95; ++i)
        deepHTML += "<DT><H3>level" + std::to_string(i) + "</H3>\n<DL><p>\n";
    deepHTML += "<DT><A HREF=\"http://bottom.example/\">bottom</A>\n";
    for (int i = 0; i < 95; ++i)
        deepHTML += "</DL><p>\n";
    std::string html = writeFile(dir + "/deep.html", deepHTML);
    std::string native = writeFile(dir + "/deep.plist", nativePlist(120));

    auto result = runImport(m, {{html, native}, {"Deep HTML", "Deep list"}});
    EXPECT_TRUE(result.flag);
    EXPECT_TRUE(result.merged);
    EXPECT_GE(result.limits.flattenedFolders, 5u + 30u);
    EXPECT_EQ(result.limits.droppedItems, 0u);
    EXPECT_NE(result.limits.informativeText().find("merged into the folder above"), std::string::npos);
    EXPECT_NE(result.limits.informativeText().find("90"), std::string::npos);
    // Nothing is lost: both bottom bookmarks are still there.
    std::size_t found = 0;
    for (const auto& b : result.folder->allChildBookmarks())
        found += b->url() == "http://bottom.example/" || b->url() == "http://deep.example/";
    EXPECT_EQ(found, 2u);
    EXPECT_TRUE(BookmarkManager::validateBookmarksPropertyList(m.bookmarkRoot()->writeNativeDictionary()));
    EXPECT_TRUE(m.saveBookmarks());

    // A folder over the children limit loses the rest, counted.
    auto big = BookmarkFolder::create();
    BookmarkManager::startSuppressingChangeNotifications();
    for (int i = 0; i < 7; ++i)
        big->appendChild(bm("b" + std::to_string(i)));
    BookmarkManager::stopSuppressingChangeNotifications();
    BookmarkImportLimits limits;
    limits.enforce(*big, 90, 5);
    EXPECT_EQ(big->count(), 5u);
    EXPECT_EQ(limits.droppedItems, 2u);
    EXPECT_NE(limits.informativeText().find("2 entries were left out"), std::string::npos);
}

// The import thread builds the folder unseen; the merge on the main thread adds
// it as the last collection in one undo step, and every notification arrives on
// the main thread. A file that fails stops the import; the files before it stay.
TEST_F(BookmarkImportTest, ThreadMergeUndoAndFailure)
{
    auto& m = loadedManager();
    std::string dir = makeTempDir("files");
    std::string html = writeFile(dir + "/bookmarks.html", kHTML);
    std::string opera = writeFile(dir + "/bookmarks.adr", kOpera);
    std::string bad = writeFile(dir + "/broken.html", "");
    std::size_t before = m.bookmarkRoot()->count();

    NoteRecorder notes({kBookmarkItemChangedNotification, kBookmarkFolderAdditionNotification,
                        kBookmarkFolderDeletionNotification, kBookmarkItemsAddedNotification});
    auto result = runImport(m, {{html, opera, bad}, {"First"}});
    EXPECT_FALSE(result.flag);
    EXPECT_EQ(result.index, 2u);
    EXPECT_EQ(result.failedFileName(), "broken.html");
    ASSERT_TRUE(result.merged);
    ASSERT_EQ(m.bookmarkRoot()->count(), before + 1);
    auto folder = std::static_pointer_cast<BookmarkFolder>(m.bookmarkRoot()->objectAtIndex(before));
    EXPECT_EQ(folder, result.folder);
    EXPECT_EQ(folder->title(), "First");
    // The second file's folder, titled when the titles ran out, inside the first.
    auto last = folder->objectAtIndex(folder->count() - 1);
    EXPECT_EQ(last->title(), "Imported Bookmarks");
    EXPECT_EQ(shape(*static_cast<BookmarkFolder&>(*last).objectAtIndex(0)),
              Value::dictionary({{"folder", Value("Work")},
                                 {"children", Value::array({Value::dictionary({{"title", Value("Tracker")},
                                                                               {"url", Value("http://tracker.example/")},
                                                                               {"keyword", Value("t")}})})}}));
    for (const auto& n : notes.notes)
        EXPECT_TRUE(n.onMainThread) << n.name;
    EXPECT_EQ(notes.count(kBookmarkFolderAdditionNotification), 1u);
    EXPECT_EQ(notes.count(kBookmarkItemsAddedNotification), 1u);
    // Bookmarks of the import answer page loads like any other.
    EXPECT_TRUE(BookmarkManager::enumeratorForBookmarksInMap(m.bookmarkURLMap(), "http://tracker.example"));

    ASSERT_TRUE(m.undoManager()->canUndo());
    EXPECT_EQ(m.undoManager()->undoActionName(), "Import Bookmarks");
    m.undoManager()->undo();
    EXPECT_EQ(m.bookmarkRoot()->count(), before);
    EXPECT_FALSE(m.undoManager()->canUndo());

    // When the first file fails, nothing is added.
    auto failed = runImport(m, {{bad}, {"Nothing"}});
    EXPECT_FALSE(failed.flag);
    EXPECT_EQ(failed.index, 0u);
    EXPECT_FALSE(failed.merged);
    EXPECT_EQ(m.bookmarkRoot()->count(), before);
}

// While an import thread builds its tree in silence, what the user edits on
// the main thread is still announced (and so shown and saved).
TEST_F(BookmarkImportTest, ImportSilenceIsTheThreadsOwn)
{
    auto& m = loadedManager();
    auto b = bm("before");
    m.bookmarkMenuFolder()->appendChild(b);
    NoteRecorder notes({kBookmarkItemChangedNotification});
    std::promise<void> silenced, edited;
    std::thread importer([&] {
        BookmarkManager::startSuppressingChangeNotificationsOnThisThread();
        EXPECT_TRUE(BookmarkManager::areChangeNotificationsSuppressed());
        auto detached = BookmarkFolder::create();
        auto inner = bm("inner");
        detached->appendChild(inner);
        inner->setTitle("renamed off the main thread");
        silenced.set_value();
        edited.get_future().wait();
        BookmarkManager::stopSuppressingChangeNotificationsOnThisThread();
    });
    silenced.get_future().wait();
    EXPECT_FALSE(BookmarkManager::areChangeNotificationsSuppressed());
    b->setTitle("after");
    edited.set_value();
    importer.join();
    RunLoop::runFor(0.05);
    ASSERT_EQ(notes.notes.size(), 1u);
    EXPECT_EQ(notes.notes[0].object, b->notificationObject());
    EXPECT_TRUE(notes.notes[0].onMainThread);
}

} // namespace
