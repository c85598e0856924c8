/*
 * Takes each password challenge from the view's signal, refuses it at once or stores it in
 * mPending, and asks the user later from the run loop. A challenge that comes before its load
 * started waits in mEarly until loadStarted() asks or refuses it. mPending owns the requests,
 * while mEarly keeps only their ids and states, and both use the same id. The prompt is modal, so
 * the page, the entry or the handler itself can go while it is open; the code after it checks for
 * that.
 */
#include "web/trust/ui/QVAuthenticationHandler.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace orvane {

namespace {

// Travels with the "cancelled" signal. The flag is shared with the Pending entry, so setting it is
// valid even after that entry is erased; the handler pointer may be used only while `alive` has
// not expired.
struct CancelledContext {
    QVAuthenticationHandler* handler;
    std::weak_ptr<bool> alive;
    std::shared_ptr<bool> cancelled;
    std::uint64_t id;
};

} // namespace

// `generations` is kept by reference and must outlive the handler.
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

// mAlive is the last member declared, so it is destroyed first and weak references to it expire
// before the other members go.
QVAuthenticationHandler::~QVAuthenticationHandler()
{
    *mAlive = false;
    RunLoop::cancelPreviousPerformRequests(this); // a request not yet asked is let go, and WebKit cancels it
    for (auto& [id, pending] : mPending)
        pending.cancelledSignal->disconnect();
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
    // One count serves the whole view and starts again at 0 with a challenge that is not a retry.
    // Counts 0, 1 and 2 are asked; the third retry makes it 3 and is refused.
    mPreviousFailures = webkit_authentication_request_is_retry(request) ? mPreviousFailures + 1 : 0;

    QVHTTPAuthentication::ProtectionSpace space;
    // Without an origin the protocol stays empty, which matches no page, so such a challenge is
    // refused.
    if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
        space.protocol = webkit_security_origin_get_protocol(origin) ? webkit_security_origin_get_protocol(origin) : "";
        webkit_security_origin_unref(origin);
    }
    space.host = webkit_authentication_request_get_host(request) ? webkit_authentication_request_get_host(request) : "";
    space.port = std::int32_t(webkit_authentication_request_get_port(request));
    space.realm = webkit_authentication_request_get_realm(request) ? webkit_authentication_request_get_realm(request) : "";
    space.isProxy = webkit_authentication_request_is_for_proxy(request);

    // Before the start of the load asked for, the challenge may be that load's
    // own, which WebKit cancels at the start: it is judged once the load started.
    const bool early = mAwaitingLoadStart && mAwaitingLoadStart() && mPrompt && !space.isProxy;
    std::string pageURL = webkit_web_view_get_uri(mWebView) ? webkit_web_view_get_uri(mWebView) : "";
    // An early challenge skips the comparison with the page, since the view may still show the old
    // address; loadStarted() compares it with the new one.
    if (!early && (!mPrompt || !QVHTTPAuthentication::shouldPrompt(mPreviousFailures, mAuthenticationPromptActive,
                                                                   QVHTTPAuthentication::protectionSpaceMatchesURL(space, pageURL)))) {
        Log::browser("authentication for %s cancelled without asking", space.host.c_str());
        webkit_authentication_request_cancel(request);
        return true;
    }

    Pending pending;
    // This reference keeps the request open after the signal returns.
    pending.request = retainGRef(request);
    pending.space = space;
    if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
        if (const char* user = webkit_credential_get_username(proposed))
            pending.userName = user;
        webkit_credential_free(proposed);
    }
    const std::uint64_t id = ++mNextId;
    pending.cancelled = std::make_shared<bool>(false);
    auto* context = new CancelledContext{this, mAlive, pending.cancelled, id};
    // GLib deletes the context when the signal is disconnected or the request is destroyed, so
    // nothing else may delete it.
    pending.cancelledSignal = std::make_shared<SignalConnection>(
        request, g_signal_connect_data(request, "cancelled", G_CALLBACK(+[](WebKitAuthenticationRequest*, gpointer data) {
            auto* c = static_cast<CancelledContext*>(data);
            *c->cancelled = true;
            if (!c->alive.expired())
                c->handler->mEarly.cancelledByWebKit(c->id);
        }), context, +[](gpointer data, GClosure*) { delete static_cast<CancelledContext*>(data); }, GConnectFlags(0)));
    mPending.emplace(id, std::move(pending));

    if (mEarly.arrived(id, space, early)) {
        Log::browser("authentication for %s came before its load started: asked once the load started", space.host.c_str());
        return true;
    }
    askLater(id);
    return true;
}

// The active flag is set here and not when the prompt opens, so another challenge arriving in
// between is refused. The stamp and address are also taken now, to let prompt() tell whether the
// page changed since.
void QVAuthenticationHandler::askLater(std::uint64_t id)
{
    // The prompt runs after this signal has returned: a modal prompt run inside
    // WebKit's own message handling held back the page's other work (its frames'
    // navigations) for as long as the user took to answer. WebKit keeps the
    // request waiting until it is answered or cancelled.
    mAuthenticationPromptActive = true;
    auto stamp = mGenerations.stamp();
    std::string pageURL = webkit_web_view_get_uri(mWebView) ? webkit_web_view_get_uri(mWebView) : "";
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::performAfterDelay(this, 0, [this, alive, id, stamp, pageURL] {
        if (alive.expired())
            return; // the view went; its requests went with it
        auto it = mPending.find(id);
        if (it == mPending.end())
            return;
        // WebKit gave up the request before the prompt opened. Its record in mEarly is kept, so
        // loadCancelled() can still ask for a restart.
        if (*it->second.cancelled) {
            mAuthenticationPromptActive = false;
            finish(id);
            return;
        }
        // Keeps loadStarted() from erasing the entry while its prompt is open. Request and space
        // are copied out because the handler, and mPending with it, may go during the prompt.
        it->second.prompting = true;
        GRef<WebKitAuthenticationRequest> request = it->second.request;
        auto space = it->second.space;
        prompt(id, request.get(), stamp, space, pageURL, it->second.userName);
        if (!alive.expired())
            finish(id);
    });
}

// Ends the entry in mPending only. Whether mEarly forgets the challenge too is decided by the
// callers, through answered().
void QVAuthenticationHandler::finish(std::uint64_t id)
{
    auto it = mPending.find(id);
    if (it == mPending.end())
        return;
    it->second.cancelledSignal->disconnect();
    mPending.erase(it);
}

void QVAuthenticationHandler::loadStarted(const std::string& url)
{
    // Those WebKit cancelled are over (unless a prompt for one is still open).
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (*it->second.cancelled && !it->second.prompting) {
            it->second.cancelledSignal->disconnect();
            it = mPending.erase(it);
        } else {
            ++it;
        }
    }
    for (std::uint64_t id : mEarly.loadStarted()) {
        auto it = mPending.find(id);
        if (it == mPending.end())
            continue;
        // The first held challenge that matches sets the active flag in askLater(), so of two held
        // for the same server the second is refused here.
        if (mAuthenticationPromptActive || !QVHTTPAuthentication::protectionSpaceMatchesURL(it->second.space, url)) {
            Log::browser("authentication for %s cancelled without asking", it->second.space.host.c_str());
            // finish() drops the entry's reference, so one is held here for the cancel. The
            // challenge is forgotten before that, so that our own refusal is not taken for a
            // cancellation by WebKit.
            GRef<WebKitAuthenticationRequest> request = it->second.request;
            mEarly.answered(id);
            finish(id);
            webkit_authentication_request_cancel(request.get());
            continue;
        }
        askLater(id);
    }
}

bool QVAuthenticationHandler::loadCancelled(const std::string& url)
{
    if (!mEarly.loadCancelled(url))
        return false;
    Log::browser("the challenge of %s came before its load started, which cancelled it", url.c_str());
    return true;
}

void QVAuthenticationHandler::prompt(std::uint64_t id, WebKitAuthenticationRequest* request, QVLoadGenerations::Stamp stamp,
                                     const QVHTTPAuthentication::ProtectionSpace& space, const std::string& pageURL,
                                     std::string userName)
{
    GRef<WebKitAuthenticationRequest> held = retainGRef(request);
    std::string password;
    std::weak_ptr<bool> alive = mAlive;
    if (mBefore)
        mBefore();
    bool ok = mPrompt(QVHTTPAuthentication::promptTitle(pageURL), QVHTTPAuthentication::promptText(space), userName, password);
    // The handler went while the prompt was open: only locals may be used from here, and the
    // closing hook is not called.
    if (alive.expired()) {
        webkit_authentication_request_cancel(held.get());
        return;
    }
    // If WebKit cancelled the request during the prompt, its record stays for loadCancelled();
    // otherwise the challenge counts as answered by the program.
    if (auto it = mPending.find(id); it == mPending.end() || !*it->second.cancelled)
        mEarly.answered(id);
    if (mAfter)
        mAfter();
    mAuthenticationPromptActive = false;

    std::string nowURL = webkit_web_view_get_uri(mWebView) ? webkit_web_view_get_uri(mWebView) : "";
    // The password is sent only if the user chose OK and the view still shows the page that was
    // asked about, with no newer load. If the page moved to another address meanwhile, the entered
    // password is dropped and the request cancelled.
    if (ok && mGenerations.isCurrent(stamp) && nowURL == pageURL &&
        QVHTTPAuthentication::protectionSpaceMatchesURL(space, nowURL)) {
        // WebKit keeps the credential for the session and does not store it permanently.
        WebKitCredential* credential =
            webkit_credential_new(userName.c_str(), password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(held.get(), credential);
        webkit_credential_free(credential);
    } else {
        webkit_authentication_request_cancel(held.get());
    }
}

} // namespace orvane
