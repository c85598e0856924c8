#pragma once
// The inner node of the bookmark tree: ordered children, special flags, every
// edit of the tree with undo and with the "bf_add"/"bf_del" notifications,
// keyword resolution, search, and its native dictionary form.

#include "bookmarks/Bookmark.h"

#include <functional>

namespace orvane {

class BookmarkFolder;
using BookmarkFolderPtr = std::shared_ptr<BookmarkFolder>;

// Folder notifications; object the folder. "bf_ck" names the child: read it with
// BookmarkFolder::childInNotification().
inline constexpr const char* kBookmarkFolderAdditionNotification = "bf_add";
inline constexpr const char* kBookmarkFolderDeletionNotification = "bf_del";
inline constexpr const char* kBookmarkFolderDockMenuChangeNotification = "bf_dmc";
inline constexpr const char* kBookmarkFolderChildKey = "bf_ck";
inline constexpr const char* kBookmarkFolderChildIndexKey = "bf_ik";

enum : std::uint32_t {
    kBookmarkFolderGroupFlag = 1,
    kBookmarkFolderRootFlag = 2,
    kBookmarkFolderToolbarFlag = 4,
    kBookmarkFolderSmartFolderFlag = 8,
    kBookmarkFolderDockMenuFlag = 16,
};

inline constexpr const char* kBookmarksMenuFolderIdentifier = "BookmarksMenuFolder";
inline constexpr const char* kBookmarksToolbarFolderIdentifier = "BookmarksToolbarFolder";
inline constexpr const char* kBookmarksHistoryFolderIdentifier = "HistoryFolder";
inline constexpr const char* kBookmarksTop10FolderIdentifier = "Top10BookmarksFolder";
inline constexpr const char* kBookmarksRendezvousFolderIdentifier = "RendezvousFolder";
inline constexpr const char* kBookmarksAddressBookFolderIdentifier = "AddressBookFolder";

class BookmarksEnumerator;

class BookmarkFolder : public BookmarkItem {
public:
    ~BookmarkFolder() override;
    static BookmarkFolderPtr create();
    static BookmarkFolderPtr bookmarkFolderWithTitle(const std::string& title);
    static BookmarkFolderPtr initWithIdentifier(const std::string& identifier);

    BookmarkFolderPtr addBookmarkFolder();
    BookmarkFolderPtr addBookmarkFolder(const std::string& title, std::size_t position, bool isGroup);

    const BookmarkItemList& children() const { return mChildArray; }
    std::size_t count() const { return mChildArray.size(); }
    BookmarkItemPtr objectAtIndex(std::size_t index) const;
    // Position of the item among the children, or -1.
    long indexOfObject(const BookmarkItem* item) const;
    long indexOfObjectIdenticalTo(const BookmarkItem* item) const { return indexOfObject(item); }
    const std::optional<std::string>& identifier() const { return mIdentifier; }
    void setIdentifier(const std::string& identifier) { mIdentifier = identifier; }
    std::uint32_t specialFlag() const { return mSpecialFlag; }
    std::uint32_t savedSpecialFlag() const { return mSpecialFlag; }
    bool isSpecial() const { return mIdentifier.has_value(); }
    bool isGroup() const { return mSpecialFlag & kBookmarkFolderGroupFlag; }
    bool isRoot() const { return mSpecialFlag & kBookmarkFolderRootFlag; }
    bool isToolbar() const { return mSpecialFlag & kBookmarkFolderToolbarFlag; }
    bool isSmartFolder() const { return mSpecialFlag & kBookmarkFolderSmartFolderFlag; }
    bool isDockMenu() const { return mSpecialFlag & kBookmarkFolderDockMenuFlag; }
    bool isFolder() const override { return true; }

    std::vector<std::string> childURLs() const;
    std::vector<BookmarkPtr> allChildBookmarks() const;
    bool containsChildItem(const BookmarkItem* item) const;
    BookmarkItemPtr itemWithUUID(const std::string& uuid);
    BookmarksEnumerator objectEnumerator();
    std::string description() const override;

    void setSpecialFlag(std::uint32_t flags);
    void setIsGroup(bool on);
    void setIsToolbar(bool on);
    void setIsSmartFolder(bool on);
    void setIsRoot(bool on);
    void setIsDockMenu(bool on);
    void toggleIsDockMenu();

    std::string icon() override;
    static std::string bookmarkGroupIcon();
    static constexpr const char* kFolderIcon = "folder_icon";

    // Tree edits.
    void insertChild(const BookmarkItemPtr& child, std::size_t index, bool isMove);
    void appendChild(const BookmarkItemPtr& child);
    void moveChild(const BookmarkItemPtr& child, const BookmarkFolderPtr& toFolder, std::size_t index);
    BookmarkItemPtr copyChild(const BookmarkItemPtr& child, const BookmarkFolderPtr& toFolder, std::size_t index);
    bool deleteChild(const BookmarkItemPtr& child);
    bool deleteBookmark(const BookmarkItemPtr& child);
    bool deleteBookmarkFolder(const BookmarkFolderPtr& child);
    void insertIntoSmartFolderChild(const BookmarkItemPtr& child);
    void insertIntoSmartFolderChild(const BookmarkItemPtr& child, std::size_t index);
    void deleteFromSmartFolderChildAtIndex(std::size_t index);
    // Sets the children of a folder that is being built off the tree: no undo,
    // no notifications. The items become this folder's children.
    void replaceChildrenOfDetachedFolder(BookmarkItemList children);

    void arrangeChildItems(const BookmarkItemList& items, BookmarkItem::Comparator comparator, bool reverseSort);
    void sortChildrenUsingSelector(BookmarkItem::Comparator comparator, bool reverseSort, bool sortDeep, bool undoable);
    // Sort descriptors: a list of (comparator, descending) applied in order until one differs.
    using SortDescriptor = std::pair<BookmarkItem::Comparator, bool>;
    void sortChildrenUsingDescriptors(const std::vector<SortDescriptor>& descriptors, bool deep, bool undoable);
    void arrangeChildrenWithOrder(const BookmarkItemList& order);

    void itemAddedNote(const BookmarkItemPtr& child, std::size_t index);
    void itemRemovedNote(const BookmarkItemPtr& child);
    void itemChangedNote() { notifyChildrenChanged(); }
    void notifyChildrenChanged();
    // The child named by "bf_ck" of a "bf_add" or "bf_del" notification.
    static BookmarkItem* childInNotification(const Notification& n);

    // Keyword resolution and search.
    std::optional<std::vector<std::string>> resolveShortcut(const std::string& keyword, const std::string& args) const;
    static std::string expandURL(const std::string& url, const std::string& argument);
    static std::string encodeURLParameter(const std::string& text);
    std::vector<BookmarkPtr> bookmarksWithString(const std::string& string, int fieldTag) const;

    // Folder list for the add-bookmark sheet: (folder, depth) pairs in menu order.
    void buildFlatFolderList(std::vector<std::pair<BookmarkFolderPtr, int>>& out, int depth);

    // Native form. Reading keeps entries it cannot read (a bookmark directly in
    // the root, a folder whose "FolderType" is not a number) verbatim and writes
    // them back in place, so that nothing of a file is lost by a save; the
    // result is false when anything was kept.
    bool readNativeDictionary(const Value& dict);
    bool addBookmarkFromNativeDict(const Value& dict);
    bool addBookmarkFolderFromNativeDict(const Value& dict);
    Value writeNativeDictionary() const override;
    // Number of entries kept unread in this folder and below.
    std::size_t unreadEntryCount() const;

    void writeBookmarksMetadataToPath(const std::string& folder) const override;
    void removeBookmarksMetadataFromPath(const std::string& folder) const override;

    BookmarkItemPtr copy() const override;
    BookmarkFolderPtr sharedFolder() { return std::static_pointer_cast<BookmarkFolder>(shared_from_this()); }

protected:
    BookmarkFolder();

private:
    void dockMenuChanged(const Notification& n);
    void sortChildren(const std::function<bool(const BookmarkItemPtr&, const BookmarkItemPtr&)>& less,
                      const std::function<void(BookmarkFolder&)>& deep, bool undoable);
    static bool folderDictionaryIsReadable(const Value& dict);

    BookmarkItemList mChildArray;
    std::uint32_t mSpecialFlag = 0;
    std::optional<std::string> mIdentifier;
    bool mObservingDockMenu = false;
    // Entries read from a file that this folder could not take as children,
    // each kept after the child it followed (none: at the start).
    struct UnreadEntry { std::weak_ptr<BookmarkItem> after; bool atStart; Value dict; };
    std::vector<UnreadEntry> mUnreadEntries;
};

// Pre-order walk of a subtree, the root first.
class BookmarksEnumerator {
public:
    explicit BookmarksEnumerator(BookmarkFolderPtr root);
    BookmarkItemPtr nextObject();
    BookmarkItemList allObjects() const;

private:
    BookmarkFolderPtr mRootFolder;
    BookmarkFolderPtr mCurFolder;
    long mCurChildIndex = -1;
    bool mDone = false;
};

} // namespace orvane
