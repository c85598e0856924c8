/*
 * Decides what happens when a server certificate fails its checks. A failed load is either let
 * through by a stored exception and started again, or its certificate, host and port are kept for
 * the error page. errorPageHTML then makes a token for the page's link, handleExceptionLink
 * compares a clicked link with it, and offerCertificateException asks the user, stores the
 * exception and reloads. The reload comes back through loadFailedWithTlsErrors, which now finds
 * the exception. Work put off to the main loop checks mAlive and, for loads, the view's load
 * generation, so that it does not act on a view that is gone or has moved on.
 */
#include "web/view/ui/QVServerTrustHandler.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "toolkit/ui/AlertController.h"
#include "web/trust/QVCertificateOverrideManager.h"
#include "web/core/QVNavigationPolicy.h"
#include "web/trust/QVPortTrust.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVNetworkProcessTrust.h"

namespace orvane {

QVServerTrustHandler::QVServerTrustHandler(QVBrowserView& view)
    : mView(view), mPrompt(&QVServerTrustHandler::defaultExceptionPrompt), mViewer(&QVServerTrustHandler::showCertificate)
{
    // Called for its side effect: the first call creates the process-wide object and registers it
    // with the exception store.
    QVNetworkProcessTrust::shared();
}

QVServerTrustHandler::~QVServerTrustHandler()
{
    *mAlive = false;
    RunLoop::cancelPreviousPerformRequests(this);
}

QVServerTrustHandler::Outcome QVServerTrustHandler::loadFailedWithTlsErrors(const std::string& url, GTlsCertificate* certificate,
                                                                            GTlsCertificateFlags errors)
{
    auto endpoint = QVErrorPage::endpoint(url);
    auto& store = QVCertificateOverrideManager::certificateOverrideManager();
    auto problem = QVErrorPage::problemForTlsErrors(errors);
    WebKitWebView* webView = mView.webView();
    // A stored exception counts only for a problem that may be overridden at all, and only for
    // this certificate on this host and port.
    if (webView && endpoint && QVErrorPage::isOverridable(problem) &&
        store.hasOverrideForTrust(certificate, endpoint->host, endpoint->port)) {
        Log::browser("accepting %s with a certificate exception", endpoint->host.c_str());
        webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(webView), certificate,
                                                              endpoint->host.c_str());
        mExceptionHosts.insert(endpoint->host);
        // WebKit's permission above covers the whole host, so the port it was given for is noted
        // separately.
        QVPortTrust::shared().noteHostAllowed(endpoint->host, endpoint->port);
        mView.updateSecurityState();
        // Not from inside WebKit's failure report: a load started there can be cancelled by it.
        std::weak_ptr<bool> alive = mAlive;
        // If another load begins before the next turn, the generation differs and this retry is
        // dropped instead of replacing the newer load.
        std::uint64_t generation = mView.loadGeneration();
        RunLoop::performAfterDelay(this, 0, [this, alive, url, generation] {
            if (!alive.expired() && mView.webView() && mView.loadGeneration() == generation)
                webkit_web_view_load_uri(mView.webView(), url.c_str());
        });
        return Outcome::Accepted;
    }
    // Kept for the error page and a later exception; the certificate is retained because it is
    // used long after this call returns.
    if (endpoint) {
        mCertErrorTrust = retainGRef(certificate);
        mCertErrorHost = endpoint->host;
        mCertErrorPort = endpoint->port;
        mCertErrorReason = QVErrorPage::reasonForTlsErrors(errors);
    }
    return Outcome::Refused;
}

bool QVServerTrustHandler::refusesCommittedPage(const std::string& url, GTlsCertificate* certificate, GTlsCertificateFlags errors) const
{
    if (!errors || !certificate)
        return false;
    auto endpoint = QVErrorPage::endpoint(url);
    if (!endpoint)
        return false;
    // A problem that cannot be overridden is refused even when an exception is stored.
    return !QVErrorPage::isOverridable(QVErrorPage::problemForTlsErrors(errors)) ||
           !QVCertificateOverrideManager::certificateOverrideManager().hasOverrideForTrust(certificate, endpoint->host, endpoint->port);
}

bool QVServerTrustHandler::loadCancelled(const std::string& uri)
{
    // The reload after an exception was added can be cancelled by WebKit while it
    // replaces the error page's web process; start it once more.
    if (mRetryAfterException <= 0 || uri != mView.pendingURI().value_or(""))
        return false;
    // offerCertificateException grants one restart, so a second cancellation is reported as an
    // ordinary one and cannot cause an endless loop.
    --mRetryAfterException;
    loadWhenSettled(uri, 30);
    return true;
}

void QVServerTrustHandler::pageCommitted()
{
    mCertExceptionToken.reset();
}

// Checks every 0.1 seconds whether the view is still loading, and loads the address once it is
// idle. Starting with 30 attempts gives up to 31 checks, about three seconds, after which the load
// starts regardless.
void QVServerTrustHandler::loadWhenSettled(const std::string& uri, int attempts)
{
    // The error page's own load may still be under way; a load started over it
    // can be cancelled by WebKit along with it.
    std::weak_ptr<bool> alive = mAlive;
    std::uint64_t generation = mView.loadGeneration();
    RunLoop::performAfterDelay(this, 0.1, [this, alive, uri, attempts, generation] {
        if (alive.expired() || !mView.webView() || mView.loadGeneration() != generation)
            return;
        if (webkit_web_view_is_loading(mView.webView()) && attempts > 0)
            loadWhenSettled(uri, attempts - 1);
        else
            mView.loadURI(uri, std::nullopt, 0, false);
    });
}

std::string QVServerTrustHandler::errorPageHTML(const std::string& message, const std::optional<std::string>& url,
                                                const std::string& address, QVErrorPage::CertificateProblem problem)
{
    std::optional<std::string> previous = std::move(mCertExceptionToken);
    // A moved-from optional still holds a value, so it must be reset; without an offer below, no
    // token remains valid.
    mCertExceptionToken.reset();
    std::string link;
    if (url && QVErrorPage::offersException(problem, bool(mCertErrorTrust), *url, mCertErrorHost, mCertErrorPort,
                                            QVCertificateOverrideManager::certificateOverrideManager().canRevokeSessionTrust())) {
        // Another error page for the same certificate of the same host and port
        // (a reload, the same address again) keeps the unspent token: the page
        // still on display until the new one replaces it offers the same link.
        bool sameFailure = previous && mTokenTrust && mTokenHost == mCertErrorHost && mTokenPort == mCertErrorPort &&
                           g_tls_certificate_is_same(mTokenTrust.get(), mCertErrorTrust.get());
        mCertExceptionToken = sameFailure ? *previous : QVErrorPage::newToken();
        mTokenTrust = mCertErrorTrust;
        mTokenHost = mCertErrorHost;
        mTokenPort = mCertErrorPort;
        link = QVErrorPage::exceptionLinkText(*mCertExceptionToken);
    }
    return QVErrorPage::html(message, QVErrorPage::escapeAddress(address), link);
}

// Needs the error page on display, a main-frame navigation and the current token. The token must
// be set before comparing, as two empty optionals would be equal.
bool QVServerTrustHandler::handleExceptionLink(const std::string& url, bool fromMainFrame)
{
    auto token = QVNavigationPolicy::certificateExceptionToken(url);
    if (mView.isShowingErrorPage() && fromMainFrame && mCertExceptionToken && token == mCertExceptionToken) {
        std::weak_ptr<bool> alive = mAlive;
        // Put off a turn so that the modal prompt does not run inside the navigation callback.
        RunLoop::performAfterDelay(this, 0, [this, alive] {
            if (!alive.expired())
                offerCertificateException();
        });
        return true;
    }
    Log::browser("refused certificate exception request from %s", mView.currentURI().c_str());
    return false;
}

void QVServerTrustHandler::offerCertificateException()
{
    auto& store = QVCertificateOverrideManager::certificateOverrideManager();
    // Checked again because a turn has passed since the link was accepted.
    if (!store.canRevokeSessionTrust() || !mView.isShowingErrorPage() || !mCertExceptionToken || !mCertErrorTrust ||
        mCertErrorHost.empty() || !mPrompt) {
        Log::browser("no certificate exception to offer");
        return;
    }
    // The prompt is modal and the view can change or go away behind it, so the state the user is
    // asked about is copied first and compared afterwards.
    std::string token = *mCertExceptionToken;
    auto stamp = mView.generationStamp();
    GRef<GTlsCertificate> trust = mCertErrorTrust;
    std::weak_ptr<bool> alive = mAlive;
    std::string message = QVErrorPage::exceptionAlertMessage(mCertErrorHost);
    std::string information = QVErrorPage::exceptionAlertInformation(mCertErrorReason);
    mView.doBeforePromptDisplay();
    int answer;
    // Showing the certificate leads back to the question: answers 2, 2, 1 show it twice and then
    // add the exception.
    for (;;) {
        answer = mPrompt(mView.windowForPrompts(), message, information);
        if (answer != 2 || alive.expired())
            break;
        if (mViewer)
            mViewer(mView.windowForPrompts(), trust.get());
        if (alive.expired())
            return;
    }
    if (alive.expired())
        return;
    // Runs for Cancel as well, to match doBeforePromptDisplay.
    mView.doAfterPromptDismissal();
    if (answer != 1)
        return;
    // The answer counts only for the failure it was asked about: same page, same token and same
    // certificate object.
    if (!mView.isShowingErrorPage() || !mView.isCurrent(stamp) || mCertExceptionToken != token || mCertErrorTrust.get() != trust.get()) {
        Log::browser("certificate exception not added: the page changed meanwhile");
        return;
    }
    // Spent before the exception is stored, so the link works once.
    mCertExceptionToken.reset();
    store.addOverrideForTrust(trust.get(), mCertErrorHost, mCertErrorPort);
    if (auto pending = mView.pendingURI()) {
        // Allows loadCancelled one restart of the load that follows.
        mRetryAfterException = 1;
        loadWhenSettled(*pending, 30);
    }
}

int QVServerTrustHandler::defaultExceptionPrompt(GtkWindow* parent, const std::string& message, const std::string& information)
{
    // Return, Escape and closing the alert answer Cancel: only a click adds an exception.
    AlertController::Identifier question("CertificateException");
    // The alert's results are translated to the numbers of ExceptionPrompt: 0 becomes 1 (add), -1
    // becomes 2 (show), and anything else becomes 0 (cancel).
    switch (AlertController::sharedController().confirmDestructive(parent, message, information, std::string(QVErrorPage::kCancelButton),
                                                                   std::string(QVErrorPage::kAddExceptionButton),
                                                                   std::string(QVErrorPage::kShowCertificateButton))) {
    case 0: return 1;
    case -1: return 2;
    default: return 0;
    }
}

// One labelled line for each value the certificate has; missing or empty values are left out, and
// a null certificate gives an empty string.
std::string QVServerTrustHandler::certificateSummary(GTlsCertificate* certificate)
{
    if (!certificate)
        return {};
    std::string text;
    auto line = [&](const char* label, const char* value) {
        if (value && *value)
            text += std::string(label) + ": " + value + "\n";
    };
    GCharPtr subject(g_tls_certificate_get_subject_name(certificate));
    GCharPtr issuer(g_tls_certificate_get_issuer_name(certificate));
    line("Subject", subject.c_str());
    line("Issuer", issuer.c_str());
    auto date = [&](const char* label, GDateTime* when) {
        if (!when)
            return;
        GCharPtr formatted(g_date_time_format(when, "%Y-%m-%d %H:%M:%S %Z"));
        line(label, formatted.c_str());
        // The validity getters hand over a reference, which is released here.
        g_date_time_unref(when);
    };
    date("Valid from", g_tls_certificate_get_not_valid_before(certificate));
    date("Valid until", g_tls_certificate_get_not_valid_after(certificate));
    if (auto fingerprint = QVCertificateOverrideManager::CertificateFingerprint(certificate))
        line("SHA-256", fingerprint->c_str());
    // Drops the last line break; pop_back on an empty string would be undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

void QVServerTrustHandler::showCertificate(GtkWindow* parent, GTlsCertificate* certificate)
{
    AlertController::sharedController().alert(parent, "Certificate", certificateSummary(certificate));
}

} // namespace orvane
