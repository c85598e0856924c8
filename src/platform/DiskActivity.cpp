/*
 * Keeps process-wide counts of writes and flushes, split by main and other threads, plus a short
 * log of the main thread's own. FileUtil-style callers report through the plain functions; SQLite
 * reports through a file system layer that wraps each file the default one opens, counts writes
 * and syncs, and forwards every call. Both routes end in the same counting function, where one
 * mutex guards the counts and the log. The layer affects only databases opened after it is
 * installed.
 */
#include "platform/DiskActivity.h"

#include "platform/RunLoop.h"

#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace orvane::DiskActivity {

namespace {

constexpr std::size_t kMaxLogEntries = 512;

struct State {
    std::mutex lock;
    Counts counts;
    std::vector<Record> log;
};

State& state()
{
    static State* s = new State(); // never destroyed: writes may happen during exit
    return *s;
}

// The counters see every call, while the log skips a repeat of its last entry and stops growing
// when full. Write A, write A, sync A, write A on the main thread gives 3 writes and 1 sync, but
// the log holds write A, sync A, write A.
void count(const std::string& path, bool sync)
{
    const bool main = RunLoop::isMainThread();
    State& s = state();
    std::lock_guard guard(s.lock);
    if (sync)
        ++(main ? s.counts.mainThreadSyncs : s.counts.otherThreadSyncs);
    else
        ++(main ? s.counts.mainThreadWrites : s.counts.otherThreadWrites);
    if (!main || s.log.size() >= kMaxLogEntries)
        return;
    if (!s.log.empty() && s.log.back().path == path && s.log.back().sync == sync)
        return;
    s.log.push_back({path, sync});
}

// ---- SQLite: the default file system with counted writes and flushes

struct CountedFile {
    // SQLite sees only this member and casts its pointer back to the whole struct, so it must stay
    // first.
    sqlite3_file base;      // methods: kCountedMethods
    sqlite3_file* real;     // the default file system's file, allocated after this struct
    // A pointer because SQLite supplies raw memory for the file, in which no constructor runs;
    // made in countedOpen and deleted in countedClose.
    std::string* path;
};

sqlite3_vfs* gDefault = nullptr;
// One table per version of the methods the default system gives its files.
sqlite3_io_methods gCountedMethods[4];

sqlite3_file* realFile(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }

int countedClose(sqlite3_file* f)
{
    // Only the path is freed here: the memory of both files belongs to SQLite.
    auto* c = reinterpret_cast<CountedFile*>(f);
    int rc = c->real->pMethods ? c->real->pMethods->xClose(c->real) : SQLITE_OK;
    delete c->path;
    c->path = nullptr;
    return rc;
}
int countedRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return realFile(f)->pMethods->xRead(realFile(f), buf, n, off); }
int countedWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off)
{
    // Counted before the call is forwarded, so a write that fails is counted as well; countedSync
    // does the same.
    count(*reinterpret_cast<CountedFile*>(f)->path, false);
    return realFile(f)->pMethods->xWrite(realFile(f), buf, n, off);
}
int countedTruncate(sqlite3_file* f, sqlite3_int64 size) { return realFile(f)->pMethods->xTruncate(realFile(f), size); }
int countedSync(sqlite3_file* f, int flags)
{
    count(*reinterpret_cast<CountedFile*>(f)->path, true);
    return realFile(f)->pMethods->xSync(realFile(f), flags);
}
int countedFileSize(sqlite3_file* f, sqlite3_int64* size) { return realFile(f)->pMethods->xFileSize(realFile(f), size); }
int countedLock(sqlite3_file* f, int level) { return realFile(f)->pMethods->xLock(realFile(f), level); }
int countedUnlock(sqlite3_file* f, int level) { return realFile(f)->pMethods->xUnlock(realFile(f), level); }
int countedCheckReservedLock(sqlite3_file* f, int* out) { return realFile(f)->pMethods->xCheckReservedLock(realFile(f), out); }
int countedFileControl(sqlite3_file* f, int op, void* arg) { return realFile(f)->pMethods->xFileControl(realFile(f), op, arg); }
int countedSectorSize(sqlite3_file* f) { return realFile(f)->pMethods->xSectorSize(realFile(f)); }
int countedDeviceCharacteristics(sqlite3_file* f) { return realFile(f)->pMethods->xDeviceCharacteristics(realFile(f)); }
int countedShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return realFile(f)->pMethods->xShmMap(realFile(f), page, size, extend, out);
}
int countedShmLock(sqlite3_file* f, int offset, int n, int flags) { return realFile(f)->pMethods->xShmLock(realFile(f), offset, n, flags); }
void countedShmBarrier(sqlite3_file* f) { realFile(f)->pMethods->xShmBarrier(realFile(f)); }
int countedShmUnmap(sqlite3_file* f, int deleteFlag) { return realFile(f)->pMethods->xShmUnmap(realFile(f), deleteFlag); }
int countedFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) { return realFile(f)->pMethods->xFetch(realFile(f), off, n, out); }
int countedUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return realFile(f)->pMethods->xUnfetch(realFile(f), off, p); }

int countedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* c = reinterpret_cast<CountedFile*>(f);
    // SQLite allocates szOsFile bytes, which installDatabaseCounting enlarges to hold both
    // structs. With 8-byte pointers the wrapper takes 24 bytes, so the real file starts 24 bytes
    // in.
    c->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(CountedFile));
    c->real->pMethods = nullptr;
    // Stays null until the open has succeeded, so that after a failure SQLite does not call
    // countedClose on a file without a path.
    c->base.pMethods = nullptr;
    // The default system is given its own sqlite3_vfs, not the copy, and so finds its own pAppData
    // there.
    int rc = gDefault->xOpen(gDefault, name, c->real, flags, outFlags);
    if (rc != SQLITE_OK || !c->real->pMethods) {
        // SQLite calls xClose only on a file whose methods are set.
        if (c->real->pMethods)
            c->real->pMethods->xClose(c->real);
        return rc;
    }
    c->path = new std::string(name ? name : "(temporary database file)");
    // A file of the default system without the newer methods keeps its version.
    const int version = std::clamp(c->real->pMethods->iVersion, 1, 3);
    c->base.pMethods = &gCountedMethods[version];
    (void)vfs;
    return rc;
}

} // namespace

int syncDescriptor(int fd, const std::string& path)
{
    count(path, true);
    return ::fsync(fd);
}

bool syncFileSystemOf(const std::string& path)
{
    // Any descriptor on the file system will do for syncfs, so reading rights are enough. A path
    // that cannot be opened is not counted.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    count(path, true);
    bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

void noteWrite(const std::string& path) { count(path, false); }

Counts counts()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.counts;
}

std::vector<Record> mainThreadLog()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.log;
}

std::string summary()
{
    // Counts and log are read under two separate locks, as the mutex cannot be taken twice by one
    // thread. Work done by another thread in between may show in one and not the other.
    Counts c = counts();
    std::string out = "writes=" + std::to_string(c.mainThreadWrites) + " syncs=" + std::to_string(c.mainThreadSyncs) +
                      " other-writes=" + std::to_string(c.otherThreadWrites) +
                      " other-syncs=" + std::to_string(c.otherThreadSyncs);
    for (const Record& r : mainThreadLog())
        out += std::string(r.sync ? " sync:" : " write:") + r.path;
    return out;
}

void installDatabaseCounting()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gDefault = sqlite3_vfs_find(nullptr);
        if (!gDefault)
            return;
        const sqlite3_io_methods all{3,
                                             countedClose,
                                             countedRead,
                                             countedWrite,
                                             countedTruncate,
                                             countedSync,
                                             countedFileSize,
                                             countedLock,
                                             countedUnlock,
                                             countedCheckReservedLock,
                                             countedFileControl,
                                             countedSectorSize,
                                             countedDeviceCharacteristics,
                                             countedShmMap,
                                             countedShmLock,
                                             countedShmBarrier,
                                             countedShmUnmap,
                                             countedFetch,
                                             countedUnfetch};
        // Index 0 of the table stays unused, so that the version itself is the index.
        for (int version = 1; version <= 3; ++version) {
            sqlite3_io_methods m = all;
            m.iVersion = version;
            if (version < 2)
                m.xShmMap = nullptr, m.xShmLock = nullptr, m.xShmBarrier = nullptr, m.xShmUnmap = nullptr;
            if (version < 3)
                m.xFetch = nullptr, m.xUnfetch = nullptr;
            gCountedMethods[version] = m;
        }
        // Static because SQLite keeps the pointer after registration. Copying the default keeps
        // its other operations, such as deleting files, as they were.
        static sqlite3_vfs counted = *gDefault;
        counted.zName = "orvane-counted";
        counted.szOsFile = int(sizeof(CountedFile)) + gDefault->szOsFile;
        counted.xOpen = countedOpen;
        counted.pAppData = nullptr;
        // The 1 makes this the default file system, so databases opened without naming one pass
        // through it.
        sqlite3_vfs_register(&counted, 1);
    });
}

} // namespace orvane::DiskActivity
