#pragma once
// Bringing other browsers' bookmark files into the tree. The list of files the
// import dialog offers (where the browsers of a Linux desktop keep a bookmark
// file this program reads), and the request and result of one import, which
// runs on a thread of its own and is merged into the tree on the main thread
// (BookmarkManager::importBookmarks).
//
// Known files, tried in this order; each one found goes to the top of the list,
// so the last found is listed first and selected. "~" is the home folder; "the
// newest profile of F" is the most recently modified subfolder of F whose name
// does not start with ".".
//
//   "Netscape/Mozilla/SeaMonkey 1.x"  bookmarks.html in the newest profile of ~/.mozilla/default/
//                                      (Mozilla Suite and Netscape 6/7: ~/.mozilla/<profile>/<salt>.slt/)
//   "SeaMonkey 2"                     bookmarks.html in the newest profile of ~/.mozilla/seamonkey/
//   "Opera"                           ~/.opera/bookmarks.adr, else ~/.opera/opera6.adr (Opera 6 to 12)
//   "Mozilla Firefox 2"               the Firefox rule below
//
// Firefox rule: when the newest profile of ~/.mozilla/firefox/ holds
// places.sqlite (Firefox 3 and later keep their bookmarks there, which this
// program does not read), no Firefox entry is offered. Otherwise the first of
// ~/.mozilla/firefox/ and ~/.phoenix/default/ that has a profile at all decides:
// bookmarks.html in its newest profile is offered when it exists.
//
// Not listed, since their files are in formats no reader here takes (they can
// still be exported to a bookmark HTML file and chosen with "Choose File…"):
// Chromium and Chrome (JSON "Bookmarks"), Konqueror and Galeon (XBEL), GNOME Web
// (GVDB), Falkon (JSON), Midori (SQLite), Firefox 3 and later (places.sqlite).

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkImportLimits.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// An entry of the import dialog's list: a browser's name and its files.
struct BookmarkImportEntry {
    std::string title;
    std::vector<std::string> paths;
};

class BookmarkImportSources {
public:
    // The known files found below `home`, the last found first.
    static std::vector<BookmarkImportEntry> availableFiles(const std::string& home);
    // "bookmarks.html" or "places.sqlite" in the newest profile of a profiles
    // folder; nothing without a profile (the file itself need not exist).
    static std::optional<std::string> saltedBookmarkPathForProfile(const std::string& profilesFolder);
    static std::optional<std::string> saltedPlacesPathForProfile(const std::string& profilesFolder);
    // The title of the collection an entry's import makes.
    static std::string folderTitleForEntry(const std::string& entryTitle);
    // The title of the collection a file chosen in the open panel makes.
    static std::string chosenFileFolderTitle();
};

// The argument of the import thread: files and the titles of the folders made
// from them, in the same order ("path" and "title").
struct BookmarkImportRequest {
    std::vector<std::string> paths;
    std::vector<std::string> titles;
};

// What the import thread hands to the main thread.
struct BookmarkImportResult {
    bool flag = false;           // every file was read
    std::size_t index = 0;       // files read before the import stopped (the failing file's position)
    std::vector<std::string> paths;
    BookmarkFolderPtr folder;    // the import folder
    BookmarkImportLimits limits; // what was changed to keep the stored format's limits
    bool merged = false;         // the folder was added to the tree
    // The last path component of the file that failed, when one did.
    std::string failedFileName() const;
};

} // namespace orvane
