#pragma once
// Stands between a web view and its browser view for the page scripts' messages, so
// the browser view is never kept alive by its own web view. The messages arrive from
// the web-process extension, stamped with the sending frame.

#include "platform/Value.h"
#include "web/view/QVPageScriptBridge.h"

#include <webkit/webkit.h>

#include <string>

namespace orvane {

class QVBrowserView;

class QVScriptMessageProxy {
public:
    explicit QVScriptMessageProxy(QVBrowserView* target) : mTarget(target) {}

    void detach() { mTarget = nullptr; }
    bool isDetached() const { return mTarget == nullptr; }

    // Unpacks a message of the extension ("orvane.message") and forwards it to the
    // target; answers whether the message was one of ours.
    bool userMessageReceived(WebKitWebView* webView, WebKitUserMessage* message);

    // The decoded form of a message: handler name, body and the stamped frame.
    struct Message {
        std::string handler;
        Value body;
        QVScriptFrame frame;
    };
    static bool decode(WebKitUserMessage* message, Message& out);

private:
    QVBrowserView* mTarget;
};

} // namespace orvane
