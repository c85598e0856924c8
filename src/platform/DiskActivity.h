#pragma once
// The program's own record of its durable disk work: every flush to disk
// (fsync) and every file written through FileUtil or SQLite is counted here
// with the thread it ran on, so that the start-up can be checked for disk work
// on the window's thread without strace.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::DiskActivity {

struct Counts {
    std::uint64_t mainThreadWrites = 0;
    std::uint64_t otherThreadWrites = 0;
    std::uint64_t mainThreadSyncs = 0;
    std::uint64_t otherThreadSyncs = 0;
};

// One entry of the main thread's log: the path, and whether it was a flush.
struct Record {
    std::string path;
    bool sync = false;
};

// Flushes the descriptor to disk (fsync) and counts the flush; answers what
// fsync answered (0, or -1 with errno set).
int syncDescriptor(int fd, const std::string& path);
// Flushes the whole file system the path lives on (syncfs), counted as one flush.
bool syncFileSystemOf(const std::string& path);
// Counts one written file (a file replaced, or a database page written).
void noteWrite(const std::string& path);

Counts counts();
// The main thread's writes and flushes in order, a path written again in a row
// once (the first 512 entries).
std::vector<Record> mainThreadLog();
// "writes=W syncs=S other-writes=W2 other-syncs=S2", then each main-thread entry.
std::string summary();

// Makes every SQLite database opened afterwards count its writes and flushes
// here (a thin layer over the default file system of SQLite). Once per process.
void installDatabaseCounting();

} // namespace orvane::DiskActivity
