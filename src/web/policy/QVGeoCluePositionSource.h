#pragma once
// Positions from the desktop's location service, GeoClue 2, over D-Bus (the
// system bus in the product). Asking for authorization gets a client from the
// service's manager and names the program by its desktop id; the source is
// authorized once the service hands out a client, denied when it refuses one
// or refuses to start. Positions come with each LocationUpdated signal.

#include "web/policy/QVGeolocationProvider.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace orvane {

class QVGeoCluePositionSource final : public QVPositionSource {
public:
    static constexpr const char* kServiceName = "org.freedesktop.GeoClue2";
    static constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";

    // Whether the service answers on this bus (its name has an owner or can be activated).
    static bool serviceAvailable(GDBusConnection* bus);

    QVGeoCluePositionSource(GDBusConnection* bus, std::string desktopId);
    ~QVGeoCluePositionSource() override;

    Authorization authorization() const override { return mAuthorization; }
    void requestAuthorization() override;
    void startUpdating() override;
    void stopUpdating() override;
    void setHighAccuracy(bool high) override;

private:
    struct Alive;
    void setAuthorization(Authorization a);
    void clientReady(const std::string& path);
    void applyAccuracy();
    void readLocation(const std::string& path);

    GDBusConnection* mBus;
    std::string mDesktopId;
    std::string mClientPath;
    Authorization mAuthorization = NotDetermined;
    bool mRequested = false;
    bool mWantsUpdates = false;
    bool mStarted = false;
    bool mHighAccuracy = false;
    guint mSignal = 0;
    std::shared_ptr<bool> mAlive;
};

} // namespace orvane
