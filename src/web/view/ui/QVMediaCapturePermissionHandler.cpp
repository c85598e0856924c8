/*
 * Queues WebKit's camera and microphone requests and puts them to the user one prompt at a time.
 * The signal handler only stores a request and schedules askNext, which shows a modal alert,
 * settles the matching requests in mPending and calls itself until the queue is empty. mAsking
 * stays true for that whole run, so requests arriving during a prompt just join the queue.
 */
#include "web/view/ui/QVMediaCapturePermissionHandler.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "web/policy/QVMediaCapturePermission.h"
#include "web/view/ui/QVBrowserView.h"
#include "toolkit/ui/AlertController.h"

namespace orvane {

QVMediaCapturePermissionHandler::QVMediaCapturePermissionHandler(QVBrowserView& view)
    : mView(view)
{
    WebKitWebView* webView = view.webView();
    mSignal = SignalConnection(
        webView, g_signal_connect(webView, "permission-request",
                                  G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                                      return static_cast<QVMediaCapturePermissionHandler*>(self)->permissionRequest(request);
                                  }),
                                  this));
}

// The scheduled askNext captures a bare this, so it is cancelled here, and requests still queued
// are denied so that they do not stay unanswered. An askNext waiting in its prompt notices the end
// through its weak pointer to mAlive.
QVMediaCapturePermissionHandler::~QVMediaCapturePermissionHandler()
{
    *mAlive = false;
    RunLoop::cancelPreviousPerformRequests(this);
    for (auto& pending : mPending)
        webkit_permission_request_deny(pending.request.get());
}

// True tells WebKit that the answer comes later, which is why the request is retained; false
// leaves it to WebKit's default handling.
bool QVMediaCapturePermissionHandler::permissionRequest(WebKitPermissionRequest* request)
{
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        return false;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media))
        return false; // WebKit's default: refused
    WebKitWebView* webView = mView.webView();
    Request r;
    r.request = retainGRef(request);
    r.camera = webkit_user_media_permission_is_for_video_device(media);
    r.microphone = webkit_user_media_permission_is_for_audio_device(media);
    r.uri = webView && webkit_web_view_get_uri(webView) ? webkit_web_view_get_uri(webView) : "";
    mPending.push_back(std::move(r));
    if (!mAsking) {
        mAsking = true;
        // Asked from the main loop, not from inside WebKit's signal.
        RunLoop::performAfterDelay(this, 0, [this] { askNext(); });
    }
    return true;
}

void QVMediaCapturePermissionHandler::askNext()
{
    if (mPending.empty()) {
        mAsking = false;
        return;
    }
    // A copy, because requests can arrive during the prompt, and a growing mPending would
    // invalidate a reference to its front.
    Request asked = mPending.front();
    std::weak_ptr<bool> alive = mAlive;
    mView.doBeforePromptDisplay();
    int answer = AlertController::sharedController().confirmEx(
        mView.windowForPrompts(), QVMediaCapturePermission::promptTitle(asked.uri, asked.camera, asked.microphone),
        QVMediaCapturePermission::promptText(), QVMediaCapturePermission::allowButton(),
        QVMediaCapturePermission::denyButton(), std::nullopt);
    // The view may have gone while the prompt was open; no member may be touched then.
    if (alive.expired())
        return;
    mView.doAfterPromptDismissal();
    WebKitWebView* webView = mView.webView();
    std::string now = webView && webkit_web_view_get_uri(webView) ? webkit_web_view_get_uri(webView) : "";
    bool allow = answer == 1 && QVMediaCapturePermission::answerHolds(asked.uri, now);
    Log::browser("camera %d microphone %d: %s for %s by the user", int(asked.camera), int(asked.microphone), allow ? "allowed" : "refused",
                 asked.uri.c_str());
    // The answer covers the requests for the same devices of the same page that came meanwhile.
    std::vector<Request> rest;
    // With camera, microphone and camera again queued by one page, one answer settles the first
    // and third; the microphone request stays in rest and is asked next.
    for (auto& pending : mPending) {
        if (pending.camera == asked.camera && pending.microphone == asked.microphone && pending.uri == asked.uri) {
            if (allow)
                webkit_permission_request_allow(pending.request.get());
            else
                webkit_permission_request_deny(pending.request.get());
        } else {
            rest.push_back(std::move(pending));
        }
    }
    mPending = std::move(rest);
    askNext();
}

} // namespace orvane
