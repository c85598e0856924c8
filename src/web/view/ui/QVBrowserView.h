#pragma once
// The view that stands for one tab's page. It owns exactly one WebKitWebView, builds
// it from the shared configuration, and turns what WebKit and the page scripts report
// into page events for its listeners and requests to its container.

#include "platform/Error.h"
#include "platform/GRef.h"
#include "platform/Geometry.h"
#include "platform/Value.h"
#include "web/core/QVBrowserContainer.h"
#include "web/core/QVBrowserListener.h"
#include "web/core/QVContextMenuInfo.h"
#include "web/view/QVCrashReload.h"
#include "web/core/QVListenerList.h"
#include "web/core/QVLoadGenerations.h"
#include "web/capture/QVPageCapture.h"
#include "web/view/QVPageScriptBridge.h"
#include "web/core/QVURL.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orvane {

class QVScriptMessageProxy;
class QVBrowserResourceLoad;
class QVServerTrustHandler;
class QVAuthenticationHandler;
class QVGeolocationPermissionHandler;
class QVMediaCapturePermissionHandler;

class QVBrowserView {
public:
    QVBrowserView();
    // `window`: the window the view will live in, used while it is in none.
    explicit QVBrowserView(GtkWindow* window);
    ~QVBrowserView();
    QVBrowserView(const QVBrowserView&) = delete;
    QVBrowserView& operator=(const QVBrowserView&) = delete;

    // The widget to place in the tab (holds the web view).
    GtkWidget* widget() const { return mWidget.get(); }
    WebKitWebView* webView() const { return mWebView.get(); }

    // Lifecycle, listeners and container.
    void destroyWebBrowser();
    // Tears the current web view down and installs one that shares `related`'s web
    // process and configuration (a window WebKit asked for); answers the new web view.
    WebKitWebView* replaceWebViewWithConfiguration(WebKitWebView* related);
    // Tears the current web view down and installs `webView` (a window WebKit made
    // for a page before its window existed); answers it.
    WebKitWebView* adoptWebView(WebKitWebView* webView);
    void addListener(QVBrowserListener* listener) { mListeners.add(listener); }
    void removeListener(QVBrowserListener* listener) { mListeners.remove(listener); }
    void setContainer(QVBrowserContainer* container) { mContainer = container; }
    QVBrowserContainer* container() const { return mContainer; }
    GtkWindow* nativeWindow() const;
    GtkWindow* windowForPrompts() const;

    // Generations.
    std::uint64_t loadGeneration() const { return mGenerations.loadGeneration(); }
    std::uint64_t navigationGeneration() const { return mGenerations.navigationGeneration(); }
    QVLoadGenerations::Stamp generationStamp() const { return mGenerations.stamp(); }
    bool isCurrent(const QVLoadGenerations::Stamp& stamp) const { return mGenerations.isCurrent(stamp); }

    // The load road and session history.
    void loadURI(const std::string& text, const std::optional<std::string>& referrer, QVLoadFlags flags, bool allowPopups);
    std::optional<QVURL> loadableURLForURI(const std::string& text) const;
    // Saves what an address points to (Save Link and the like): the text is fixed up,
    // an http(s) page is the referrer (without credentials and fragment), and the user
    // is asked where to save.
    void saveURL(const std::string& url, const std::optional<std::string>& suggestedFilename = {});
    static std::string displayURIForURL(const std::optional<std::string>& url);

    // Page capture, saving and printing. The capture (web archive and text of an
    // http or https page that has finished loading) answers once, on the main thread;
    // it fails when the page moves on meanwhile.
    using CaptureCompletion = std::function<void(std::shared_ptr<const QVPageCapture> capture, std::optional<Error> error)>;
    void capturePage(CaptureCompletion completion);
    // Save Page: a save panel with the format pop-up, then the web archive, the page
    // source or the text written to the chosen file; failures are presented.
    void saveDocument(bool frameOnly);
    // The page's web archive (from WebKit's MHTML), answered once on the main thread.
    using ArchiveCompletion = std::function<void(std::optional<Data> archive, std::optional<Error> error)>;
    void webArchiveData(ArchiveCompletion completion);
    void printDocument();
    void pageSetup();
    // The print operation of the page with the shared print settings and page setup.
    GRef<WebKitPrintOperation> makePrintOperation();
    static GtkPrintSettings* sharedPrintSettings();
    static GtkPageSetup* sharedPageSetup();
    void reload(QVLoadFlags flags);
    void stop(QVLoadFlags flags = 0);
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    std::int32_t sessionHistoryCount() const;
    std::int32_t sessionHistoryIndex() const;
    WebKitBackForwardListItem* sessionHistoryItemAtIndex(std::int32_t index) const;
    std::string sessionHistoryTitleAtIndex(std::int32_t index) const;
    std::string sessionHistoryURLAtIndex(std::int32_t index) const;
    void goToSessionHistoryIndex(std::int32_t index);

    // Page state.
    std::string currentURI() const;
    std::string focusedURLString() const { return currentURI(); }
    std::string pageLocation() const;
    std::string pageLocationHost() const;
    std::string pageTitle() const;
    std::optional<Date> pageLastModifiedDate() const { return mBridge.lastModified(); }
    bool isTextBasedContent() const;
    bool isImageBasedContent() const;
    std::string selectedText() const { return mBridge.selectedText(); }
    bool isTextFieldFocused() const { return mBridge.isTextFieldFocused(); }
    Size contentSize();
    std::string pageTextForSelection(bool selectionOnly, const char* inFormat);
    GdkTexture* snapshot(); // the last completed snapshot (not owned); starts a fresh one
    bool hasSnapshot() const { return static_cast<bool>(mSnapshot); }
    void refreshSnapshot();
    // Runs a script in the page's world and waits up to 2 s; nothing on time-out or error.
    std::optional<Value> evaluateJavaScriptSynchronously(const std::string& script);
    // Reloads the page read in the given text encoding (empty: the page's own).
    void reloadWithNewCharset(const std::string& charset);
    // The encoding the page is read in: the one chosen for it, else the one the
    // document declared (known once its load has finished; empty before).
    std::string currentCharset() const;
    const std::string& mimeType() const { return mMIMEType; }

    bool isLoading() const { return mLoading; }
    bool isShowingErrorPage() const { return mShowingErrorPage; }
    // The address being loaded (or that failed and shows the error page).
    const std::optional<std::string>& pendingURI() const { return mPendingURI; }

    // Security.
    std::int32_t securityStatus() const { return mSecurityStatus; }
    std::int32_t securityStrength() const;
    bool hasSSLStatus() const;
    GTlsCertificate* serverTrust() const;
    std::uint32_t secretKeyLength() const { return 0; }
    std::string cipherName() const { return {}; }
    // Hosts accepted through a certificate exception in this view (lower case).
    const std::set<std::string>& exceptionHosts() const;
    void updateSecurityState();
    // The certificate checks and the HTTP authentication of the current web view.
    QVServerTrustHandler* serverTrustHandler() const { return mServerTrust.get(); }
    QVAuthenticationHandler* authenticationHandler() const { return mAuthentication.get(); }

    // The error page for a failed load.
    void showErrorPageForError(const Error& error, const std::optional<std::string>& url);

    // Page operations.
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    void selectAll();
    void undo();
    void redo();
    bool canCut() const;
    bool canCopy() const;
    bool canPaste() const;
    bool canDelete() const;
    bool canUndo() const;
    bool canRedo() const;
    void makePageBigger();
    void makePageSmaller();
    void makePageDefaultSize();
    bool canMakePageBigger() const;
    bool canMakePageSmaller() const;
    bool isPageDefaultSize() const;
    void makeTextBigger() { makePageBigger(); }
    void makeTextSmaller() { makePageSmaller(); }
    void makeTextDefaultSize() { makePageDefaultSize(); }
    bool canMakeTextBigger() const { return canMakePageBigger(); }
    bool canMakeTextSmaller() const { return canMakePageSmaller(); }
    bool isTextDefaultSize() const { return isPageDefaultSize(); }
    double pageZoom() const;
    void pageUp();
    void pageDown();
    bool shouldUnload() const { return true; }
    bool setActive(bool active);
    Menu* contextMenu() const;
    void doBeforePromptDisplay();
    void doAfterPromptDismissal();

    // The page-script bridge.
    void didReceiveScriptMessage(WebKitWebView* webView, const std::string& handler, const Value& body, const QVScriptFrame& frame);
    void handlePageMessage(const Value& body) { if (mBridge.messageFrame()) mBridge.handlePageMessage(body, *mBridge.messageFrame()); }
    bool isFrameFromPageOrigin(const QVScriptFrame& frame) const;
    const QVPageScriptBridge& pageScripts() const { return mBridge; }
    // Calls a function of the program's page scripts in a frame (0: the main frame);
    // the arguments are passed as values. The completion gets the result (or the error)
    // unless the load generation moved meanwhile.
    using PageFunctionCompletion = std::function<void(const std::optional<Value>& result, const std::optional<std::string>& error)>;
    void callPageFunction(std::uint64_t frameId, const std::string& function, const Array& arguments, PageFunctionCompletion completion);
    // The context-menu information for the pending context menu (waits up to 0.25 s).
    std::optional<QVContextMenuInfo> contextMenuInfoForWebKit();
    // What WebKit's hit test says about the element under a context click (used
    // when the page script did not report it).
    QVContextMenuInfo contextMenuInfoFromHitTest(WebKitHitTestResult* hit) const;

    // Popups. A page's window.open request, as its page script reported it.
    void handlePopupRequestForURL(const std::optional<std::string>& url, const Dictionary& features, const QVScriptFrame& frame);
    // Opens a popup without asking the popup policy (a blocked popup the user
    // allowed): in this tab or a new tab when the container reuses windows, else in a
    // new window with the features' chrome and size. Only "about:blank" and http,
    // https and blob addresses open. Answers the view it loads in, or null.
    QVBrowserView* openPopupWithURL(const std::string& url, const Dictionary& features);
    bool shouldReuseWindowForPopupFeatures(const Dictionary& features) const;
    void applyPopupFeatures(const Dictionary& features, QVBrowserView* view) const;
    // Whether the popup policy lets a page's script open a window now, from a
    // frame with (or without) the page's origin.
    bool popupAllowed(bool fromPageOrigin) const;

    // Fetches one resource through the web view (cookies and authentication apply).
    void fetchResourceAtURL(const std::string& url, std::function<void(const std::optional<Data>&, const std::optional<Error>&)> completion);

    bool allowPopups() const { return mAllowPopups; }

    // Find in page. The next match with WebKit's find (waits up to 2 s; wrapping
    // only when nothing lies ahead); all matches highlighted by the page scripts of
    // every frame ready for find (0 when a frame did not answer within 2 s).
    bool findInPageWithPattern(const std::string& text, bool caseSensitive, bool wrap, bool backwards);
    bool findInPage(bool backwards);
    std::uint64_t findAllInPageWithPattern(const std::string& text, bool caseSensitive);
    void clearFindHighlights();
    const std::string& lastFindText() const { return mLastFindText; }
    bool lastFindWrapped() const { return mFindWrapped; }
    bool findCaseSensitive() const { return mFindCaseSensitive; }

    // Fills a saved login into the frame that last reported a login form or field
    // of that origin (as the web-process extension saw the frame, never as the page
    // says); the frame refuses when it has meanwhile moved to another origin. The
    // completion (optional) gets whether a form was filled.
    void fillLoginAtOrigin(const std::string& origin, const std::optional<std::string>& username,
                           const std::optional<std::string>& password, bool anyForm,
                           std::function<void(bool filled)> completion = {});

    // Spelling of the word under the last context menu (in an editable part of the page).
    std::int64_t spellDocumentTag();
    bool isCurrentWordMisspelled();
    void ignoreCurrentWord();
    void learnCurrentWord();
    void replaceCurrentWordWith(const std::string& text);
    std::optional<std::vector<std::string>> suggestionsForCurrentWordWithMax(std::uint32_t max);
    // Continuous spell checking ("WebContinuousSpellCheckingEnabled"; absent is off).
    bool isSpellingEnabledForCurrentEditor() const;
    void setSpellingEnabledForCurrentEditor(bool enabled);
    void setSpellingLanguage(const std::optional<std::string>& language);

private:
    void writeSavedContent(const std::string& path, std::optional<Data> data, std::optional<Error> error);
    void runSourceScript(const char* script, const char* world, std::function<void(std::optional<std::string>, std::optional<Error>)> completion);
    std::int64_t mSpellDocumentTag = 0;
    std::set<std::string> mIgnoredWords;
    std::string mLastFindText;
    bool mFindCaseSensitive = false;
    bool mFindWrapped = false;
    // The searches of WebKit's find controller on their way (a find may start
    // while another waits); made with the web view's first find.
    struct PendingFinds;
    std::shared_ptr<PendingFinds> mPendingFinds;

    // Reads the loaded document's encoding for currentCharset().
    void readDocumentCharset();
    std::string mDocumentCharset;
    void init(GtkWindow* window);
    void installWebView(WebKitWebView* webView);
    void tearDownWebView();
    void connectSignals();
    void loadAfterGates(std::string text, std::optional<std::string> referrer, QVLoadFlags flags, bool allowPopups, std::uint64_t generation);
    void giveToWebKit(const QVURL& url, const std::optional<std::string>& referrer, QVLoadFlags flags, bool allowPopups);

    bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    bool decideNavigation(WebKitNavigationPolicyDecision* decision);
    bool decideResponse(WebKitResponsePolicyDecision* decision);
    void loadChanged(WebKitLoadEvent event);
    bool loadFailed(WebKitLoadEvent event, const char* uri, GError* error);
    // `whileReported`: called while WebKit reports the failure (its signal), not later.
    bool loadFailedWithTlsErrors(const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                 bool whileReported = false);
    bool retryInterruptedLoad(WebKitLoadEvent event, const char* uri, GError* error);
    bool restartAfterEarlyChallenge(WebKitLoadEvent event, const char* uri, GError* error);
    // Starts a load WebKit just ended once more (its end is not a completion);
    // `awaitStart`: as a load whose start is still to come.
    void startEndedLoadAgain(const std::string& uri, bool awaitStart);
    // `inFailedHistoryMove`: WebKit is reporting the failure of a move back or
    // forward in the history (its failure signal) to this address.
    void showErrorPage(const std::string& message, const std::optional<std::string>& url, int certificateProblem,
                       bool inFailedHistoryMove = false);
    // Whether a failure WebKit reports for this address is that of a move in the history.
    bool isHistoryMove(const char* uri) const { return uri && mHistoryMoveURL && *mHistoryMoveURL == uri; }
    bool refuseCommittedPageWithoutException();
    void checkPortTrustThenLoad(const std::string& url);
    void checkSameDocumentNavigation();
    void reportLocationChange(bool isNewPage, std::int32_t status);
    std::int32_t computeSecurityStatus() const;
    bool showContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    bool scriptDialog(WebKitScriptDialog* dialog);
    WebKitWebView* createWebView(WebKitNavigationAction* action);
    void showWindowRequestedByWebKit(WebKitWebView* made);
    struct PopupRequestRecord {
        std::string url;
        Dictionary features;
        bool fromPageOrigin = false;
        std::int64_t time = 0;
    };
    std::optional<PopupRequestRecord> takePopupRequest(const std::string& url);
    std::vector<PopupRequestRecord> mPopupRequests;

    GRef<GtkWidget> mWidget;
    GRef<WebKitWebView> mWebView;
    std::unique_ptr<QVScriptMessageProxy> mMessageProxy;
    GtkWindow* mWindow = nullptr;
    QVListenerList mListeners;
    QVBrowserContainer* mContainer = nullptr;
    std::string mLastReportedURI;
    std::optional<std::string> mPendingURI;
    std::int32_t mSecurityStatus = 0;
    bool mLoading = false;
    bool mAwaitingLoadStart = false; // a load was given to WebKit and has not started yet
    bool mAwaitingNavigationDecision = false; // ... and no navigation was decided since
    bool mShowingErrorPage = false;
    bool mErrorPageLoadPending = false; // the error page's own load is on its way
    bool mInErrorPageLoad = false;      // ... and has started
    bool mFailedThisLoad = false;       // the current load already reported its failure
    // The main frame's response of the current load is being downloaded: WebKit
    // ends that load as interrupted, and it is over then (see loadFailed).
    bool mLoadBecomingDownload = false;
    // The address of the last main-frame load that became a download. WebKit may
    // keep it as the view's address although no page of it was shown (a view
    // that had shown nothing yet): the view's address is then what it shows.
    std::optional<std::string> mDownloadedLoadURI;
    QVLoadGenerations mGenerations;
    // Raised when the main frame starts, commits or changes its address (a capture
    // checks this; a commit leaves the navigation generation alone).
    std::uint64_t mMainFrameChanges = 0;
    bool mExternalPromptActive = false;
    bool mAllowPopups = false;
    bool mInsecureContent = false;
    QVCrashReload mCrashReload;
    std::string mMIMEType;
    GRef<GdkTexture> mSnapshot;
    QVPageScriptBridge mBridge;
    std::unique_ptr<QVServerTrustHandler> mServerTrust;
    std::unique_ptr<QVAuthenticationHandler> mAuthentication;
    std::unique_ptr<QVGeolocationPermissionHandler> mGeolocationPermission;
    std::unique_ptr<QVMediaCapturePermissionHandler> mMediaCapturePermission;
    bool mContinuingAfterException = false; // the same load starts again (an exception matched, or it was retried)
    int mInterruptedLoadRetries = 0;        // times the load was started once more after the network side ended it
    int mChallengeRestarts = 0;             // times the load was started once more for a challenge that came before its start
    std::optional<std::string> mRetryableURL; // the last plain request for a new page (a link or a typed address)
    std::optional<std::string> mHistoryMoveURL; // the address of the last move back or forward in the history
    bool mRefusedCommit = false;            // a committed page was stopped for its certificate
    bool mCheckingPortTrust = false;        // a page waits for its port's certificate check
    std::optional<std::string> mBrowserInternalLoad;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    std::vector<SignalConnection> mConnections;
};

} // namespace orvane
