#pragma once
// Feeds positions of the system's location service to WebKit's geolocation
// machinery: starts and stops the position source on WebKit's request, follows
// its authorization, and reports positions and failures.

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

struct QVPosition {
    double timestamp = 0; // seconds since 1970
    double latitude = 0, longitude = 0;
    double horizontalAccuracy = 0;
    double altitude = 0, verticalAccuracy = -1; // altitude only when verticalAccuracy >= 0
    double course = -1, speed = -1;             // only when not negative
    bool coordinateValid = true;
};

// Where positions come from (GeoClue on the desktop; a fixed source in tests).
class QVPositionSource {
public:
    enum Authorization { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    enum ErrorCode { LocationUnknown = 0, AuthorizationDenied = 1 };
    struct Delegate {
        virtual ~Delegate() = default;
        virtual void authorizationChanged(QVPositionSource& source) = 0;
        virtual void positionsUpdated(QVPositionSource& source, const std::vector<QVPosition>& positions) = 0;
        virtual void failed(QVPositionSource& source, int code) = 0;
    };
    virtual ~QVPositionSource() = default;
    virtual Authorization authorization() const = 0;
    virtual void requestAuthorization() = 0;
    virtual void startUpdating() = 0;
    virtual void stopUpdating() = 0;
    virtual void setHighAccuracy(bool high) = 0;
    void setDelegate(Delegate* delegate) { mDelegate = delegate; }

protected:
    Delegate* mDelegate = nullptr;
};

class QVGeolocationProvider final : public QVPositionSource::Delegate {
public:
    // What WebKit is told.
    struct Client {
        virtual ~Client() = default;
        virtual void positionChanged(const QVPosition& position) = 0;
        virtual void failedToDeterminePosition() = 0;
    };
    using SourceFactory = std::function<std::unique_ptr<QVPositionSource>()>;

    QVGeolocationProvider(Client& client, SourceFactory factory);
    ~QVGeolocationProvider() override;

    void startUpdating();
    void stopUpdating();
    void setHighAccuracy(bool high);
    void updateAuthorization();

    bool active() const { return mActive; }
    bool updating() const { return mUpdating; }

    void authorizationChanged(QVPositionSource& source) override;
    void positionsUpdated(QVPositionSource& source, const std::vector<QVPosition>& positions) override;
    void failed(QVPositionSource& source, int code) override;

    // The position as reported, or nothing when it is unusable.
    static std::optional<QVPosition> usablePosition(const QVPosition& position);

private:
    Client& mClient;
    SourceFactory mFactory;
    std::unique_ptr<QVPositionSource> mLocationManager;
    bool mActive = false;
    bool mUpdating = false;
    bool mHighAccuracy = false;
};

} // namespace orvane
