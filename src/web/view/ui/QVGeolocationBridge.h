#pragma once
// Joins the position provider to WebKit: one bridge per web context answers the
// context's geolocation manager (start, stop, accuracy) with the provider and
// passes its positions and failures on; one permission handler per browser view
// decides whether the view's page may ask at all (site permission, else the user).

#include "platform/GRef.h"
#include "web/policy/QVGeolocationProvider.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class QVBrowserView;

class QVGeolocationBridge final : public QVGeolocationProvider::Client {
public:
    // Installs the bridge for the context unless it has one; answers the context's bridge.
    static QVGeolocationBridge& installInContext(WebKitWebContext* context);
    // The bridge installed last (null before the first install).
    static QVGeolocationBridge* installed();

    // Where positions come from; null restores the default source, which reports the
    // position as unavailable. Installed bridges stop and start afresh with it.
    static void setSourceFactory(QVGeolocationProvider::SourceFactory factory);

    ~QVGeolocationBridge() override;
    QVGeolocationBridge(const QVGeolocationBridge&) = delete;
    QVGeolocationBridge& operator=(const QVGeolocationBridge&) = delete;

    QVGeolocationProvider& provider() { return *mProvider; }

    void positionChanged(const QVPosition& position) override;
    void failedToDeterminePosition() override;

private:
    explicit QVGeolocationBridge(WebKitGeolocationManager* manager);
    void resetProvider();

    GRef<WebKitGeolocationManager> mManager;
    std::unique_ptr<QVGeolocationProvider> mProvider;
    std::vector<SignalConnection> mConnections;
};

// Answers a view's geolocation permission requests: a stored site permission of
// type "geolocation" decides; without one the user is asked (once for the requests
// that arrive while the question is up). The answer is not stored.
class QVGeolocationPermissionHandler {
public:
    explicit QVGeolocationPermissionHandler(QVBrowserView& view);
    ~QVGeolocationPermissionHandler();
    QVGeolocationPermissionHandler(const QVGeolocationPermissionHandler&) = delete;
    QVGeolocationPermissionHandler& operator=(const QVGeolocationPermissionHandler&) = delete;

    bool promptActive() const { return mAsking; }

private:
    bool permissionRequest(WebKitPermissionRequest* request);
    void ask(std::string uri);

    QVBrowserView& mView;
    SignalConnection mSignal;
    std::vector<GRef<WebKitPermissionRequest>> mPending;
    bool mAsking = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
