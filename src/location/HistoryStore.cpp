/*
 * Keeps visited pages in an SQLite database and announces each change to observers. Writes become
 * small records in a queue; applyPendingWrites() runs them in order inside a transaction that is
 * committed on the next run loop turn, and posts a notification for each as it is applied. Records
 * stay in memory until their commit succeeds, so a failed batch returns to the queue and a timer
 * tries again. Reads on the store's connection include the uncommitted batch, while readAllRows()
 * opens its own and sees only committed rows. Once the write-ahead log is long enough, a separate
 * thread copies it into the database.
 */
#include "location/HistoryStore.h"

#include "location/LocationSettings.h"
#include "platform/Error.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "web/policy/QVLegacyDatabase.h"

#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <thread>

namespace orvane {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS pages (  url TEXT PRIMARY KEY, title TEXT, visit_count INTEGER NOT NULL DEFAULT 0,  "
    "first_visit REAL NOT NULL, last_visit REAL NOT NULL, typed INTEGER NOT NULL DEFAULT 0)";
constexpr const char* kCreateIndex = "CREATE INDEX IF NOT EXISTS pages_last_visit ON pages (last_visit)";
constexpr const char* kSelectAll =
    "SELECT url, title, visit_count, first_visit, last_visit FROM pages ORDER BY last_visit DESC";
constexpr const char* kSelectOne = "SELECT url, title, visit_count, first_visit, last_visit FROM pages WHERE url = ?";
// A new page starts with one visit, an empty title and equal first and last times. A known one
// gains a visit and a new last time, but keeps its title and first visit.
constexpr const char* kVisit = "INSERT INTO pages (url,title,visit_count,first_visit,last_visit) VALUES (?1,'',1,?2,?2) "
                               "ON CONFLICT(url) DO UPDATE SET visit_count=visit_count+1,last_visit=?2";
// IS NOT also compares NULL properly. Writing the title a page already has touches no row, and
// applyWrite() then announces nothing.
constexpr const char* kTitle = "UPDATE pages SET title=?2 WHERE url=?1 AND title IS NOT ?2";
constexpr const char* kRemove = "DELETE FROM pages WHERE url=?1";
constexpr const char* kClear = "DELETE FROM pages";
constexpr const char* kExpire = "DELETE FROM pages WHERE last_visit < ?";
// The join leaves out places without a visit. Visit dates are divided down from microseconds to
// seconds: 1700000000500000 becomes 1700000000.5.
constexpr const char* kImportSelect =
    "SELECT p.url, p.title, p.visit_count, MIN(v.visit_date)/1000000.0, MAX(v.visit_date)/1000000.0, p.typed FROM "
    "moz_places p JOIN moz_historyvisits v ON v.place_id=p.id WHERE p.url LIKE 'http://%' OR p.url LIKE 'https://%' OR "
    "p.url LIKE 'file:%' GROUP BY p.id";
// OR IGNORE leaves a page alone if it is already in the table, so an import that succeeds late
// does not overwrite visits recorded in the meantime.
constexpr const char* kImportInsert =
    "INSERT OR IGNORE INTO pages (url,title,visit_count,first_visit,last_visit,typed) VALUES (?,?,?,?,?,?)";

// Separate keys let a pending commit be cancelled without losing the pending retry, and the other
// way round.
constexpr const char* kRetryKey = "HistoryStoreRetry";
constexpr const char* kCommitKey = "HistoryStoreCommit";

// One prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        // A null database or a failed prepare leaves m_stmt null and the object false. Callers
        // must test that before binding or stepping; finalizing null does nothing.
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
    void bindText(int i, const std::string& s) { sqlite3_bind_text(m_stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT); }
    void bindDouble(int i, double d) { sqlite3_bind_double(m_stmt, i, d); }
    int step() { return sqlite3_step(m_stmt); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The text is fetched before its length so that the byte count refers to the UTF-8 form. Using the
// count keeps embedded zero bytes, and NULL becomes an empty string.
std::string columnText(sqlite3_stmt* s, int i)
{
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// The column numbers follow the order shared by kSelectAll and kSelectOne; a change to either
// query has to be made here and in readAllRows() too.
Value entryFromRow(sqlite3_stmt* s)
{
    Dictionary d;
    d[kHistoryEntryURLKey] = columnText(s, 0);
    d[kHistoryEntryTitleKey] = columnText(s, 1);
    d[kHistoryEntryVisitCountKey] = Value(std::int64_t(std::int32_t(sqlite3_column_int(s, 2))));
    d[kHistoryEntryFirstVisitKey] = Date{sqlite3_column_double(s, 3)};
    d[kHistoryEntryLastVisitKey] = Date{sqlite3_column_double(s, 4)};
    return Value(std::move(d));
}

} // namespace

HistoryStore& HistoryStore::sharedHistoryStore()
{
    // The shared store is never deleted, so its destructor does not commit the last batch. At exit
    // that takes a run loop turn or a call to flushPendingWrites().
    static HistoryStore* store = new HistoryStore(LocationSettings::profilePath());
    return *store;
}

HistoryStore::HistoryStore(std::string profileDir, HistoryClock clock)
    : mProfileDir(std::move(profileDir))
    , mClock(clock ? std::move(clock) : systemHistoryClock())
{
    // A store that cannot open its database is still usable: writes are queued, reads come back
    // empty and the retry opens it later.
    if (!openDatabase())
        scheduleRetry();
}

HistoryStore::~HistoryStore()
{
    closeDatabase();
    if (mCheckpointer.joinable())
        mCheckpointer.join();
    // Cancelled last because the commit inside closeDatabase() can fail and schedule a new retry,
    // which would call into a destroyed store.
    RunLoop::cancelPreviousPerformRequests(this);
}

bool HistoryStore::shouldRecordVisitToURL(const std::string& url)
{
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme)
        return false;
    std::string s = scheme;
    g_free(scheme);
    for (auto& c : s)
        c = char(g_ascii_tolower(c));
    return s == "http" || s == "https" || s == "file";
}

void HistoryStore::recordVisit(const std::string& url)
{
    if (shouldRecordVisitToURL(url))
        addVisitToURL(url);
}

void HistoryStore::closeDatabase()
{
    // The commit comes first because it may start a checkpoint through the log hook; the join
    // after it then covers that thread too. If the commit fails, the batch goes back to the queue
    // and survives the closing.
    commitBatch();
    if (mCheckpointer.joinable())
        mCheckpointer.join();
    if (mDB) {
        // The checkpoint of the closing connection flushes what it copies.
        sqlite3_exec(mDB, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_close_v2(mDB);
        mDB = nullptr;
    }
}

// Closes any earlier connection, opens the file, creates the table, imports old history if that
// has not been done and drops expired pages. mDatabaseReady becomes true only at the end, so a
// failure on the way leaves reads empty and makes the next flush start over.
bool HistoryStore::openDatabase()
{
    mDatabaseReady = false;
    closeDatabase();

    std::string path = Paths::join(mProfileDir, "history.sqlite");
    if (mPath.empty())
        mPath = path;

    struct stat existing {};
    // Has to be found out before the open call, which may create the file.
    const bool fresh = ::stat(mPath.c_str(), &existing) != 0 || existing.st_size == 0;
    if (sqlite3_open_v2(mPath.c_str(), &mDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite can return a handle even when opening fails. It is kept so that the error code
        // can be read from it, and the next closeDatabase() releases it.
        reportDatabaseError();
        return false;
    }
    sqlite3_busy_timeout(mDB, 250);
    // A write-ahead log flushed to disk only at checkpoints: a visit costs no
    // flush of its own, and a crash can lose at most the batches since the last
    // checkpoint, never the database. The window's thread only appends to the
    // log (no flush, not even of a new log's header); the checkpoints run on a
    // thread of their own with a connection that flushes the log before copying
    // it into the database and the database before the log is reused.
    // A new, empty database turns into a logged one without a flush: it has
    // nothing to lose. One with pages is turned over with the default flushes.
    if (fresh)
        sqlite3_exec(mDB, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(mDB, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(mDB, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    // Setting a hook replaces SQLite's automatic checkpoint on this connection, which would
    // otherwise run inside a commit on the window's thread. It is registered before the table is
    // created, so the commits below count as well.
    sqlite3_wal_hook(mDB, &HistoryStore::walCommitted, this);

    if (!execute(kCreateTable) || !execute(kCreateIndex))
        return false;

    bool imported = false;
    {
        Statement version(mDB, "PRAGMA user_version");
        // A user_version other than 0 marks the import as done. It stays 0 when the old database
        // is absent or the import fails, so the next opening looks again.
        if (version && version.step() == SQLITE_ROW && sqlite3_column_int(version.get(), 0) != 0)
            imported = true;
    }
    if (!imported) {
        std::string places = Paths::join(mProfileDir, "places.sqlite");
        if (FileUtil::isRegularFile(places))
            importParunHistoryFrom(places);
    }

    expireOldEntries();
    mDatabaseReady = true;
    return true;
}

// SQLite calls this after a commit with the number of pages now in the log. It returns SQLITE_OK
// because another value would be reported as the result of a commit that has already happened.
int HistoryStore::walCommitted(void* store, sqlite3*, const char*, int pages)
{
    if (pages >= kCheckpointPages)
        static_cast<HistoryStore*>(store)->startCheckpoint();
    return SQLITE_OK;
}

void HistoryStore::startCheckpoint()
{
    // Lets one checkpoint run at a time. A request made meanwhile is dropped, and a later commit
    // asks again if the log is still long.
    if (mCheckpointing.exchange(true))
        return;
    // The flag was clear, so the previous thread has finished its work and the join hardly waits.
    // It is still needed, as assigning to a joinable std::thread ends the program.
    if (mCheckpointer.joinable())
        mCheckpointer.join();
    // The thread gets its own copy of the path and a pointer to the flag, a member of the store,
    // so it must be joined before the store is destroyed. Clearing the flag is its last step.
    mCheckpointer = std::thread([path = mPath, done = &mCheckpointing] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 250);
            sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            // Passive: the window's thread may go on writing meanwhile.
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        sqlite3_close_v2(db);
        *done = false;
    });
}

bool HistoryStore::execute(const char* sql)
{
    char* message = nullptr;
    if (!mDB || sqlite3_exec(mDB, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        reportDatabaseError();
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool HistoryStore::importParunHistoryFrom(const std::string& path)
{
    // The predecessor may still run and hold its database locked, or keep recent
    // pages in its write-ahead log: read a private, immutable copy.
    bool ok = false;
    // Declared outside the loop so that it outlives the select statement prepared on its handle.
    QVLegacyDatabase legacy(path);
    sqlite3* places = legacy.handle();
    bool began = false;
    // Runs once; each break leads to the shared clean-up below. Leaving the block finalizes both
    // statements before any rollback.
    do {
        if (!places)
            break;

        Statement select(places, kImportSelect);
        if (!select)
            break;
        char* message = nullptr;
        if (sqlite3_exec(mDB, "BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK) {
            sqlite3_free(message);
            break;
        }
        began = true;
        Statement insert(mDB, kImportInsert);
        if (!insert)
            break;
        int rc;
        bool failed = false;
        while ((rc = select.step()) == SQLITE_ROW) {
            // The insert statement is reused for each row, and SQLite requires a reset before new
            // values can be bound.
            sqlite3_reset(insert.get());
            sqlite3_clear_bindings(insert.get());
            for (int i = 0; i < 6; ++i)
                sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(select.get(), i));
            if (insert.step() != SQLITE_DONE) {
                failed = true;
                break;
            }
        }
        // The loop also ends when reading fails, so only SQLITE_DONE proves that all rows were
        // read. Otherwise the whole import is rolled back.
        if (failed || rc != SQLITE_DONE)
            break;
        // Set inside the transaction, so the imported rows and the mark that stops a second import
        // are saved together or not at all.
        if (sqlite3_exec(mDB, "PRAGMA user_version=1", nullptr, nullptr, nullptr) != SQLITE_OK)
            break;
        if (sqlite3_exec(mDB, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            break;
        began = false;
        ok = true;
    } while (false);
    if (began)
        sqlite3_exec(mDB, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!ok)
        Log::warning("Couldn't import legacy history; will retry on next launch");
    return ok;
}

void HistoryStore::expireOldEntries()
{
    std::optional<int> days = LocationSettings::intPref(LocationSettings::kHistoryLifetimeDaysPref);
    // Without a lifetime, or with one of zero or less, pages are kept for good.
    if (!days || *days <= 0)
        return;
    Statement del(mDB, kExpire);
    if (!del) {
        reportDatabaseError();
        return;
    }
    // Whole days of 86400 seconds: the local clock's daylight-saving changes
    // move neither end of a lifetime.
    del.bindDouble(1, mClock() - double(*days) * 86400.0);
    if (del.step() != SQLITE_DONE)
        reportDatabaseError();
}

void HistoryStore::addVisitToURL(const std::string& url)
{
    if (url.empty())
        return;
    // The time is taken when the visit is queued, so a write delayed by retries keeps the real
    // time of the visit.
    queueWrite(Value::dictionary({{"kind", "visit"}, {"url", url}, {"time", mClock()}}));
}

void HistoryStore::setTitle(const std::optional<std::string>& title, const std::string& url)
{
    if (!title || url.empty())
        return;
    queueWrite(Value::dictionary({{"kind", "title"}, {"url", url}, {"title", *title}}));
}

void HistoryStore::removeURL(const std::string& url)
{
    if (url.empty())
        return;
    queueWrite(Value::dictionary({{"kind", "remove"}, {"url", url}}));
}

void HistoryStore::removeAllEntries()
{
    // Waiting writes would be deleted by the clear anyway. Those already applied but not committed
    // are in the table and go with its rows.
    mPendingWrites.clear();
    queueWrite(Value::dictionary({{"kind", "clear"}}));
}

void HistoryStore::queueWrite(Value record)
{
    mPendingWrites.push_back(std::move(record));
    // A write queued by a receiver of a change notification joins the flush under way.
    if (!mFlushing)
        applyPendingWrites();
}

// Commits at once instead of on the next run loop turn. It returns false when called from a
// notification receiver during a flush, as the queue is then still being worked through.
bool HistoryStore::flushPendingWrites()
{
    if (mFlushing)
        return false;
    return applyPendingWrites() && commitBatch();
}

// The first write of a run loop turn opens the transaction and schedules its commit; later ones
// join it. IMMEDIATE takes the write lock here, so another writer causes a failure before any
// record has been applied.
bool HistoryStore::beginBatch()
{
    if (mInTransaction)
        return true;
    char* message = nullptr;
    if (sqlite3_exec(mDB, "BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK) {
        sqlite3_free(message);
        reportDatabaseError();
        return false;
    }
    mInTransaction = true;
    RunLoop::performAfterDelay(this, 0, [this] { commitBatch(); }, kCommitKey);
    return true;
}

bool HistoryStore::commitBatch()
{
    if (!mInTransaction)
        return true;
    RunLoop::cancelPreviousPerformRequests(this, kCommitKey);
    mInTransaction = false;
    char* message = nullptr;
    if (sqlite3_exec(mDB, "COMMIT", nullptr, nullptr, &message) == SQLITE_OK) {
        mBatch.clear();
        return true;
    }
    sqlite3_free(message);
    // Reported before the rollback, which would overwrite the error code of the failed commit.
    reportDatabaseError();
    sqlite3_exec(mDB, "ROLLBACK", nullptr, nullptr, nullptr);
    // The batch goes back ahead of what came after it, to be written again.
    for (auto it = mBatch.rbegin(); it != mBatch.rend(); ++it)
        mPendingWrites.push_front(std::move(*it));
    mBatch.clear();
    scheduleRetry();
    return false;
}

bool HistoryStore::applyPendingWrites()
{
    if (mFlushing)
        return false;
    struct Guard {
        bool& flag;
        Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(mFlushing);

    // SQLite may fall back to a read-only connection when the file cannot be written. It is opened
    // again only when there is something to write, since reads work as they are.
    bool needsOpen = !mDatabaseReady || (!mPendingWrites.empty() && mDB && sqlite3_db_readonly(mDB, "main") == 1);
    if (needsOpen) {
        if (!openDatabase()) {
            scheduleRetry();
            return false;
        }
        // Opening may have imported or expired pages without announcing them, so observers are
        // told to read everything again. Writes they queue in response are handled by the loop
        // below.
        postChange(kReloaded, nullptr);
    }
    while (!mPendingWrites.empty()) {
        if (!beginBatch()) {
            scheduleRetry();
            return false;
        }
        // Taken off first: a receiver of the change notification may queue writes
        // or clear the queue while this record is being announced.
        Value record = std::move(mPendingWrites.front());
        mPendingWrites.pop_front();
        if (!applyWrite(record)) {
            // Put back before the commit: if that fails too, commitBatch() places the earlier
            // records in front of this one and the order holds.
            mPendingWrites.push_front(std::move(record));
            commitBatch(); // what was written before stays written
            scheduleRetry();
            return false;
        }
        // Kept until the commit succeeds, because a rollback undoes the write and the record is
        // then needed again.
        mBatch.push_back(std::move(record));
    }
    RunLoop::cancelPreviousPerformRequests(this, kRetryKey);
    mRetryScheduled = false;
    LocationSettings::clearError(mPath);
    return true;
}

// Tells a missing page from a failed read: both return nothing, but only the latter sets failed.
// It sees rows of the open batch because it uses the same connection.
std::optional<Value> HistoryStore::readEntry(const std::string& url, bool* failed)
{
    *failed = false;
    if (!mDatabaseReady)
        return std::nullopt;
    Statement select(mDB, kSelectOne);
    if (!select) {
        *failed = true;
        reportDatabaseError();
        return std::nullopt;
    }
    select.bindText(1, url);
    int rc = select.step();
    if (rc == SQLITE_ROW)
        return entryFromRow(select.get());
    if (rc != SQLITE_DONE) {
        *failed = true;
        reportDatabaseError();
    }
    return std::nullopt;
}

std::vector<Value> HistoryStore::allEntries()
{
    std::vector<Value> entries;
    if (!mDatabaseReady)
        return entries;
    Statement select(mDB, kSelectAll);
    if (!select) {
        reportDatabaseError();
        return entries;
    }
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        entries.push_back(entryFromRow(select.get()));
    if (rc != SQLITE_DONE)
        reportDatabaseError();
    return entries;
}

// Uses a connection of its own and no state of the store, so it can run on another thread while
// the store writes. Call flushPendingWrites() first if the latest writes must be included. A
// cancelled or failed read returns false and may leave some rows in the vector.
bool HistoryStore::readAllRows(const std::string& path, std::vector<HistoryRow>& rows, const std::atomic<bool>* cancelled)
{
    rows.clear();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 250);
    int rc = SQLITE_ERROR;
    {
        Statement select(db, kSelectAll);
        if (select) {
            while ((rc = select.step()) == SQLITE_ROW) {
                if (cancelled && cancelled->load(std::memory_order_relaxed)) {
                    rc = SQLITE_INTERRUPT;
                    break;
                }
                sqlite3_stmt* s = select.get();
                rows.push_back(HistoryRow{columnText(s, 0), columnText(s, 1), std::uint32_t(std::int32_t(sqlite3_column_int(s, 2))),
                                          sqlite3_column_double(s, 3), sqlite3_column_double(s, 4)});
            }
        }
    }
    sqlite3_close_v2(db);
    return rc == SQLITE_DONE;
}

std::optional<Value> HistoryStore::entryForURL(const std::string& url)
{
    bool failed;
    return readEntry(url, &failed);
}

// Runs one record and announces what it did. False means nothing was announced, and the caller
// puts the record back to be tried again.
bool HistoryStore::applyWrite(const Value& record)
{
    const std::string& kind = record.get("kind").asString();
    const std::string& url = record.get("url").asString();
    bool hasURL = record.has("url");

    std::optional<Value> before;
    if (hasURL) {
        bool failed;
        // The old row decides between added and changed for a visit, and it is what a removal
        // announces, since the row can no longer be read afterwards.
        before = readEntry(url, &failed);
        if (failed)
            return false; // the announcement would be wrong without the old row
    }

    const char* sql = kind == "visit" ? kVisit : kind == "title" ? kTitle : kind == "remove" ? kRemove : kClear;
    Statement stmt(mDB, sql);
    if (!stmt) {
        reportDatabaseError();
        return false;
    }
    if (hasURL)
        stmt.bindText(1, url);
    if (kind == "visit")
        stmt.bindDouble(2, record.get("time").asReal());
    else if (kind == "title")
        stmt.bindText(2, record.get("title").asString());
    if (stmt.step() != SQLITE_DONE) {
        reportDatabaseError();
        return false;
    }
    int changes = sqlite3_changes(mDB);

    if (kind == "visit") {
        if (auto after = entryForURL(url))
            postChange(before ? kEntryChanged : kEntryAdded, &*after);
    } else if (kind == "title") {
        if (changes > 0) {
            if (auto after = entryForURL(url))
                postChange(kEntryChanged, &*after);
        }
    } else if (kind == "remove") {
        // Removing a page that was not there succeeds silently.
        if (before)
            postChange(kEntryRemoved, &*before);
    } else {
        postChange(kAllCleared, nullptr);
    }
    return true;
}

void HistoryStore::scheduleRetry()
{
    // At most one retry waits at a time, so repeated failures do not pile up timers.
    if (mRetryScheduled)
        return;
    mRetryScheduled = true;
    RunLoop::performAfterDelay(this, kRetryInterval, [this] { retryPendingWrites(); }, kRetryKey);
}

void HistoryStore::retryPendingWrites()
{
    RunLoop::cancelPreviousPerformRequests(this, kRetryKey);
    mRetryScheduled = false;
    // Also useful with an empty queue: if the database is not ready, the flush opens it and
    // announces the reload.
    flushPendingWrites();
}

// Reads the last error of the connection, so it has to be called before another SQLite call
// replaces it. Without a connection the error counts as a failure to open.
void HistoryStore::reportDatabaseError()
{
    long code = mDB ? sqlite3_errcode(mDB) : SQLITE_CANTOPEN;
    Error error(kHistorySQLiteErrorDomain, code, localizedString("HistorySaveFailedDetail"));
    error.userInfo.set("NSLocalizedDescription", localizedString("HistorySaveFailedDetail"));
    LocationSettings::reportError(error, mPath);
}

// The entry is copied into the notification, so the caller's value may go away afterwards. A
// reload or a clear carries only the type.
void HistoryStore::postChange(int type, const Value* entry)
{
    Dictionary info;
    info[kHistoryStoreChangeTypeKey] = type;
    if (entry)
        info[kHistoryStoreEntryKey] = *entry;
    NotificationCenter::defaultCenter().post(kHistoryStoreChangedNotification, this, Value(std::move(info)));
}

} // namespace orvane
