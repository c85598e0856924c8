/*
 * Owns the bookmark tree and runs its life: reading it, publishing it on the main thread, finding
 * bookmarks by page and icon address, saving edits and mirroring bookmarks into a desktop-search
 * folder. The loader builds a tree apart from the live one and parks it; the main thread picks it
 * up once, installs it and then starts observing. From there on each stored change raises a
 * counter and leads to a save, whose snapshot is taken on the main thread and written by a
 * background writer. Threads are joined before the members they use are destroyed.
 */
#include "bookmarks/BookmarkManager.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "bookmarks/KindaSmartFolderManager.h"
#include "bookmarks/RendezvousBookmark.h"
#include "platform/DiskActivity.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"
#include "toolkit/FileManagerExtras.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <thread>

namespace orvane {

namespace {

constexpr const char* kURLLoadNotificationName = "url_load";
constexpr const char* kURLLoadSuccessKey = "url_bool";
constexpr const char* kSiteIconLoadNotificationName = "siteicon_load_notification";
// Names for this object's delayed calls, so that one kind can be cancelled or looked for without
// touching the others.
constexpr const char* kRetrySaveKey = "retryBookmarkSave";
constexpr const char* kVisitSaveKey = "saveVisits";

// Both in seconds: from the first unsaved visit to its save, and from the publishing of the tree
// to the rebuild of the desktop-search folder.
std::atomic<double> gVisitSaveDelay{5.0};
std::atomic<double> gDesktopSearchRebuildDelay{10.0};

std::function<void()>& desktopSearchWorkerHold()
{
    static std::function<void()> hold;
    return hold;
}

std::unique_ptr<BookmarkManager>& sharedSlot()
{
    // A static inside a function is built on first use, so it does not depend on the order in
    // which globals of different files are set up.
    static std::unique_ptr<BookmarkManager> manager;
    return manager;
}

std::recursive_mutex& suppressionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The first count silences every thread, the second only the thread that raised it. Both nest, so
// each start needs its own stop, and changes are announced again only when both are back at zero.
std::atomic<int> gNotificationsSuppressedCount{0};
thread_local int tThreadNotificationsSuppressedCount = 0;

BookmarkSiteIconSource& iconSourceSlot()
{
    static BookmarkSiteIconSource source;
    return source;
}

// A node and everything below it keeps the limits of the stored format.
bool validateNode(const Value& node, int level)
{
    // The level is tested before the children are walked, so the recursion ends at kMaxNodeDepth
    // however deep the data goes. The root is level 0.
    if (!node.isDictionary() || level > BookmarkManager::kMaxNodeDepth)
        return false;
    // A missing key is fine; only a key that is present with the wrong type fails the node.
    for (const char* key : {kBMTitleKey, kBMFolderDescKey, kBMFolderShortcutKey, kBMDescKey, kBMURLKey, kBMUUIDKey,
                            kBMShortcutKey, kBMLinkedFaviconURLKey})
        if (node.has(key) && !node.get(key).isString())
            return false;
    for (const char* key : {kBMStatusKey, kBMVisitCountKey})
        if (node.has(key) && !node.get(key).isNumber())
            return false;
    // Folder flags are a whole number of 32 bits.
    if (node.has(kBMFolderTypeKey)) {
        const Value& type = node.get(kBMFolderTypeKey);
        if (!type.isInteger() || type.asInteger() < 0 || type.asInteger() > std::int64_t(UINT32_MAX))
            return false;
    }
    if (node.has(kBMLastVisitKey) && !node.get(kBMLastVisitKey).isDate())
        return false;
    if (node.has(kBMChildrenKey)) {
        const Value& children = node.get(kBMChildrenKey);
        if (!children.isArray() || children.size() > BookmarkManager::kMaxChildren)
            return false;
        // One bad node fails everything above it, so a tree is accepted or refused as a whole.
        for (const Value& child : children.asArray())
            if (!validateNode(child, level + 1))
                return false;
    }
    return true;
}

std::string profileFolder()
{
    return PreferenceManager::sharedInstance().profilePath();
}

BookmarkFolderPtr childFolderWithIdentifier(const BookmarkFolderPtr& root, const std::string& identifier)
{
    if (!root)
        return nullptr;
    // Looks at the direct children only, and the first match wins. Folders without an identifier,
    // such as the user's own collections, are passed over.
    for (const auto& child : root->children())
        if (child->isFolder()) {
            auto f = std::static_pointer_cast<BookmarkFolder>(child);
            if (f->identifier() && *f->identifier() == identifier)
                return f;
        }
    return nullptr;
}

bool sameModificationTime(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    // A missing file makes the answer false, so a folder that was never stamped counts as out of
    // date. Nanoseconds are compared as well, since two saves can fall within one second.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec;
}

// The product's pages replace the predecessor's in stored bookmarks; a key
// without a value in the string table means there is no such page.
std::vector<std::pair<std::string, std::string>> addressRewrites()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto [from, to] : {std::pair{"PredecessorWebSite", "ProductWebSite"},
                            std::pair{"PredecessorHelpPage", "ProductHelpPage"}}) {
        std::string a = localizedString(from, "WebsiteDefaults");
        std::string b = localizedString(to, "WebsiteDefaults");
        // A pair needs both ends. A key that comes back as itself has no value in the table, and
        // an empty address is not used either.
        if (a != from && b != to && !a.empty() && !b.empty())
            out.emplace_back(a, b);
    }
    return out;
}

} // namespace

// ---- Creation ----

BookmarkManager::BookmarkManager()
{
    mBookmarkURLMap.reserve(50);
    mBookmarkFaviconURLMap.reserve(50);
    bool success = false;
    bool on = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefEnableFavicons, &success);
    // Without a readable preference, site icons are on.
    mShowSiteIcons = success ? on : true;
}

BookmarkManager::~BookmarkManager()
{
    // No thread of the manager outlives it; a save under way is finished first:
    // nothing accepted is lost.
    stopBackgroundWork();
    *mAlive = false;
    // The delayed calls and the idle slice hold a bare `this`, so they are withdrawn before the
    // members go. The threads are already joined and cannot queue new ones.
    RunLoop::cancelPreviousPerformRequests(this);
    mPendingFaviconsSlice.cancel();
    mObservers.clear();
    // Built on this manager, so it goes while the tree and the maps still exist.
    mSmartFolderManager.reset();
}

BookmarkManager& BookmarkManager::sharedBookmarkManager()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot.reset(new BookmarkManager());
    return *slot;
}

BookmarkManager* BookmarkManager::sharedBookmarkManagerDontCreate() { return sharedSlot().get(); }

void BookmarkManager::destroySharedManagerForTesting()
{
    sharedSlot().reset();
    gNotificationsSuppressedCount = 0;
}

void BookmarkManager::performOnMainThread(std::function<void()> fn)
{
    // A caller on the main thread sees the effects before this returns; from another thread it
    // must not count on them yet.
    if (RunLoop::isMainThread()) {
        fn();
        return;
    }
    GSource* source = g_idle_source_new();
    // Idle sources start with a low priority. This one is raised to the default, or a busy main
    // loop could keep the call waiting for long.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // A C callback carries only a pointer, so the function moves to the heap. The destroy callback
    // deletes it when the source goes, whether or not it ever ran.
    g_source_set_callback(source, [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    // The context keeps its own reference from the attach on, so the source is freed after its
    // single run.
    g_source_unref(source);
}

void BookmarkManager::setSiteIconSource(BookmarkSiteIconSource source) { iconSourceSlot() = std::move(source); }
const BookmarkSiteIconSource& BookmarkManager::siteIconSource() { return iconSourceSlot(); }

UndoManager* BookmarkManager::undoManager() const
{
    // Null away from the main thread, so that work on a loading or import thread finds no undo
    // manager to record with. Also null until the tree is published.
    return RunLoop::isMainThread() ? mUndoManager.get() : nullptr;
}

void BookmarkManager::startSuppressingChangeNotifications()
{
    std::lock_guard<std::recursive_mutex> lock(suppressionLock());
    ++gNotificationsSuppressedCount;
}

void BookmarkManager::stopSuppressingChangeNotifications()
{
    std::lock_guard<std::recursive_mutex> lock(suppressionLock());
    --gNotificationsSuppressedCount;
}

void BookmarkManager::startSuppressingChangeNotificationsOnThisThread() { ++tThreadNotificationsSuppressedCount; }
void BookmarkManager::stopSuppressingChangeNotificationsOnThisThread() { --tThreadNotificationsSuppressedCount; }

bool BookmarkManager::areChangeNotificationsSuppressed()
{
    return gNotificationsSuppressedCount > 0 || tThreadNotificationsSuppressedCount > 0;
}

// ---- Loading ----

void BookmarkManager::loadBookmarksLoadingSynchronously(bool synchronously)
{
    // A second call does nothing, even while the first load is still running; waitForLoading is
    // the way to have the tree at once.
    if (mLoadStarted)
        return;
    mLoadStarted = true;
    // Settled here so the load thread only reads them.
    if (mPathToBookmarkFile.empty())
        setPathToBookmarkFile(Paths::join(profileFolder(), "bookmarks.plist"));
    initializeMetadataDirectory();
    // Pages may finish loading before the tree is there (the start page, restored
    // tabs): their visits are kept from now on.
    mObservers.emplace_back(kURLLoadNotificationName, nullptr, [this](const Notification& n) { onPageLoad(n); },
                            NotificationCenter::defaultCenter());
    // Called on the main thread, the synchronous load has also published the tree when it returns,
    // because performOnMainThread then runs its function directly.
    if (synchronously) {
        loadBookmarks();
        return;
    }
    mLoadThread = std::thread([this]() { loadBookmarks(); });
}

void BookmarkManager::waitForLoading()
{
    if (mLoadThread.joinable())
        mLoadThread.join();
    // Publishes without waiting for the main loop. The call the loader queued comes later and
    // finds nothing left to publish.
    publishLoadedTree();
}

void BookmarkManager::stopBackgroundWork()
{
    // Raised before the joins: the load and the rebuild poll it to leave early, and without it the
    // joins would wait for their full work.
    mStopping = true;
    if (mLoadThread.joinable())
        mLoadThread.join();
    mWorkers.joinAll();
    mWriter.reset();
}

void BookmarkManager::publishLoadedTree()
{
    std::unique_ptr<LoadedTree> loaded;
    {
        std::lock_guard<std::mutex> lock(mLoadedTreeMutex);
        // Taken out under the lock and used outside it. Whoever comes first, waitForLoading or the
        // queued call, gets the tree and the other finds null, so the startup steps run once per
        // load.
        loaded = std::move(mLoadedTree);
    }
    if (loaded)
        delayedStartupItems(std::move(loaded->root), loaded->readInPart, std::move(loaded->urlMap),
                            std::move(loaded->bookmarks));
}

// Builds the whole tree on the calling thread with change notifications
// suppressed; the tree is published on the main thread.
void BookmarkManager::loadBookmarks()
{
    // This is the count for all threads, so every way out of this function needs its matching
    // stop.
    startSuppressingChangeNotifications();
    auto root = BookmarkFolder::create();
    root->setIsRoot(true);
    root->setTitle(localizedString("BookmarksRootName"));

    bool readInPart = false;
    const bool read = readBookmarksInto(root, readInPart);
    // At the end of the process the load stops as soon as it can (its thread is
    // waited for): nothing is handed on.
    if (mStopping) {
        stopSuppressingChangeNotifications();
        return;
    }
    // Only when reading failed and left nothing behind: the two fixed folders are made here, since
    // look-ups by identifier count on them.
    if (!read && root->count() == 0) {
        auto menu = BookmarkFolder::initWithIdentifier(kBookmarksMenuFolderIdentifier);
        menu->setTitle(localizedString("Bookmark Menu"));
        root->appendChild(menu);
        auto bar = BookmarkFolder::initWithIdentifier(kBookmarksToolbarFolderIdentifier);
        bar->setTitle(localizedString("Bookmark Toolbar"));
        bar->setIsToolbar(true);
        root->appendChild(bar);
    }
    root->setSpecialFlag(root->specialFlag() | kBookmarkFolderRootFlag);
    setupSmartCollections(root);
    // Replaces whatever title was stored or given above, so both fixed folders carry the names of
    // the current language. The toolbar folder ends up as "Bookmark Bar", also when it was made as
    // "Bookmark Toolbar".
    if (auto bar = childFolderWithIdentifier(root, kBookmarksToolbarFolderIdentifier))
        bar->setTitle(localizedString("Bookmark Bar"));
    if (auto menu = childFolderWithIdentifier(root, kBookmarksMenuFolderIdentifier))
        menu->setTitle(localizedString("Bookmark Menu"));
    stopSuppressingChangeNotifications();

    // The look-up of bookmarks by address is made here too, off the main thread.
    auto bookmarks = root->allChildBookmarks();
    URLMap urlMap;
    urlMap.reserve(bookmarks.size());
    for (const auto& b : bookmarks)
        addItem(b, urlMap, canonicalBookmarkURL(b->url()));

    {
        // The hand-over point: root, map and list are moved into the parked tree, and this thread
        // does not touch them afterwards.
        std::lock_guard<std::mutex> lock(mLoadedTreeMutex);
        mLoadedTree = std::make_unique<LoadedTree>(
            LoadedTree{std::move(root), readInPart, std::move(urlMap), std::move(bookmarks)});
    }
    // Published by the main thread's next turn, unless it waited for it first.
    std::weak_ptr<bool> alive = mAlive;
    // The manager may be gone when the main loop gets to this. The weak pointer then fails to lock
    // and `this` is left alone.
    performOnMainThread([this, alive]() {
        if (alive.lock())
            publishLoadedTree();
    });
}

bool BookmarkManager::readBookmarksInto(const BookmarkFolderPtr& root, bool& readInPart)
{
    auto plist = ProfilePersistence::readPropertyListAtPath(mPathToBookmarkFile, validateBookmarksPropertyList);
    if (mStopping)
        return false;
    // Without a usable file, as on a first start, the bookmarks that come with the program are
    // read. Whether those were read completely is ignored, since the flag is about the user's own
    // file.
    if (!plist) {
        auto fallback = Resources::propertyList("bookmarks/bookmarks.plist");
        bool ignored = false;
        return fallback && readBookmarkDictionaryInto(root, *fallback, ignored);
    }
    if (!readBookmarkDictionaryInto(root, *plist, readInPart))
        return false;
    // Only an exact match is replaced; a bookmark whose address differs by a closing slash stays
    // as it is.
    auto rewrites = addressRewrites();
    if (!rewrites.empty())
        for (const auto& b : root->allChildBookmarks())
            for (const auto& [from, to] : rewrites)
                if (b->url() == from)
                    b->setUrl(to);
    return true;
}

bool BookmarkManager::readBookmarkDictionaryInto(const BookmarkFolderPtr& root, const Value& dict, bool& readInPart)
{
    // Checked here as well, because readBookmarkDictionary can be given data that has not passed
    // the validator.
    if (!validateBookmarksPropertyList(dict))
        return false;
    // A failed read that set entries aside is a partial success and goes on; one that set none
    // aside is a real failure.
    if (!root->readNativeDictionary(dict)) {
        if (root->unreadEntryCount() == 0)
            return false;
        // Entries that could not be read are kept and written back unchanged.
        readInPart = true;
    }
    // The first folder flagged as toolbar becomes the bar and the first other folder the menu,
    // whatever their titles. With children A, T (toolbar), B, A becomes the menu, T the bar, and B
    // remains a collection of the user.
    bool haveMenu = false, haveBar = false;
    for (const auto& child : root->children()) {
        if (haveMenu && haveBar)
            break;
        if (!child->isFolder())
            continue;
        auto& f = static_cast<BookmarkFolder&>(*child);
        if (f.isToolbar()) {
            if (!haveBar) {
                f.setIdentifier(kBookmarksToolbarFolderIdentifier);
                haveBar = true;
            }
        } else if (!haveMenu) {
            f.setIdentifier(kBookmarksMenuFolderIdentifier);
            haveMenu = true;
        }
    }
    // The menu goes in at 0 before the bar goes in at 1: in an empty root, index 1 exists only
    // after the first insert.
    if (!haveMenu) {
        auto menu = BookmarkFolder::initWithIdentifier(kBookmarksMenuFolderIdentifier);
        menu->setTitle(localizedString("Bookmark Menu"));
        root->insertChild(menu, 0, false);
    }
    if (!haveBar) {
        auto bar = BookmarkFolder::initWithIdentifier(kBookmarksToolbarFolderIdentifier);
        bar->setTitle(localizedString("Bookmark Toolbar"));
        bar->setIsToolbar(true);
        root->insertChild(bar, 1, false);
    }
    return true;
}

bool BookmarkManager::readBookmarks()
{
    if (mPathToBookmarkFile.empty())
        setPathToBookmarkFile(Paths::join(profileFolder(), "bookmarks.plist"));
    // Reads straight into the live root, made here when there is none. This skips the publishing
    // step, so the address maps, observers and smart collections are not set up by it.
    if (!mBookmarkRoot) {
        mBookmarkRoot = BookmarkFolder::create();
        mBookmarkRoot->setIsRoot(true);
    }
    bool readInPart = false;
    return readBookmarksInto(mBookmarkRoot, readInPart);
}

bool BookmarkManager::readBookmarkDictionary(const Value& dict)
{
    if (!mBookmarkRoot)
        return false;
    bool readInPart = false;
    return readBookmarkDictionaryInto(mBookmarkRoot, dict, readInPart);
}

bool BookmarkManager::readOrvaneBookmarks(const std::string& path)
{
    // No validator is passed here; the dictionary is checked before anything of it enters the
    // tree.
    auto plist = PropertyList::readFile(path);
    return plist && readBookmarkDictionary(*plist);
}

bool BookmarkManager::validateBookmarksPropertyList(const Value& plist)
{
    // The top node must have an array of children, though an empty one will do. The same check
    // guards reading and writing, so what is saved can be loaded again under the same limits.
    return plist.isDictionary() && plist.get(kBMChildrenKey).isArray() && validateNode(plist, 0);
}

void BookmarkManager::setupSmartCollections(const BookmarkFolderPtr& root)
{
    struct Collection { const char* identifier; const char* title; std::size_t index; };
    // Inserted in rising order, so each insert prepares the index of the next. They land at 2 to
    // 5, and whatever stood from 2 on moves behind them.
    for (const Collection& c : {Collection{kBookmarksHistoryFolderIdentifier, "History", 2},
                                Collection{kBookmarksTop10FolderIdentifier, "Top Ten List", 3},
                                Collection{kBookmarksRendezvousFolderIdentifier, "Rendezvous", 4},
                                Collection{kBookmarksAddressBookFolderIdentifier, "Address Book", 5}}) {
        auto f = BookmarkFolder::initWithIdentifier(c.identifier);
        f->setTitle(localizedString(c.title));
        f->setIsSmartFolder(true);
        root->insertChild(f, c.index, false);
    }
    // Looked up by identifier, because the menu and toolbar folders were made or recognized
    // elsewhere. One that is missing is skipped.
    for (auto [identifier, icon] : {std::pair{kBookmarksHistoryFolderIdentifier, "history_icon"},
                                    std::pair{kBookmarksTop10FolderIdentifier, "top10_icon"},
                                    std::pair{kBookmarksMenuFolderIdentifier, "bookmarkmenu_icon"},
                                    std::pair{kBookmarksToolbarFolderIdentifier, "bookmarktoolbar_icon"},
                                    std::pair{kBookmarksRendezvousFolderIdentifier, "rendezvous_icon"},
                                    std::pair{kBookmarksAddressBookFolderIdentifier, "addressbook_icon"}})
        if (auto f = childFolderWithIdentifier(root, identifier))
            f->setIcon(icon);
}

void BookmarkManager::delayedStartupItems(BookmarkFolderPtr root, bool readInPart, URLMap urlMap,
                                          std::vector<BookmarkPtr> bookmarks)
{
    // The root and its containers are set first, since the smart-folder manager and the observers
    // reach the tree through these members.
    mBookmarkRoot = std::move(root);
    mTop10Container = childFolderWithIdentifier(mBookmarkRoot, kBookmarksTop10FolderIdentifier);
    mRendezvousContainer = childFolderWithIdentifier(mBookmarkRoot, kBookmarksRendezvousFolderIdentifier);
    mAddressBookContainer = childFolderWithIdentifier(mBookmarkRoot, kBookmarksAddressBookFolderIdentifier);
    mUndoManager = std::make_unique<UndoManager>();
    mSmartFolderManager = std::make_unique<KindaSmartFolderManager>(*this);
    mBookmarksLoaded = true;
    mSmartFolderManager->postStartupInitialization();

    // Bookmarks registered before the load (none usually) join the map made by the loader.
    for (auto& [key, set] : mBookmarkURLMap)
        for (const auto& b : set)
            addItem(b, urlMap, key);
    mBookmarkURLMap = std::move(urlMap);
    // Their site-icon locations are registered while the main loop is idle.
    mPendingFavicons.insert(mPendingFavicons.end(), bookmarks.begin(), bookmarks.end());
    // A slice that is already waiting will go on into the new entries by itself.
    if (!mPendingFaviconsSlice.isPending())
        registerPendingFaviconsWhenIdle();

    bool success = false;
    // A preference that cannot be read counts as switched on.
    bool favicons = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefEnableFavicons, &success);
    if (!success || favicons) {
        // Staggered in groups of ten, 3 seconds apart, the first after 6 seconds.
        std::vector<std::weak_ptr<Bookmark>> all(bookmarks.begin(), bookmarks.end());
        // Held weakly, so that waiting for a turn does not keep deleted bookmarks alive.
        if (!all.empty())
            RunLoop::performAfterDelay(this, 6.0, [this, all = std::move(all)]() mutable { refreshIconsFrom(std::move(all), 0); },
                                       "refreshIcon");
    }

    // Observing starts after the set-up above, so the changes made there are not taken for edits.
    // It has to start before the early visits are counted below, or their changes would not be
    // saved.
    auto& center = NotificationCenter::defaultCenter();
    mObservers.emplace_back(kBookmarkFolderAdditionNotification, nullptr, [this](const Notification& n) { bookmarkAdded(n); }, center);
    mObservers.emplace_back(kBookmarkFolderDeletionNotification, nullptr, [this](const Notification& n) { bookmarkRemoved(n); }, center);
    mObservers.emplace_back(kBookmarkItemChangedNotification, nullptr, [this](const Notification& n) { bookmarkChanged(n); }, center);
    mObservers.emplace_back(kWriteBookmarksNotification, nullptr, [this](const Notification&) { writeBookmarks(); }, center);
    mObservers.emplace_back(kSiteIconLoadNotificationName, nullptr, [this](const Notification& n) { onSiteIconLoad(n); }, center);
    // Pages loaded while the tree was being read count now, at the time they loaded.
    for (const EarlyVisit& visit : std::exchange(mEarlyVisits, {}))
        countVisit(visit.url, visit.success, visit.when);

    if (readInPart) {
        std::size_t kept = mBookmarkRoot->unreadEntryCount();
        Log::warning("%zu bookmark entries of '%s' could not be read; they are kept unchanged in the file", kept,
                     FileUtil::basename(mPathToBookmarkFile).c_str());
        // The user is told, but loading goes on with the entries that were read.
        ProfilePersistence::reportError(Error(Error::kCocoaDomain, ProfilePersistence::kErrorFileReadCorrupt,
                                              "Some bookmarks could not be read. They are kept in the file unchanged."),
                                        mPathToBookmarkFile);
    }

    // Posted with the tree, the maps and the observers in place, so a listener can use the
    // bookmarks at once.
    NotificationCenter::defaultCenter().post(kBookmarkManagerStartedNotification);
    scheduleDesktopSearchRebuild();
}

// One timer at a time walks the groups of ten (a timer per group would keep
// a thousand sources in the main loop with 10,000 bookmarks).
void BookmarkManager::refreshIconsFrom(std::vector<std::weak_ptr<Bookmark>> bookmarks, std::size_t start)
{
    // With 25 bookmarks, 0 to 9 are refreshed after 6 seconds, 10 to 19 after 9 and 20 to 24 after
    // 12; then no further timer is set.
    const std::size_t end = std::min(start + 10, bookmarks.size());
    for (std::size_t i = start; i < end; ++i)
        if (auto b = bookmarks[i].lock())
            b->refreshIcon();
    if (end < bookmarks.size())
        RunLoop::performAfterDelay(this, 3.0, [this, bookmarks = std::move(bookmarks), end]() mutable {
            refreshIconsFrom(std::move(bookmarks), end);
        }, "refreshIcon");
}

void BookmarkManager::registerPendingFaviconsWhenIdle()
{
    if (mPendingFaviconsDone >= mPendingFavicons.size())
        return;
    // Handles 500 and gives the main loop a turn before the next slice. Entries appended in the
    // meantime are reached by the same chain.
    mPendingFaviconsSlice.schedule([this] {
        registerPendingFavicons(500);
        registerPendingFaviconsWhenIdle();
    });
}

void BookmarkManager::registerPendingFavicons(std::size_t limit)
{
    std::size_t done = 0;
    // The position is kept between calls, so each slice resumes where the last one ended: 1,200
    // bookmarks take slices of 500, 500 and 200.
    while (mPendingFaviconsDone < mPendingFavicons.size() && done++ < limit) {
        const BookmarkPtr& b = mPendingFavicons[mPendingFaviconsDone++];
        std::string icon = faviconURLForBookmark(*b);
        if (!icon.empty())
            addItem(b, mBookmarkFaviconURLMap, icon);
    }
    // An empty list is the sign that nothing is outstanding, which faviconURLMap relies on. The
    // shrink gives back memory that clear alone would keep.
    if (mPendingFaviconsDone >= mPendingFavicons.size()) {
        mPendingFavicons.clear();
        mPendingFavicons.shrink_to_fit();
        mPendingFaviconsDone = 0;
    }
}

BookmarkManager::URLMap& BookmarkManager::faviconURLMap()
{
    // Registers the rest of the queue before handing out the map, so a look-up cannot miss a
    // bookmark still waiting for its idle slice. Code that needs a complete map should come
    // through here and not use the member.
    if (!mPendingFavicons.empty())
        registerPendingFavicons(mPendingFavicons.size());
    return mBookmarkFaviconURLMap;
}

// ---- Collections ----

BookmarkFolderPtr BookmarkManager::rootBookmarkFolderWithIdentifier(const std::string& identifier) const
{
    return childFolderWithIdentifier(mBookmarkRoot, identifier);
}

bool BookmarkManager::isUserCollection(const BookmarkFolder* folder) const
{
    // The fixed and the smart collections carry an identifier; a direct child of the root without
    // one was made by the user.
    return folder && mBookmarkRoot && folder->parent() == mBookmarkRoot.get() && !folder->identifier();
}

long BookmarkManager::indexOfContainer(const BookmarkFolder* folder) const
{
    return mBookmarkRoot ? mBookmarkRoot->indexOfObject(folder) : -1;
}

BookmarkFolderPtr BookmarkManager::containerAtIndex(std::size_t index) const
{
    if (!mBookmarkRoot)
        return nullptr;
    auto item = mBookmarkRoot->objectAtIndex(index);
    // Null for an entry that is not a folder, as well as for a missing one.
    return item && item->isFolder() ? std::static_pointer_cast<BookmarkFolder>(item) : nullptr;
}

BookmarkFolderPtr BookmarkManager::findDockMenuFolderInFolder(const BookmarkFolderPtr& folder) const
{
    // Goes depth first: a folder is tested before its contents, and its contents before the next
    // sibling. The folder passed in is not tested itself.
    for (const auto& child : folder->children()) {
        if (!child->isFolder())
            continue;
        auto f = std::static_pointer_cast<BookmarkFolder>(child);
        if (f->isDockMenu())
            return f;
        if (auto found = findDockMenuFolderInFolder(f))
            return found;
    }
    return nullptr;
}

BookmarkFolderPtr BookmarkManager::dockMenuFolder()
{
    if (!mBookmarkRoot)
        return nullptr;
    if (auto f = findDockMenuFolderInFolder(mBookmarkRoot))
        return f;
    // When no folder has the flag, the Top Ten receives it, so later calls find it by the search
    // above. Null comes back when there is no Top Ten either.
    if (mTop10Container)
        mTop10Container->setIsDockMenu(true);
    return mTop10Container;
}

BookmarkFolderPtr BookmarkManager::lastUsedBookmarkFolder() const
{
    // A folder that has left the tree is forgotten.
    if (auto f = mLastUsedFolder.lock(); f && mBookmarkRoot && f->isChildOfItem(mBookmarkRoot.get()))
        return f;
    return toolbarFolder();
}

void BookmarkManager::loadAddressBookWithPermission()
{
    if (mSmartFolderManager)
        mSmartFolderManager->setupAddressBook();
}

BookmarkItemPtr BookmarkManager::itemWithUUID(const std::string& uuid) const
{
    return mBookmarkRoot ? mBookmarkRoot->itemWithUUID(uuid) : nullptr;
}

// ---- Change observers and saving ----

static BookmarkFolder* notifyingFolder(const Notification& n)
{
    // The object arrives as an untyped pointer, and nothing here can check it. Only notifications
    // posted for a BookmarkItem may be passed in.
    auto* item = BookmarkItem::fromNotificationObject(n.object);
    return item && item->isFolder() ? static_cast<BookmarkFolder*>(item) : nullptr;
}

void BookmarkManager::bookmarkAdded(const Notification& n)
{
    auto* folder = notifyingFolder(n);
    // The content of a smart folder is filled in by the program, so a change to it is not an edit
    // to save.
    if (folder && !folder->isSmartFolder())
        noteBookmarksChanged();
}

void BookmarkManager::bookmarkRemoved(const Notification& n)
{
    auto* folder = notifyingFolder(n);
    if (!folder || folder->isSmartFolder())
        return;
    auto* removed = BookmarkFolder::childInNotification(n);
    if (auto last = mLastUsedFolder.lock(); last && removed && removed->isFolder()
        && static_cast<BookmarkFolder*>(removed)->containsChildItem(last.get()))
        mLastUsedFolder.reset();
    // A deleted bookmark leaves the Top Ten, which only refers to it.
    if (removed && mTop10Container && !removed->hasAncestor(mBookmarkRoot.get())) {
        // Goes backwards because a deletion moves later entries down, and counting up would skip
        // one each time. An item that still has the root above it was only moved, and does not get
        // this far.
        for (std::size_t i = mTop10Container->count(); i-- > 0;) {
            auto item = mTop10Container->objectAtIndex(i);
            // The second test catches a bookmark inside a deleted folder, which still reaches that
            // folder through its parents.
            if (item.get() == removed || item->hasAncestor(removed))
                mTop10Container->deleteFromSmartFolderChildAtIndex(i);
        }
    }
    noteBookmarksChanged();
}

void BookmarkManager::bookmarkChanged(const Notification& n)
{
    auto* item = BookmarkItem::fromNotificationObject(n.object);
    // The root has no parent, so changes to the root itself end here, as do changes to the entries
    // of a smart folder.
    if (!item || !item->parent() || item->parent()->isSmartFolder())
        return;
    std::uint32_t flags = kBookmarkItemEverythingChangedMask;
    if (n.userInfo.get(kBookmarkItemChangedFlagsKey).isNumber())
        flags = std::uint32_t(n.userInfo.get(kBookmarkItemChangedFlagsKey).asInteger());
    if (!item->isFolder()) {
        auto bookmark = std::static_pointer_cast<Bookmark>(item->shared_from_this());
        // By the change bits, 0x2E is 32 + 8 + 4 + 2: address, keyword, description and title.
        // Visits and icons leave the search file alone.
        if (flags & 0x2E)
            rewriteDesktopSearchFile(bookmark, flags & kBookmarkItemTitleChangedMask);
        // The old address is already gone, so the bookmark cannot be found by its key. The whole
        // map is searched for it before it is filed under the new address.
        if (flags & kBookmarkItemURLChangedMask) {
            unregisterBookmarkForLoads(bookmark, true);
            registerBookmarkForLoads(bookmark);
        }
    }
    // A collection's own list (the Top Ten) is made afresh and not stored.
    if (item->isFolder() && static_cast<BookmarkFolder*>(item)->isSmartFolder())
        flags &= ~std::uint32_t(kBookmarkItemChildrenChangedMask);
    constexpr std::uint32_t kVisitChanges = kBookmarkItemLastVisitChangedMask | kBookmarkItemVisitCountChangedMask;
    // A change of icon alone stops here and causes no save.
    if (!(flags & kBookmarkItemStoredChangesMask))
        return;
    // Anything stored besides visits is saved soon, while visits alone can wait. Flags of 320 (256
    // + 64) leave 0 and wait; 322 leaves the title bit and is saved.
    if (flags & kBookmarkItemStoredChangesMask & ~kVisitChanges)
        noteBookmarksChanged();
    else
        noteVisitsChanged();
}

void BookmarkManager::noteBookmarksChanged()
{
    // Every change is counted, although many of them in one pass of the main loop share a single
    // save: the queue merges requests of the same name.
    ++mChangeCount;
    NotificationQueue::defaultQueue().enqueue(Notification{kWriteBookmarksNotification, this, {}},
                                              NotificationQueue::Coalescing::OnName);
}

void BookmarkManager::noteVisitsChanged()
{
    // With the usual delay of 5 seconds, visits at 0, 2 and 4 seconds all go into one save at 5.
    ++mChangeCount;
    // The first visit after a save starts the wait; later ones do not prolong it.
    if (!RunLoop::hasPendingPerform(this, kVisitSaveKey))
        RunLoop::performAfterDelay(this, visitSaveDelay(), [this]() { writeBookmarks(); }, kVisitSaveKey);
}

double BookmarkManager::visitSaveDelay() { return gVisitSaveDelay; }
void BookmarkManager::setVisitSaveDelay(double seconds) { gVisitSaveDelay = seconds; }

void BookmarkManager::writeBookmarks()
{
    // Before loading is done there is no complete tree to write, and saving would replace the file
    // with less. A request whose changes an earlier save already covered does nothing.
    if (mBookmarksLoaded && hasUnsavedChanges())
        saveBookmarksInBackground();
}

void BookmarkManager::saveBookmarksInBackground()
{
    if (!mBookmarkRoot || mPathToBookmarkFile.empty())
        return;
    // This save includes the visits too, so their timer is withdrawn.
    RunLoop::cancelPreviousPerformRequests(this, kVisitSaveKey);
    if (!mWriter)
        mWriter = std::make_unique<ProfileFileWriter>(
            [this](std::uint64_t changeCount, bool ok) { noteSaveResult(changeCount, ok); });
    ProfileFileWriter::Snapshot snapshot;
    // The tree is read here, on the main thread; the writer only writes bytes.
    snapshot.plist = mBookmarkRoot->writeNativeDictionary();
    snapshot.path = FileManagerUtils::standardizePath(mPathToBookmarkFile);
    snapshot.backup = true;
    snapshot.validator = validateBookmarksPropertyList;
    // Taken together with the snapshot. If the count is 7 now and 9 when the write ends, only 7 is
    // recorded as saved, and the two later edits still wait for their own save.
    snapshot.changeCount = mChangeCount;
    // The stamp copies the modification time of the file, so it has to follow the write.
    snapshot.afterWrite = [this]() { updateMetadataSyncTime(); };
    mWriter->submit(std::move(snapshot));
}

void BookmarkManager::waitForBackgroundSave()
{
    if (!mWriter)
        return;
    mWriter->waitUntilIdle();
    // Results not reported so far are handled here, so the saved count is current when this
    // returns.
    for (auto [changeCount, ok] : mWriter->takeResults())
        noteSaveResult(changeCount, ok);
}

void BookmarkManager::noteSaveResult(std::uint64_t changeCount, bool ok)
{
    mBookmarkSavePending = !ok;
    // A success ends the retry left by an earlier failure; a new failure starts its five seconds
    // afresh, so only one retry waits at a time.
    RunLoop::cancelPreviousPerformRequests(this, kRetrySaveKey);
    if (!ok) {
        RunLoop::performAfterDelay(this, 5.0, [this]() { retryBookmarkSave(); }, kRetrySaveKey);
        return;
    }
    // Takes the larger value, so a late report of an older save cannot move the mark back.
    mSavedChangeCount = std::max(mSavedChangeCount, changeCount);
}

bool BookmarkManager::saveBookmarks()
{
    // Without a loaded tree there is nothing to lose, which counts as success.
    if (!mBookmarksLoaded)
        return true;
    // A save under way has to finish first, or its older snapshot could land on top of this one.
    waitForBackgroundSave();
    RunLoop::cancelPreviousPerformRequests(this, kVisitSaveKey);
    const std::uint64_t changeCount = mChangeCount;
    bool ok = writePropertyListFile(mPathToBookmarkFile);
    noteSaveResult(changeCount, ok);
    return ok;
}

bool BookmarkManager::saveChangedBookmarks()
{
    // Visits kept while loading are saved once the tree is there.
    if (!mBookmarksLoaded && mLoadStarted && !mEarlyVisits.empty())
        waitForLoading();
    if (!mBookmarksLoaded)
        return true;
    waitForBackgroundSave();
    // Also true when nothing needed saving; false means that edits are still only in memory.
    return !hasUnsavedChanges() || saveBookmarks();
}

void BookmarkManager::retryBookmarkSave()
{
    // A save that succeeded in the meantime has cleared the flag, and then there is nothing to
    // retry.
    if (mBookmarkSavePending)
        writeBookmarks();
}

bool BookmarkManager::writePropertyListFile(const std::string& path)
{
    // The tree is read without a lock, so this works on the main thread only.
    if (path.empty() || !RunLoop::isMainThread() || !mBookmarkRoot)
        return false;
    std::string standardized = FileManagerUtils::standardizePath(path);
    // Only the bookmarks file itself gets a backup and renews the stamp; a copy written elsewhere
    // does not. Both paths are standardized, so two spellings of one file compare equal.
    bool backup = standardized == FileManagerUtils::standardizePath(mPathToBookmarkFile);
    if (!ProfilePersistence::writePropertyList(mBookmarkRoot->writeNativeDictionary(), standardized, backup,
                                               validateBookmarksPropertyList))
        return false;
    if (backup)
        updateMetadataSyncTime();
    return true;
}

// ---- Maps, visits and icons ----

std::string BookmarkManager::canonicalBookmarkURL(const std::string& url)
{
    // Drops one closing slash and lowers the case, so "Host/Docs/" and "host/docs" share a key.
    // Pages whose paths differ only in case therefore share one too. Registering and looking up
    // must both use this form.
    std::string s = url;
    if (!s.empty() && s.back() == '/')
        s.pop_back();
    char* lower = g_utf8_strdown(s.c_str(), gssize(s.size()));
    std::string out = lower ? lower : s;
    g_free(lower);
    return out;
}

std::string BookmarkManager::faviconURLForBookmark(const Bookmark& bookmark)
{
    // The bookmark's own location comes first, then the provider's default, then the rule below.
    // An empty result means there is no icon location, and such a bookmark is not filed in the
    // icon map.
    if (!bookmark.faviconURL().empty())
        return bookmark.faviconURL();
    const auto& source = siteIconSource();
    if (source.defaultFaviconLocationStringFromURI)
        return source.defaultFaviconLocationStringFromURI(bookmark.url());
    // Without a provider: "/favicon.ico" of the page's host for http and https.
    GUri* uri = g_uri_parse(bookmark.url().c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return {};
    std::string out;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme && host && *host && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0)) {
        // Keeps the scheme, host and port but drops the page's path and query. A page on port 8080
        // looks for its icon on 8080; a port of -1, meaning none was given, is left out.
        char* s = g_uri_join(G_URI_FLAGS_NONE, scheme, nullptr, host, g_uri_get_port(uri), "/favicon.ico", nullptr, nullptr);
        out = s;
        g_free(s);
    }
    g_uri_unref(uri);
    return out;
}

void BookmarkManager::addItem(const BookmarkPtr& item, URLMap& map, const std::string& key)
{
    auto& set = map[key];
    // Several bookmarks may share one address, but each stands in its list once, so registering
    // again changes nothing.
    if (std::find(set.begin(), set.end(), item) == set.end())
        set.push_back(item);
}

void BookmarkManager::removeItem(const Bookmark* item, URLMap& map, const std::string* key)
{
    auto strip = [item](std::vector<BookmarkPtr>& set) {
        auto it = std::find_if(set.begin(), set.end(), [item](const BookmarkPtr& b) { return b.get() == item; });
        if (it == set.end())
            return false;
        set.erase(it);
        return true;
    };
    // With a key, only that list is searched. An emptied list stays in the map, so a later look-up
    // may return an empty list instead of null.
    if (key) {
        auto it = map.find(*key);
        if (it != map.end())
            strip(it->second);
        return;
    }
    // Without a key every list is tried until the first hit, which is enough because a bookmark is
    // filed under one key at a time.
    for (auto& [k, set] : map)
        if (strip(set))
            return;
}

const std::vector<BookmarkPtr>* BookmarkManager::enumeratorForBookmarksInMap(const URLMap& map, const std::string& key)
{
    // The result points into the map. Callers that may change registrations while walking it take
    // a copy first.
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

void BookmarkManager::registerBookmarkForLoads(const BookmarkPtr& bookmark)
{
    addItem(bookmark, mBookmarkURLMap, canonicalBookmarkURL(bookmark->url()));
    std::string icon = faviconURLForBookmark(*bookmark);
    if (!icon.empty())
        addItem(bookmark, faviconURLMap(), icon);
}

void BookmarkManager::unregisterBookmarkForLoads(const BookmarkPtr& bookmark, bool ignoringURL)
{
    // The key comes from the present address and finds the bookmark only if that has not changed
    // since registering. With ignoringURL the whole map is searched instead.
    std::string key = canonicalBookmarkURL(bookmark->url());
    removeItem(bookmark.get(), mBookmarkURLMap, ignoringURL ? nullptr : &key);
    std::string icon = faviconURLForBookmark(*bookmark);
    if (!icon.empty())
        removeItem(bookmark.get(), faviconURLMap(), &icon);
}

void BookmarkManager::setAndReregisterFaviconURL(const std::string& url, const BookmarkPtr& bookmark)
{
    // The old location is worked out before the field changes, because it is the key the bookmark
    // is filed under. An empty new location takes the bookmark back to the default one, not to
    // none.
    std::string old = faviconURLForBookmark(*bookmark);
    removeItem(bookmark.get(), faviconURLMap(), &old);
    bookmark->setFaviconURL(url);
    std::string now = faviconURLForBookmark(*bookmark);
    if (!now.empty())
        addItem(bookmark, faviconURLMap(), now);
}

void BookmarkManager::bookmarkItemsAdded(const BookmarkItemList& items)
{
    // Every bookmark below the items is registered; the notification goes once.
    for (const auto& item : items) {
        std::vector<BookmarkPtr> bookmarks;
        if (item->isFolder())
            bookmarks = static_cast<BookmarkFolder&>(*item).allChildBookmarks();
        else
            bookmarks.push_back(std::static_pointer_cast<Bookmark>(item));
        for (const auto& b : bookmarks) {
            b->writeBookmarksMetadataToPath(mMetadataPath);
            // During a rebuild the file just written may be swept away again, so the addition is
            // noted for the replay.
            noteDesktopSearchFileChange(b, false);
            registerBookmarkForLoads(b);
        }
    }
    // Additions made while notifications were suppressed are saved too.
    if (mBookmarksLoaded)
        noteBookmarksChanged();
    // Observers get a pointer to the caller's list, which is good only while the post lasts.
    NotificationCenter::defaultCenter().post(kBookmarkItemsAddedNotification, &items);
}

void BookmarkManager::bookmarkItemsWillBeRemoved(const BookmarkItemList& items)
{
    for (const auto& item : items) {
        // The last used folder goes with its folder, also while the removal is
        // not announced one item at a time.
        if (auto last = mLastUsedFolder.lock(); last && item->isFolder()
            && static_cast<BookmarkFolder&>(*item).containsChildItem(last.get()))
            mLastUsedFolder.reset();
        std::vector<BookmarkPtr> bookmarks;
        if (item->isFolder())
            bookmarks = static_cast<BookmarkFolder&>(*item).allChildBookmarks();
        else
            bookmarks.push_back(std::static_pointer_cast<Bookmark>(item));
        for (const auto& b : bookmarks) {
            b->removeBookmarksMetadataFromPath(mMetadataPath);
            noteDesktopSearchFileChange(b, true);
            unregisterBookmarkForLoads(b, true);
            // The items are still in the tree at this point, so Top Ten entries are matched by
            // identity. The test on ancestry in bookmarkRemoved would not apply yet.
            if (mTop10Container)
                for (std::size_t i = mTop10Container->count(); i-- > 0;)
                    if (mTop10Container->objectAtIndex(i) == b)
                        mTop10Container->deleteFromSmartFolderChildAtIndex(i);
        }
    }
    // The deletion that follows may run with notifications suppressed; it is
    // saved all the same once this pass of the main loop is over.
    if (mBookmarksLoaded)
        noteBookmarksChanged();
    NotificationCenter::defaultCenter().post(kBookmarkItemsRemovedNotification, &items);
}

void BookmarkManager::onPageLoad(const Notification& n)
{
    if (n.userInfo.isNull() || !n.object)
        return;
    // Here the object is a pointer to the address string, not a bookmark item as in the change
    // notifications.
    const auto* url = static_cast<const std::string*>(n.object);
    bool success = n.userInfo.get(kURLLoadSuccessKey).asBool();
    if (!mBookmarksLoaded) {
        mEarlyVisits.push_back({*url, success, Date::now()});
        return;
    }
    countVisit(*url, success, Date::now());
}

void BookmarkManager::countVisit(const std::string& url, bool success, const Date& when)
{
    // The list is copied before the walk, because noting a visit can announce a change, and an
    // observer may then alter the map.
    if (auto* set = enumeratorForBookmarksInMap(mBookmarkURLMap, canonicalBookmarkURL(url)))
        for (const auto& b : std::vector<BookmarkPtr>(*set))
            b->notePageLoadedWithSuccess(success, when);
}

void BookmarkManager::onSiteIconLoad(const Notification& n)
{
    if (n.userInfo.isNull())
        return;
    const Value& image = n.userInfo.get("siteicon_load_image");
    std::string iconLocation = n.userInfo.get("siteicon_load_uri").asString();
    std::string page = canonicalBookmarkURL(n.userInfo.get("siteicon_load_user_data").asString());
    bool fromNetwork = n.userInfo.get("siteicon_network_load").asBool();
    // A throwaway bookmark without a location of its own gives the page's default by the same
    // rules as real bookmarks.
    Bookmark probe;
    probe.setUrl(page);
    std::string defaultLocation = faviconURLForBookmark(probe);
    bool atDefault = iconLocation == defaultLocation;
    auto* pageSet = enumeratorForBookmarksInMap(mBookmarkURLMap, page);
    if (!image.isNull()) {
        if (pageSet)
            for (const auto& b : std::vector<BookmarkPtr>(*pageSet)) {
                // The default location is not stored in a bookmark, since an empty field already
                // stands for it. Only a different location is written down.
                if (atDefault) {
                    if (!b->faviconURL().empty())
                        setAndReregisterFaviconURL(std::string(), b);
                } else if (b->faviconURL() != iconLocation) {
                    setAndReregisterFaviconURL(iconLocation, b);
                }
            }
        // The icon reference: the provider's name for the image, else its location.
        std::string icon = image.isString() && !image.asString().empty() ? image.asString() : iconLocation;
        // Looked up after the re-registering above, so bookmarks just moved to this location get
        // the image too. Bookmarks of other pages that share the icon are served as well.
        if (auto* iconSet = enumeratorForBookmarksInMap(faviconURLMap(), iconLocation))
            for (const auto& b : std::vector<BookmarkPtr>(*iconSet))
                b->setIcon(icon);
        return;
    }
    // No image although the network was asked: bookmarks that name this special location drop it
    // and return to the default. A miss without a network load changes nothing.
    if (fromNetwork && !atDefault && pageSet)
        for (const auto& b : std::vector<BookmarkPtr>(*pageSet))
            if (b->faviconURL() == iconLocation)
                setAndReregisterFaviconURL(std::string(), b);
}

// ---- Look-ups ----

std::optional<std::vector<std::string>> BookmarkManager::resolveBookmarksShortcut(const std::string& text) const
{
    if (!mBookmarkRoot)
        return std::nullopt;
    std::string s = text;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && isBlank(s.back()))
        s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && isBlank(s[start]))
        ++start;
    s.erase(0, start);
    if (s.empty())
        return std::nullopt;
    // Splits at the first plain space: " g tree frog " gives the keyword "g" and the argument
    // "tree frog". A second space stays at the front of the argument, a tab does not split, and a
    // lone keyword has an empty argument.
    std::string keyword = s, argument;
    auto space = s.find(' ');
    if (space != std::string::npos) {
        keyword = s.substr(0, space);
        argument = s.substr(space + 1);
    }
    return mBookmarkRoot->resolveShortcut(keyword, argument);
}

std::optional<std::vector<BookmarkPtr>> BookmarkManager::searchBookmarksContainer(const BookmarkFolderPtr& container,
                                                                                   const std::string& string,
                                                                                   int fieldTag) const
{
    // No value means that no search was made, as opposed to a search without hits.
    if (string.empty())
        return std::nullopt;
    // Without a container the whole tree is searched.
    auto folder = container ? container : mBookmarkRoot;
    if (!folder)
        return std::nullopt;
    return folder->bookmarksWithString(string, fieldTag);
}

bool BookmarkManager::isDropValid(const BookmarkItemList& items, const BookmarkFolder* dest) const
{
    if (!dest)
        return false;
    for (const auto& item : items) {
        // The root takes collections only, so a single bookmark cannot be dropped on it; nor,
        // below, can a tab group.
        if (!item->isFolder() && dest->isRoot())
            return false;
        if (item->isFolder()) {
            auto& f = static_cast<const BookmarkFolder&>(*item);
            if (&f == dest || (dest->isRoot() && f.isGroup()))
                return false;
        }
        // A destination inside the dragged folder would make that folder its own ancestor and cut
        // both off from the tree.
        if (dest->isChildOfItem(item.get()))
            return false;
    }
    return true;
}

std::vector<std::string> BookmarkManager::copyBookmarksURLs(const BookmarkItemList& items)
{
    std::vector<std::string> urls;
    // Keeps track of bookmarks, not addresses: two bookmarks with one address both give it, while
    // a bookmark selected along with its folder gives it once.
    std::set<const Bookmark*> seen;
    auto take = [&](const Bookmark& b) {
        if (!b.isSeparator() && seen.insert(&b).second)
            urls.push_back(b.url());
    };
    for (const auto& item : items) {
        if (item->isFolder()) {
            for (const auto& b : static_cast<const BookmarkFolder&>(*item).allChildBookmarks())
                take(*b);
        } else {
            take(static_cast<const Bookmark&>(*item));
        }
    }
    return urls;
}

std::vector<std::string> BookmarkManager::serializableArrayWithBookmarkItems(const BookmarkItemList& items)
{
    std::vector<std::string> out;
    // Asking for the UUID makes one where there is none, so every item in the list can be named
    // and found again.
    for (const auto& item : items)
        out.push_back(item->UUID());
    return out;
}

BookmarkItemList BookmarkManager::bookmarkItemsFromSerializableArray(const std::vector<std::string>& uuids)
{
    BookmarkItemList out;
    // A look-up does not bring a manager into being. UUIDs that are not found are left out, so the
    // result can be shorter than the input and its positions may not match.
    auto* manager = sharedBookmarkManagerDontCreate();
    for (const auto& uuid : uuids) {
        auto item = manager ? manager->itemWithUUID(uuid) : nullptr;
        if (item)
            out.push_back(item);
        else
            Log::message("Failed to find bm item with uuid %s", uuid.c_str());
    }
    return out;
}

std::vector<std::string> BookmarkManager::bookmarkURLsFromSerializableArray(const std::vector<std::string>& uuids)
{
    std::vector<std::string> out;
    for (const auto& item : bookmarkItemsFromSerializableArray(uuids)) {
        if (item->isFolder()) {
            auto urls = static_cast<const BookmarkFolder&>(*item).childURLs();
            out.insert(out.end(), urls.begin(), urls.end());
        } else if (!item->isSeparator()) {
            out.push_back(static_cast<const Bookmark&>(*item).url());
        }
    }
    return out;
}

bool BookmarkManager::itemsShareCommonParent(const BookmarkItemList& items)
{
    // An empty list counts as sharing a parent. Items without a parent do not, even if that is
    // true of all of them.
    if (items.empty())
        return true;
    BookmarkFolder* parent = items.front()->parent();
    if (!parent)
        return false;
    for (const auto& item : items)
        if (item->parent() != parent)
            return false;
    return true;
}

void BookmarkManager::clearAllVisits()
{
    if (!mBookmarkRoot)
        return;
    auto walk = mBookmarkRoot->objectEnumerator();
    while (auto item = walk.nextObject())
        if (!item->isFolder())
            static_cast<Bookmark&>(*item).clearVisitHistory();
}

// ---- Desktop-search folder ----

void BookmarkManager::initializeMetadataDirectory()
{
    if (!mMetadataPath.empty())
        return;
    std::string parent = Paths::join(Paths::appCacheDir(), "Metadata");
    FileUtil::createDirectories(parent);
    std::string folder = Paths::join(parent, "Orvane");
    FileUtil::createDirectories(folder);
    mMetadataPath = folder;
}

std::string BookmarkManager::metadataSyncTimestampFile() const
{
    return mMetadataPath.empty() ? std::string() : Paths::join(mMetadataPath, ".LastSyncTimestamp");
}

// The stamp gives the folder the modification time of the bookmarks file it
// matches. Like the folder it is a cache: written without a flush to disk.
static void stampMetadataFolder(const std::string& stamp, const struct timespec& modified)
{
    // The file is empty and only its time carries meaning. If it cannot be written, nothing is
    // stamped and the folder counts as out of date.
    if (!FileUtil::writeFileAtomically(stamp, std::string(), nullptr, 0644, FileUtil::Durability::Unsynced))
        return;
    struct timespec times[2] = {modified, modified};
    ::utimensat(AT_FDCWD, stamp.c_str(), times, 0);
}

void BookmarkManager::updateMetadataSyncTime()
{
    // While a rebuild waits or runs, the folder does not match the file just saved. The rebuild
    // sets the stamp itself.
    if (mWritingSpotlightMetadata || mMetadataPath.empty())
        return;
    struct stat st;
    if (::stat(mPathToBookmarkFile.c_str(), &st) != 0)
        return;
    stampMetadataFolder(metadataSyncTimestampFile(), st.st_mtim);
}

void BookmarkManager::rewriteDesktopSearchFile(const BookmarkPtr& bookmark, bool titleChanged)
{
    if (mMetadataPath.empty())
        return;
    // The removal comes before the write; the other way round, it could take the new file away.
    if (titleChanged)
        bookmark->removeBookmarksMetadataFromPath(mMetadataPath);
    bookmark->writeBookmarksMetadataToPath(mMetadataPath);
    noteDesktopSearchFileChange(bookmark, false);
}

void BookmarkManager::noteDesktopSearchFileChange(const BookmarkPtr& bookmark, bool removed)
{
    // The worker empties the folder and writes the tree as it was when the
    // rebuild started: an edit's own file can be removed by it, a removed
    // bookmark's file put back.
    if (mRebuildWorkerRunning)
        (removed ? mRemovedDuringRebuild : mWrittenDuringRebuild).push_back(bookmark);
}

void BookmarkManager::replayDesktopSearchChanges()
{
    mRebuildWorkerRunning = false;
    std::vector<BookmarkPtr> written = std::move(mWrittenDuringRebuild);
    std::vector<BookmarkPtr> removed = std::move(mRemovedDuringRebuild);
    // Cleared explicitly, since the standard leaves the content of a moved-from vector open.
    mWrittenDuringRebuild.clear();
    mRemovedDuringRebuild.clear();
    if (mMetadataPath.empty())
        return;
    // The sweep may have taken an edited bookmark's file or written its older state, so it is
    // removed and written anew. A bookmark deleted since has no parent and gets no file.
    for (const auto& b : written) {
        b->removeBookmarksMetadataFromPath(mMetadataPath);
        if (b->parent())
            b->writeBookmarksMetadataToPath(mMetadataPath);
    }
    // A bookmark put back after its removal, by undo for instance, has a parent again and keeps
    // its file.
    for (const auto& b : removed)
        if (!b->parent())
            b->removeBookmarksMetadataFromPath(mMetadataPath);
}

void BookmarkManager::setDesktopSearchWorkerHoldForTesting(std::function<void()> hold)
{
    desktopSearchWorkerHold() = std::move(hold);
}

double BookmarkManager::desktopSearchRebuildDelay() { return gDesktopSearchRebuildDelay; }
void BookmarkManager::setDesktopSearchRebuildDelay(double seconds) { gDesktopSearchRebuildDelay = seconds; }

void BookmarkManager::scheduleDesktopSearchRebuild()
{
    const double delay = desktopSearchRebuildDelay();
    // A delay of zero or less means that the rebuild starts at once.
    if (delay <= 0) {
        writeBookmarksMetadataForSpotlight();
        return;
    }
    if (mMetadataPath.empty() || !mBookmarkRoot || mWritingSpotlightMetadata ||
        sameModificationTime(metadataSyncTimestampFile(), mPathToBookmarkFile))
        return;
    // Counts as under way from now: a save meanwhile does not stamp the stale
    // folder. The tree is read when the rebuild starts, edits made until then included.
    mWritingSpotlightMetadata = true;
    RunLoop::performAfterDelay(this, delay, [this] {
        // Lowered just before the call, which refuses to start while the flag is up.
        mWritingSpotlightMetadata = false;
        writeBookmarksMetadataForSpotlight();
    }, "desktopSearchRebuild");
}

bool BookmarkManager::writeBookmarksMetadataForSpotlight(bool waitUntilDone)
{
    if (mMetadataPath.empty() || !mBookmarkRoot || mWritingSpotlightMetadata)
        return false;
    // A stamp with the time of the bookmarks file shows that the folder already matches it.
    if (sameModificationTime(metadataSyncTimestampFile(), mPathToBookmarkFile))
        return false;
    mWritingSpotlightMetadata = true;
    // The snapshot is taken here, on the main thread; the worker only writes files.
    std::vector<BookmarkMetadata> snapshot;
    // A bookmark that gives no metadata gets no file in the folder.
    for (const auto& b : mBookmarkRoot->allChildBookmarks())
        if (auto m = b->metadata())
            snapshot.push_back(std::move(*m));
    // The bookmarks file the snapshot matches, as the stamp will record it.
    struct stat bookmarksFile;
    // The time is taken with the snapshot and not at the end. A save during the rebuild gives the
    // file a later time, which this stamp then does not vouch for.
    const bool haveFile = ::stat(mPathToBookmarkFile.c_str(), &bookmarksFile) == 0;
    std::string folder = mMetadataPath;
    std::string stamp = metadataSyncTimestampFile();
    std::weak_ptr<bool> alive = mAlive;
    // Raised after the snapshot and before the worker starts, so edits from here on are noted for
    // the replay.
    mRebuildWorkerRunning = true;
    auto work = [this, alive, folder, stamp, haveFile, modified = bookmarksFile.st_mtim, hold = desktopSearchWorkerHold(),
                 snapshot = std::move(snapshot)]() {
        if (hold)
            hold();
        // At the end of the process the rebuild stops where it is; the folder
        // stays unstamped and is rebuilt at the next start.
        for (const auto& name : FileUtil::listDirectory(folder)) {
            if (mStopping)
                return;
            FileUtil::removeTree(Paths::join(folder, name));
        }
        std::size_t n = 0;
        for (const auto& m : snapshot) {
            if (mStopping)
                return;
            Bookmark::writeMetadata(folder, m);
            // Rests 10 milliseconds after every 100 files to leave the disk to others; 1,000 files
            // add about a tenth of a second. On the main thread the pause would only hold up the
            // program.
            if (++n % 100 == 0 && !RunLoop::isMainThread())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One flush for the whole folder instead of one per file; the stamp comes
        // after it, so a stamped folder is complete on disk.
        DiskActivity::syncFileSystemOf(folder);
        if (haveFile)
            stampMetadataFolder(stamp, modified);
        // The lists of noted edits are kept on the main thread, so the replay goes there. The flag
        // falls only afterwards, so no new rebuild starts before the replay is through.
        performOnMainThread([this, alive]() {
            if (!alive.lock())
                return;
            replayDesktopSearchChanges();
            mWritingSpotlightMetadata = false;
        });
    };
    if (waitUntilDone) {
        work();
        // When the work ran on the main thread it has replayed already, and this call finds both
        // lists empty.
        replayDesktopSearchChanges();
        return true;
    }
    // These workers are joined in stopBackgroundWork, so the captured `this` outlives the thread.
    mWorkers.start(std::move(work));
    return true;
}

} // namespace orvane
