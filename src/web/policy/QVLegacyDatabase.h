#pragma once
// Read access to a database the predecessor browser left in the profile
// ("permissions.sqlite", "cookies.sqlite"). The file, with its "-wal" and
// "-journal" files, is copied to a private temporary folder, the copy's log is
// brought into it, and the copy is opened read-only and immutable, so nothing
// of ours can change, lock or journal the original.

#include <string>

typedef struct sqlite3 sqlite3;

namespace orvane {

class QVLegacyDatabase {
public:
    explicit QVLegacyDatabase(const std::string& path);
    ~QVLegacyDatabase();
    QVLegacyDatabase(const QVLegacyDatabase&) = delete;
    QVLegacyDatabase& operator=(const QVLegacyDatabase&) = delete;

    // Null when the file is missing or could not be copied or opened.
    sqlite3* handle() const { return mDb; }

private:
    sqlite3* mDb = nullptr;
    std::string mCopyDir;
};

} // namespace orvane
