#pragma once
// Answers a view's camera and microphone requests by asking the user, the same
// way the location question is asked; the answer is not stored and holds only
// for the page it was given for. Other devices (screen capture) stay refused.

#include "platform/GRef.h"

#include <webkit/webkit.h>

#include <memory>
#include <vector>

namespace orvane {

class QVBrowserView;

class QVMediaCapturePermissionHandler {
public:
    explicit QVMediaCapturePermissionHandler(QVBrowserView& view);
    ~QVMediaCapturePermissionHandler();
    QVMediaCapturePermissionHandler(const QVMediaCapturePermissionHandler&) = delete;
    QVMediaCapturePermissionHandler& operator=(const QVMediaCapturePermissionHandler&) = delete;

private:
    struct Request {
        GRef<WebKitPermissionRequest> request;
        bool camera = false, microphone = false;
        std::string uri;
    };
    bool permissionRequest(WebKitPermissionRequest* request);
    void askNext();

    QVBrowserView& mView;
    SignalConnection mSignal;
    std::vector<Request> mPending;
    bool mAsking = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
