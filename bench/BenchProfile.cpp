/*
 * Writes profile data straight into files, so that benchmarks start from a known load without
 * driving the program. History goes in through a raw SQLite connection once HistoryStore has made
 * the schema, while bookmarks and the session go through the program's own writers. Bookmark
 * content is built as a plain Value tree first, which other benchmarks can also use without
 * touching the disk. The session writer has the shared SessionManager save a made-up window, and
 * the folder scope points that manager at the chosen profile. The history and bookmark writers
 * take their folder directly and need no such scope.
 */
#include "BenchProfile.h"

#include "app/SessionManager.h"
#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkItem.h"
#include "bookmarks/BookmarkManager.h"
#include "location/HistoryStore.h"
#include "platform/Paths.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace orvane::bench {

bool writeHistory(const std::string& profileDir, int pages, double now)
{
    {
        // The block ends the store's life before the second connection to the same database is
        // opened below.
        HistoryStore create(profileDir, [now] { return now; }); // makes the schema
        if (!create.isDatabaseReady())
            return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(Paths::join(profileDir, "history.sqlite").c_str(), &db) != SQLITE_OK)
        return false;
    // One transaction holds all rows: SQLite would otherwise commit every insert by itself, which
    // is far slower, and a failed row can undo the whole batch.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO pages (url,title,visit_count,first_visit,last_visit) VALUES (?1,?2,?3,?4,?5)",
                       -1, &insert, nullptr);
    bool ok = insert != nullptr;
    for (int i = 0; ok && i < pages; ++i) {
        std::string url = "https://site" + std::to_string(i % 5000) + ".example/page/" + std::to_string(i);
        std::string title = "Page number " + std::to_string(i);
        // The multiplier scatters visits over the 691,200 seconds of 8 days instead of in page
        // order: page 100 gives 791,900 % 691,200, so 100,700 seconds before now.
        double last = now - double((i * 7919) % (8 * 86400));
        sqlite3_bind_text(insert, 1, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, 1 + i % 17);
        sqlite3_bind_double(insert, 4, last - 86400);
        sqlite3_bind_double(insert, 5, last);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A stepped statement must be reset before new values can be bound to it for the next
        // page.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The trailing test keeps the result false when a row failed, even though the rollback itself
    // succeeded.
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

Value storedBookmarkTree(int count)
{
    Array folders;
    // Rounds up to whole folders: 250 bookmarks give folders of 100, 100 and 50, and a count of 0
    // gives none.
    for (int f = 0; f * 100 < count; ++f) {
        Array children;
        for (int i = f * 100; i < std::min(count, (f + 1) * 100); ++i)
            children.push_back(Value::dictionary({{"Title", Value("Bookmark " + std::to_string(i))},
                                                  {"URL", Value("https://site" + std::to_string(i) + ".example/path/")},
                                                  {"Keyword", Value("k" + std::to_string(i))},
                                                  {"UUID", Value(BookmarkItem::makeUUID())}}));
        folders.push_back(Value::dictionary({{"Title", Value("Folder " + std::to_string(f))}, {"Children", Value(children)}}));
    }
    Value menu = Value::dictionary({{"Title", Value("Menu")}, {"Children", Value(folders)}});
    Value bar = Value::dictionary({{"Title", Value("Bar")}, {"FolderType", Value(4)}, {"Children", Value(Array{})}});
    return Value::dictionary({{"Title", Value("Root")}, {"FolderType", Value(2)}, {"Children", Value::array({menu, bar})}});
}

bool writeBookmarks(const std::string& profileDir, int count)
{
    return ProfilePersistence::writePropertyList(storedBookmarkTree(count), Paths::join(profileDir, "bookmarks.plist"),
                                                 false, BookmarkManager::validateBookmarksPropertyList);
}

ProfileFolderScope::ProfileFolderScope(const std::string& folder)
{
    // Set before the resets, so that the managers made afresh find the new folder.
    g_setenv("ORVANE_PROFILE_DIR", folder.c_str(), TRUE);
    SessionManager::resetSharedInstanceForTesting();
    PreferenceManager::resetSharedInstanceForTesting();
}

ProfileFolderScope::~ProfileFolderScope()
{
    SessionManager::resetSharedInstanceForTesting();
    PreferenceManager::resetSharedInstanceForTesting();
    g_unsetenv("ORVANE_PROFILE_DIR");
}

bool writeSession(const std::string& profileDir, const std::vector<std::string>& tabURLs, std::size_t selected)
{
    ProfileFolderScope profile(profileDir);
    // The source is static and still holds the window of the previous call, hence the clearing.
    static FixedWindowSource source;
    source.windows.clear();
    auto window = std::make_unique<FixedWindow>();
    for (const auto& url : tabURLs)
        window->tabList.push_back({false, "", url});
    window->selected = selected;
    source.windows.push_back(std::move(window));
    // The made-up source is lent for this one save and the earlier one put back, before the
    // profile scope ends.
    SessionWindowSource* before = SessionManager::windowSource();
    SessionManager::setWindowSource(&source);
    const bool ok = SessionManager::sharedInstance().saveWindowState();
    SessionManager::setWindowSource(before);
    return ok;
}

// Returns an empty string when the folder can't be made.
std::string makeTemporaryFolder(const char* pattern)
{
    gchar* d = g_dir_make_tmp(pattern, nullptr);
    std::string dir = d ? d : "";
    g_free(d);
    return dir;
}

} // namespace orvane::bench
