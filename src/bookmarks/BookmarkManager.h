#pragma once
// The one owner of the bookmark tree: loading "bookmarks.plist" at start-up on
// a thread of its own, the fixed folders and smart collections, suppression of
// change notifications during bulk work, the undo manager of every bookmark
// edit, coalesced and retried saves, visit counting, site icons of bookmarks,
// the desktop-search folder, keyword resolution and the look-ups of the
// bookmark interface.

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkImport.h"
#include "profile/ProfileFileWriter.h"
#include "platform/IdleSlice.h"
#include "platform/Menu.h"
#include "platform/UndoManager.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/ThreadExtras.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace orvane {

class KindaSmartFolderManager;

inline constexpr const char* kBookmarkManagerStartedNotification = "BookmarkManagerStartedNotification";
// Object: a const BookmarkItemList* valid while the notification is delivered.
inline constexpr const char* kBookmarkItemsAddedNotification = "BookmarkItemAddedNotification";
inline constexpr const char* kBookmarkItemsRemovedNotification = "BookmarkItemRemovedNotification";
// Queued, coalesced request to write "bookmarks.plist" (object the manager).
inline constexpr const char* kWriteBookmarksNotification = "write_bms";
// The private pasteboard type of bookmark copies and drags (an array of UUIDs)
// is kOrvaneBookmarkListPBoardType of toolkit/PasteboardExtras.h.

// What the bookmarks need of the site icon provider; the provider registers it.
struct BookmarkSiteIconSource {
    // The cached icon of a page (an icon reference), or "" when none is cached.
    std::function<std::string(const std::string& pageURL)> favoriteIconForPage;
    // Starts a fetch; the result arrives as "siteicon_load_notification".
    std::function<void(const std::string& pageURL, const std::string& iconLocation, bool allowNetwork,
                       const void* client)> fetchFavoriteIconForPage;
    // The default icon location of a page ("/favicon.ico" of its host).
    std::function<std::string(const std::string& pageURL)> defaultFaviconLocationStringFromURI;
};

// What the shared bookmark context menu depends on besides its items.
struct BookmarkContextMenuContext {
    bool hasView = false;         // the menu belongs to the manager's outline (not a bar button)
    bool targetIsManager = false; // the commands go to a manager view
    const BookmarkFolder* activeCollection = nullptr; // the manager's collection
    bool searchActive = false;    // the manager shows quick-search results
    bool sheetAttached = false;   // a sheet is attached to the window: everything disabled
};
// The separator before the arrange items of the context menu.
inline constexpr long kBookmarksContextMenuArrangeSeparatorTag = 100;

class BookmarkManager {
public:
    using URLMap = std::unordered_map<std::string, std::vector<BookmarkPtr>>;

    static BookmarkManager& sharedBookmarkManager();
    static BookmarkManager* sharedBookmarkManagerDontCreate();
    // Drops the shared manager (each test starts from a fresh one).
    static void destroySharedManagerForTesting();

    // Runs fn on the main thread: at once when called there, else from the main
    // loop (never on the calling thread, even while the main loop is not running).
    static void performOnMainThread(std::function<void()> fn);

    static void setSiteIconSource(BookmarkSiteIconSource source);
    static const BookmarkSiteIconSource& siteIconSource();

    // Starts the load once; from then on the visits of loaded pages are kept,
    // and those made while the tree is being read are counted once it is there.
    void loadBookmarksLoadingSynchronously(bool synchronously);
    // Waits for a load under way on its thread and finishes it on this (the main)
    // thread, as its own end would have: the tree is there when this returns.
    void waitForLoading();
    // The end of the process: a load under way stops once its file is read, a
    // desktop-search rebuild where it is; imports under way and the background
    // saver (its save) are finished. No thread of the manager runs any more when
    // this returns.
    void stopBackgroundWork();
    bool bookmarksLoaded() const { return mBookmarksLoaded; }
    bool showSiteIcons() const { return mShowSiteIcons; }
    bool searchActive() const { return mSearchActive; }
    void setSearchActive(bool active) { mSearchActive = active; }
    // Nil off the main thread and before loading finished.
    UndoManager* undoManager() const;

    static void startSuppressingChangeNotifications();
    static void stopSuppressingChangeNotifications();
    // Suppression for the calling thread only: an import thread builds its
    // detached tree silently while edits on the main thread still announce.
    static void startSuppressingChangeNotificationsOnThisThread();
    static void stopSuppressingChangeNotificationsOnThisThread();
    static bool areChangeNotificationsSuppressed();

    // Collections.
    BookmarkFolderPtr bookmarkRoot() const { return mBookmarkRoot; }
    BookmarkFolderPtr bookmarkMenuFolder() const { return rootBookmarkFolderWithIdentifier(kBookmarksMenuFolderIdentifier); }
    BookmarkFolderPtr toolbarFolder() const { return rootBookmarkFolderWithIdentifier(kBookmarksToolbarFolderIdentifier); }
    BookmarkFolderPtr historyFolder() const { return rootBookmarkFolderWithIdentifier(kBookmarksHistoryFolderIdentifier); }
    BookmarkFolderPtr top10Folder() const { return mTop10Container; }
    BookmarkFolderPtr rendezvousFolder() const { return mRendezvousContainer; }
    BookmarkFolderPtr addressBookFolder() const { return mAddressBookContainer; }
    BookmarkFolderPtr rootBookmarkFolderWithIdentifier(const std::string& identifier) const;
    bool isUserCollection(const BookmarkFolder* folder) const;
    long indexOfContainer(const BookmarkFolder* folder) const;
    BookmarkFolderPtr containerAtIndex(std::size_t index) const;
    BookmarkFolderPtr dockMenuFolder();
    BookmarkFolderPtr lastUsedBookmarkFolder() const;
    void setLastUsedBookmarkFolder(const BookmarkFolderPtr& folder) { mLastUsedFolder = folder; }
    BookmarkItemPtr itemWithUUID(const std::string& uuid) const;
    // Asks the keeper of the smart collections to fill the Address Book
    // collection (after contacts access was asked for).
    void loadAddressBookWithPermission();
    KindaSmartFolderManager* smartFolderManager() const { return mSmartFolderManager.get(); }

    // Saving. Every stored change is counted. An edit is saved once this pass of
    // the main loop is over, visits (last visit and visit count) together at most
    // visitSaveDelay() seconds after the first of them; both from a snapshot taken
    // on the main thread and written on the writer's thread.
    // Writes the file now on this thread, after the background save under way.
    bool saveBookmarks();
    // Starts a background save when anything is unsaved.
    void writeBookmarks();
    void retryBookmarkSave();
    // For quit: waits for the background save under way, then saves on this
    // thread only when something is still unsaved. Visits made while the tree is
    // still being read make it wait for the load first, so that they are saved.
    bool saveChangedBookmarks();
    void shutdown() { saveChangedBookmarks(); }
    // A change not yet on disk, or a failed save to retry.
    bool hasUnsavedChanges() const { return mChangeCount != mSavedChangeCount || mBookmarkSavePending; }
    // Waits for the background save under way and takes its result.
    void waitForBackgroundSave();
    static double visitSaveDelay();
    static void setVisitSaveDelay(double seconds);
    bool writePropertyListFile(const std::string& path);
    bool bookmarkSavePending() const { return mBookmarkSavePending; }
    // The limits every stored and imported bookmark list keeps.
    static bool validateBookmarksPropertyList(const Value& plist);
    static constexpr int kMaxNodeDepth = 100;
    static constexpr std::size_t kMaxChildren = 100000;

    // Import and export. An import reads its files on a thread of its own with
    // change notifications suppressed, then hands the result to the main thread,
    // where the merge and `completion` run, and ends.
    using ImportCompletion = std::function<void(const BookmarkImportResult&)>;
    void importBookmarks(BookmarkImportRequest request, ImportCompletion completion);
    // The merge, on the main thread: after a full or partial import the import
    // folder becomes the root's last collection, as one undoable step.
    void importBookmarksThreadReturn(BookmarkImportResult& result);
    // One file by its extension ("adr" or none: Opera; "html", "htm": HTML;
    // else a property list), then the Opera and the HTML readers in turn.
    static BookmarkFolderPtr readImportFile(const std::string& path, BookmarkImportLimits* limits);
    // Safari's format first, then the program's own bookmark-list form.
    static BookmarkFolderPtr importPropertyListFile(const std::string& path, BookmarkImportLimits* limits = nullptr);
    bool writeHTMLFile(const std::string& path) const;
    bool writeSafariFile(const std::string& path) const;

    // Reading (on the current root; the load uses the same steps on its own root).
    bool readBookmarks();
    bool readBookmarkDictionary(const Value& dict);
    bool readOrvaneBookmarks(const std::string& path);
    void setPathToBookmarkFile(const std::string& path) { mPathToBookmarkFile = path; }
    const std::string& pathToBookmarkFile() const { return mPathToBookmarkFile; }
    void setBookmarkRoot(const BookmarkFolderPtr& root) { mBookmarkRoot = root; }

    // Change observers.
    void bookmarkAdded(const Notification& n);
    void bookmarkRemoved(const Notification& n);
    void bookmarkChanged(const Notification& n);
    void noteBookmarksChanged();
    // A visit's change: saved with the other visits of the next few seconds.
    void noteVisitsChanged();

    // URL and icon maps.
    static std::string canonicalBookmarkURL(const std::string& url);
    static std::string faviconURLForBookmark(const Bookmark& bookmark);
    static void addItem(const BookmarkPtr& item, URLMap& map, const std::string& key);
    static void removeItem(const Bookmark* item, URLMap& map, const std::string* key);
    static const std::vector<BookmarkPtr>* enumeratorForBookmarksInMap(const URLMap& map, const std::string& key);
    void registerBookmarkForLoads(const BookmarkPtr& bookmark);
    void unregisterBookmarkForLoads(const BookmarkPtr& bookmark, bool ignoringURL);
    void setAndReregisterFaviconURL(const std::string& url, const BookmarkPtr& bookmark);
    const URLMap& bookmarkURLMap() const { return mBookmarkURLMap; }
    const URLMap& bookmarkFaviconURLMap() { return faviconURLMap(); }

    void bookmarkItemsAdded(const BookmarkItemList& items);
    void bookmarkItemsWillBeRemoved(const BookmarkItemList& items);
    // "url_load": object a const std::string* with the page address (valid while
    // the notification is delivered), user info {"url_bool": whether it loaded}.
    // Observed from the start of the load: before the tree is there a visit is
    // kept (with its time) and counted when loading finishes.
    void onPageLoad(const Notification& n);
    // "siteicon_load_notification": user info "siteicon_load_image" (the icon
    // reference as a string, any other non-null value for an image without one,
    // null when the load failed), "siteicon_load_uri", "siteicon_load_user_data"
    // (the page address) and "siteicon_network_load".
    void onSiteIconLoad(const Notification& n);

    // Look-ups for the interface.
    std::optional<std::vector<std::string>> resolveBookmarksShortcut(const std::string& text) const;
    std::optional<std::vector<BookmarkPtr>> searchBookmarksContainer(const BookmarkFolderPtr& container,
                                                                     const std::string& string, int fieldTag) const;
    bool isDropValid(const BookmarkItemList& items, const BookmarkFolder* toFolder) const;
    // The links a copy of the items puts on the pasteboard (as its first URL type),
    // each bookmark once, separators left out.
    static std::vector<std::string> copyBookmarksURLs(const BookmarkItemList& items);
    static std::vector<std::string> serializableArrayWithBookmarkItems(const BookmarkItemList& items);
    static BookmarkItemList bookmarkItemsFromSerializableArray(const std::vector<std::string>& uuids);
    static std::vector<std::string> bookmarkURLsFromSerializableArray(const std::vector<std::string>& uuids);
    static bool itemsShareCommonParent(const BookmarkItemList& items);
    void clearAllVisits();
    // The one context menu of bookmark views (manager outline, action button,
    // bar buttons); null for no items. Its commands go to `target`.
    std::unique_ptr<Menu> contextMenuForItems(const BookmarkItemList& items, const BookmarkContextMenuContext& context,
                                              MenuTarget* target) const;

    // Desktop-search folder.
    void initializeMetadataDirectory();
    const std::string& metadataPath() const { return mMetadataPath; }
    std::string metadataSyncTimestampFile() const;
    void updateMetadataSyncTime();
    // Rebuilds the folder from the tree when its stamp differs from the
    // bookmarks file; the tree is read on the main thread, the files are written
    // on a worker. Answers false when the folder was current.
    bool writeBookmarksMetadataForSpotlight(bool waitUntilDone = false);
    // The rebuild at load, when the folder is stale, waits this long so that it
    // stays clear of the first window's start (the folder counts as being
    // written meanwhile).
    static double desktopSearchRebuildDelay();
    static void setDesktopSearchRebuildDelay(double seconds);
    bool writingSpotlightMetadata() const { return mWritingSpotlightMetadata; }
    // Called on the rebuild's worker before it touches the folder (tests hold it there).
    static void setDesktopSearchWorkerHoldForTesting(std::function<void()> hold);

    ~BookmarkManager();

private:
    BookmarkManager();
    void loadBookmarks();
    // The tree read by the load, waiting for the main thread.
    struct LoadedTree {
        BookmarkFolderPtr root;
        bool readInPart = false;
        URLMap urlMap;
        std::vector<BookmarkPtr> bookmarks;
    };
    // On the main thread: hands the loaded tree, if still waiting, to delayedStartupItems.
    void publishLoadedTree();
    void countVisit(const std::string& url, bool success, const Date& when);
    static BookmarkImportResult importBookmarksThreadEntry(const BookmarkImportRequest& request);
    void delayedStartupItems(BookmarkFolderPtr root, bool readInPart, URLMap urlMap, std::vector<BookmarkPtr> bookmarks);
    void scheduleDesktopSearchRebuild();
    // Site-icon locations of the loaded bookmarks are registered in slices while
    // the main loop is idle; every use of the map registers the rest first.
    URLMap& faviconURLMap();
    void registerPendingFavicons(std::size_t limit);
    void registerPendingFaviconsWhenIdle();
    void refreshIconsFrom(std::vector<std::weak_ptr<Bookmark>> bookmarks, std::size_t start);
    bool readBookmarksInto(const BookmarkFolderPtr& root, bool& readInPart);
    bool readBookmarkDictionaryInto(const BookmarkFolderPtr& root, const Value& dict, bool& readInPart);
    void setupSmartCollections(const BookmarkFolderPtr& root);
    BookmarkFolderPtr findDockMenuFolderInFolder(const BookmarkFolderPtr& folder) const;
    void rewriteDesktopSearchFile(const BookmarkPtr& bookmark, bool titleChanged);
    void saveBookmarksInBackground();
    void noteSaveResult(std::uint64_t changeCount, bool ok);

    BookmarkFolderPtr mBookmarkRoot;
    std::unique_ptr<KindaSmartFolderManager> mSmartFolderManager;
    std::unique_ptr<UndoManager> mUndoManager;
    std::string mPathToBookmarkFile;
    std::string mMetadataPath;
    URLMap mBookmarkURLMap;
    URLMap mBookmarkFaviconURLMap;
    std::vector<BookmarkPtr> mPendingFavicons;
    std::size_t mPendingFaviconsDone = 0;
    IdleSlice mPendingFaviconsSlice{IdleSlice::kLowPriority};
    BookmarkFolderPtr mTop10Container;
    BookmarkFolderPtr mRendezvousContainer;
    BookmarkFolderPtr mAddressBookContainer;
    std::weak_ptr<BookmarkFolder> mLastUsedFolder;
    bool mBookmarkSavePending = false;
    std::uint64_t mChangeCount = 0;
    std::uint64_t mSavedChangeCount = 0;
    std::unique_ptr<ProfileFileWriter> mWriter;
    std::atomic<bool> mBookmarksLoaded{false};
    bool mLoadStarted = false;
    bool mShowSiteIcons = true;
    bool mSearchActive = false;
    std::atomic<bool> mWritingSpotlightMetadata{false};
    // While a rebuild's worker writes its snapshot, the bookmarks edited, added
    // or removed meanwhile: their files are made right again when it ends.
    bool mRebuildWorkerRunning = false;
    std::vector<BookmarkPtr> mWrittenDuringRebuild;
    std::vector<BookmarkPtr> mRemovedDuringRebuild;
    void noteDesktopSearchFileChange(const BookmarkPtr& bookmark, bool removed);
    void replayDesktopSearchChanges();
    std::vector<NotificationObserver> mObservers;
    // Visits of pages loaded before the tree was there, in their order.
    struct EarlyVisit {
        std::string url;
        bool success = false;
        Date when;
    };
    std::vector<EarlyVisit> mEarlyVisits;
    std::mutex mLoadedTreeMutex;
    std::unique_ptr<LoadedTree> mLoadedTree;
    std::thread mLoadThread;
    // The desktop-search rebuilds and the imports.
    ThreadSet mWorkers;
    // Set at the end of the process: a load or desktop-search rebuild under way stops early.
    std::atomic<bool> mStopping{false};
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
