/*
 * Exercises the reading-list store against a real SQLite library in a temporary directory, from
 * creation through capture and search to damage and undo. A fixture owns the store and counts its
 * change notifications, so tests can check both the stored rows and whether observers were told.
 * The usual path is to add an address, begin a capture, which hands out a token, and finish or
 * fail it with that token. Code 1001 covers invalid addresses, captures, copies and library
 * versions, 1002 an entry that may not be captured in its present state, and 1003 a token no
 * longer in force.
 */
#include "web/readinglist/QVReadingListStore.h"

#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

using namespace orvane;

namespace {

// One library directory with the store open on it. The directory outlives the store, so a test can
// close the store, look at or alter the files, and open them again.
struct Library {
    std::string dir = test::makeTempDir("ReadingList");
    std::unique_ptr<QVReadingListStore> store;
    int changes = 0;
    // Declared after the counter it writes to, so it is destroyed before it; it is also in place
    // before the constructor opens the store, so a notification sent while opening would be
    // counted.
    NotificationObserver observer{QVReadingListChanged, nullptr, [this](const Notification&) { ++changes; }};

    Library() { open(); }
    void open()
    {
        // The old store must be gone before the next one opens the same directory; the path is
        // kept, so the new store finds the earlier entries.
        store.reset();
        Error error;
        store = QVReadingListStore::initWithDirectory(dir, &error);
        EXPECT_TRUE(store) << error.message;
    }
    std::string add(const std::string& url, const std::string& title = "T")
    {
        Error error;
        auto entry = store->addURL(url, title, &error);
        EXPECT_TRUE(entry) << error.message;
        return entry ? (*entry)["id"].asString() : std::string();
    }
    // An unknown id gives an empty dictionary, so a following comparison fails as a normal
    // expectation instead of reading an empty optional.
    Dictionary entry(const std::string& id) { return store->entryWithID(id).value_or(Dictionary()); }
    // Returns the ids in the order of the store's list, which lets tests compare order and content
    // at once. The default filter of -1 takes read and unread entries alike.
    std::vector<std::string> ids(const std::string& search, std::int64_t filter = -1)
    {
        std::vector<std::string> out;
        if (auto list = store->entriesMatching(search, filter))
            for (auto& e : *list)
                out.push_back(e["id"].asString());
        return out;
    }
    // Adds an entry and captures it with the given archive and text.
    std::string saved(const std::string& url, const std::string& text, const std::string& archive = "ARCHIVE")
    {
        std::string id = add(url);
        auto token = store->beginCaptureForEntry(id);
        EXPECT_TRUE(token);
        // The title differs from the "T" given by add, so the stored title shows whether the
        // capture went through.
        QVPageCapture capture(url, "Captured " + url, Date{1000}, Data(archive.begin(), archive.end()), text);
        Error error;
        EXPECT_TRUE(store->finishCapture(&capture, *token, &error)) << error.message;
        return id;
    }
    // Goes through the store's own connection, so savepoints and edits made here apply to what the
    // store reads next.
    void sql(const std::string& statement) { EXPECT_TRUE(store->execute(statement, {})) << statement; }
};

// A small valid capture; its empty title and short archive let a test vary one argument and leave
// the rest acceptable.
QVPageCapture capture(const std::string& url = "http://a.test/", const std::string& archive = "DATA")
{
    return QVPageCapture(url, "", Date{5}, Data(archive.begin(), archive.end()), "body text");
}

} // namespace

TEST(QVReadingListStore, MakesTheLibraryWithItsFoldersSchemaAndVersion)
{
    Library lib;
    struct stat info {};
    ASSERT_EQ(::stat(lib.dir.c_str(), &info), 0);
    // The mask strips the file-type bits from st_mode; what is left must give access to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((lib.dir + "/Snapshots").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    auto mode = lib.store->rows("PRAGMA journal_mode", {});
    EXPECT_EQ((*mode)[0]["journal_mode"].asString(), "wal");
    EXPECT_EQ((*lib.store->rows("PRAGMA user_version", {}))[0]["user_version"].asInteger(), 1);

    // A library of a later version is refused and left as it is.
    lib.sql("PRAGMA user_version=2");
    // Closes the connection first, so the refusal below comes from a fresh opening that reads
    // version 2 from disk.
    lib.store.reset();
    Error error;
    EXPECT_FALSE(QVReadingListStore::initWithDirectory(lib.dir, &error));
    EXPECT_EQ(error.code, 1001);
    EXPECT_EQ(error.message, "This reading-list database has an unsupported version.");
    // The store will not open this library any more, so SQLite is used directly to see that the
    // refused opening did not reset the version to 1.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((lib.dir + "/library.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(QVReadingListStore, AddsOnlyWebAddressesAndKeepsOneActiveEntryPerAddress)
{
    Library lib;
    // Besides other schemes, an address without a host and one carrying a user name, with or
    // without a password, are refused with the same error.
    for (const char* bad : {"ftp://a.test/", "file:///tmp/x", "about:blank", "http:///nohost", "http://me:pw@a.test/", "https://me@a.test/"}) {
        Error error;
        EXPECT_FALSE(lib.store->addURL(bad, "x", &error)) << bad;
        EXPECT_EQ(error.code, 1001) << bad;
        EXPECT_EQ(error.message, "Only HTTP and HTTPS pages can be added to the reading list.") << bad;
    }
    // Neither opening the library nor a refused address sends a notification.
    EXPECT_EQ(lib.changes, 0);
    std::string first = lib.add("http://a.test/page", "");
    EXPECT_EQ(lib.changes, 1);
    Dictionary e = lib.entry(first);
    EXPECT_EQ(e["title"].asString(), "http://a.test/page"); // the address stands in for an empty title
    EXPECT_EQ(e["state"].asString(), "pending");
    EXPECT_EQ(e.count("snapshot"), 0u);
    EXPECT_EQ(e["id"].asString().size(), 36u);
    EXPECT_EQ(lib.ids("a.test"), std::vector<std::string>{first}); // the title row of the search index holds it

    // The same address again answers the entry, unchanged and without a notification.
    EXPECT_EQ(lib.add("http://a.test/page", "Other"), first);
    EXPECT_EQ(lib.changes, 1);
    // After deleting it, adding makes a second entry.
    EXPECT_TRUE(lib.store->setDeleted(true, {first}));
    std::string second = lib.add("http://a.test/page");
    // The deleted row still exists with its old id, so uniqueness per address holds among active
    // entries only.
    EXPECT_NE(second, first);
}

TEST(QVReadingListStore, SearchesTitleAddressAndPageTextWithTheReadFilter)
{
    Library lib;
    std::string cafe = lib.saved("http://one.test/", "Le café est ouvert");
    std::string other = lib.saved("http://two.test/", "Nothing \"quoted\" here");
    std::string pending = lib.add("http://three.test/", "Pending page");
    EXPECT_EQ(lib.ids("CAFE"), std::vector<std::string>{cafe});            // case and diacritics ignored
    EXPECT_EQ(lib.ids("ouv"), std::vector<std::string>{cafe});             // the last word matches as a prefix
    EXPECT_EQ(lib.ids("est ouvert"), std::vector<std::string>{cafe});      // one phrase
    // The same two words in the other order are not the phrase, so word order counts.
    EXPECT_TRUE(lib.ids("ouvert est").empty());
    EXPECT_EQ(lib.ids("\"quoted\""), std::vector<std::string>{other});     // a quote is searched as text
    EXPECT_EQ(lib.ids("two.test"), std::vector<std::string>{other});
    EXPECT_EQ(lib.ids("   ").size(), 3u);                                   // blank: no text condition
    EXPECT_EQ(lib.ids(""), (std::vector<std::string>{pending, other, cafe}) ); // newest first

    EXPECT_TRUE(lib.store->setRead(true, true, other));
    // Filter 1 lists the read entries and 0 the unread ones, both with an empty search.
    EXPECT_EQ(lib.ids("", 1), std::vector<std::string>{other});
    EXPECT_EQ(lib.ids("", 0), (std::vector<std::string>{pending, cafe}));
    Dictionary e = lib.entry(other);
    EXPECT_EQ(e["read"].asInteger(), 1);
    EXPECT_EQ(e["star"].asInteger(), 1);
    // The setup has sent notifications of its own, so only the difference from this count is
    // compared.
    int before = lib.changes;
    EXPECT_TRUE(lib.store->setRead(true, false, "NO-SUCH-ID")); // commits, changes nothing
    EXPECT_EQ(lib.changes, before + 1);
}

TEST(QVReadingListStore, CaptureTokensGuardEveryResult)
{
    Library lib;
    std::string id = lib.add("http://a.test/");
    // Beginning moves the entry to "capturing" and answers a token; whoever delivers the page must
    // present it with the result.
    auto first = lib.store->beginCaptureForEntry(id);
    ASSERT_TRUE(first);
    EXPECT_EQ(lib.entry(id)["state"].asString(), "capturing");
    // A second capture supersedes the first.
    auto second = lib.store->beginCaptureForEntry(id);
    ASSERT_TRUE(second);
    auto c = capture();
    Error error;
    // The entry is still capturing at this point, so it is the token and not the state that makes
    // the store refuse the late result.
    EXPECT_FALSE(lib.store->finishCapture(&c, *first, &error));
    EXPECT_EQ(error.code, 1003);
    EXPECT_EQ(error.message, "This capture was cancelled or superseded.");
    // A refused result must leave no file behind, or the folder would collect archives that no
    // entry refers to.
    EXPECT_TRUE(FileUtil::listDirectory(lib.dir + "/Snapshots").empty());

    // Deleting during a capture cancels it; its result is refused, nothing is written.
    EXPECT_TRUE(lib.store->setDeleted(true, {id}));
    // Deleting only marks the row: it can still be read by its id, which is what makes restoring
    // possible.
    Dictionary e = lib.entry(id);
    EXPECT_EQ(e["state"].asString(), "failed");
    EXPECT_EQ(e["error"].asString(), "Capture cancelled. Open the live page and retry.");
    EXPECT_FALSE(lib.store->finishCapture(&c, *second, &error));
    EXPECT_EQ(error.code, 1003);
    // Here it is the entry that is refused, not a token, hence 1002 instead of 1003.
    EXPECT_FALSE(lib.store->beginCaptureForEntry(id, &error));
    EXPECT_EQ(error.code, 1002);
    // Restored without a copy it has a failed job and may be captured again.
    EXPECT_TRUE(lib.store->setDeleted(false, {id}));
    auto third = lib.store->beginCaptureForEntry(id);
    ASSERT_TRUE(third);
    // Without a message of the caller's own the store records its standard one.
    EXPECT_TRUE(lib.store->failCapture(*third, std::nullopt));
    EXPECT_EQ(lib.entry(id)["error"].asString(), "Capture failed. Retry when the page is loaded.");
    EXPECT_TRUE(lib.store->failCapture("STALE", std::string("x"))); // a stale token changes nothing
    EXPECT_EQ(lib.entry(id)["error"].asString(), "Capture failed. Retry when the page is loaded.");

    auto fourth = lib.store->beginCaptureForEntry(id);
    // The address, title and time all differ from those of the entry, so each expectation below
    // shows which value was taken over.
    QVPageCapture titled("http://a.test/final", "Final title", Date{42}, Data{'x'}, "words");
    ASSERT_TRUE(lib.store->finishCapture(&titled, *fourth, &error)) << error.message;
    e = lib.entry(id);
    EXPECT_EQ(e["state"].asString(), "ready");
    EXPECT_EQ(e["title"].asString(), "Final title");
    EXPECT_EQ(e["finalURL"].asString(), "http://a.test/final");
    // The address first added is kept beside the final one; a redirect does not change what the
    // entry was added as.
    EXPECT_EQ(e["url"].asString(), "http://a.test/");
    EXPECT_DOUBLE_EQ(e["captured"].asReal(), 42);
    EXPECT_FALSE(lib.store->beginCaptureForEntry(id, &error)); // a saved entry is not captured again
    EXPECT_EQ(error.code, 1002);
    // A finished capture removes its job row, whereas a failed one keeps it with the state
    // "failed".
    EXPECT_EQ(lib.store->rows("SELECT * FROM jobs WHERE entry=?", {id})->size(), 0u);
}

TEST(QVReadingListStore, RefusesCapturesThatCannotBeStored)
{
    Library lib;
    std::string id = lib.add("http://a.test/");
    // One token serves all attempts below: a refused capture must not use it up, as the last,
    // valid one still succeeds with it.
    auto token = lib.store->beginCaptureForEntry(id);
    struct Case {
        const char* name;
        std::optional<QVPageCapture> capture;
    } cases[] = {
        {"no capture", std::nullopt},
        {"an empty archive", capture("http://a.test/", "")},
        {"a file address", capture("file:///x")},
    };
    for (auto& c : cases) {
        Error error;
        // The empty optional becomes a null pointer, which the store has to refuse like any other
        // invalid capture.
        EXPECT_FALSE(lib.store->finishCapture(c.capture ? &*c.capture : nullptr, *token, &error)) << c.name;
        EXPECT_EQ(error.code, 1001) << c.name;
        EXPECT_EQ(error.message, "The captured page is empty, too large or invalid.") << c.name;
    }
    // The size limit: exactly 128 MiB is stored, one byte more refused.
    QVPageCapture tooLarge("http://a.test/", "", Date{1}, Data(QVReadingListStore::kMaxSnapshotBytes + 1, 'x'), "");
    Error error;
    EXPECT_FALSE(lib.store->finishCapture(&tooLarge, *token, &error));
    EXPECT_EQ(error.code, 1001);
    QVPageCapture largest("http://a.test/", "", Date{1}, Data(QVReadingListStore::kMaxSnapshotBytes, 'x'), "");
    EXPECT_TRUE(lib.store->finishCapture(&largest, *token, &error)) << error.message;
    auto archive = lib.store->archiveForEntry(id, &error);
    ASSERT_TRUE(archive) << error.message;
    // Reading back the largest archive shows that the limit for reading is no lower than the one
    // for storing.
    EXPECT_EQ(archive->size(), QVReadingListStore::kMaxSnapshotBytes);
}

TEST(QVReadingListStore, ChecksEverySnapshotItHandsOut)
{
    Library lib;
    std::string id = lib.saved("http://a.test/", "text", "THE ARCHIVE BYTES");
    auto archive = lib.store->archiveForEntry(id);
    ASSERT_TRUE(archive);
    EXPECT_EQ(std::string(archive->begin(), archive->end()), "THE ARCHIVE BYTES");
    // The file is named after the entry's snapshot id, not after the entry's own id.
    std::string snapshot = (*lib.store->rows("SELECT snapshot FROM entries WHERE id=?", {id}))[0]["snapshot"].asString();
    std::string file = lib.dir + "/Snapshots/" + snapshot + ".webarchive";

    // Edited metadata is reported and leaves the entry as it was.
    for (const char* edit : {"UPDATE snapshots SET path='Snapshots/../../etc/passwd'", "UPDATE snapshots SET format='mhtml'",
                             "UPDATE snapshots SET version=2", "UPDATE snapshots SET size=134217729"}) {
        // Each edit is undone before the next, so each refusal has a single cause. ROLLBACK TO
        // reverts the edit but leaves the savepoint open, hence the RELEASE after it. The size in
        // the last edit is one byte above the 128 MiB limit.
        lib.sql("SAVEPOINT edit");
        lib.sql(edit);
        Error error;
        EXPECT_FALSE(lib.store->archiveForEntry(id, &error)) << edit;
        EXPECT_EQ(error.message, "The saved copy has invalid metadata.") << edit;
        lib.sql("ROLLBACK TO edit");
        lib.sql("RELEASE edit");
        EXPECT_EQ(lib.entry(id)["state"].asString(), "ready") << edit;
    }

    // One byte changed on disk: the copy is unavailable and never handed out.
    test::writeFile(file, "THE ARCHIVE BYTEZ");
    int before = lib.changes;
    Error error;
    EXPECT_FALSE(lib.store->archiveForEntry(id, &error));
    EXPECT_EQ(error.code, 1001);
    EXPECT_EQ(error.message, "The saved copy is missing or damaged. It has not been replaced with the live page.");
    // A read that finds damage also writes: it marks the entry, and observers are told so that
    // they can show the new state.
    EXPECT_EQ(lib.changes, before + 1);
    Dictionary e = lib.entry(id);
    EXPECT_EQ(e["state"].asString(), "unavailable");
    EXPECT_EQ(e["error"].asString(), "The saved copy is missing or damaged.");
    // Missing likewise; and an entry without a copy has none to give.
    ::unlink(file.c_str());
    // The entry is already marked unavailable, yet the answer still says the copy is damaged, not
    // that there never was one.
    EXPECT_FALSE(lib.store->archiveForEntry(id, &error));
    EXPECT_EQ(error.message, "The saved copy is missing or damaged. It has not been replaced with the live page.");
    EXPECT_FALSE(lib.store->archiveForEntry(lib.add("http://b.test/"), &error));
    EXPECT_EQ(error.message, "No saved copy is available. Open the live page and retry saving.");
}

TEST(QVReadingListStore, OpeningAfterACrashFailsTheInterruptedCapture)
{
    Library lib;
    std::string id = lib.add("http://a.test/");
    ASSERT_TRUE(lib.store->beginCaptureForEntry(id));
    // Reopening while a capture is under way stands for the crash: the token was handed out but no
    // result came.
    lib.open();
    Dictionary e = lib.entry(id);
    EXPECT_EQ(e["state"].asString(), "failed");
    EXPECT_EQ(e["error"].asString(), "Capture interrupted. Open the live page and retry.");
    // The job row fails together with the entry's state, so the two tables agree and a retry can
    // begin.
    EXPECT_EQ((*lib.store->rows("SELECT state FROM jobs WHERE entry=?", {id}))[0]["state"].asString(), "failed");
}

TEST(QVReadingListStore, DeletesAndRestoresAListInOneTransaction)
{
    Library lib;
    std::string a = lib.saved("http://a.test/", "x");
    std::string b = lib.add("http://b.test/");
    int before = lib.changes;
    // An empty list succeeds and still sends one notification.
    EXPECT_TRUE(lib.store->setDeleted(true, {}));
    EXPECT_EQ(lib.changes, before + 1);
    EXPECT_TRUE(lib.store->setDeleted(true, {a, b}));
    EXPECT_TRUE(lib.ids("").empty());
    // The archive is withheld while the entry is deleted, although its file is still on disk.
    EXPECT_FALSE(lib.store->archiveForEntry(a));
    EXPECT_TRUE(lib.store->setDeleted(false, {a, b}));
    EXPECT_EQ(lib.ids("").size(), 2u);
    EXPECT_TRUE(lib.store->archiveForEntry(a)); // the file stayed for undo
    // Entry b had no copy, so it returns with a failed job that can be retried; a has its copy and
    // therefore no job.
    EXPECT_EQ((*lib.store->rows("SELECT state FROM jobs WHERE entry=?", {b}))[0]["state"].asString(), "failed");
    EXPECT_EQ(lib.store->rows("SELECT * FROM jobs WHERE entry=?", {a})->size(), 0u);
}
