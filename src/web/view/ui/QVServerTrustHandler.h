#pragma once
// Server trust of one browser view: certificates that failed evaluation are
// accepted when the user stored an exception for their host and port, otherwise
// the view's error page shows, offering an "Add Exception…" link guarded by a
// one-time token.
//
// WebKit allows a certificate per host, not per port, once it was told to; a
// committed page whose certificate failed evaluation is therefore checked again
// against the exception of its own port and refused when there is none.

#include "platform/GRef.h"
#include "web/core/QVErrorPage.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <webkit/webkit.h>

namespace orvane {

class QVBrowserView;

class QVServerTrustHandler {
public:
    // The exception alert; answers 0 "Cancel", 1 "Add Exception", 2 "Show Certificate…".
    using ExceptionPrompt = std::function<int(GtkWindow* parent, const std::string& message, const std::string& information)>;
    using CertificateViewer = std::function<void(GtkWindow* parent, GTlsCertificate*)>;

    explicit QVServerTrustHandler(QVBrowserView& view);
    ~QVServerTrustHandler();
    QVServerTrustHandler(const QVServerTrustHandler&) = delete;
    QVServerTrustHandler& operator=(const QVServerTrustHandler&) = delete;

    // By default the program's own alert and certificate summary.
    void setExceptionPrompt(ExceptionPrompt prompt) { mPrompt = std::move(prompt); }
    void setCertificateViewer(CertificateViewer viewer) { mViewer = std::move(viewer); }

    // A main-frame load failed certificate checks.
    enum class Outcome {
        Accepted, // an exception matched: WebKit was told and the load starts again on the next turn
        Refused,  // remembered for the error page, which is the view's to show
    };
    Outcome loadFailedWithTlsErrors(const std::string& uri, GTlsCertificate* certificate, GTlsCertificateFlags errors);
    // A page committed with a certificate that has errors: true when it has no
    // exception for its own host and port (WebKit let it through for another port).
    bool refusesCommittedPage(const std::string& uri, GTlsCertificate* certificate, GTlsCertificateFlags errors) const;
    // The view's load of `uri` was cancelled: true when it was the load after an
    // added exception and it has been started once more.
    bool loadCancelled(const std::string& uri);
    // Another page committed: the token on display is void.
    void pageCommitted();

    // The error page for a failed load at `url` (its address text already chosen);
    // replaces the token, unless it is for the same failure as the unspent one.
    std::string errorPageHTML(const std::string& message, const std::optional<std::string>& url, const std::string& address,
                              QVErrorPage::CertificateProblem problem);
    // A navigation to the exception link; answers true when it was the one on
    // display (the offer then follows on the next turn). Every such navigation is to be cancelled.
    bool handleExceptionLink(const std::string& url, bool fromMainFrame);
    void offerCertificateException();

    const std::optional<std::string>& certificateExceptionToken() const { return mCertExceptionToken; }
    const std::set<std::string>& exceptionHosts() const { return mExceptionHosts; }

    // The default alert and certificate summary.
    static int defaultExceptionPrompt(GtkWindow* parent, const std::string& message, const std::string& information);
    static void showCertificate(GtkWindow* parent, GTlsCertificate* certificate);
    static std::string certificateSummary(GTlsCertificate* certificate);

private:
    void loadWhenSettled(const std::string& uri, int attempts);

    QVBrowserView& mView;
    GRef<GTlsCertificate> mCertErrorTrust;
    std::string mCertErrorHost;
    std::int32_t mCertErrorPort = 0;
    std::optional<std::string> mCertErrorReason;
    std::set<std::string> mExceptionHosts;
    std::optional<std::string> mCertExceptionToken;
    GRef<GTlsCertificate> mTokenTrust; // the failure the token was made for
    std::string mTokenHost;
    std::int32_t mTokenPort = 0;
    ExceptionPrompt mPrompt;
    CertificateViewer mViewer;
    int mRetryAfterException = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
