#pragma once
// The base of every node of the bookmark tree: title, description, keyword,
// identity, icon, change notifications, quick-search matching and the
// comparators used by Arrange.

#include "platform/NotificationCenter.h"
#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class BookmarkFolder;
class BookmarkItem;
using BookmarkItemPtr = std::shared_ptr<BookmarkItem>;
using BookmarkItemList = std::vector<BookmarkItemPtr>;

// "bookmark_changed": object the item, user info {"change_flags": unsigned}.
inline constexpr const char* kBookmarkItemChangedNotification = "bookmark_changed";
inline constexpr const char* kBookmarkItemChangedFlagsKey = "change_flags";

enum : std::uint32_t {
    kBookmarkItemAccumulateChangesMask = 1,
    kBookmarkItemTitleChangedMask = 2,
    kBookmarkItemDescriptionChangedMask = 4,
    kBookmarkItemKeywordChangedMask = 8,
    kBookmarkItemIconChangedMask = 16,
    kBookmarkItemURLChangedMask = 32,
    kBookmarkItemLastVisitChangedMask = 64,
    kBookmarkItemStatusChangedMask = 128,
    kBookmarkItemVisitCountChangedMask = 256,
    kBookmarkItemChildrenChangedMask = 512,
    kBookmarkItemFolderFlagsChangedMask = 1024, // a folder's tab-group, dock-menu or other flag
    kBookmarkItemEverythingChangedMask = 0xFFFFFFFE,
    // The changes "bookmarks.plist" keeps (the icon is found again from the address).
    kBookmarkItemStoredChangesMask = kBookmarkItemTitleChangedMask | kBookmarkItemDescriptionChangedMask |
                                     kBookmarkItemKeywordChangedMask | kBookmarkItemURLChangedMask |
                                     kBookmarkItemLastVisitChangedMask | kBookmarkItemStatusChangedMask |
                                     kBookmarkItemVisitCountChangedMask | kBookmarkItemChildrenChangedMask |
                                     kBookmarkItemFolderFlagsChangedMask,
};

// Keys of the native dictionary form in "bookmarks.plist".
inline constexpr const char* kBMTitleKey = "Title";
inline constexpr const char* kBMURLKey = "URL";
inline constexpr const char* kBMLastVisitKey = "LastVisitedDate";
inline constexpr const char* kBMVisitCountKey = "VisitCount";
inline constexpr const char* kBMDescKey = "Description";
inline constexpr const char* kBMShortcutKey = "Keyword";
inline constexpr const char* kBMUUIDKey = "UUID";
inline constexpr const char* kBMLinkedFaviconURLKey = "LinkedFaviconURL";
inline constexpr const char* kBMStatusKey = "Status";
inline constexpr const char* kBMChildrenKey = "Children";
inline constexpr const char* kBMFolderTypeKey = "FolderType";
inline constexpr const char* kBMFolderDescKey = "FolderDescription";
inline constexpr const char* kBMFolderShortcutKey = "FolderKeyword";

// Field tags of the quick search.
enum BookmarkSearchField : int {
    kBookmarkSearchAllFields = 1,
    kBookmarkSearchTitle = 2,
    kBookmarkSearchURL = 3,
    kBookmarkSearchKeyword = 4,
    kBookmarkSearchDescription = 5,
};

class BookmarkItem : public std::enable_shared_from_this<BookmarkItem> {
public:
    virtual ~BookmarkItem();
    BookmarkItem(const BookmarkItem&) = delete;
    BookmarkItem& operator=(const BookmarkItem&) = delete;

    // The notification object that stands for an item, and back.
    const void* notificationObject() const { return static_cast<const BookmarkItem*>(this); }
    static BookmarkItem* fromNotificationObject(const void* object)
    {
        return const_cast<BookmarkItem*>(static_cast<const BookmarkItem*>(object));
    }

    BookmarkFolder* parent() const { return mParent; }
    void setParent(BookmarkFolder* parent) { mParent = parent; }
    const std::string& title() const { return mTitle; }
    const std::string& itemDescription() const { return mDescription; }
    const std::string& shortcut() const { return mShortcut; }
    // Made on first request and kept.
    const std::string& UUID() const;
    // Whether the item already has a UUID (writing never makes one).
    bool hasUUID() const { return !mUUID.empty(); }
    // The icon reference: a bundle image name or a site-icon location.
    virtual std::string icon();
    virtual bool isSeparator() const { return false; }
    virtual bool isFolder() const { return false; }
    std::string savedTitle() const { return mTitle; }

    void setTitle(const std::string& title);
    void setItemDescription(const std::string& description);
    void setShortcut(const std::string& shortcut);
    void setIcon(const std::string& icon); // an empty reference is ignored
    void setUUID(const std::string& uuid); // an empty string is ignored

    // Whether a string is a well-formed UUID (8-4-4-4-12 hexadecimal digits). Only
    // such UUIDs ever name a file or folder.
    static bool isWellFormedUUID(const std::string& uuid);
    static std::string makeUUID();

    // Change announcement (see the .cpp for the rules).
    void itemUpdatedNote(std::uint32_t flags);
    void setAccumulateUpdateNotifications(bool accumulate);
    static bool bookmarkChangedNotificationUserInfo(const Value& userInfo, std::uint32_t flags);

    bool isChildOfItem(const BookmarkItem* item) const;
    bool hasAncestor(const BookmarkItem* item) const;

    virtual bool matchesString(const std::string& string, int fieldTag) const;

    // Arrange comparators: -1, 0 or 1, negated when descending.
    virtual int compareTitle(const BookmarkItem& other, bool descending) const;
    virtual int compareShortcut(const BookmarkItem& other, bool descending) const;
    virtual int compareDescription(const BookmarkItem& other, bool descending) const;
    virtual int compareURL(const BookmarkItem& other, bool descending) const;
    virtual int compareType(const BookmarkItem& other, bool descending) const;
    virtual int compareVisitCount(const BookmarkItem& other, bool descending) const;
    virtual int compareLastVisitDate(const BookmarkItem& other, bool descending) const;
    using Comparator = int (BookmarkItem::*)(const BookmarkItem&, bool) const;

    virtual void refreshIcon() {}

    // Native dictionary; a null value means "write nothing".
    virtual Value writeNativeDictionary() const { return Value(Dictionary{}); }
    virtual void writeBookmarksMetadataToPath(const std::string& folder) const {}
    virtual void removeBookmarksMetadataFromPath(const std::string& folder) const {}

    // A new item of the same class with the copied fields (no UUID).
    virtual BookmarkItemPtr copy() const = 0;

    virtual std::string description() const = 0;

    // Posts a notification on the main thread: at once when called there, else
    // later with the item kept alive until then.
    static void postOnMainThread(const std::string& name, std::shared_ptr<const BookmarkItem> object, Value userInfo = {});

protected:
    BookmarkItem();
    void copyBaseFieldsTo(BookmarkItem& copy) const;
    void setIconQuietly(const std::string& icon) { mIcon = icon; }

    BookmarkFolder* mParent = nullptr;
    std::string mTitle;
    std::string mDescription;
    std::string mShortcut;
    mutable std::string mUUID;
    std::string mIcon;
    std::uint32_t mPendingChangeFlags = 0;
};

// Case-insensitive comparison and search of UTF-8 strings (Unicode case folding).
int compareCaseInsensitive(const std::string& a, const std::string& b);
bool containsCaseInsensitive(const std::string& haystack, const std::string& needle);
bool equalsCaseInsensitive(const std::string& a, const std::string& b);

} // namespace orvane
