/*
 * Keeps the reading list in an SQLite library, with each captured page as a file in a folder
 * beside it. Opening checks an existing library first, sets a damaged one aside and then applies
 * the schema. Edits to entries run between begin and endTransaction, which commits and posts the
 * change notification or rolls back. A capture is tracked in the jobs table: adding an address
 * queues a job, beginCaptureForEntry gives it a fresh token, and finishCapture or failCapture
 * finds the entry by that token. archiveForEntry hands a copy back only after checking its
 * metadata, size and hash.
 */
#include "web/readinglist/QVReadingListStore.h"

#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "profile/ProfilePersistence.h"
#include "toolkit/StringExtras.h"
#include "web/core/QVURL.h"

#include <glib.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace orvane {

namespace {

constexpr const char* kSnapshotsFolder = "Snapshots";

// The code is either one of the store's own or an SQLite result code, which is what lets
// checkLibrary tell damage from other failures.
Error storeError(long code, const std::string& message) { return Error(QVReadingListErrorDomain, code, message); }

std::string newUUID() { return StringUtils::stringWithUUID().value_or(""); }

std::string sha256Hex(const void* bytes, std::size_t length)
{
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, static_cast<const guchar*>(bytes), length);
    std::string result = hex ? hex : "";
    g_free(hex);
    return result;
}

std::string relativeSnapshotPath(const std::string& id) { return std::string(kSnapshotsFolder) + "/" + id + ".webarchive"; }

// Accepts 36 characters with hyphens at 8, 13, 18 and 23 and hex digits elsewhere. Such text holds
// no slash or dot, so a snapshot path built from it can't lead out of the snapshots folder.
bool isCanonicalUUID(const std::string& s)
{
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? s[i] != '-' : !g_ascii_isxdigit(s[i]))
            return false;
    }
    return true;
}

// Flushes a file (or folder) to stable storage; opened without following a link.
bool flushPath(const std::string& path, bool directory, Error* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return fail(error, Error::posix(errno, path));
    if (::fsync(fd) != 0) {
        // close() may change errno, so the value left by fsync is kept first.
        int saved = errno;
        ::close(fd);
        return fail(error, Error::posix(saved, path));
    }
    ::close(fd);
    return true;
}

const char* const kSchema[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=FULL",
    "PRAGMA fullfsync=ON",
    "PRAGMA foreign_keys=ON",
    "BEGIN IMMEDIATE",
    "CREATE TABLE IF NOT EXISTS entries(id TEXT PRIMARY KEY,url TEXT NOT NULL,title TEXT NOT NULL,added REAL NOT NULL,read INTEGER NOT NULL "
    "DEFAULT 0,star INTEGER NOT NULL DEFAULT 0,deleted INTEGER NOT NULL DEFAULT 0,state TEXT NOT NULL,error TEXT NOT NULL DEFAULT '',finalURL "
    "TEXT,snapshot TEXT,captured REAL)",
    "DROP INDEX IF EXISTS active_url",
    "CREATE INDEX IF NOT EXISTS active_url_lookup ON entries(url) WHERE deleted=0",
    "CREATE TABLE IF NOT EXISTS jobs(entry TEXT PRIMARY KEY REFERENCES entries(id),token TEXT UNIQUE NOT NULL,state TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS snapshots(id TEXT PRIMARY KEY,path TEXT NOT NULL,size INTEGER NOT NULL,hash TEXT NOT NULL,format TEXT NOT "
    "NULL,version INTEGER NOT NULL)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5(id UNINDEXED,title,url,body,tokenize='unicode61 remove_diacritics 2')",
    "UPDATE entries SET state='failed',error='Capture interrupted. Open the live page and retry.' WHERE id IN (SELECT entry FROM jobs WHERE "
    "state='capturing')",
    "UPDATE jobs SET state='failed' WHERE state='capturing'",
    "PRAGMA user_version=1",
    "COMMIT",
};

// The columns of the entries table, by their exact names.
const char* const kEntryColumns[] = {"id",    "url",   "title",    "added",    "read",     "star",
                                     "deleted", "state", "error", "finalURL", "snapshot", "captured"};

bool isDamageCode(long code)
{
    // Extended result codes keep the primary code in their low byte: 267, a damaged virtual table,
    // is 256 + 11, and 267 & 0xff gives 11, SQLITE_CORRUPT.
    int primary = int(code) & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Moves a damaged library aside as "<file>.corrupt-<UUID>", its write-ahead log and
// its index first (a log left behind would be replayed into the next library).
// Answers the copy's path.
std::optional<std::string> keepDamagedLibrary(const std::string& path, Error* error)
{
    std::string copy = path + ".corrupt-" + newUUID();
    std::vector<std::string> moved;
    for (const char* suffix : {"-wal", "-shm", ""}) {
        if (!FileUtil::fileExists(path + suffix))
            continue;
        // Each suffix goes to the end of the new name too, so the copy and its log still belong
        // together for SQLite. If one move fails, those already made are undone, leaving the
        // library under its old names.
        if (!FileUtil::moveFile(path + suffix, copy + suffix, error)) {
            for (const std::string& back : moved)
                FileUtil::moveFile(copy + back, path + back);
            return std::nullopt;
        }
        moved.push_back(suffix);
    }
    return copy;
}

} // namespace

// Runs before the schema is applied, so a library that is refused or found damaged isn't altered
// by those statements. It goes from the version through the integrity of the file to the columns
// of the entries table.
QVReadingListStore::LibraryCheck QVReadingListStore::checkLibrary(Error* error)
{
    // A statement that fails on damage finds the library damaged; any other failure
    // (a busy or unreadable file) leaves it as it is.
    auto verdict = [&](const Error& failure) {
        if (isDamageCode(failure.code))
            return LibraryCheck::Damaged;
        fail(error, failure);
        return LibraryCheck::Failed;
    };
    Error failure;
    // Opening a connection doesn't yet read the file, so this is the first statement to touch its
    // contents; a file that isn't a database fails here with SQLITE_NOTADB.
    auto version = rows("PRAGMA user_version", {}, &failure);
    if (!version)
        return verdict(failure);
    // A new file reports 0 and the schema sets 1, so both pass, while 2 or more is refused rather
    // than treated as damage.
    if (version->empty() || !version->front().count("user_version") || version->front()["user_version"].asInteger() >= 2)
        return LibraryCheck::Unsupported;
    // A check that finds damage may answer rows and then fail: both count.
    auto check = rows("PRAGMA quick_check", {}, &failure);
    if (!check)
        return verdict(failure);
    // A sound library answers a single row reading "ok"; other answers list what is wrong.
    if (check->size() != 1 || check->front()["quick_check"].asString() != "ok")
        return LibraryCheck::Damaged;
    auto tables = rows("SELECT count(*) AS tables FROM sqlite_master", {}, &failure);
    if (!tables)
        return verdict(failure);
    // Without this exit a new file would count as damaged, because table_info answers no columns
    // for a table that doesn't exist yet.
    if (!tables->empty() && tables->front()["tables"].asInteger() == 0)
        return LibraryCheck::Usable; // a new library
    auto columns = rows("PRAGMA table_info(entries)", {}, &failure);
    if (!columns)
        return verdict(failure);
    std::vector<std::string> names;
    for (auto& column : *columns)
        names.push_back(column["name"].asString());
    std::vector<std::string> expected(std::begin(kEntryColumns), std::end(kEntryColumns));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    // Sorting makes column order irrelevant, but a missing or extra column counts as damage. A
    // column added to the schema must therefore be added to kEntryColumns, and existing libraries
    // need it before this check or they will be set aside.
    return names == expected ? LibraryCheck::Usable : LibraryCheck::Damaged;
}

bool QVReadingListStore::openDatabase(const std::string& path, Error* error)
{
    // Creates the file when it is absent. SQLite can hand back a handle even when opening fails;
    // it stays in mDB for the destructor to close.
    if (sqlite3_open_v2(path.c_str(), &mDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail(error, storeError(QVReadingListErrorGeneral, "The reading-list database could not be opened."));
    // Until the library is known to be sound, closing it writes nothing into it.
    sqlite3_db_config(mDB, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return true;
}

void QVReadingListStore::closeDatabase()
{
    sqlite3_close_v2(mDB);
    // Cleared so that the destructor doesn't close the same handle again if reopening is never
    // reached.
    mDB = nullptr;
}

std::unique_ptr<QVReadingListStore> QVReadingListStore::initWithDirectory(const std::string& directory, Error* error)
{
    std::unique_ptr<QVReadingListStore> store(new QVReadingListStore);
    store->mDirectory = directory;
    if (!FileUtil::createDirectories(directory, error, 0700) || !FileUtil::createDirectories(directory + "/" + kSnapshotsFolder, error, 0700))
        return nullptr;
    std::string path = directory + "/library.sqlite";
    if (!store->openDatabase(path, error))
        return nullptr;
    switch (store->checkLibrary(error)) {
    case LibraryCheck::Usable:
        break;
    case LibraryCheck::Unsupported:
        fail(error, storeError(QVReadingListErrorGeneral, "This reading-list database has an unsupported version."));
        return nullptr;
    case LibraryCheck::Failed:
        return nullptr;
    case LibraryCheck::Damaged: {
        // Kept as it is beside a fresh library; the user is told once.
        store->closeDatabase();
        // The connection is closed by now, and openDatabase told it to leave the write-ahead log
        // alone, so the log is still there to be moved along with the library.
        auto copy = keepDamagedLibrary(path, error);
        if (!copy)
            return nullptr;
        ProfilePersistence::reportDamagedFile(path, *copy);
        // The path is free after the move, so this creates an empty library, which goes to the
        // schema without a second check.
        if (!store->openDatabase(path, error))
            return nullptr;
        break;
    }
    }
    // The library is accepted, so closing may again write the log back into it, as SQLite does by
    // default.
    sqlite3_db_config(store->mDB, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    for (const char* statement : kSchema) {
        if (sqlite3_exec(store->mDB, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail(error, storeError(sqlite3_errcode(store->mDB), sqlite3_errmsg(store->mDB)));
            return nullptr; // closing the connection discards the open transaction
        }
    }
    return store;
}

QVReadingListStore::~QVReadingListStore()
{
    if (mDB)
        sqlite3_close_v2(mDB);
}

// Runs one statement with its values bound to the question marks in order and collects each result
// row as a Dictionary keyed by column name. No rows gives an empty vector; nullopt means failure.
// Text after the first statement is not run, because prepare compiles just one.
std::optional<std::vector<Dictionary>> QVReadingListStore::rows(const std::string& sql, const Array& values, Error* error)
{
    sqlite3_stmt* statement = nullptr;
    auto failed = [&](int rc) -> std::optional<std::vector<Dictionary>> {
        // The message is read before finalizing, while the connection still describes this
        // failure. Finalizing a null statement, as after a failed prepare, does nothing.
        fail(error, storeError(rc, sqlite3_errmsg(mDB)));
        sqlite3_finalize(statement);
        return std::nullopt;
    };
    int rc = sqlite3_prepare_v2(mDB, sql.c_str(), int(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    int index = 1;
    for (const Value& value : values) {
        if (value.isNull()) {
            rc = sqlite3_bind_null(statement, index);
        } else if (value.isNumber()) {
            // Numbers are bound as reals, whole ones included. Columns declared INTEGER turn 1.0
            // back into the integer 1 when storing it, so a snapshot size written as a double is
            // read back as an integer, as archiveForEntry requires.
            rc = sqlite3_bind_double(statement, index, value.asReal());
        } else {
            const std::string& text = value.asString();
            if (text.size() > std::size_t(INT_MAX)) {
                fail(error, storeError(SQLITE_TOOBIG, "string or blob too big"));
                sqlite3_finalize(statement);
                return std::nullopt;
            }
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the text needn't outlive the
            // bind.
            rc = sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return failed(rc);
        ++index;
    }
    std::vector<Dictionary> result;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Dictionary row;
        int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(statement, c);
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_TEXT: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                // The byte count is asked for after the text, so that it measures the UTF-8 form
                // just fetched. Text that is invalid UTF-8 or contains a zero byte is left out of
                // the row, while empty text is kept as an empty string.
                int length = sqlite3_column_bytes(statement, c);
                if (text && g_utf8_validate_len(text, gsize(length), nullptr))
                    row[name] = std::string(text, std::size_t(length));
                break;
            }
            case SQLITE_FLOAT:
                row[name] = sqlite3_column_double(statement, c);
                break;
            case SQLITE_INTEGER:
                row[name] = Value(static_cast<long long>(sqlite3_column_int64(statement, c)));
                break;
            // Null and blob columns get no key. Callers rely on this: count("snapshot") is 0 until
            // a copy has been saved, and the same holds for finalURL.
            default:
                break;
            }
        }
        result.push_back(std::move(row));
    }
    // The loop ends on any code but SQLITE_ROW, so a failure after some rows drops those rows and
    // reports the error.
    if (rc != SQLITE_DONE)
        return failed(rc);
    sqlite3_finalize(statement);
    return result;
}

bool QVReadingListStore::execute(const std::string& sql, const Array& values, Error* error)
{
    // Rows are stepped through and discarded, so success means the statement ran to its end.
    return rows(sql, values, error).has_value();
}

// IMMEDIATE takes the write lock at once, so what a method reads after this can't be changed by
// another connection before it writes.
bool QVReadingListStore::begin(Error* error) { return execute("BEGIN IMMEDIATE", {}, error); }

bool QVReadingListStore::endTransaction(bool commit, Error* error)
{
    // A failed COMMIT falls through to the rollback, so the connection doesn't stay inside a
    // transaction. The notification goes out after the commit, when listeners can read the new
    // state. The rollback gets no error argument, so the caller's error keeps the first cause.
    if (commit && execute("COMMIT", {}, error)) {
        NotificationCenter::defaultCenter().post(QVReadingListChanged, this);
        return true;
    }
    execute("ROLLBACK", {});
    return false;
}

bool QVReadingListStore::isAcceptableReadingListURL(const std::string& text)
{
    auto url = QVURL::parse(text);
    if (!url)
        return false;
    std::string scheme = url->lowerScheme();
    // Applied both to the address being added and to the one a capture ended at, so a redirect to
    // another scheme or to an address with credentials is refused as well.
    return (scheme == "http" || scheme == "https") && !url->host().empty() && !url->hasCredentials();
}

std::optional<Dictionary> QVReadingListStore::entryWithID(const std::string& identifier, Error* error)
{
    auto found = rows("SELECT * FROM entries WHERE id=?", {identifier}, error);
    if (!found || found->empty())
        return std::nullopt;
    return found->front();
}

std::optional<Dictionary> QVReadingListStore::addURL(const std::string& url, const std::string& title, Error* error)
{
    if (!isAcceptableReadingListURL(url)) {
        fail(error, storeError(QVReadingListErrorGeneral, "Only HTTP and HTTPS pages can be added to the reading list."));
        return std::nullopt;
    }
    if (!begin(error))
        return std::nullopt;
    // Looked up inside the write transaction, because the index doesn't enforce uniqueness. Among
    // several live entries the most recently added comes first and is the one returned.
    auto existing = rows("SELECT * FROM entries WHERE url=? AND deleted=0 ORDER BY added DESC,id DESC", {url}, error);
    if (!existing) {
        endTransaction(false, error);
        return std::nullopt;
    }
    if (!existing->empty()) {
        // Nothing was changed, so this commits directly instead of through endTransaction, which
        // would post a change notification. The title passed in is ignored for an existing entry.
        if (!execute("COMMIT", {}, error)) {
            execute("ROLLBACK", {});
            return std::nullopt;
        }
        return existing->front();
    }
    std::string id = newUUID();
    std::string storedTitle = title.empty() ? url : title;
    // The entry goes in before its job, since jobs.entry refers to entries(id) and foreign keys
    // are enforced. The search row starts with an empty body, so until a capture finishes only
    // title and address can match.
    bool ok = execute("INSERT INTO entries(id,url,title,added,state) VALUES(?,?,?,?,'pending')", {id, url, storedTitle, Date::now().secondsSince1970},
                      error) &&
              execute("INSERT INTO search(id,title,url,body) VALUES(?,?,?,'')", {id, storedTitle, url}, error) &&
              execute("INSERT INTO jobs(entry,token,state) VALUES(?,?,'queued')", {id, newUUID()}, error);
    if (!endTransaction(ok, error))
        return std::nullopt;
    // Read back so that the caller also gets the columns filled by defaults, such as read and star
    // at 0.
    return entryWithID(id, error);
}

std::optional<std::vector<Dictionary>> QVReadingListStore::entriesMatching(const std::string& search, std::int64_t readFilter, Error* error)
{
    std::string text = trimWhitespace(search);
    // A filter of -1 makes the first comparison true and admits both kinds; 0 keeps unread and 1
    // keeps read entries. The value is bound twice, once for each question mark.
    std::string sql = "SELECT * FROM entries WHERE deleted=0 AND (?=-1 OR read=?)";
    Array values{Value(double(readFilter)), Value(double(readFilter))};
    if (!text.empty()) {
        sql += " AND id IN (SELECT id FROM search WHERE search MATCH ?)";
        // Quoting makes the whole input one phrase, so FTS5 operators in it are plain text; inner
        // quotes are doubled, and the final star lets the last word match as a prefix. Typing say
        // "hi becomes "say ""hi"*.
        std::string phrase = "\"";
        for (char c : text) {
            phrase += c;
            if (c == '"')
                phrase += '"';
        }
        phrase += "\"*";
        values.push_back(phrase);
    }
    sql += " ORDER BY added DESC,id DESC";
    return rows(sql, values, error);
}

bool QVReadingListStore::setRead(bool read, bool starred, const std::string& entry, Error* error)
{
    if (!begin(error))
        return false;
    // Both flags are written together, so a caller changing one must pass the current value of the
    // other. An unknown or deleted id changes no row but still counts as success.
    bool ok = execute("UPDATE entries SET read=?,star=? WHERE id=? AND deleted=0", {read ? 1 : 0, starred ? 1 : 0, entry}, error);
    return endTransaction(ok, error);
}

bool QVReadingListStore::setDeleted(bool deleted, const std::vector<std::string>& entries, Error* error)
{
    if (!begin(error))
        return false;
    bool ok = true;
    // All ids share one transaction: the first failure stops the loop and undoes the changes to
    // those before it.
    for (const std::string& id : entries) {
        // A capture that was waiting or running ends as failed, with a note to retry, so a
        // restored entry doesn't look as if a capture were still under way.
        ok = execute("UPDATE entries SET deleted=?,state=CASE WHEN state IN ('pending','capturing') THEN 'failed' ELSE state END,error=CASE WHEN "
                     "state IN ('pending','capturing') THEN 'Capture cancelled. Open the live page and retry.' ELSE error END WHERE id=?",
                     {deleted ? 1 : 0, id}, error);
        // Deleting removes the job and with it the token, so a capture finishing later is refused.
        // Restoring adds a failed job under a new token, unless the entry has a saved copy or
        // already has a job.
        if (ok)
            ok = deleted ? execute("DELETE FROM jobs WHERE entry=?", {id}, error)
                         : execute("INSERT OR IGNORE INTO jobs(entry,token,state) SELECT id,?,'failed' FROM entries WHERE id=? AND snapshot IS NULL",
                                   {newUUID(), id}, error);
        if (!ok)
            break;
    }
    return endTransaction(ok, error);
}

std::optional<std::string> QVReadingListStore::beginCaptureForEntry(const std::string& entry, Error* error)
{
    if (!begin(error))
        return std::nullopt;
    auto found = rows("SELECT * FROM entries WHERE id=?", {entry});
    // An entry gets at most one saved copy, so one that has a snapshot can't be captured again,
    // nor can a deleted one.
    if (!found || found->empty() || found->front()["deleted"].asInteger() != 0 || found->front().count("snapshot")) {
        fail(error, storeError(QVReadingListErrorCannotCapture, "This entry already has a saved copy or has been deleted."));
        execute("ROLLBACK", {});
        return std::nullopt;
    }
    std::string token = newUUID();
    // The entry is the primary key of jobs, so REPLACE drops any earlier job along with its token.
    // If two captures of an entry are begun, only the later token can finish.
    bool ok = execute("INSERT OR REPLACE INTO jobs(entry,token,state) VALUES(?,?,'capturing')", {entry, token}, error) &&
              execute("UPDATE entries SET state='capturing',error='' WHERE id=?", {entry}, error);
    if (!endTransaction(ok, error))
        return std::nullopt;
    return token;
}

bool QVReadingListStore::failCapture(const std::string& token, const std::optional<std::string>& message, Error* error)
{
    if (!begin(error))
        return false;
    std::string text = message.value_or("Capture failed. Retry when the page is loaded.");
    // The entry is found through the token, so a token that was replaced or whose job is gone
    // changes nothing, yet the call succeeds. The job row stays, marked failed, and its token no
    // longer passes finishCapture.
    bool ok = execute("UPDATE entries SET state='failed',error=? WHERE deleted=0 AND id IN (SELECT entry FROM jobs WHERE token=?)", {text, token},
                      error) &&
              execute("UPDATE jobs SET state='failed' WHERE token=?", {token}, error);
    return endTransaction(ok, error);
}

bool QVReadingListStore::finishCapture(const QVPageCapture* capture, const std::string& token, Error* error)
{
    // Checked before the transaction begins, so a null or unusable capture leaves the job as it is
    // and the caller can still report it with failCapture.
    if (!capture || capture->webArchive().empty() || capture->webArchive().size() > kMaxSnapshotBytes ||
        !isAcceptableReadingListURL(capture->URL()))
        return fail(error, storeError(QVReadingListErrorGeneral, "The captured page is empty, too large or invalid."));
    if (!begin(error))
        return false;
    // The token alone isn't enough: the job must still be capturing and the entry not deleted. A
    // failed, finished, replaced or cancelled capture finds no row here.
    auto found = rows("SELECT entries.* FROM entries JOIN jobs ON entries.id=jobs.entry WHERE jobs.token=? AND jobs.state='capturing' AND deleted=0",
                      {token}, error);
    if (!found)
        return endTransaction(false, error);
    if (found->empty()) {
        fail(error, storeError(QVReadingListErrorStaleCapture, "This capture was cancelled or superseded."));
        // Null is passed so that the rollback leaves the stale-capture error just set.
        return endTransaction(false, nullptr);
    }
    Dictionary& entry = found->front();
    std::string id = newUUID();
    std::string relative = relativeSnapshotPath(id);
    std::string file = mDirectory + "/" + relative;
    const Data& archive = capture->webArchive();
    // The archive is on disk before the database refers to it: first the file's contents are
    // flushed, then the folder, which holds its name. The other order could leave a committed
    // entry without its file after a power loss.
    bool written = FileUtil::writeFileAtomically(file, std::string(archive.begin(), archive.end()), error, 0600) &&
                   flushPath(file, false, error) && flushPath(mDirectory + "/" + kSnapshotsFolder, true, error);
    std::string title = capture->title().empty() ? entry["title"].asString() : capture->title();
    // The chain stops at the first failure. The snapshot row, the entry, the search text and the
    // removal of the job are committed together, so an entry isn't marked ready without its
    // metadata. Search keeps the added address, while the final one goes to finalURL.
    bool ok = written &&
              execute("INSERT INTO snapshots(id,path,size,hash,format,version) VALUES(?,?,?,?,'webarchive',1)",
                      {id, relative, double(archive.size()), sha256Hex(archive.data(), archive.size())}, error) &&
              execute("UPDATE entries SET snapshot=?,captured=?,finalURL=?,title=?,state='ready',error='' WHERE id=?",
                      {id, capture->captureDate().secondsSince1970, capture->URL(), title, entry["id"].asString()}, error) &&
              execute("UPDATE search SET title=?,url=?,body=? WHERE id=?", {title, entry["url"].asString(), capture->text(), entry["id"].asString()},
                      error) &&
              execute("DELETE FROM jobs WHERE token=?", {token}, error);
    // A rollback doesn't reach the file system, so the file is removed by hand.
    if (!endTransaction(ok, error)) {
        FileUtil::removeFile(file);
        return false;
    }
    return true;
}

std::optional<Data> QVReadingListStore::archiveForEntry(const std::string& entry, Error* error)
{
    // Joining through entries.snapshot means an entry without a copy, a deleted one and an unknown
    // id all give no row.
    auto found = rows("SELECT snapshots.* FROM snapshots JOIN entries ON entries.snapshot=snapshots.id WHERE entries.id=? AND deleted=0", {entry},
                      error);
    if (!found)
        return std::nullopt;
    if (found->empty()) {
        fail(error, storeError(QVReadingListErrorGeneral, "No saved copy is available. Open the live page and retry saving."));
        return std::nullopt;
    }
    Dictionary& row = found->front();
    const Value& id = row["id"];
    const Value& size = row["size"];
    // The stored path must equal the one derived from a well-formed id, so an altered row can't
    // direct the read elsewhere. The size is bounded before any file is opened. A row failing here
    // leaves the entry's state unchanged.
    if (!id.isString() || !isCanonicalUUID(id.asString()) || row["format"].asString() != "webarchive" || !row["version"].isInteger() ||
        row["version"].asInteger() != 1 || !row["path"].isString() || row["path"].asString() != relativeSnapshotPath(id.asString()) ||
        !size.isInteger() || size.asInteger() < 0 || std::uint64_t(size.asInteger()) > kMaxSnapshotBytes) {
        fail(error, storeError(QVReadingListErrorGeneral, "The saved copy has invalid metadata."));
        return std::nullopt;
    }
    std::string path = mDirectory + "/" + row["path"].asString();
    std::optional<Data> data;
    struct stat info {};
    // lstat doesn't follow a link, so a link in the file's place fails the regular-file test.
    // Comparing sizes first spares hashing a file that can't match.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) == std::uint64_t(size.asInteger())) {
        if (GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, nullptr)) {
            const char* bytes = g_mapped_file_get_contents(mapped);
            std::size_t length = g_mapped_file_get_length(mapped);
            // The length is tested again on the mapping, as the file may have changed since lstat.
            // The bytes are copied because they go away with the mapping.
            if (length == std::uint64_t(size.asInteger()) && sha256Hex(bytes, length) == row["hash"].asString())
                data = Data(bytes, bytes + length);
            g_mapped_file_unref(mapped);
        }
    }
    if (data)
        return data;
    // A file that is gone, resized or altered marks the entry unavailable. This single UPDATE runs
    // outside begin and endTransaction, so the notification is posted here.
    execute("UPDATE entries SET state='unavailable',error='The saved copy is missing or damaged.' WHERE id=?", {entry});
    NotificationCenter::defaultCenter().post(QVReadingListChanged, this);
    fail(error, storeError(QVReadingListErrorGeneral, "The saved copy is missing or damaged. It has not been replaced with the live page."));
    return std::nullopt;
}

} // namespace orvane
