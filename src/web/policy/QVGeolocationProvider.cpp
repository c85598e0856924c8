/*
 * Stands between a client that wants positions and a source that must first be authorized.
 * startUpdating creates the source on first use and requests authorization if needed;
 * updateAuthorization then starts or stops it by its status, at once or when the source reports a
 * change. mActive records the client's wish and mUpdating whether the source was told to start;
 * positions pass only while both hold.
 */
#include "web/policy/QVGeolocationProvider.h"

#include "platform/Log.h"

namespace orvane {

QVGeolocationProvider::QVGeolocationProvider(Client& client, SourceFactory factory)
    : mClient(client), mFactory(std::move(factory))
{
}

QVGeolocationProvider::~QVGeolocationProvider()
{
    // Stop first, then detach, so the source cannot call into a provider being destroyed.
    stopUpdating();
    if (mLocationManager)
        mLocationManager->setDelegate(nullptr);
}

void QVGeolocationProvider::startUpdating()
{
    if (mActive)
        return;
    mActive = true;
    // The source is kept across stops and starts. If the factory yields none, the client is told
    // of the failure, and a new attempt needs stopUpdating first because mActive stays set.
    if (!mLocationManager && mFactory) {
        mLocationManager = mFactory();
        if (mLocationManager)
            mLocationManager->setDelegate(this);
    }
    if (!mLocationManager) {
        mClient.failedToDeterminePosition();
        return;
    }
    // Passes on a wish that may have been made before the source existed.
    setHighAccuracy(mHighAccuracy);
    if (mLocationManager->authorization() == QVPositionSource::NotDetermined)
        mLocationManager->requestAuthorization();
    // If the answer is still pending this does nothing, and authorizationChanged picks it up
    // later. If it came during the request, mUpdating prevents a second start.
    updateAuthorization();
}

void QVGeolocationProvider::stopUpdating()
{
    mActive = false;
    if (mUpdating && mLocationManager)
        mLocationManager->stopUpdating();
    mUpdating = false;
}

void QVGeolocationProvider::setHighAccuracy(bool high)
{
    mHighAccuracy = high;
    if (mLocationManager)
        mLocationManager->setHighAccuracy(high);
}

void QVGeolocationProvider::updateAuthorization()
{
    if (!mActive || !mLocationManager)
        return;
    auto status = mLocationManager->authorization();
    Log::browser("geolocation: system authorization %d", int(status));
    if (status == QVPositionSource::Restricted || status == QVPositionSource::Denied) {
        if (mUpdating)
            mLocationManager->stopUpdating();
        mUpdating = false;
        mClient.failedToDeterminePosition();
    } else if (status == QVPositionSource::Authorized && !mUpdating) {
        // Set before the call, so a position delivered from within it is not dropped.
        mUpdating = true;
        mLocationManager->startUpdating();
    }
}

void QVGeolocationProvider::authorizationChanged(QVPositionSource& source)
{
    if (&source == mLocationManager.get())
        updateAuthorization();
}

std::optional<QVPosition> QVGeolocationProvider::usablePosition(const QVPosition& p)
{
    // NaN and infinity are rejected along with a negative accuracy, the sign of an unknown one.
    if (!p.coordinateValid || !std::isfinite(p.latitude) || !std::isfinite(p.longitude) ||
        !std::isfinite(p.horizontalAccuracy) || p.horizontalAccuracy < 0)
        return std::nullopt;
    return p;
}

void QVGeolocationProvider::positionsUpdated(QVPositionSource& source, const std::vector<QVPosition>& positions)
{
    if (!mActive || !mUpdating || &source != mLocationManager.get() || positions.empty() ||
        source.authorization() != QVPositionSource::Authorized)
        return;
    // Only the last position is considered; if it is unusable, earlier ones are not tried.
    if (auto position = usablePosition(positions.back()))
        mClient.positionChanged(*position);
}

void QVGeolocationProvider::failed(QVPositionSource& source, int code)
{
    if (!mActive || &source != mLocationManager.get())
        return;
    // Treated as passing: updates go on and the client is not told.
    if (code == QVPositionSource::LocationUnknown)
        return;
    // A refusal also ends the updates; other codes are reported but leave them running.
    if (code == QVPositionSource::AuthorizationDenied) {
        if (mUpdating)
            mLocationManager->stopUpdating();
        mUpdating = false;
    }
    Log::browser("geolocation: provider error %s (%d)", "QVPositionSource", code);
    mClient.failedToDeterminePosition();
}

} // namespace orvane
