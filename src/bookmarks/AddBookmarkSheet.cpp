/*
 * Works out a proposed title when the sheet is constructed, then turns the confirmed title, folder
 * and position into bookmark items. The constructor fixes the default title, which the tab-group
 * title and the toggle logic build on. Confirming stores the folder's UUID in the user defaults,
 * and the preselection reads it back the next time. The bookmark tree is reached through the
 * shared manager without creating it, so its absence gives an empty list or null.
 */
#include "bookmarks/AddBookmarkSheet.h"

#include "toolkit/StringExtras.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "profile/AppStrings.h"

namespace orvane {

AddBookmarkSheet::AddBookmarkSheet(std::vector<AddBookmarkPage> pages, bool isFolder)
    : mPages(std::move(pages)), mIsFolder(isFolder)
{
    // Without pages, a sheet that is not for a folder keeps an empty default title.
    if (mIsFolder)
        mDefaultTitle = localizedString("NewBookmarkFolder");
    else if (const AddBookmarkPage* primary = primaryPage())
        mDefaultTitle = titleForBookmarking(*primary);
}

std::string AddBookmarkSheet::titleForBookmarking(const AddBookmarkPage& page)
{
    std::string out = stringByCollapsingControlCharacterRuns(page.title.value_or(""));
    return out.empty() ? page.url : out;
}

const AddBookmarkPage* AddBookmarkSheet::primaryPage() const
{
    // The first page marked primary wins, else the first page. The result points into mPages, so
    // it must not outlive the sheet.
    for (const auto& p : mPages)
        if (p.primary)
            return &p;
    return mPages.empty() ? nullptr : &mPages.front();
}

std::string AddBookmarkSheet::tabGroupTitle() const
{
    // The page title is an argument, never part of the format.
    return AppStrings::formatString(localizedString("defaultTabGroupTitle"),
                                    {std::to_string(mPages.size()), mDefaultTitle});
}

std::string AddBookmarkSheet::titleAfterTabGroupToggle(const std::string& shown, bool tabGroup) const
{
    // With the default "News", a field showing "My list" keeps "My list" whichever way the box is
    // switched.
    if (shown != mDefaultTitle && shown != tabGroupTitle())
        return shown;
    return tabGroup ? tabGroupTitle() : mDefaultTitle;
}

std::vector<std::pair<BookmarkFolderPtr, int>> AddBookmarkSheet::folderList()
{
    std::vector<std::pair<BookmarkFolderPtr, int>> out;
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    if (m && m->bookmarkRoot())
        m->bookmarkRoot()->buildFlatFolderList(out, 1);
    return out;
}

BookmarkFolderPtr AddBookmarkSheet::lastSelectedFolder()
{
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    auto uuid = UserDefaults::standard().optionalStringForKey(kLastSelectedFolderKey);
    if (!m || !m->bookmarkRoot() || !uuid || uuid->empty())
        return nullptr;
    // The stored UUID may name an item since removed or one that is no folder; the isFolder test
    // must precede the static cast.
    auto item = m->bookmarkRoot()->itemWithUUID(*uuid);
    return item && item->isFolder() && item->isChildOfItem(m->bookmarkRoot().get())
               ? std::static_pointer_cast<BookmarkFolder>(item)
               : nullptr;
}

BookmarkFolderPtr AddBookmarkSheet::folderToPreselect(const BookmarkFolderPtr& defaultParent)
{
    if (defaultParent)
        return defaultParent;
    if (auto last = lastSelectedFolder())
        return last;
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    return m ? m->lastUsedBookmarkFolder() : nullptr;
}

BookmarkItemPtr AddBookmarkSheet::createBookmarks(const BookmarkFolderPtr& folder, long index, const std::string& title,
                                                  bool tabGroup) const
{
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    // Refusing here, before the defaults are written, keeps a smart folder from becoming the
    // remembered one.
    if (!m || !folder || folder->isSmartFolder())
        return nullptr;
    UserDefaults::standard().setString(kLastSelectedFolderKey, folder->UUID());
    // Any negative index appends: in a folder of 4 items, -1 becomes 4.
    std::size_t at = index < 0 ? folder->count() : std::size_t(index);
    BookmarkItemPtr made;
    Date now = Date::now();
    if (mIsFolder) {
        made = folder->addBookmarkFolder(title, at, false);
        m->bookmarkItemsAdded({made});
    } else if (tabGroup && mPages.size() > 1) {
        auto group = folder->addBookmarkFolder(title, at, true);
        std::size_t i = 0;
        // Pages keep their order and own titles; the given title names only the group, which is
        // announced once it is filled.
        for (const auto& page : mPages)
            group->insertChild(Bookmark::bookmarkWithTitle(titleForBookmarking(page), page.url, now), i++, false);
        m->bookmarkItemsAdded({group});
        made = group;
    } else if (const AddBookmarkPage* primary = primaryPage()) {
        // A single bookmark is not put directly in the root, though folders and tab groups may be.
        if (folder->isRoot())
            return nullptr;
        auto bookmark = Bookmark::bookmarkWithTitle(title, primary->url, now);
        folder->insertChild(bookmark, at, false);
        m->bookmarkItemsAdded({bookmark});
        made = bookmark;
    }
    m->setLastUsedBookmarkFolder(folder);
    return made;
}

} // namespace orvane
