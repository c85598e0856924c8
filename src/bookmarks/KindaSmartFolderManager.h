#pragma once
// Keeps the smart collections filled: the Top Ten (the most visited bookmarks
// of the Bookmark Menu and the Bookmark Bar), the local-network servers seen
// by service discovery, and the Address Book (AddressBookManager).

#include "bookmarks/AddressBookManager.h"
#include "bookmarks/BookmarkFolder.h"

#include <functional>
#include <memory>

namespace orvane {

class BookmarkManager;

// What the collections need of service discovery. Its owner posts
// kServicesChangedNotification (object the source) when the list of services
// changed, and kServiceResolvedNotification with the user info
// {kServiceClientKey: the client's notification object as an integer,
//  kServiceURLKey: the address, kServiceNameKey: the service name}.
class NetworkServiceSource {
public:
    static constexpr const char* kServicesChangedNotification = "netserv_asc";
    static constexpr const char* kServiceResolvedNotification = "netserv_resok";
    static constexpr const char* kServiceResolutionFailedNotification = "netserv_resbad";
    static constexpr const char* kServiceClientKey = "netserv_clikey";
    static constexpr const char* kServiceURLKey = "netserv_urlkey";
    static constexpr const char* kServiceNameKey = "netserv_srvkey";

    virtual ~NetworkServiceSource() = default;
    virtual std::vector<std::int32_t> serviceEnumerator() const = 0;
    virtual std::string serviceName(std::int32_t service) const = 0;
    // The service type, such as "_http._tcp.".
    virtual std::string serviceProtocol(std::int32_t service) const = 0;
    virtual void attemptResolveService(std::int32_t service, const void* client) = 0;
};

class KindaSmartFolderManager {
public:
    explicit KindaSmartFolderManager(BookmarkManager& manager);
    ~KindaSmartFolderManager();
    KindaSmartFolderManager(const KindaSmartFolderManager&) = delete;
    KindaSmartFolderManager& operator=(const KindaSmartFolderManager&) = delete;

    // The shared service source, made on first use by whoever registered it
    // (service discovery lives above the bookmarks); none: no local servers.
    static void setNetworkServicesProvider(std::function<NetworkServiceSource*()> provider);
    // The registered source (made now when it was not yet); null without one.
    static NetworkServiceSource* networkServiceSource();

    // Once, on the main thread, when loading has finished.
    void postStartupInitialization();
    // Fills the Address Book collection on the first call, refills it later.
    void setupAddressBook();

    void rebuildTop10List();
    void checkForNewTop10(const BookmarkPtr& bookmark);
    void availableServicesChanged(const Notification& n);
    void serviceResolved(const Notification& n);
    void bookmarkChanged(const Notification& n);

private:
    void resortTop10();

    BookmarkFolderPtr mTop10Folder;
    BookmarkFolderPtr mAddressBookFolder;
    BookmarkFolderPtr mRendezvousFolder;
    BookmarkManager& mManager;
    std::unique_ptr<AddressBookManager> mAddressBookManager;
    std::vector<NotificationObserver> mObservers;
};

} // namespace orvane
