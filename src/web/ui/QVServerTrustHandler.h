#pragma once
// Server trust of one web view: certificates that failed evaluation are accepted
// when the user stored an exception for their host and port, otherwise the
// built-in error page shows, offering an "Add Exception…" link guarded by a
// one-time token.
//
// WebKit allows a certificate per host, not per port, once it was told to; a
// committed page whose certificate failed evaluation is therefore checked again
// against the exception of its own port and stopped when there is none.

#include "platform/GRef.h"
#include "web/QVErrorPage.h"
#include "web/QVLoadGenerations.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <webkit/webkit.h>

namespace orvane {

class QVServerTrustHandler {
public:
    // The exception alert; answers 0 "Cancel", 1 "Add Exception", 2 "Show Certificate…".
    using ExceptionPrompt = std::function<int(const std::string& message, const std::string& information)>;
    using CertificateViewer = std::function<void(GTlsCertificate*)>;

    QVServerTrustHandler(WebKitWebView* view, const QVLoadGenerations& generations);
    ~QVServerTrustHandler();
    QVServerTrustHandler(const QVServerTrustHandler&) = delete;
    QVServerTrustHandler& operator=(const QVServerTrustHandler&) = delete;

    void setExceptionPrompt(ExceptionPrompt prompt) { mPrompt = std::move(prompt); }
    void setCertificateViewer(CertificateViewer viewer) { mViewer = std::move(viewer); }
    // Called when the set of hosts accepted through an exception grew.
    void setSecurityChangedHandler(std::function<void()> handler) { mSecurityChanged = std::move(handler); }
    // The address being loaded (reloaded after an exception is added).
    void setPendingURI(const std::string& uri) { mPendingURI = uri; }

    void showErrorPageForError(const std::string& message, const std::optional<std::string>& url,
                               QVErrorPage::CertificateProblem problem = QVErrorPage::CertificateProblem::None);
    // A navigation to the exception link; answers true when it was the one on
    // display (the offer then follows on the next turn). Every such navigation is to be cancelled.
    bool handleExceptionLink(const std::string& url, bool fromMainFrame);
    void offerCertificateException();

    bool showingErrorPage() const { return mShowingErrorPage; }
    const std::optional<std::string>& certificateExceptionToken() const { return mCertExceptionToken; }
    const std::set<std::string>& exceptionHosts() const { return mExceptionHosts; }

private:
    bool loadFailedWithTlsErrors(const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors);
    void loadChanged(WebKitLoadEvent event);
    void loadFailed(const std::string& uri, GError* error);
    void loadWhenSettled(const std::string& uri, int attempts);

    WebKitWebView* mWebView;
    const QVLoadGenerations& mGenerations;
    std::string mPendingURI;
    bool mShowingErrorPage = false;
    bool mLoadingErrorPage = false;
    GRef<GTlsCertificate> mCertErrorTrust;
    std::string mCertErrorHost;
    std::int32_t mCertErrorPort = 0;
    std::optional<std::string> mCertErrorReason;
    std::set<std::string> mExceptionHosts;
    std::optional<std::string> mCertExceptionToken;
    ExceptionPrompt mPrompt;
    CertificateViewer mViewer;
    std::function<void()> mSecurityChanged;
    int mRetryAfterException = 0;
    SignalConnection mTlsSignal, mLoadSignal, mFailSignal;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
