#pragma once
// The decisions of the bookmark manager view, the bookmark bar and their
// buttons over the bookmark tree, without any widget: which collection a
// manager page shows, the insertion point, deleting and arranging the
// selection, copying and pasting bookmarks through a pasteboard, validating
// drops, and what the outline's cells and tool tips show.
//
// Items named on a pasteboard by UUID come from outside the tree's owner: a
// UUID only ever looks up an item that already is in the tree.

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/RendezvousBookmark.h"
#include "platform/Pasteboard.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// Drag operations (the platform's values).
namespace BookmarkDragOperation {
inline constexpr unsigned None = 0;
inline constexpr unsigned Copy = 1;
inline constexpr unsigned Link = 2;
inline constexpr unsigned Generic = 4;
inline constexpr unsigned Move = 16;
inline constexpr unsigned Delete = 32;
// What a bookmark source offers inside the application and to others.
inline constexpr unsigned kLocalSourceMask = Copy | Generic | Move;          // 21
inline constexpr unsigned kOtherSourceMask = Copy | Link | Generic | Delete; // 39
} // namespace BookmarkDragOperation

// Tags of the arrange items: the low seven bits choose the order, 0x80 sorts descending.
enum : long {
    kArrangeByURLTag = 1,
    kArrangeByTitleTag = 2,
    kArrangeByKeywordTag = 4,
    kArrangeByDescriptionTag = 8,
    kArrangeByLastVisitTag = 16,
    kArrangeByVisitCountTag = 32,
    kArrangeByTypeTag = 64,
    kArrangeDescendingTagBit = 0x80,
};

class BookmarkViewRules {
public:
    // The user default naming the collection shown last.
    static constexpr const char* kSelectedContainerKey = "bookmarks_selected_container";
    static constexpr const char* kExpandStateKey = "bookmarks_expand_state";
    static constexpr const char* kSplitterPositionKey = "Bookmarks Splitter position";

    // The collection a manager page shows: History for "about:history" (any
    // case); otherwise the remembered collection (by identifier, or by UUID when
    // that names a child of the root), else the Bookmark Menu.
    static BookmarkFolderPtr collectionToShow(const std::string& url, const Value& selectedContainer,
                                              const BookmarkManager& manager);
    // {"identifier": …} for a fixed collection, else {"uuid": …}.
    static Value selectedContainerValue(const BookmarkFolder& collection);

    // The compare operation of an arrange tag; an unknown order is logged and
    // arranges by address.
    static BookmarkItem::Comparator sortSelectorFromItemTag(long tag);
    static bool sortsDescending(long tag) { return tag & kArrangeDescendingTagBit; }

    // Where a new item goes: inside a single selected folder at its end, just
    // after a single selected item, else at the end of the active collection.
    static std::pair<BookmarkFolderPtr, std::size_t> insertionPoint(const BookmarkItemList& selected,
                                                                    const BookmarkFolderPtr& activeCollection);
    // Inserts a new separator at the insertion point; answers it (null when the
    // collection takes none).
    static BookmarkPtr addSeparator(const BookmarkItemList& selected, const BookmarkFolderPtr& activeCollection);

    // Deletes the items as one announced bulk change: the manager hears of the
    // removal first (desktop-search files, maps, the Top Ten, the last used
    // folder, a save), each item leaves its parent with undo, and each parent then
    // announces one change of its children. Items also leave `searchResults`.
    static void deleteItems(const BookmarkItemList& items, std::vector<BookmarkPtr>* searchResults = nullptr);

    // Arranges by the tag: the selected items of one parent among themselves
    // (two or more), or each selected folder's children (one item, or deep).
    // Nothing for the root or a smart collection, or items of several parents.
    static bool arrange(const BookmarkItemList& selected, const BookmarkFolderPtr& activeCollection, long tag,
                        bool deep);
    static bool canArrange(const BookmarkItemList& selected, const BookmarkFolder* activeCollection);

    // Copy and paste.
    // "OrvaneBookmarkType" with the items' UUIDs, then the links of the bookmarks.
    static void copyBookmarks(const BookmarkItemList& items, Pasteboard& pasteboard, PasteboardOwner* owner = nullptr);
    // What a drag of the items carries: the same, with every link title made
    // one line (runs of control characters become one space).
    static void writeDraggedBookmarks(const BookmarkItemList& items, Pasteboard& pasteboard);
    static bool canPasteFromPasteboard(Pasteboard& pasteboard);
    // The items named by "OrvaneBookmarkType" that are in the tree, in order.
    static BookmarkItemList itemsOnPasteboard(Pasteboard& pasteboard);
    // Where a paste goes: after the first selected bookmark, at the end of the
    // first selected folder, else at the end of the active collection (the
    // Bookmark Menu for a smart one).
    static std::pair<BookmarkFolderPtr, std::size_t> pasteTarget(const BookmarkItemPtr& firstSelected,
                                                                 const BookmarkFolderPtr& activeCollection,
                                                                 const BookmarkManager& manager);
    // Copies or moves the named items into the folder from the index; answers
    // the copies or the moved items.
    static BookmarkItemList pasteBookmarks(Pasteboard& pasteboard, const BookmarkFolderPtr& folder, std::size_t index,
                                           bool copying);
    // New bookmarks from the link format (titled by their address when untitled).
    static BookmarkItemList pasteBookmarksFromURLsAndTitles(Pasteboard& pasteboard, const BookmarkFolderPtr& folder,
                                                            std::size_t index);

    // The operations the manager's outline offers as a drag source: Copy,
    // Generic and Move inside the program; Copy, Link, Generic and Delete to
    // other programs.
    static unsigned draggingSourceOperationMask(bool local)
    {
        return local ? BookmarkDragOperation::kLocalSourceMask : BookmarkDragOperation::kOtherSourceMask;
    }
    // Drops. The preferred operation for a source mask (none: another application).
    static unsigned preferredDragOperation(std::optional<unsigned> sourceMask);
    // A drop between the outline's rows (childIndex -1: onto an item, refused).
    static unsigned validateOutlineDrop(Pasteboard& pasteboard, std::optional<unsigned> sourceMask,
                                        const BookmarkFolderPtr& target, long childIndex, bool searchShown);
    // A drop on the collections list: onto row `row` (a collection) or between
    // rows before `row` (onto the root).
    static unsigned validateCollectionsDrop(Pasteboard& pasteboard, std::optional<unsigned> sourceMask, long row,
                                            bool onto, const BookmarkManager& manager);
    // Where a drop over the outline goes. Over a row: before its item in the
    // upper half, after it in the lower half, and first inside it when the
    // item is an expanded folder; below the last row (no item): at the end of
    // the top level. The outline never drops onto an item: it marks the gap
    // with an insertion line, over the row or under it (below the last row
    // for no item), indented to the depth of the folder the drop goes into
    // (0: the top level).
    struct OutlineDropPoint {
        BookmarkFolderPtr folder;
        long childIndex = -1;
        bool lineBelowRow = false;
        int lineLevel = 0;
    };
    static OutlineDropPoint outlineDropPoint(const BookmarkItemPtr& rowItem, bool expandedFolder,
                                             double fractionOfRow, const BookmarkFolderPtr& topLevel);
    // Where a drop over the collections list goes: the middle of a row is onto
    // its collection, its upper and lower quarters between the rows; below the
    // last row (row -1) between the last row and the end.
    struct CollectionsDropPoint {
        long row = 0;
        bool onto = false;
    };
    static CollectionsDropPoint collectionsDropPoint(long row, long rowCount, double fractionOfRow);
    // Carries a drop out, as one undo step: bookmarks copied (source allows
    // exactly Copy) or moved, links made into bookmarks. Answers the items
    // placed (empty: refused).
    static BookmarkItemList doDrop(Pasteboard& pasteboard, std::optional<unsigned> sourceMask,
                                   const BookmarkFolderPtr& folder, std::size_t index, bool* accepted = nullptr);

    // Display of the outline.
    static std::string cellText(const BookmarkItem& item, const std::string& column);
    // Stores an edited cell; false for a column the item does not keep.
    static bool setCellText(BookmarkItem& item, const std::string& column, const std::string& text);
    static std::optional<std::string> toolTip(const BookmarkItem& item);
    // The width of a separator row's image.
    static double separatorImageWidth(double columnWidth, int level, double indentationPerLevel);
    // Renaming in place is refused for a separator and a folder's address.
    static bool canEditCell(const BookmarkItem& item, const std::string& column);
    // The quick search of a collection: its bookmarks matching in the tagged field.
    static std::vector<BookmarkPtr> search(const BookmarkFolderPtr& collection, const std::string& text, int fieldTag);
    // The title a menu shows for an item: 60 characters, cut in the middle; an
    // untitled bookmark shows its address cut at the end.
    static std::string menuTitle(const BookmarkItem& item);
    // Keyword fields take no white space: the text with spaces and tabs removed.
    static std::string shortcutWithoutWhitespace(const std::string& text);
    // The info panel's last visit: the date and time written out in full in
    // local time, or "BookmarkVisitedNever".
    static std::string lastVisitText(const std::optional<Date>& lastVisit);
};

// An open of the manager that waits for a local-network entry to be resolved
// (1 open as by a double click, 2 in a new tab, 3 in a new window). The open
// belongs to the entry it waits for: the resolution of another entry leaves it
// pending, a failed resolution of its entry drops it, and a later open replaces
// it. Clients in the resolution notices are integers of the entries' addresses:
// they are only compared, never followed.
class PendingServiceOpen {
public:
    // Asks `resolve(entry)` to resolve it (false: no discovery; nothing is kept).
    bool request(const std::shared_ptr<RendezvousBookmark>& entry, int openAction,
                 const std::function<bool(const RendezvousBookmark&)>& resolve);
    // A resolution notice: the waiting entry and its open action when it is the
    // client, and the open is no longer pending.
    std::optional<std::pair<BookmarkPtr, int>> serviceResolved(const Value& userInfo);
    // A failed resolution of the waiting entry drops the open.
    void serviceResolutionFailed(const Value& userInfo);
    int openAction() const { return mEntry.expired() ? 0 : mOpenAction; }

private:
    bool isClient(const Value& userInfo) const;
    std::weak_ptr<RendezvousBookmark> mEntry;
    int mOpenAction = 0;
};

} // namespace orvane
