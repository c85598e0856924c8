#pragma once
// The reading list's library: one SQLite database ("library.sqlite", write-ahead
// log, full synchronous commits, a full-text index) with the saved entries, their
// capture jobs and snapshots, and the snapshot files (web archives) in "Snapshots"
// beside it. Every change is one transaction; a snapshot file is on disk before the
// transaction that names it commits; a snapshot is handed out only when its size and
// SHA-256 are what was stored. Main thread only.

#include "platform/Error.h"
#include "platform/Value.h"
#include "web/capture/QVPageCapture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace orvane {

inline constexpr const char* QVReadingListChanged = "QVReadingListChanged";
inline constexpr const char* QVReadingListErrorDomain = "OrvaneReadingList";
enum QVReadingListErrorCode { QVReadingListErrorGeneral = 1001, QVReadingListErrorCannotCapture = 1002, QVReadingListErrorStaleCapture = 1003 };

class QVReadingListStore {
public:
    static constexpr std::size_t kMaxSnapshotBytes = 134217728;

    // Opens (and makes) the library in `directory`; nothing on failure. A library
    // that is damaged, or whose entries table has other columns than this program
    // writes, is kept beside as "library.sqlite.corrupt-<UUID>" and announced as a
    // damaged profile file (ProfilePersistence), and a fresh library is used.
    static std::unique_ptr<QVReadingListStore> initWithDirectory(const std::string& directory, Error* error = nullptr);
    ~QVReadingListStore();
    QVReadingListStore(const QVReadingListStore&) = delete;
    QVReadingListStore& operator=(const QVReadingListStore&) = delete;

    const std::string& directory() const { return mDirectory; }

    // Nothing without an error when there is no such row.
    std::optional<Dictionary> entryWithID(const std::string& identifier, Error* error = nullptr);
    std::optional<Dictionary> addURL(const std::string& url, const std::string& title, Error* error = nullptr);
    // readFilter: -1 all, 0 unread only, 1 read only. Newest first.
    std::optional<std::vector<Dictionary>> entriesMatching(const std::string& search, std::int64_t readFilter, Error* error = nullptr);
    bool setRead(bool read, bool starred, const std::string& entry, Error* error = nullptr);
    bool setDeleted(bool deleted, const std::vector<std::string>& entries, Error* error = nullptr);
    std::optional<std::string> beginCaptureForEntry(const std::string& entry, Error* error = nullptr);
    bool failCapture(const std::string& token, const std::optional<std::string>& message, Error* error = nullptr);
    bool finishCapture(const QVPageCapture* capture, const std::string& token, Error* error = nullptr);
    std::optional<Data> archiveForEntry(const std::string& entry, Error* error = nullptr);

    // The address test of adding: http or https, a host, no user or password.
    static bool isAcceptableReadingListURL(const std::string& url);

    // One statement with its values bound in order: its rows (column name → value).
    std::optional<std::vector<Dictionary>> rows(const std::string& sql, const Array& values, Error* error = nullptr);
    bool execute(const std::string& sql, const Array& values, Error* error = nullptr);

private:
    enum class LibraryCheck { Usable, Damaged, Unsupported, Failed };

    QVReadingListStore() = default;
    bool openDatabase(const std::string& path, Error* error);
    void closeDatabase();
    // Whether the open database is a sound library of a version this program reads.
    LibraryCheck checkLibrary(Error* error);
    bool endTransaction(bool commit, Error* error);
    bool begin(Error* error);

    sqlite3* mDB = nullptr;
    std::string mDirectory;
};

} // namespace orvane
