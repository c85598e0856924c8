#pragma once
// Services the application shell calls whose owners sit above this folder or
// are not part of the program yet. Each is a slot with a harmless default; the
// owner registers the real one at start-up.

#include <functional>
#include <string>

namespace orvane {

// The download manager window and its list file.
class DownloadService {
public:
    virtual ~DownloadService() = default;
    // Whether the shared download manager window exists.
    virtual bool exists() { return false; }
    // The terminate reply of the download window: 0 cancel, 1 now, 2 later.
    virtual int allowTerminate() { return 1; }
    virtual bool saveDownloadList() { return true; }
    virtual bool saveDownloadListForTermination() { return true; }
    // Makes the download manager (when needed) and forgets every download.
    virtual void clearAllDownloads() {}
};

// The list of sites whose logins are never saved.
class LoginDenyListService {
public:
    virtual ~LoginDenyListService() = default;
    virtual bool saveDenyList() { return true; }
};

// The remaining calls of start-up and quitting, by name.
struct AppHooks {
    std::function<void()> shutdownNetworkServices;     // service discovery
    std::function<void()> closeBookmarkInfoController; // the bookmark info panel
    std::function<void()> cancelOutstandingRequests;   // remote data loads
    std::function<void()> clearPreferencesController;  // the preferences window
    std::function<void()> setUpRendezvous;             // the servers menu
    std::function<void()> checkDefaultBrowser;         // the default-browser question
};

namespace AppServices {
DownloadService& downloads();
void setDownloads(DownloadService* service);
LoginDenyListService& loginDenyList();
void setLoginDenyList(LoginDenyListService* service);
AppHooks& hooks();
// Calls a hook when it is set.
inline void call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}
} // namespace AppServices

} // namespace orvane
