/*
 * Decides what happens when a page's certificate fails evaluation: a stored exception makes WebKit
 * allow it and the page loads again, otherwise the error page shows, perhaps with an exception
 * link. Following that link leads through handleExceptionLink to the prompt in
 * offerCertificateException, which stores the exception and reloads the address. That reload fails
 * evaluation again, and this time the exception is found. Work put off to a later turn checks
 * mAlive first, since the handler may be gone by then.
 */
#include "web/ui/QVServerTrustHandler.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "web/QVCertificateOverrideManager.h"
#include "web/ui/QVNetworkProcessTrust.h"

namespace orvane {

namespace {

// Gives no value when the address does not parse, has no query or lacks the parameter; "token=ab"
// in the query gives "ab" for "token".
std::optional<std::string> queryValue(const std::string& url, const char* name)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return std::nullopt;
    std::optional<std::string> result;
    if (const char* query = g_uri_get_query(uri)) {
        if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
            if (auto* value = static_cast<const char*>(g_hash_table_lookup(params, name)))
                result = value;
            g_hash_table_unref(params);
        }
    }
    g_uri_unref(uri);
    return result;
}

} // namespace

QVServerTrustHandler::QVServerTrustHandler(WebKitWebView* view, const QVLoadGenerations& generations)
    : mWebView(view), mGenerations(generations)
{
    // The first call registers the shared instance with the override store, which is later asked
    // whether session trust can be revoked.
    QVNetworkProcessTrust::shared();
    mTlsSignal = SignalConnection(
        view, g_signal_connect(view, "load-failed-with-tls-errors",
                               G_CALLBACK(+[](WebKitWebView*, const char* uri, GTlsCertificate* cert,
                                              GTlsCertificateFlags errors, gpointer self) -> gboolean {
                                   return static_cast<QVServerTrustHandler*>(self)->loadFailedWithTlsErrors(uri, cert, errors);
                               }),
                               this));
    mFailSignal = SignalConnection(
        view, g_signal_connect(view, "load-failed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) -> gboolean {
                                   static_cast<QVServerTrustHandler*>(self)->loadFailed(uri ? uri : "", error);
                                   // FALSE lets WebKit go on with its own handling; this handler
                                   // only watches for a cancelled reload.
                                   return FALSE;
                               }),
                               this));
    mLoadSignal = SignalConnection(
        view, g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                                   static_cast<QVServerTrustHandler*>(self)->loadChanged(event);
                               }),
                               this));
}

QVServerTrustHandler::~QVServerTrustHandler()
{
    *mAlive = false;
    // Drops the pending turns. A prompt still open in offerCertificateException cannot be dropped
    // this way; it notices through its weak pointer, which expires when the members are destroyed.
    RunLoop::cancelPreviousPerformRequests(this);
}

bool QVServerTrustHandler::loadFailedWithTlsErrors(const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors)
{
    std::string url = uri ? uri : "";
    auto endpoint = QVErrorPage::endpoint(url);
    auto& store = QVCertificateOverrideManager::certificateOverrideManager();
    auto problem = QVErrorPage::problemForTlsErrors(errors);
    // The problem must be of a kind that may be overridden, and the store is asked about this
    // certificate at this host and port.
    if (endpoint && QVErrorPage::isOverridable(problem) &&
        store.hasOverrideForTrust(certificate, endpoint->host, endpoint->port)) {
        Log::browser("accepting %s with a certificate exception", endpoint->host.c_str());
        webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(mWebView),
                                                              certificate, endpoint->host.c_str());
        mExceptionHosts.insert(endpoint->host);
        if (mSecurityChanged)
            mSecurityChanged();
        // Not from inside WebKit's failure report: a load started there can be cancelled by it.
        std::weak_ptr<bool> alive = mAlive;
        RunLoop::performAfterDelay(this, 0, [this, alive, url] {
            if (!alive.expired())
                webkit_web_view_load_uri(mWebView, url.c_str());
        });
        return true;
    }
    if (endpoint) {
        // Stored before the error page is built, because showErrorPageForError compares these with
        // the address to decide whether to offer the link.
        mCertErrorTrust = retainGRef(certificate);
        mCertErrorHost = endpoint->host;
        mCertErrorPort = endpoint->port;
        mCertErrorReason = QVErrorPage::reasonForTlsErrors(errors);
    }
    showErrorPageForError(QVErrorPage::reasonForTlsErrors(errors), url, problem);
    return true;
}

void QVServerTrustHandler::loadFailed(const std::string& uri, GError* error)
{
    // The reload after an exception was added can be cancelled by WebKit while it
    // replaces the error page's web process; start it once more.
    if (mRetryAfterException > 0 && uri == mPendingURI &&
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        // Counted down before the reload: the value 1 set with the exception allows one retry, and
        // a second cancellation is left alone.
        --mRetryAfterException;
        loadWhenSettled(uri, 30);
    }
}

void QVServerTrustHandler::loadWhenSettled(const std::string& uri, int attempts)
{
    // The error page's own load may still be under way; a load started over it
    // can be cancelled by WebKit along with it.
    std::weak_ptr<bool> alive = mAlive;
    // Polls every 0.1 s while the view is loading. Starting from 30 attempts it loads anyway at
    // the 31st check, after about 3.1 s, so a load that never settles cannot block it for good.
    RunLoop::performAfterDelay(this, 0.1, [this, alive, uri, attempts] {
        if (alive.expired())
            return;
        if (webkit_web_view_is_loading(mWebView) && attempts > 0)
            loadWhenSettled(uri, attempts - 1);
        else
            webkit_web_view_load_uri(mWebView, uri.c_str());
    });
}

void QVServerTrustHandler::loadChanged(WebKitLoadEvent event)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // This commit is the error page's own. Without the flag it would clear the token and the state
    // of the page that has just appeared.
    if (mLoadingErrorPage) {
        mLoadingErrorPage = false;
        return;
    }
    // Another page has replaced the error page, so its link stops working and no retry is due.
    mShowingErrorPage = false;
    mCertExceptionToken.reset();
    mRetryAfterException = 0;

    // WebKit allowed the certificate for the host on every port: hold it to the
    // exception of this port.
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    // A page without TLS, or with a certificate free of errors, needs no further check.
    if (!webkit_web_view_get_tls_info(mWebView, &certificate, &errors) || !errors)
        return;
    std::string url = webkit_web_view_get_uri(mWebView) ? webkit_web_view_get_uri(mWebView) : "";
    auto endpoint = QVErrorPage::endpoint(url);
    // With an exception for port 8443 only, a page on port 9443 of that host also commits in
    // WebKit; the store finds nothing for 9443, so the page is stopped below.
    if (!endpoint || QVCertificateOverrideManager::certificateOverrideManager().hasOverrideForTrust(
                         certificate, endpoint->host, endpoint->port))
        return;
    Log::browser("refused a certificate allowed for another port of %s", endpoint->host.c_str());
    webkit_web_view_stop_loading(mWebView);
    // WebKit only lends the certificate, and the next turn needs it, so a reference is held.
    GRef<GTlsCertificate> held = retainGRef(certificate);
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::performAfterDelay(this, 0, [this, alive, held, errors, url] {
        if (!alive.expired())
            loadFailedWithTlsErrors(url.c_str(), held.get(), errors);
    });
}

// Any earlier token is dropped before a new one is made, so a link on a former error page no
// longer works. Without a URL the page shows the pending address and offers no exception.
void QVServerTrustHandler::showErrorPageForError(const std::string& message, const std::optional<std::string>& url,
                                                 QVErrorPage::CertificateProblem problem)
{
    mShowingErrorPage = true;
    std::string address = url ? *url : mPendingURI;
    std::string escaped = QVErrorPage::escapeAddress(address);
    mCertExceptionToken.reset();
    std::string link;
    if (url && QVErrorPage::offersException(problem, bool(mCertErrorTrust), *url, mCertErrorHost, mCertErrorPort,
                                            QVCertificateOverrideManager::certificateOverrideManager().canRevokeSessionTrust())) {
        mCertExceptionToken = QVErrorPage::newToken();
        link = QVErrorPage::exceptionLinkText(*mCertExceptionToken);
    }
    std::string page = QVErrorPage::html(message, escaped, link);
    // Set before the load starts, so that loadChanged can tell this commit from that of an
    // ordinary page.
    mLoadingErrorPage = true;
    // The alternate load keeps the failed address as the view's address, although the content is
    // the error page.
    if (url)
        webkit_web_view_load_alternate_html(mWebView, page.c_str(), url->c_str(), url->c_str());
    else
        webkit_web_view_load_html(mWebView, page.c_str(), nullptr);
}

bool QVServerTrustHandler::handleExceptionLink(const std::string& url, bool fromMainFrame)
{
    auto token = queryValue(url, "token");
    // The token must be present as well as equal, since two empty optionals compare equal. Links
    // followed in a subframe are refused.
    if (mShowingErrorPage && fromMainFrame && mCertExceptionToken && token == mCertExceptionToken) {
        std::weak_ptr<bool> alive = mAlive;
        RunLoop::performAfterDelay(this, 0, [this, alive] {
            if (!alive.expired())
                offerCertificateException();
        });
        return true;
    }
    Log::browser("refused certificate exception request from %s", webkit_web_view_get_uri(mWebView));
    return false;
}

void QVServerTrustHandler::offerCertificateException()
{
    auto& store = QVCertificateOverrideManager::certificateOverrideManager();
    // Checked again here, as the state can change between the click and this turn, and the method
    // can also be called directly.
    if (!store.canRevokeSessionTrust() || !mShowingErrorPage || !mCertExceptionToken || !mCertErrorTrust ||
        mCertErrorHost.empty() || !mPrompt) {
        Log::browser("no certificate exception to offer");
        return;
    }
    // The page, or this object, can change while the prompt is open. These copies record what the
    // user is being asked about.
    std::string token = *mCertExceptionToken;
    auto stamp = mGenerations.stamp();
    GRef<GTlsCertificate> trust = mCertErrorTrust;
    std::weak_ptr<bool> alive = mAlive;
    int answer;
    // Answers 2, 2, 1 show the certificate twice and then leave the loop to add the exception. The
    // weak pointer is tested after each answer, before a member is touched.
    for (;;) {
        answer = mPrompt(QVErrorPage::exceptionAlertMessage(mCertErrorHost),
                         QVErrorPage::exceptionAlertInformation(mCertErrorReason));
        if (answer != 2 || alive.expired())
            break;
        if (mViewer)
            mViewer(trust.get());
    }
    if (alive.expired() || answer != 1)
        return;
    // The answer counts only if the same error page, load generation, token and certificate are
    // still in place; otherwise it would apply to something the user was not shown.
    if (!mShowingErrorPage || !mGenerations.isCurrent(stamp) || mCertExceptionToken != token ||
        mCertErrorTrust.get() != trust.get()) {
        Log::browser("certificate exception not added: the page changed meanwhile (%d %d %d)", int(mShowingErrorPage),
                     int(mCertExceptionToken == token), int(mCertErrorTrust.get() == trust.get()));
        return;
    }
    // Used up before the exception is stored, so following the same link again is refused.
    mCertExceptionToken.reset();
    store.addOverrideForTrust(trust.get(), mCertErrorHost, mCertErrorPort);
    if (!mPendingURI.empty()) {
        // Loaded on the next turn, so that the error page's own load has settled.
        mRetryAfterException = 1;
        loadWhenSettled(mPendingURI, 30);
    }
}

} // namespace orvane
