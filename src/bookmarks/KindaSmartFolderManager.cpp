/*
 * Maintains three folders obtained from BookmarkManager, mostly in response to notifications. A
 * changed visit count passes through bookmarkChanged to checkForNewTop10, which adjusts the ranked
 * list in place or has it rebuilt from the menu and toolbar collections. Service notifications
 * replace the local-network entries and later fill in their addresses, using a source supplied by
 * a provider function shared by all instances. The address book is left to AddressBookManager.
 */
#include "bookmarks/KindaSmartFolderManager.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/RendezvousBookmark.h"
#include "platform/Localization.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::size_t kTop10Size = 10;

// A static inside a function is constructed on first use, so the provider can be registered before
// a manager exists.
std::function<NetworkServiceSource*()>& servicesProvider()
{
    static std::function<NetworkServiceSource*()> provider;
    return provider;
}

// Searching backwards from position 0 tests the prefix alone. The match is case-sensitive.
bool isAboutURL(const std::string& url) { return url.rfind("about:", 0) == 0; }

} // namespace

// Register the provider before postStartupInitialization() runs; without one at that point, no
// service observers are added.
void KindaSmartFolderManager::setNetworkServicesProvider(std::function<NetworkServiceSource*()> provider)
{
    servicesProvider() = std::move(provider);
}

NetworkServiceSource* KindaSmartFolderManager::networkServiceSource()
{
    return servicesProvider() ? servicesProvider()() : nullptr;
}

// The folders are fetched once, so the manager's collections must exist by now. One that is null
// just switches off its part, as the methods check before use.
KindaSmartFolderManager::KindaSmartFolderManager(BookmarkManager& manager)
    : mTop10Folder(manager.top10Folder()), mAddressBookFolder(manager.addressBookFolder()),
      mRendezvousFolder(manager.rendezvousFolder()), mManager(manager)
{
    // The callback captures this, so the object has to stay at its address; the deleted copy
    // operations keep it there.
    mObservers.emplace_back(kBookmarkItemChangedNotification, nullptr,
                            [this](const Notification& n) { bookmarkChanged(n); });
}

KindaSmartFolderManager::~KindaSmartFolderManager() = default;

// A second call would add the service observers again, and each notification would then be handled
// twice.
void KindaSmartFolderManager::postStartupInitialization()
{
    if (mRendezvousFolder && servicesProvider()) {
        // Making the shared source starts browsing.
        if (servicesProvider()()) {
            mObservers.emplace_back(NetworkServiceSource::kServicesChangedNotification, nullptr,
                                    [this](const Notification& n) { availableServicesChanged(n); });
            mObservers.emplace_back(NetworkServiceSource::kServiceResolvedNotification, nullptr,
                                    [this](const Notification& n) { serviceResolved(n); });
        }
    }
    // Done whether or not there is a service source; it needs the loaded bookmarks, hence after
    // startup.
    rebuildTop10List();
}

void KindaSmartFolderManager::setupAddressBook()
{
    if (!mAddressBookFolder)
        return;
    if (!mAddressBookManager)
        mAddressBookManager = std::make_unique<AddressBookManager>(mAddressBookFolder);
    else
        mAddressBookManager->fillAddressBook();
}

// ---- Top Ten ----

void KindaSmartFolderManager::rebuildTop10List()
{
    if (!mTop10Folder)
        return;
    // With the list emptied first, a bookmark met once in the walk is not yet listed, so
    // checkForNewTop10 cannot take the branch that calls back into this method.
    while (mTop10Folder->count() > 0)
        mTop10Folder->deleteFromSmartFolderChildAtIndex(0);
    for (const auto& collection : {mManager.bookmarkMenuFolder(), mManager.toolbarFolder()}) {
        if (!collection)
            continue;
        auto walk = collection->objectEnumerator();
        while (auto item = walk.nextObject())
            if (!item->isFolder())
                checkForNewTop10(std::static_pointer_cast<Bookmark>(item));
    }
}

// Visit count decides and the last visit breaks ties. checkForNewTop10 takes the final entry as
// the weakest, so the highest counts must come first. The caller has to make sure mTop10Folder is
// not null.
void KindaSmartFolderManager::resortTop10()
{
    mTop10Folder->sortChildrenUsingDescriptors(
        {{&BookmarkItem::compareVisitCount, true}, {&BookmarkItem::compareLastVisitDate, true}}, false, false);
}

void KindaSmartFolderManager::checkForNewTop10(const BookmarkPtr& bookmark)
{
    if (!mTop10Folder || !bookmark || bookmark->isSeparator() || isAboutURL(bookmark->url()))
        return;
    std::uint32_t visits = bookmark->visitCount();
    bool listed = mTop10Folder->indexOfObject(bookmark.get()) >= 0;
    // Only an unlisted bookmark stops here. A listed one whose visits were cleared goes on, so
    // that it can be removed.
    if (!listed && visits == 0)
        return;
    // The threshold is the count of the last entry of a full list; a listed
    // bookmark is measured against the last entry other than itself, so that
    // one whose visits were cleared falls out instead of setting the bar.
    std::uint32_t threshold = 1;
    if (mTop10Folder->count() == kTop10Size) {
        std::size_t last = kTop10Size - 1;
        // Suppose the ninth entry has 9 visits and this bookmark, the tenth, has fallen to 4: the
        // threshold is 9, not 4, and the test below triggers a rebuild.
        if (mTop10Folder->objectAtIndex(last) == bookmark)
            --last;
        threshold = std::max<std::uint32_t>(
            1, static_cast<const Bookmark&>(*mTop10Folder->objectAtIndex(last)).visitCount());
    }
    if (listed) {
        // A rebuild need not remove the bookmark. A last entry rising from 7 to 8 below a ninth
        // with 9 also lands here, and is listed again unless another one outranks it.
        if (visits < threshold)
            rebuildTop10List();
        else
            resortTop10();
        return;
    }
    // A tie is let in: if a full list ends at 7, a bookmark with 7 visits is added, and the sort
    // by last visit decides which entry is cut below.
    if (visits < threshold)
        return;
    // The list may briefly hold eleven entries, until the duplicate or the last one is removed.
    mTop10Folder->insertIntoSmartFolderChild(bookmark, mTop10Folder->count());
    resortTop10();
    // One bookmark per address: the other entry with the same address goes.
    bool seen = false;
    for (std::size_t i = 0; i < mTop10Folder->count(); ++i) {
        auto& entry = static_cast<const Bookmark&>(*mTop10Folder->objectAtIndex(i));
        if (entry.url() != bookmark->url())
            continue;
        if (seen) {
            // The list is sorted, so the entry kept is the higher ranked of the two. The loop
            // stops at once because the removal shifts the indexes.
            mTop10Folder->deleteFromSmartFolderChildAtIndex(i);
            break;
        }
        seen = true;
    }
    if (mTop10Folder->count() > kTop10Size)
        mTop10Folder->deleteFromSmartFolderChildAtIndex(mTop10Folder->count() - 1);
}

void KindaSmartFolderManager::bookmarkChanged(const Notification& n)
{
    auto* item = BookmarkItem::fromNotificationObject(n.object);
    // Items without a parent and entries held by a smart folder are ignored.
    if (!item || item->isFolder() || !item->parent() || item->parent()->isSmartFolder())
        return;
    const Value& flags = n.userInfo.get(kBookmarkItemChangedFlagsKey);
    // A notification without numeric flags is treated as if everything had changed.
    std::uint32_t changed = flags.isNumber() ? std::uint32_t(flags.asInteger()) : kBookmarkItemEverythingChangedMask;
    // The notification yields a plain pointer, while the list needs shared ownership; the
    // isFolder() test above permits the cast to Bookmark.
    if (changed & kBookmarkItemVisitCountChangedMask)
        checkForNewTop10(std::static_pointer_cast<Bookmark>(item->shared_from_this()));
}

// ---- Local network ----

void KindaSmartFolderManager::availableServicesChanged(const Notification& n)
{
    // The registered source is asked; the poster may be the discovery itself,
    // which serves the collection through that source.
    NetworkServiceSource* source = servicesProvider() ? servicesProvider()() : nullptr;
    if (!mRendezvousFolder || !source || !n.object)
        return;
    struct Service { std::int32_t id; std::string name, type; };
    std::vector<Service> services;
    for (std::int32_t id : source->serviceEnumerator())
        services.push_back({id, source->serviceName(id), source->serviceProtocol(id)});
    // The type settles equal names: a host offering "_http._tcp." and "_ftp._tcp." lists the
    // latter first.
    std::stable_sort(services.begin(), services.end(), [](const Service& a, const Service& b) {
        int byName = compareCaseInsensitive(a.name, b.name);
        if (byName != 0)
            return byName < 0;
        return compareCaseInsensitive(a.type, b.type) < 0;
    });
    // Do not return between this call and the matching one below, or the folder would stay in
    // accumulating mode.
    mRendezvousFolder->setAccumulateUpdateNotifications(true);
    while (mRendezvousFolder->count() > 0)
        mRendezvousFolder->deleteChild(mRendezvousFolder->objectAtIndex(mRendezvousFolder->count() - 1));
    for (const auto& s : services) {
        auto entry = RendezvousBookmark::initWithServiceID(s.id);
        // The two parts are joined directly, so any space between them must come from the name or
        // the localized type.
        entry->setTitle(s.name + localizedString(s.type));
        mRendezvousFolder->appendChild(entry);
    }
    mRendezvousFolder->setAccumulateUpdateNotifications(false);
}

// Matches the client integer with each child's notification object. The value is compared and
// never dereferenced, so an answer for an entry that has since been replaced simply finds no
// match.
void KindaSmartFolderManager::serviceResolved(const Notification& n)
{
    if (!mRendezvousFolder)
        return;
    const Value& client = n.userInfo.get(NetworkServiceSource::kServiceClientKey);
    if (!client.isInteger())
        return;
    for (const auto& child : mRendezvousFolder->children()) {
        if (reinterpret_cast<std::intptr_t>(child->notificationObject()) != std::intptr_t(client.asInteger()))
            continue;
        if (auto entry = std::dynamic_pointer_cast<RendezvousBookmark>(child)) {
            entry->setUrl(n.userInfo.get(NetworkServiceSource::kServiceURLKey).asString());
            entry->setResolved(true);
        }
        return;
    }
}

} // namespace orvane
