/*
 * Filters the extension's user messages by name, decodes their parameters and hands the parts to
 * the browser view while one is attached.
 */
#include "web/view/ui/QVScriptMessageProxy.h"

#include "web/view/ui/QVBrowserView.h"
#include "web/view/QVScriptMessage.h"

namespace orvane {

bool QVScriptMessageProxy::decode(WebKitUserMessage* message, Message& out)
{
    if (g_strcmp0(webkit_user_message_get_name(message), "orvane.message") != 0)
        return false;
    // Decoded into a local first, so out stays untouched on failure.
    QVScriptMessage decoded;
    if (!QVScriptMessage::decodeParameters(webkit_user_message_get_parameters(message), decoded))
        return false;
    out.handler = std::move(decoded.handler);
    out.body = std::move(decoded.body);
    out.frame = std::move(decoded.frame);
    return true;
}

bool QVScriptMessageProxy::userMessageReceived(WebKitWebView* webView, WebKitUserMessage* message)
{
    Message m;
    if (!decode(message, m))
        return false;
    // After detach the message is dropped but still counts as handled.
    if (mTarget)
        mTarget->didReceiveScriptMessage(webView, m.handler, m.body, m.frame);
    return true;
}

} // namespace orvane
