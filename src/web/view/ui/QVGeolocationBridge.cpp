/*
 * Feeds WebKit's geolocation manager from the program's own position source and settles requests
 * by pages to use it. A start signal from the manager starts the provider, which gets its source
 * through makeSource() and reports back through positionChanged() or failedToDeterminePosition().
 * Permission takes a separate path: permissionRequest() answers at once when the site's permission
 * decides, else it queues the request for ask(), which settles the whole queue with one answer.
 * The source factory and the last installed bridge are file-wide state.
 */
#include "web/view/ui/QVGeolocationBridge.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "toolkit/ui/AlertController.h"
#include "web/policy/QVGeolocationPermission.h"
#include "web/policy/QVGeoCluePositionSource.h"
#include "web/policy/QVUnavailablePositionSource.h"
#include "web/view/ui/QVBrowserView.h"

#include <cmath>

namespace orvane {

namespace {

constexpr const char* kContextKey = "orvane-geolocation-bridge";

QVGeolocationBridge* gInstalled = nullptr;
QVGeolocationProvider::SourceFactory gFactory;

std::unique_ptr<QVPositionSource> makeSource()
{
    // A factory that has been set wins outright; the system bus is then not contacted.
    if (gFactory)
        return gFactory();
    // The desktop's location service when it answers on the system bus.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
        std::unique_ptr<QVPositionSource> source;
        if (QVGeoCluePositionSource::serviceAvailable(bus))
            source = std::make_unique<QVGeoCluePositionSource>(bus, "org.orvane.Orvane");
        // g_bus_get_sync hands over a reference, given back here whether or not a source was made,
        // so the test of source comes after it.
        g_object_unref(bus);
        if (source)
            return source;
    }
    // Reached when there is no system bus or the service does not answer on it.
    return std::make_unique<QVUnavailablePositionSource>();
}

} // namespace

QVGeolocationBridge& QVGeolocationBridge::installInContext(WebKitWebContext* context)
{
    if (auto* existing = static_cast<QVGeolocationBridge*>(g_object_get_data(G_OBJECT(context), kContextKey)))
        return *existing;
    // The constructor reads the manager from the context, and the context then owns the bridge
    // through its object data, so callers must not delete it.
    auto* bridge = new QVGeolocationBridge(webkit_web_context_get_geolocation_manager(context));
    // The bridge lives as long as the context.
    g_object_set_data_full(G_OBJECT(context), kContextKey, bridge, [](gpointer p) { delete static_cast<QVGeolocationBridge*>(p); });
    gInstalled = bridge;
    return *bridge;
}

QVGeolocationBridge* QVGeolocationBridge::installed()
{
    return gInstalled;
}

void QVGeolocationBridge::setSourceFactory(QVGeolocationProvider::SourceFactory factory)
{
    // Stored before the reset so that the rebuilt provider can find it. With no bridge installed
    // yet, the factory simply waits for the first provider that asks for a source.
    gFactory = std::move(factory);
    if (gInstalled)
        gInstalled->resetProvider();
}

QVGeolocationBridge::QVGeolocationBridge(WebKitGeolocationManager* manager)
    : mManager(retainGRef(manager))
{
    // The provider must exist before the signals are connected, because the handlers use mProvider
    // without a null check.
    resetProvider();
    auto connect = [&](const char* signal, GCallback cb) {
        mConnections.emplace_back(manager, g_signal_connect(manager, signal, cb, this));
    };
    // Answering "start" keeps WebKit from using a location service of its own.
    connect("start", G_CALLBACK(+[](WebKitGeolocationManager* m, QVGeolocationBridge* self) -> gboolean {
        // Accuracy is set before starting, so updates begin with the setting the manager has now
        // rather than an earlier one.
        self->mProvider->setHighAccuracy(webkit_geolocation_manager_get_enable_high_accuracy(m));
        self->mProvider->startUpdating();
        return TRUE;
    }));
    connect("stop", G_CALLBACK(+[](WebKitGeolocationManager*, QVGeolocationBridge* self) { self->mProvider->stopUpdating(); }));
    connect("notify::enable-high-accuracy", G_CALLBACK(+[](WebKitGeolocationManager* m, GParamSpec*, QVGeolocationBridge* self) {
        self->mProvider->setHighAccuracy(webkit_geolocation_manager_get_enable_high_accuracy(m));
    }));
}

QVGeolocationBridge::~QVGeolocationBridge()
{
    // The connections go first: their handlers hold a bare pointer to this bridge and would
    // otherwise meet a provider that is already gone.
    mConnections.clear();
    mProvider.reset();
    // A bridge installed later for another context stays recorded when an older one dies.
    if (gInstalled == this)
        gInstalled = nullptr;
}

void QVGeolocationBridge::resetProvider()
{
    // Read before the old provider is destroyed, so that a page already receiving positions goes
    // on receiving them from the new source.
    bool wasActive = mProvider && mProvider->active();
    mProvider.reset();
    mProvider = std::make_unique<QVGeolocationProvider>(*this, [] { return makeSource(); });
    if (wasActive)
        mProvider->startUpdating();
}

void QVGeolocationBridge::positionChanged(const QVPosition& p)
{
    WebKitGeolocationPosition* position = webkit_geolocation_position_new(p.latitude, p.longitude, p.horizontalAccuracy);
    // Without a timestamp WebKit keeps the time at which the position object was created.
    // Fractions are rounded: 1000.6 is passed as 1001.
    if (p.timestamp > 0)
        webkit_geolocation_position_set_timestamp(position, guint64(std::llround(p.timestamp)));
    // A negative vertical accuracy marks the altitude as unknown: with -1 neither value is passed
    // on, whatever altitude holds, while 0 passes both.
    if (p.verticalAccuracy >= 0) {
        webkit_geolocation_position_set_altitude(position, p.altitude);
        webkit_geolocation_position_set_altitude_accuracy(position, p.verticalAccuracy);
    }
    // Zero is a real heading, due north, so only negative values are left out; likewise a speed of
    // 0 means standing still.
    if (p.course >= 0)
        webkit_geolocation_position_set_heading(position, p.course);
    if (p.speed >= 0)
        webkit_geolocation_position_set_speed(position, p.speed);
    webkit_geolocation_manager_update_position(mManager.get(), position);
    webkit_geolocation_position_free(position);
}

void QVGeolocationBridge::failedToDeterminePosition()
{
    webkit_geolocation_manager_failed(mManager.get(), "The current location cannot be determined.");
}

// ----------------------------------------------------------------------------

QVGeolocationPermissionHandler::QVGeolocationPermissionHandler(QVBrowserView& view)
    : mView(view)
{
    WebKitWebView* webView = view.webView();
    mSignal = SignalConnection(
        webView, g_signal_connect(webView, "permission-request",
                                  G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                                      return static_cast<QVGeolocationPermissionHandler*>(self)->permissionRequest(request);
                                  }),
                                  this));
}

QVGeolocationPermissionHandler::~QVGeolocationPermissionHandler()
{
    *mAlive = false;
    // An ask() still queued on the main loop captured this handler and must not run after it is
    // gone.
    RunLoop::cancelPreviousPerformRequests(this);
    // Requests still waiting are refused by WebKit when they are released.
    for (auto& request : mPending)
        webkit_permission_request_deny(request.get());
}

// Returning true tells WebKit that the request is taken care of, now or later; in the Ask case it
// stays open in mPending until ask() or the destructor answers it.
bool QVGeolocationPermissionHandler::permissionRequest(WebKitPermissionRequest* request)
{
    if (!WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return false; // WebKit's default: refused
    WebKitWebView* webView = mView.webView();
    std::string uri = webView && webkit_web_view_get_uri(webView) ? webkit_web_view_get_uri(webView) : "";
    switch (QVGeolocationPermission::decisionForURI(uri)) {
    case QVGeolocationPermission::Allow:
        Log::browser("geolocation: allowed for %s by its site permission", uri.c_str());
        webkit_permission_request_allow(request);
        return true;
    case QVGeolocationPermission::Deny:
        Log::browser("geolocation: refused for %s by its site permission", uri.c_str());
        webkit_permission_request_deny(request);
        return true;
    case QVGeolocationPermission::Ask:
        break;
    }
    // The reference keeps the request alive after the signal returns, since WebKit expects a late
    // answer on the same object.
    mPending.push_back(retainGRef(request));
    // Only the first waiting request schedules a prompt; later ones join the queue and share its
    // answer, which is judged against the first one's address.
    if (!mAsking) {
        mAsking = true;
        // Asked from the main loop, not from inside WebKit's signal.
        RunLoop::performAfterDelay(this, 0, [this, uri] { ask(uri); });
    }
    return true;
}

void QVGeolocationPermissionHandler::ask(std::string uri)
{
    // The handler can be destroyed while the prompt is up. mAlive then loses its owner and this
    // weak pointer expires, after which no member, mView included, may be touched.
    std::weak_ptr<bool> alive = mAlive;
    mView.doBeforePromptDisplay();
    int answer = AlertController::sharedController().confirmEx(
        mView.windowForPrompts(), QVGeolocationPermission::promptTitle(uri), QVGeolocationPermission::promptText(),
        QVGeolocationPermission::allowButton(), QVGeolocationPermission::denyButton(), std::nullopt);
    if (alive.expired())
        return;
    mView.doAfterPromptDismissal();
    mAsking = false;
    // The answer holds only for the page it was asked for.
    WebKitWebView* webView = mView.webView();
    std::string now = webView && webkit_web_view_get_uri(webView) ? webkit_web_view_get_uri(webView) : "";
    // Any answer but 1 refuses, and so does a page address that changed while the prompt was open,
    // even if the user chose to allow.
    bool allow = answer == 1 && now == uri;
    Log::browser("geolocation: %s for %s by the user", allow ? "allowed" : "refused", uri.c_str());
    // The queue is emptied before answering, so a request arriving during the loop lands in a
    // fresh queue and, with mAsking already false, schedules its own prompt.
    auto pending = std::move(mPending);
    mPending.clear();
    for (auto& request : pending) {
        if (allow)
            webkit_permission_request_allow(request.get());
        else
            webkit_permission_request_deny(request.get());
    }
}

} // namespace orvane
