#pragma once
// The add-bookmark sheet: a title, the folder to add to and, for several pages,
// whether to make a tab group of them; or the title of a new folder. Shown as a
// modal sheet on a browser window; made per use, it goes when it ends.

#include "bookmarks/AddBookmarkSheet.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class AddBookmarkDialogController {
public:
    // A new controller; it deletes itself when its sheet ends.
    static AddBookmarkDialogController* controller();
    // The sheet shown on a window, if any (its window's commands are suppressed meanwhile).
    static AddBookmarkDialogController* sheetOnWindow(GtkWindow* parent);
    static AddBookmarkDialogController* current();

    void setDefaultParentFolder(const BookmarkFolderPtr& folder, long index);
    void setDefaultTitle(const std::string& title) { mDefaultTitleOverride = title; }
    // Told the item made when the sheet was asked for by a manager view.
    void setRevealHandler(std::function<void(const BookmarkItemPtr&)> reveal) { mReveal = std::move(reveal); }
    // Told 1 (confirmed) or 0 (cancelled) when the sheet ends.
    void setDidEnd(std::function<void(int)> f) { mDidEnd = std::move(f); }

    void showDialogWithLocationsAndTitles(std::vector<AddBookmarkPage> pages, bool isFolder, GtkWindow* parent);
    void makeTabGroup(bool on);
    void confirmAddBookmark();
    void cancelAddBookmark();
    void parentFolderChanged();

    GtkWindow* window() const { return mWindow; }
    GtkWidget* titleField() const { return mTitleField; }
    GtkWidget* tabGroupCheckbox() const { return mTabGroupCheckbox; }
    GtkDropDown* folderPopup() const { return mParentFolderPopup; }
    // The folders the pop-up offers, in its order.
    const std::vector<std::pair<BookmarkFolderPtr, int>>& folders() const { return mFolders; }
    BookmarkFolderPtr selectedFolder() const;
    void selectFolder(const BookmarkFolderPtr& folder);

private:
    AddBookmarkDialogController() = default;
    ~AddBookmarkDialogController();
    void buildBookmarksFolderPopup();
    void end(int code);

    std::unique_ptr<AddBookmarkSheet> mSheet;
    GtkWindow* mWindow = nullptr;
    GtkWindow* mParent = nullptr;
    GtkWidget* mTitleField = nullptr;
    GtkDropDown* mParentFolderPopup = nullptr;
    GtkWidget* mTabGroupCheckbox = nullptr;
    BookmarkFolderPtr mInitialParentFolder;
    long mInitialParentFolderIndex = -1;
    std::optional<std::string> mDefaultTitleOverride;
    std::vector<std::pair<BookmarkFolderPtr, int>> mFolders;
    std::function<void(const BookmarkItemPtr&)> mReveal;
    std::function<void(int)> mDidEnd;
    bool mEnded = false;
};

} // namespace orvane
