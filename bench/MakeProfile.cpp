// Writes a profile of a chosen size, to measure start-up and browsing with it:
//   make-profile FOLDER PAGES BOOKMARKS
// e.g. `build/bench/make-profile /tmp/big 100000 10000`, then
// `ORVANE_PROFILE_DIR=/tmp/big build/src/orvane`.

#include "BenchProfile.h"

#include "platform/FileUtil.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER PAGES BOOKMARKS\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    char* end = nullptr;
    const long pages = std::strtol(argv[2], &end, 10);
    const bool pagesOK = *end == '\0' && pages >= 0;
    const long bookmarks = std::strtol(argv[3], &end, 10);
    if (!pagesOK || *end != '\0' || bookmarks < 0 || pages > 10'000'000 || bookmarks > 10'000'000) {
        std::fprintf(stderr, "PAGES and BOOKMARKS are counts from 0 to 10000000\n");
        return 2;
    }
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        std::fprintf(stderr, "Cannot make %s\n", folder.c_str());
        return 1;
    }
    // The settings the history store reads are those of this profile.
    g_setenv("ORVANE_PROFILE_DIR", folder.c_str(), TRUE);
    std::printf("Writing %ld history pages into %s/history.sqlite\n", pages, folder.c_str());
    if (!orvane::bench::writeHistory(folder, int(pages), double(std::time(nullptr)))) {
        std::fprintf(stderr, "Could not write the history database\n");
        return 1;
    }
    std::printf("Writing %ld bookmarks into %s/bookmarks.plist\n", bookmarks, folder.c_str());
    if (!orvane::bench::writeBookmarks(folder, int(bookmarks))) {
        std::fprintf(stderr, "Could not write the bookmarks\n");
        return 1;
    }
    std::printf("Done\n");
    return 0;
}
