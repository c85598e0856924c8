/*
 * Drives one GeoClue client through asynchronous D-Bus calls and turns the replies into delegate
 * notifications. The chain starts with GetClient; clientReady then subscribes to location signals,
 * sets the desktop id and reports authorization. Once updates are started, each signal leads to
 * readLocation, which fetches the location's properties and passes on a QVPosition. Starting needs
 * a client path, so authorization has to be requested and granted first. Replies handled through
 * call() check a shared flag, so a late one cannot touch a destroyed source.
 */
#include "web/policy/QVGeoCluePositionSource.h"

#include "platform/Log.h"

#include <cmath>

namespace orvane {
namespace {

constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// GeoClue's accuracy levels.
constexpr guint32 kAccuracyExact = 8;
constexpr guint32 kAccuracyStreet = 6;

// Calls back only while the source lives.
template <typename F>
struct Call {
    // Shared with the source, whose destructor sets it to false; shared ownership keeps it
    // readable after the source is gone.
    std::shared_ptr<bool> alive;
    F fn;
};

// Sends a method call with a ten-second timeout and hands the outcome to fn: a value on success,
// otherwise null and an error. Both belong to this helper and are freed when fn returns, so fn
// must copy what it keeps. A reply of another type than the one requested arrives as an error.
template <typename F>
void call(GDBusConnection* bus, const std::string& path, const char* interface, const char* method, GVariant* args,
          const GVariantType* reply, std::shared_ptr<bool> alive, F fn)
{
    auto* c = new Call<F>{std::move(alive), std::move(fn)};
    g_dbus_connection_call(bus, QVGeoCluePositionSource::kServiceName, path.c_str(), interface, method, args, reply,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer data) {
                               // Takes back the closure allocated above, so it is freed even when
                               // the source has died and fn is skipped.
                               std::unique_ptr<Call<F>> c(static_cast<Call<F>*>(data));
                               GError* error = nullptr;
                               GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                               if (*c->alive)
                                   c->fn(value, error);
                               if (value)
                                   g_variant_unref(value);
                               g_clear_error(&error);
                           },
                           c);
}

} // namespace

// Blocks the caller for up to two seconds per bus call. A null bus, or calls that fail, give
// false.
bool QVGeoCluePositionSource::serviceAvailable(GDBusConnection* bus)
{
    if (!bus)
        return false;
    for (const char* method : {"NameHasOwner"}) {
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, g_variant_new("(s)", kServiceName),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (r) {
            gboolean has = false;
            g_variant_get(r, "(b)", &has);
            g_variant_unref(r);
            if (has)
                return true;
        }
    }
    // A service that is not running may still be one the bus can launch on demand.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                              G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    bool activatable = false;
    if (r) {
        GVariantIter* it = nullptr;
        g_variant_get(r, "(as)", &it);
        const char* name = nullptr;
        // "&s" borrows each name from the reply, so the names are not freed here.
        while (g_variant_iter_next(it, "&s", &name))
            activatable = activatable || g_strcmp0(name, kServiceName) == 0;
        g_variant_iter_free(it);
        g_variant_unref(r);
    }
    return activatable;
}

// Takes its own reference on the bus, which must not be null; the destructor releases it.
QVGeoCluePositionSource::QVGeoCluePositionSource(GDBusConnection* bus, std::string desktopId)
    : mBus(G_DBUS_CONNECTION(g_object_ref(bus))), mDesktopId(std::move(desktopId)), mAlive(std::make_shared<bool>(true))
{
}

QVGeoCluePositionSource::~QVGeoCluePositionSource()
{
    *mAlive = false;
    // The signal handler holds a raw pointer to this source and does not look at the alive flag,
    // so the subscription must end here.
    if (mSignal)
        g_dbus_connection_signal_unsubscribe(mBus, mSignal);
    // Sent without a callback, since nothing will be left to receive the answer.
    if (mStarted && !mClientPath.empty())
        g_dbus_connection_call(mBus, kServiceName, mClientPath.c_str(), kClientInterface, "Stop", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_object_unref(mBus);
}

void QVGeoCluePositionSource::setAuthorization(Authorization a)
{
    if (mAuthorization == a)
        return;
    // Stored before the delegate is told, because the delegate may read authorization() or start
    // updates from within the notification.
    mAuthorization = a;
    if (mDelegate)
        mDelegate->authorizationChanged(*this);
}

void QVGeoCluePositionSource::requestAuthorization()
{
    // The flag is not cleared again, so a source asks for a client once; repeating the request
    // after a refusal does nothing.
    if (mRequested)
        return;
    mRequested = true;
    call(mBus, kManagerPath, "org.freedesktop.GeoClue2.Manager", "GetClient", nullptr, G_VARIANT_TYPE("(o)"), mAlive,
         [this](GVariant* value, GError* error) {
             if (!value) {
                 Log::browser("geolocation: no location client: %s", error ? error->message : "");
                 setAuthorization(Denied);
                 return;
             }
             const char* path = nullptr;
             g_variant_get(value, "(&o)", &path);
             clientReady(path);
         });
}

void QVGeoCluePositionSource::clientReady(const std::string& path)
{
    mClientPath = path;
    // Subscribing before Start can be sent means that the first location signal is not missed. The
    // path filter limits it to this client's own signals.
    mSignal = g_dbus_connection_signal_subscribe(
        mBus, kServiceName, kClientInterface, "LocationUpdated", mClientPath.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer self) {
            const char* oldPath = nullptr;
            const char* newPath = nullptr;
            // Unpacking with a format that does not match the value is a programming error in
            // GLib, so the type is checked first.
            if (g_variant_is_of_type(params, G_VARIANT_TYPE("(oo)"))) {
                g_variant_get(params, "(&o&o)", &oldPath, &newPath);
                static_cast<QVGeoCluePositionSource*>(self)->readLocation(newPath);
            }
        },
        this, nullptr);
    // The service identifies the program by this id, so it must be set before Start; authorization
    // is reported only after the call succeeds.
    call(mBus, mClientPath, kProperties, "Set",
         g_variant_new("(ssv)", kClientInterface, "DesktopId", g_variant_new_string(mDesktopId.c_str())), nullptr,
         mAlive, [this](GVariant* value, GError* error) {
             if (!value) {
                 setAuthorization(Denied);
                 return;
             }
             // Sent before the delegate hears of the authorization, so the accuracy request leaves
             // ahead of a Start made in response.
             applyAccuracy();
             setAuthorization(Authorized);
         });
}

void QVGeoCluePositionSource::applyAccuracy()
{
    // Without a client the wish just stays in mHighAccuracy, and clientReady's reply handler
    // applies it later. A failed request is ignored, as accuracy is a preference.
    if (mClientPath.empty())
        return;
    call(mBus, mClientPath, kProperties, "Set",
         g_variant_new("(ssv)", kClientInterface, "RequestedAccuracyLevel",
                       g_variant_new_uint32(mHighAccuracy ? kAccuracyExact : kAccuracyStreet)),
         nullptr, mAlive, [](GVariant*, GError*) {});
}

void QVGeoCluePositionSource::setHighAccuracy(bool high)
{
    if (high == mHighAccuracy)
        return;
    mHighAccuracy = high;
    applyAccuracy();
}

void QVGeoCluePositionSource::startUpdating()
{
    mWantsUpdates = true;
    if (mClientPath.empty() || mStarted)
        return;
    // Set before the reply, so a second call in the meantime sends no further Start. A failure
    // clears it again.
    mStarted = true;
    call(mBus, mClientPath, kClientInterface, "Start", nullptr, nullptr, mAlive, [this](GVariant* value, GError* error) {
        if (value)
            return;
        // Cleared before the delegate is told, so a stopUpdating() made in response sends no Stop
        // for a client that did not start.
        mStarted = false;
        bool denied = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
        if (denied)
            setAuthorization(Denied);
        if (mDelegate)
            mDelegate->failed(*this, denied ? AuthorizationDenied : LocationUnknown);
    });
}

void QVGeoCluePositionSource::stopUpdating()
{
    mWantsUpdates = false;
    if (!mStarted)
        return;
    mStarted = false;
    call(mBus, mClientPath, kClientInterface, "Stop", nullptr, nullptr, mAlive, [](GVariant*, GError*) {});
}

void QVGeoCluePositionSource::readLocation(const std::string& path)
{
    // A signal may still arrive after a stop; it is ignored.
    if (!mStarted)
        return;
    call(mBus, path, kProperties, "GetAll", g_variant_new("(s)", kLocationInterface), G_VARIANT_TYPE("(a{sv})"), mAlive,
         [this](GVariant* value, GError*) {
             // Updates may also have stopped while the properties were being fetched. A good reply
             // is then dropped, whereas a failed one is still reported.
             if (!value || !mStarted) {
                 if (!value && mDelegate)
                     mDelegate->failed(*this, LocationUnknown);
                 return;
             }
             // The reply is a tuple around the dictionary. This takes a new reference, released
             // once the lookups are finished.
             GVariant* dict = g_variant_get_child_value(value, 0);
             QVPosition p;
             // Both coordinates must be present, or the position is marked invalid.
             p.coordinateValid = g_variant_lookup(dict, "Latitude", "d", &p.latitude) &&
                                 g_variant_lookup(dict, "Longitude", "d", &p.longitude);
             // A missing accuracy becomes -1, which QVGeolocationProvider::usablePosition rejects.
             if (!g_variant_lookup(dict, "Accuracy", "d", &p.horizontalAccuracy))
                 p.horizontalAccuracy = -1;
             double altitude = 0;
             // GeoClue reports an unknown altitude as -G_MAXDOUBLE.
             if (g_variant_lookup(dict, "Altitude", "d", &altitude) && altitude > -1e300) {
                 p.altitude = altitude;
                 // Zero marks the altitude as present; the default of -1 would make readers ignore
                 // it.
                 p.verticalAccuracy = 0;
             }
             // Negative or missing values leave the position's own defaults of -1, meaning
             // unknown.
             double speed = -1, heading = -1;
             if (g_variant_lookup(dict, "Speed", "d", &speed) && speed >= 0)
                 p.speed = speed;
             if (g_variant_lookup(dict, "Heading", "d", &heading) && heading >= 0)
                 p.course = heading;
             guint64 seconds = 0, micros = 0;
             // Seconds and microseconds are joined: (1700000000, 250000) gives 1700000000.25.
             // Without a timestamp the current time is used.
             if (g_variant_lookup(dict, "Timestamp", "(tt)", &seconds, &micros))
                 p.timestamp = double(seconds) + double(micros) / 1e6;
             else
                 p.timestamp = double(g_get_real_time()) / 1e6;
             g_variant_unref(dict);
             if (mDelegate)
                 mDelegate->positionsUpdated(*this, {p});
         });
}

} // namespace orvane
