// The reading list in a real browser window (a process of its own: the library is
// one per process): a damaged copy is reported, not shown; deleting has undo; Retry
// asks for the live page first. A damaged library is kept aside and a fresh one used.

#include "browser/window/ReadingListWindowFixture.h"

#include "platform/UndoManager.h"
#include "profile/ProfilePersistence.h"
#include "web/readinglist/QVReadingListStore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

TEST_F(ReadingList, ReportsADamagedCopyAndDeletesWithUndo)
{
    ASSERT_TRUE(load("/tides"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(1)) << describe();
    ASSERT_TRUE(load("/boats"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(2));

    // One byte of the copy changed on disk: reported, not shown.
    const auto& boats = sidebar()->entries()[0];
    std::string id = boats.at("id").asString();
    std::string file = PreferenceManager::sharedInstance().profilePath() + "/ReadingList/Snapshots/" + boats.at("snapshot").asString() + ".webarchive";
    std::string bytes;
    ASSERT_TRUE(FileUtil::readFile(file, bytes));
    bytes[bytes.size() / 2] ^= 1;
    ASSERT_TRUE(FileUtil::writeFileAtomically(file, bytes));
    sidebar()->selectEntries({id});
    sidebar()->openSaved();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "The saved copy is missing or damaged. It has not been replaced with the live page.");
    RunLoop::runFor(0.3);
    EXPECT_TRUE(sidebar()->readerWindows().empty());
    EXPECT_EQ(sidebar()->entries()[0].at("state").asString(), "unavailable");

    // Deleting both and undoing brings both back in one step; redo deletes them
    // again. Both are the window's (the bookmarks') undo manager's.
    std::vector<std::string> both;
    for (const auto& e : sidebar()->entries())
        both.push_back(e.at("id").asString());
    sidebar()->selectEntries(both);
    sidebar()->deleteSelected();
    EXPECT_TRUE(sidebar()->entries().empty());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(sidebar()->emptyNote())), "Add the current page to save it here.");
    UndoManager* undo = window->windowWillReturnUndoManager();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo, BookmarkManager::sharedBookmarkManager().undoManager());
    EXPECT_EQ(undo->undoActionName(), "Delete Reading List Items");
    undo->undo();
    EXPECT_EQ(sidebar()->entries().size(), 2u);
    EXPECT_EQ(undo->redoActionName(), "Delete Reading List Items");
    undo->redo();
    EXPECT_TRUE(sidebar()->entries().empty());

    // Retrying while the front tab shows another address only explains.
    undo->undo();
    ASSERT_EQ(sidebar()->entries().size(), 2u);
    alerts.clear();
    for (const auto& e : sidebar()->entries())
        if (e.at("title").asString() == "Tide tables")
            sidebar()->selectEntries({e.at("id").asString()});
    sidebar()->retry();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Open the live page before retrying");

    // Hiding the pane through the window's command.
    window->commands()->performCommand("toggleReadingList:", nullptr);
    EXPECT_FALSE(window->readingListIsVisible());
}

namespace {

// A closed library of a few dozen entries: its file holds them all (its
// write-ahead log went with the last connection).
void makeLibrary(const std::string& dir)
{
    Error error;
    auto store = QVReadingListStore::initWithDirectory(dir, &error);
    ASSERT_TRUE(store) << error.message;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(store->addURL("https://tides.example/" + std::to_string(i), "Tide table " + std::to_string(i) + std::string(200, 'w'), &error))
            << error.message;
}

// Runs statements on the library; with `keepLog`, what they change stays in its
// write-ahead log (as after a crash), not in the file.
bool runSQL(const std::string& file, const std::string& statements, bool keepLog = false)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              (!keepLog || sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK) &&
              sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Bytes that are no database: a fixed pseudo-random sequence.
std::string garbage(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xff);
    }
    return bytes;
}

// The names of the damaged libraries kept in the folder.
std::vector<std::string> keptCopies(const std::string& dir)
{
    std::vector<std::string> names;
    const std::string prefix = "library.sqlite.corrupt-";
    for (const auto& name : FileUtil::listDirectory(dir))
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 36)
            names.push_back(name);
    return names;
}

// Runs the main loop until the idle work queued so far (the problem announcements) has run.
void runQueuedIdleWork()
{
    bool ran = false;
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
    }, &ran, nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return ran; }, 5));
}

} // namespace

// A library that is not what this program writes (its entries table has other
// columns, or SQLite finds it damaged) is kept beside as
// "library.sqlite.corrupt-<UUID>" and a fresh library is used; the user is told
// once, as of any damaged profile file. An intact library is used as it is.
TEST(ReadingListLibrary, ADamagedLibraryIsKeptAsideAndAFreshOneIsUsed)
{
    auto sql = [](const char* statements) { return [statements](const std::string& file) { return runSQL(file, statements); }; };
    auto overwrite = [](std::size_t offset, std::size_t length) {
        return [offset, length](const std::string& file) {
            std::string bytes;
            if (!FileUtil::readFile(file, bytes) || bytes.size() < offset + length)
                return false;
            bytes.replace(offset, length, garbage(length));
            return FileUtil::writeFileAtomically(file, bytes);
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> damage;
        bool damaged;
    };
    const Case cases[] = {
        {"intact", [](const std::string&) { return true; }, false},
        {"intact, with changes in its write-ahead log",
         [](const std::string& file) { return runSQL(file, "UPDATE entries SET read=1", true) && FileUtil::fileExists(file + "-wal"); }, false},
        {"renamed column", sql("ALTER TABLE entries RENAME COLUMN url TO address"), true},
        {"column renamed in the write-ahead log",
         [](const std::string& file) { return runSQL(file, "ALTER TABLE entries RENAME COLUMN url TO address", true) && FileUtil::fileExists(file + "-wal"); },
         true},
        {"column renamed in its case only", sql("ALTER TABLE entries RENAME COLUMN finalURL TO f; ALTER TABLE entries RENAME COLUMN f TO finalurl"), true},
        {"missing column", sql("ALTER TABLE entries DROP COLUMN captured"), true},
        {"extra column", sql("ALTER TABLE entries ADD COLUMN note TEXT"), true},
        {"garbage bytes", [](const std::string& file) { return FileUtil::writeFileAtomically(file, garbage(65536)); }, true},
        {"truncated file",
         [](const std::string& file) {
             struct stat info {};
             return ::stat(file.c_str(), &info) == 0 && ::truncate(file.c_str(), info.st_size / 2) == 0;
         },
         true},
        {"overwritten pages", overwrite(4096 * 2, 4096 * 3), true},
        {"wrong count of free pages in the header",
         [](const std::string& file) {
             std::string bytes;
             if (!FileUtil::readFile(file, bytes) || bytes.size() < 100)
                 return false;
             bytes.replace(36, 4, std::string("\0\0\0\7", 4));
             return FileUtil::writeFileAtomically(file, bytes);
         },
         true},
    };

    ProfilePersistence::resetForTesting();
    // The problems announced of the library being opened (not of other profile files).
    std::string library;
    std::vector<Value> problems;
    NotificationObserver observer(ProfilePersistenceProblemNotification, nullptr, [&](const Notification& n) {
        if (n.userInfo.get(kProfilePersistencePathKey).asString() == library)
            problems.push_back(n.userInfo);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = test::makeTempDir("ReadingList");
        makeLibrary(dir);
        if (HasFatalFailure())
            return;
        const std::string file = library = dir + "/library.sqlite";
        ASSERT_FALSE(FileUtil::fileExists(file + "-wal"));
        ASSERT_TRUE(c.damage(file));
        std::string damagedBytes, logBytes;
        ASSERT_TRUE(FileUtil::readFile(file, damagedBytes));
        bool hasLog = FileUtil::fileExists(file + "-wal");
        ASSERT_TRUE(!hasLog || FileUtil::readFile(file + "-wal", logBytes));
        problems.clear();

        Error error;
        auto store = QVReadingListStore::initWithDirectory(dir, &error);
        ASSERT_TRUE(store) << error.message;
        runQueuedIdleWork();
        auto listed = store->entriesMatching("", -1, &error);
        ASSERT_TRUE(listed) << error.message;
        if (!c.damaged) {
            EXPECT_EQ(listed->size(), 40u);
            EXPECT_EQ(store->entriesMatching("", 1)->size(), hasLog ? 40u : 0u);
            EXPECT_TRUE(keptCopies(dir).empty());
            EXPECT_TRUE(problems.empty());
            continue;
        }
        EXPECT_TRUE(listed->empty());
        auto kept = keptCopies(dir);
        ASSERT_EQ(kept.size(), 1u);
        std::string keptBytes;
        ASSERT_TRUE(FileUtil::readFile(dir + "/" + kept[0], keptBytes));
        EXPECT_TRUE(keptBytes == damagedBytes) << "the damaged bytes are kept as they were";
        if (hasLog) {
            // The log goes along under the copy's name: not replayed into the fresh library.
            std::string keptLog;
            ASSERT_TRUE(FileUtil::readFile(dir + "/" + kept[0] + "-wal", keptLog));
            EXPECT_TRUE(keptLog == logBytes);
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].get(kProfilePersistenceReadKey).asBool());
        EXPECT_EQ(problems[0].get(kProfilePersistenceDamagedCopyKey).asString(), dir + "/" + kept[0]);

        // The fresh library keeps what is added to it, with its address.
        ASSERT_TRUE(store->addURL("https://harbour.example/", "Harbour", &error)) << error.message;
        store.reset();
        store = QVReadingListStore::initWithDirectory(dir, &error);
        ASSERT_TRUE(store) << error.message;
        runQueuedIdleWork();
        listed = store->entriesMatching("", -1, &error);
        ASSERT_TRUE(listed && listed->size() == 1u) << error.message;
        EXPECT_EQ((*listed)[0]["url"].asString(), "https://harbour.example/");
        EXPECT_EQ(keptCopies(dir).size(), 1u);
        EXPECT_EQ(problems.size(), 1u) << "told once";
    }
}
