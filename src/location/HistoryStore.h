#pragma once
// The persistent record of visited pages: an SQLite database "history.sqlite" in
// the profile folder. Every write goes through an in-memory queue that is applied
// at once (and announced) inside a transaction that is committed when the main
// loop next turns, so a burst of changes costs one commit; after a failure the
// queue is retried every 5 seconds, so a locked, missing or read-only database
// never loses a visit already recorded in memory.

#include "location/HistoryCalendar.h"
#include "platform/Value.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace orvane {

// The dictionary form of one history row.
constexpr const char* kHistoryEntryURLKey = "url";
constexpr const char* kHistoryEntryTitleKey = "title";
constexpr const char* kHistoryEntryVisitCountKey = "visitCount";
constexpr const char* kHistoryEntryFirstVisitKey = "firstVisit";
constexpr const char* kHistoryEntryLastVisitKey = "lastVisit";

// Posted synchronously after every applied write; object the store.
constexpr const char* kHistoryStoreChangedNotification = "HistoryStoreChanged";
constexpr const char* kHistoryStoreChangeTypeKey = "type";
constexpr const char* kHistoryStoreEntryKey = "entry";

constexpr const char* kHistorySQLiteErrorDomain = "OrvaneSQLite";

// One history row as plain data, for readers off the window's thread.
struct HistoryRow {
    std::string url;
    std::string title;
    std::uint32_t visitCount = 0;
    double firstVisit = 0;
    double lastVisit = 0;
};

class HistoryStore {
public:
    enum ChangeType { kEntryAdded = 0, kEntryChanged = 1, kEntryRemoved = 2, kAllCleared = 3, kReloaded = 4 };

    // The application's store over the profile folder, made (and opened) on first use.
    static HistoryStore& sharedHistoryStore();

    // A store over "history.sqlite" in `profileDir`, reading the time from `clock`.
    // Opens the database at once; when that fails a retry is scheduled.
    explicit HistoryStore(std::string profileDir, HistoryClock clock = systemHistoryClock());
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Whether a page at this address is kept in history (http, https and file pages).
    static bool shouldRecordVisitToURL(const std::string& url);
    // The typed-address and page-load road's entry point: records a visit when the
    // address qualifies.
    void recordVisit(const std::string& url);

    void addVisitToURL(const std::string& url);
    // A missing title is ignored; an empty one is written.
    void setTitle(const std::optional<std::string>& title, const std::string& url);
    void removeURL(const std::string& url);
    // Drops writes still waiting, then deletes every row.
    void removeAllEntries();

    // Applies and commits everything pending; true when nothing is left pending.
    bool flushPendingWrites();

    // History entries, newest last visit first (empty while the database is not ready).
    std::vector<Value> allEntries();
    std::optional<Value> entryForURL(const std::string& url);
    // Reads every row of the database at `path`, newest last visit first, through
    // a read-only connection of the caller's own, so any thread may call it; sees
    // what the store has committed. False when the database could not be read or
    // `cancelled` became true.
    static bool readAllRows(const std::string& path, std::vector<HistoryRow>& rows,
                            const std::atomic<bool>* cancelled = nullptr);

    const std::string& path() const { return mPath; }
    bool isDatabaseReady() const { return mDatabaseReady; }
    std::size_t pendingWriteCount() const { return mPendingWrites.size(); }
    bool isRetryScheduled() const { return mRetryScheduled; }
    // The delay between retries, in seconds.
    static constexpr double kRetryInterval = 5.0;
    // Log pages after which a checkpoint copies the log into the database.
    static constexpr int kCheckpointPages = 1000;
    // Retries now, as the delayed retry would.
    void retryPendingWrites();

private:
    bool openDatabase();
    void closeDatabase();
    bool execute(const char* sql);
    bool importParunHistoryFrom(const std::string& path);
    void expireOldEntries();
    bool applyWrite(const Value& record);
    bool applyPendingWrites();
    bool beginBatch();
    bool commitBatch();
    void queueWrite(Value record);
    void scheduleRetry();
    void reportDatabaseError();
    void postChange(int type, const Value* entry);
    std::optional<Value> readEntry(const std::string& url, bool* failed);
    // After each commit: starts a checkpoint once the log holds enough pages.
    static int walCommitted(void* store, sqlite3* db, const char* name, int pages);
    void startCheckpoint();

    sqlite3* mDB = nullptr;
    std::string mPath;
    std::deque<Value> mPendingWrites;
    std::vector<Value> mBatch; // applied in the open transaction, not yet committed
    bool mInTransaction = false;
    bool mRetryScheduled = false;
    bool mDatabaseReady = false;
    bool mFlushing = false;
    std::string mProfileDir;
    HistoryClock mClock;
    std::thread mCheckpointer;
    std::atomic<bool> mCheckpointing{false};
};

} // namespace orvane
