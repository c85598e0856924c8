#pragma once
// What the add-bookmark sheet decides without its window: the title it
// proposes for the pages (one page, a tab group of all of them, or a new empty
// folder), the folders it offers and the one preselected (the folder confirmed
// last, remembered under "Last Selected Bookmark Folder"), and the items it
// makes when confirmed.

#include "bookmarks/BookmarkFolder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

struct AddBookmarkPage {
    std::string url;
    std::optional<std::string> title;
    bool primary = false; // the window's current tab
};

class AddBookmarkSheet {
public:
    static constexpr const char* kLastSelectedFolderKey = "Last Selected Bookmark Folder";

    // With `isFolder` the sheet makes a new empty folder and has no tab-group choice.
    AddBookmarkSheet(std::vector<AddBookmarkPage> pages, bool isFolder);

    // A page's title with every run of control characters made one space; its address when untitled.
    static std::string titleForBookmarking(const AddBookmarkPage& page);
    const AddBookmarkPage* primaryPage() const;
    const std::vector<AddBookmarkPage>& pages() const { return mPages; }
    bool isFolder() const { return mIsFolder; }
    // Whether the tab-group check box is offered (and enabled: more than one page).
    bool hasTabGroupChoice() const { return !mIsFolder; }
    bool tabGroupChoiceEnabled() const { return !mIsFolder && mPages.size() > 1; }
    const std::string& defaultTitle() const { return mDefaultTitle; }
    std::string tabGroupTitle() const;
    // The title after the check box changed: switched only while the field shows
    // one of the two proposals (the user has not typed another).
    std::string titleAfterTabGroupToggle(const std::string& shown, bool tabGroup) const;

    // The folders offered: every folder of the tree but the smart collections, depth first, with depth from 1.
    static std::vector<std::pair<BookmarkFolderPtr, int>> folderList();
    // The folder the pop-up preselects: the given default, else the folder
    // confirmed last (when it is still in the tree), else the manager's last used folder.
    static BookmarkFolderPtr folderToPreselect(const BookmarkFolderPtr& defaultParent);
    static BookmarkFolderPtr lastSelectedFolder();

    // Makes the items in the folder (at the end for -1), remembers the folder,
    // announces the new items; answers the item made (bookmark, group or folder).
    BookmarkItemPtr createBookmarks(const BookmarkFolderPtr& folder, long index, const std::string& title,
                                    bool tabGroup) const;

private:
    std::vector<AddBookmarkPage> mPages;
    bool mIsFolder;
    std::string mDefaultTitle;
};

} // namespace orvane
