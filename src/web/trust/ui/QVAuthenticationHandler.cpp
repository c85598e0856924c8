#include "web/trust/ui/QVAuthenticationHandler.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace orvane {

QVAuthenticationHandler::QVAuthenticationHandler(WebKitWebView* view, const QVLoadGenerations& generations)
    : mWebView(view), mGenerations(generations)
{
    mSignal = SignalConnection(
        view, g_signal_connect(view, "authenticate",
                               G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) -> gboolean {
                                   return static_cast<QVAuthenticationHandler*>(self)->authenticate(request);
                               }),
                               this));
}

QVAuthenticationHandler::~QVAuthenticationHandler()
{
    *mAlive = false;
    RunLoop::cancelPreviousPerformRequests(this); // a request not yet asked is let go, and WebKit cancels it
}

bool QVAuthenticationHandler::authenticate(WebKitAuthenticationRequest* request)
{
    switch (webkit_authentication_request_get_scheme(request)) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
        break;
    default:
        return false; // WebKit's default handling
    }
    GRef<WebKitAuthenticationRequest> held = retainGRef(request);
    mPreviousFailures = webkit_authentication_request_is_retry(request) ? mPreviousFailures + 1 : 0;

    QVHTTPAuthentication::ProtectionSpace space;
    if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
        space.protocol = webkit_security_origin_get_protocol(origin) ? webkit_security_origin_get_protocol(origin) : "";
        webkit_security_origin_unref(origin);
    }
    space.host = webkit_authentication_request_get_host(request) ? webkit_authentication_request_get_host(request) : "";
    space.port = std::int32_t(webkit_authentication_request_get_port(request));
    space.realm = webkit_authentication_request_get_realm(request) ? webkit_authentication_request_get_realm(request) : "";
    space.isProxy = webkit_authentication_request_is_for_proxy(request);

    std::string pageURL = webkit_web_view_get_uri(mWebView) ? webkit_web_view_get_uri(mWebView) : "";
    if (!mPrompt || !QVHTTPAuthentication::shouldPrompt(mPreviousFailures, mAuthenticationPromptActive,
                                                        QVHTTPAuthentication::protectionSpaceMatchesURL(space, pageURL))) {
        Log::browser("authentication for %s cancelled without asking", space.host.c_str());
        webkit_authentication_request_cancel(request);
        return true;
    }

    std::string userName;
    if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
        if (const char* user = webkit_credential_get_username(proposed))
            userName = user;
        webkit_credential_free(proposed);
    }
    // The prompt runs after this signal has returned: a modal prompt run inside
    // WebKit's own message handling held back the page's other work (its frames'
    // navigations) for as long as the user took to answer. WebKit keeps the
    // request waiting until it is answered or cancelled.
    mAuthenticationPromptActive = true;
    auto cancelled = std::make_shared<bool>(false);
    auto cancelledSignal = std::make_shared<SignalConnection>(
        request, g_signal_connect_data(request, "cancelled", G_CALLBACK(+[](WebKitAuthenticationRequest*, gpointer flag) {
            **static_cast<std::shared_ptr<bool>*>(flag) = true;
        }), new std::shared_ptr<bool>(cancelled), +[](gpointer flag, GClosure*) { delete static_cast<std::shared_ptr<bool>*>(flag); },
                                       GConnectFlags(0)));
    auto stamp = mGenerations.stamp();
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::performAfterDelay(this, 0, [this, alive, held, cancelled, cancelledSignal, stamp, space, pageURL, userName] {
        if (alive.expired())
            return; // the view went; its requests went with it
        cancelledSignal->disconnect();
        if (*cancelled) {
            mAuthenticationPromptActive = false;
            return;
        }
        prompt(held.get(), stamp, space, pageURL, userName);
    });
    return true;
}

void QVAuthenticationHandler::prompt(WebKitAuthenticationRequest* request, QVLoadGenerations::Stamp stamp,
                                     const QVHTTPAuthentication::ProtectionSpace& space, const std::string& pageURL,
                                     std::string userName)
{
    GRef<WebKitAuthenticationRequest> held = retainGRef(request);
    std::string password;
    std::weak_ptr<bool> alive = mAlive;
    if (mBefore)
        mBefore();
    bool ok = mPrompt(QVHTTPAuthentication::promptTitle(pageURL), QVHTTPAuthentication::promptText(space), userName, password);
    if (alive.expired()) {
        webkit_authentication_request_cancel(held.get());
        return;
    }
    if (mAfter)
        mAfter();
    mAuthenticationPromptActive = false;

    std::string nowURL = webkit_web_view_get_uri(mWebView) ? webkit_web_view_get_uri(mWebView) : "";
    if (ok && mGenerations.isCurrent(stamp) && nowURL == pageURL &&
        QVHTTPAuthentication::protectionSpaceMatchesURL(space, nowURL)) {
        WebKitCredential* credential =
            webkit_credential_new(userName.c_str(), password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(held.get(), credential);
        webkit_credential_free(credential);
    } else {
        webkit_authentication_request_cancel(held.get());
    }
}

} // namespace orvane
