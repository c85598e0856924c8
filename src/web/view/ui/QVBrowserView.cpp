/*
 * Wraps one WebKitGTK web view in a GTK box and turns its signals into calls to listeners and to
 * the window's container. An address passes the privacy gates in loadURI, is sorted by scheme in
 * loadAfterGates and reaches WebKit in giveToWebKit; the policy, load-changed and load-failed
 * handlers then lead it to a page, a download or an error page. These handlers share flags that
 * say whose event comes next, since load-changed does not name its load. Work that ends later
 * checks mAlive, and mostly a generation number, before it touches the view. The web view can be
 * swapped while the object lives, so installWebView and tearDownWebView must stay matched.
 */
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebDownload.h"

#include "web/policy/QVPopupFeatures.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "toolkit/ui/AlertController.h"
#include "web/core/QVAddressFixup.h"
#include "web/view/QVInternalSchemeRules.h"
#include "web/core/QVLoadGate.h"
#include "web/core/QVNavigationPolicy.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "web/policy/QVPopupFeatures.h"
#include "web/core/QVPageZoom.h"
#include "web/trust/QVPortTrust.h"
#include "web/policy/QVPopupFeatures.h"
#include "web/view/QVResourceLoadRules.h"
#include "web/view/QVSchemeHandoff.h"
#include "web/view/QVScriptMessage.h"
#include "web/view/QVScriptPanelPresenter.h"
#include "web/trust/QVSecurityState.h"
#include "web/view/SpellChecker.h"
#include "platform/UserDefaults.h"
#include "web/core/QVErrorPage.h"
#include "web/trust/ui/QVAuthenticationHandler.h"
#include "web/view/ui/QVGeolocationBridge.h"
#include "web/view/ui/QVMediaCapturePermissionHandler.h"
#include "web/view/ui/QVBrowserResourceLoad.h"
#include "web/view/ui/QVServerTrustHandler.h"
#include "web/trust/ui/QVTlsProbe.h"
#include "web/view/ui/QVInternalSchemeHandler.h"
#include "web/view/ui/QVScriptMessageProxy.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <deque>

namespace orvane {

namespace {

// Each key is tested by itself, so keys held together add up: Ctrl with Shift gives kCommandKey |
// kShiftKey. Bits without a test here, such as Caps Lock or a held mouse button, are dropped.
std::uint64_t modifierFlagsFromGdk(GdkModifierType m)
{
    std::uint64_t flags = 0;
    if (m & GDK_SHIFT_MASK)
        flags |= QVNavigationPolicy::kShiftKey;
    if (m & GDK_CONTROL_MASK)
        flags |= QVNavigationPolicy::kCommandKey; // Command is the Ctrl key here
    if (m & GDK_ALT_MASK)
        flags |= QVNavigationPolicy::kOptionKey;
    // Ctrl already stands for Command, so the Control flag is left to the Super key.
    if (m & GDK_SUPER_MASK)
        flags |= QVNavigationPolicy::kControlKey;
    return flags;
}

// GDK numbers buttons 1 left, 2 middle, 3 right; the program counts 0 left, 1 right, 2 middle.
long buttonNumberFromGdk(guint button)
{
    switch (button) {
    case 2: return 2;
    case 3: return 1;
    // Button 1 lands here, and so does 0, which WebKit gives for a navigation that no mouse button
    // started. A result of 0 is therefore no proof of a click.
    default: return 0;
    }
}

// Builds a JSON tree from the value and writes it out in one go, with the escaping left to the
// library. Strings must be valid UTF-8, since dump() throws on others in its default mode.
std::string jsonOf(const Value& v)
{
    // A std::function and not a plain lambda, because the conversion calls itself by name for
    // nested arrays and dictionaries.
    std::function<nlohmann::json(const Value&)> conv = [&](const Value& x) -> nlohmann::json {
        switch (x.type()) {
        case Value::Type::Bool: return x.asBool();
        case Value::Type::Integer: return x.asInteger();
        // JSON has no form for NaN or infinity; the library writes them as null.
        case Value::Type::Real: return x.asReal();
        case Value::Type::String: return x.asString();
        case Value::Type::Array: {
            auto a = nlohmann::json::array();
            for (const auto& e : x.asArray())
                a.push_back(conv(e));
            return a;
        }
        case Value::Type::Dictionary: {
            auto o = nlohmann::json::object();
            for (const auto& [k, e] : x.asDictionary())
                o[k] = conv(e);
            return o;
        }
        // Null, and a type without a case above, becomes JSON null, so an array keeps its length
        // and later arguments keep their places.
        default: return nullptr;
        }
    };
    return conv(v).dump();
}

} // namespace

// ----------------------------------------------------------------------------
// Creation, installing and tearing down

QVBrowserView::QVBrowserView() : mBridge(mListeners, [this] { return mContainer; })
{
    init(nullptr);
}

QVBrowserView::QVBrowserView(GtkWindow* window) : mBridge(mListeners, [this] { return mContainer; })
{
    init(window);
}

// Shared by both constructors. The box must exist before installWebView, which appends the web
// view to it.
void QVBrowserView::init(GtkWindow* window)
{
    // A new GTK widget carries a floating reference; sinking it makes a real one, which the GRef
    // takes over.
    mWidget = GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
    gtk_widget_set_hexpand(mWidget.get(), TRUE);
    gtk_widget_set_vexpand(mWidget.get(), TRUE);
    mWindow = window;
    // GObject sets mWindow to null when the window goes, so nativeWindow never hands out a dead
    // pointer. The registration holds the address of this member, which is why the destructor has
    // to remove it.
    if (mWindow)
        g_object_add_weak_pointer(G_OBJECT(mWindow), reinterpret_cast<gpointer*>(&mWindow));
    mMessageProxy = std::make_unique<QVScriptMessageProxy>(this);
    mSecurityStatus = 0;
    installWebView(QVWebConfiguration::newWebView());
}

// Callbacks that are still on their way hold mAlive weakly and ask whether it can be locked.
// Members are destroyed only after this body, so everything that could call back is ended here
// first.
QVBrowserView::~QVBrowserView()
{
    *mAlive = false;
    // The tag is taken on first use by spellDocumentTag; zero means that none was ever asked for
    // and there is nothing to close.
    if (mSpellDocumentTag)
        SpellChecker::sharedSpellChecker().closeSpellDocumentWithTag(mSpellDocumentTag);
    tearDownWebView();
    if (mMessageProxy)
        mMessageProxy->detach();
    // tearDownWebView leaves early when there is no web view, as after destroyWebBrowser, and
    // would then not reach its own cancelling of delayed calls.
    RunLoop::cancelPreviousPerformRequests(this);
    if (mWindow)
        g_object_remove_weak_pointer(G_OBJECT(mWindow), reinterpret_cast<gpointer*>(&mWindow));
}

// Ends the page but keeps the object: with mWebView empty, the other methods return early or give
// empty results. The proxy is detached first, so that no page message comes in during the
// teardown.
void QVBrowserView::destroyWebBrowser()
{
    if (mMessageProxy)
        mMessageProxy->detach();
    tearDownWebView();
}

// Puts a new web view, made with a related one, in place of the present view. createWebView passes
// the opener here, because WebKit requires the view returned from "create" to be related to the
// view that asked.
WebKitWebView* QVBrowserView::replaceWebViewWithConfiguration(WebKitWebView* related)
{
    return adoptWebView(QVWebConfiguration::newWebView(related));
}

// Takes over a web view made elsewhere, with whatever it has loaded. The old one must be torn down
// first, since installWebView overwrites the same members. The returned pointer is borrowed.
WebKitWebView* QVBrowserView::adoptWebView(WebKitWebView* webView)
{
    tearDownWebView();
    installWebView(webView);
    return mWebView.get();
}

void QVBrowserView::installWebView(WebKitWebView* webView)
{
    // Sinking takes over the floating reference of a fresh view and adds a reference to a view
    // that already has an owner, such as the one from showWindowRequestedByWebKit. Both cases
    // leave this object with one reference of its own.
    mWebView = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webView)));
    gtk_widget_set_hexpand(GTK_WIDGET(webView), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(webView), TRUE);
    gtk_box_append(GTK_BOX(mWidget.get()), GTK_WIDGET(webView));
    connectSignals();
    // The helpers are made anew for each web view and are null between a teardown and the next
    // install, which is why many methods test mServerTrust or mAuthentication before use.
    mServerTrust = std::make_unique<QVServerTrustHandler>(*this);
    mGeolocationPermission = std::make_unique<QVGeolocationPermissionHandler>(*this);
    mMediaCapturePermission = std::make_unique<QVMediaCapturePermissionHandler>(*this);
    mAuthentication = std::make_unique<QVAuthenticationHandler>(webView, mGenerations);
    mAuthentication->setPrompt([this](const std::string& title, const std::string& text, std::string& user, std::string& password) {
        return AlertController::sharedController().promptUserNameAndPassword(windowForPrompts(), title, text, user, password,
                                                                             {}, nullptr, false);
    });
    // Read afresh at each question: giveToWebKit raises the flag and loadChanged lowers it, so a
    // copied value would soon be out of date.
    mAuthentication->setAwaitingLoadStart([this] { return mAwaitingLoadStart; });
    std::weak_ptr<bool> alive = mAlive;
    // The view may be closed while the prompt is open, so the hook that runs after it checks
    // before it touches the view.
    mAuthentication->setPromptHooks([this] { doBeforePromptDisplay(); },
                                    [this, alive] {
                                        if (alive.lock())
                                            doAfterPromptDismissal();
                                    });
}

// Undoes installWebView in an order that keeps the dying view's signals and delayed calls away
// from this object. A second call changes nothing but the load generation.
void QVBrowserView::tearDownWebView()
{
    // Raised even when there is no web view, so that a callback waiting on behalf of an earlier
    // load finds itself out of date.
    mGenerations.raiseLoad();
    if (!mWebView)
        return;
    RunLoop::cancelPreviousPerformRequests(this);
    // Signals are cut before the load is stopped. Otherwise the cancelled load would come back
    // through loadFailed and be reported to the listeners as this view's own end.
    mConnections.clear();
    mGeolocationPermission.reset();
    mMediaCapturePermission.reset();
    // Goes before mWebView does, since the handler was given the bare pointer to that web view.
    mAuthentication.reset();
    mServerTrust.reset();
    WebKitWebView* view = mWebView.get();
    webkit_web_view_stop_loading(view);
    QVInternalSchemeHandler::sharedHandler().stopTasksOfWebView(view);
    // gtk_box_remove expects a child of that very box, and the view may have been taken out of it
    // already.
    if (gtk_widget_get_parent(GTK_WIDGET(view)) == mWidget.get())
        gtk_box_remove(GTK_BOX(mWidget.get()), GTK_WIDGET(view));
    // A find that is still waiting holds its own shared pointer, so the struct then lives on until
    // that call returns.
    mPendingFinds.reset();
    mWebView.reset();
}

void QVBrowserView::connectSignals()
{
    WebKitWebView* v = mWebView.get();
    // Handlers get this object as a bare pointer, so every connection is kept in mConnections, to
    // be ended by the teardown before the object goes.
    auto connect = [&](const char* signal, GCallback cb) {
        mConnections.emplace_back(v, g_signal_connect(v, signal, cb, this));
    };
    // The unary plus turns a lambda without captures into a plain function pointer, the only form
    // that G_CALLBACK can cast.
    connect("load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, QVBrowserView* self) { self->loadChanged(e); }));
    connect("load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, const char* uri, GError* error, QVBrowserView* self) -> gboolean {
        return self->loadFailed(e, uri, error);
    }));
    // The last argument says that WebKit is reporting the failure right now. The calls made later
    // by this class's own certificate checks leave it out.
    connect("load-failed-with-tls-errors", G_CALLBACK(+[](WebKitWebView*, const char* uri, GTlsCertificate* certificate,
                                                          GTlsCertificateFlags errors, QVBrowserView* self) -> gboolean {
        return self->loadFailedWithTlsErrors(uri, certificate, errors, true);
    }));
    connect("decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, QVBrowserView* self) -> gboolean {
        return self->decidePolicy(d, t);
    }));
    connect("notify::title", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, QVBrowserView* self) {
        Log::browser("title: %s", self->pageTitle().c_str());
        if (self->mContainer)
            self->mContainer->setTitle(self->pageTitle());
    }));
    connect("notify::uri", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, QVBrowserView* self) {
        ++self->mMainFrameChanges;
        self->mGenerations.raiseNavigation();
        RunLoop::cancelPreviousPerformRequests(self, "sameDocument");
        // The check runs from the main loop, when an address change that belongs to a real load
        // already shows as loading. Cancelling the earlier one first makes several changes in a
        // row lead to a single check.
        RunLoop::performAfterDelay(self, 0, [self] { self->checkSameDocumentNavigation(); }, "sameDocument");
    }));
    // Decided once, when the web view is installed: turning logging on later does not add this
    // handler to a view that already exists.
    if (Log::browserLoggingEnabled()) {
        WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(v);
        mConnections.emplace_back(G_OBJECT(history), g_signal_connect(history, "changed", G_CALLBACK(+[](WebKitBackForwardList* list,
            WebKitBackForwardListItem* added, GList* removed, QVBrowserView*) {
            Log::browser("session history changed: added %s, %u removed, %u entries",
                         added ? webkit_back_forward_list_item_get_uri(added) : "nothing", g_list_length(removed),
                         webkit_back_forward_list_get_length(list));
        }), this));
    }
    connect("notify::estimated-load-progress", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, QVBrowserView* self) {
        // WebKit counts from 0.0 to 1.0; listeners get whole percent, rounded down, so 0.756 is
        // sent as 75 of 100.
        auto progress = std::int64_t(webkit_web_view_get_estimated_load_progress(v) * 100);
        self->mListeners.send([&](QVBrowserListener& l) { l.onProgressChange64(progress, 100); });
    }));
    connect("insecure-content-detected", G_CALLBACK(+[](WebKitWebView*, WebKitInsecureContentEvent, QVBrowserView* self) {
        // Stays set until the next commit clears it: one insecure item marks the page for as long
        // as it is shown.
        self->mInsecureContent = true;
        self->updateSecurityState();
    }));
    connect("user-message-received", G_CALLBACK(+[](WebKitWebView* v, WebKitUserMessage* m, QVBrowserView* self) -> gboolean {
        return self->mMessageProxy && self->mMessageProxy->userMessageReceived(v, m);
    }));
    connect("context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, QVBrowserView* self) -> gboolean {
        return self->showContextMenu(menu, hit);
    }));
    connect("script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, QVBrowserView* self) -> gboolean {
        return self->scriptDialog(d);
    }));
    connect("create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, QVBrowserView* self) -> GtkWidget* {
        WebKitWebView* made = self->createWebView(action);
        return made ? GTK_WIDGET(made) : nullptr;
    }));
    connect("ready-to-show", G_CALLBACK(+[](WebKitWebView*, QVBrowserView* self) {
        GtkWindow* window = self->nativeWindow();
        // Presenting a window also raises it, so one that is already visible, perhaps shown by
        // createWebView, is left alone.
        if (window && !gtk_widget_get_visible(GTK_WIDGET(window)))
            gtk_window_present(window);
    }));
    connect("close", G_CALLBACK(+[](WebKitWebView*, QVBrowserView* self) {
        if (self->mContainer)
            self->mContainer->closeBrowserWindow();
    }));
    connect("web-process-terminated", G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, QVBrowserView* self) {
        const QVCrashReload::Reason why = reason == WEBKIT_WEB_PROCESS_CRASHED ? QVCrashReload::Reason::Crashed
                                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                              ? QVCrashReload::Reason::ExceededMemoryLimit
                                          : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API
                                              ? QVCrashReload::Reason::TerminatedByAPI
                                              : QVCrashReload::Reason::Other;
        // The clock counts microseconds, so 2,500,000 becomes 2.5 seconds. It is the monotonic
        // one, which does not jump when the system time is set.
        const bool reload = self->mCrashReload.shouldReload(why, double(g_get_monotonic_time()) / G_USEC_PER_SEC);
        Log::message("Web content process ended (reason %d) for %s; %s", int(reason), self->currentURI().c_str(),
                     reload ? "reloading" : "not reloading");
        if (reload)
            webkit_web_view_reload(v);
    }));
}

// The window that holds the widget now comes before the one given to the constructor, which serves
// until the widget is placed. The result may be null.
GtkWindow* QVBrowserView::nativeWindow() const
{
    if (GtkRoot* root = gtk_widget_get_root(mWidget.get()))
        if (GTK_IS_WINDOW(root))
            return GTK_WINDOW(root);
    return mWindow;
}

// A prompt is given a parent only when that window can be seen; with a hidden or missing window
// the callers pass null on.
GtkWindow* QVBrowserView::windowForPrompts() const
{
    GtkWindow* w = nativeWindow();
    return w && gtk_widget_get_visible(GTK_WIDGET(w)) ? w : nullptr;
}

// ----------------------------------------------------------------------------
// The load road

std::optional<QVURL> QVBrowserView::loadableURLForURI(const std::string& text) const
{
    bool keyword = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefEnableURLFixup);
    return QVAddressFixup::loadableURLForURI(text, keyword, g_get_home_dir());
}

std::string QVBrowserView::displayURIForURL(const std::optional<std::string>& url)
{
    return QVAddressFixup::displayURIForURL(url);
}

// May run more than once for one request. When a gate is not ready this call returns, and the
// gate's callback starts again from the top, with a new generation and the same arguments.
void QVBrowserView::loadURI(const std::string& text, const std::optional<std::string>& referrer, QVLoadFlags flags, bool allowPopups)
{
    // Raised before the gate is asked, which makes the callbacks of earlier requests stale: of two
    // addresses entered while the rules are being prepared, only the second is loaded.
    std::uint64_t generation = mGenerations.raiseLoad();
    // A restart left over from the load before would make loadChanged take this load's start for
    // one already reported, and the listeners would never hear of it.
    mContinuingAfterException = false;
    mCheckingPortTrust = false;
    std::weak_ptr<bool> alive = mAlive;

    // The web configuration registered the gate when this view's web view was made.
    QVLoadGate& gate = *QVLoadGate::shared();
    bool rulesReady = gate.prepareCookieRules([this, alive, text, referrer, flags, allowPopups, generation](bool ready) {
        // The order of the tests matters: mGenerations is a member of the view and may be read
        // only once the view is known to exist.
        if (!alive.lock() || !mGenerations.isCurrentLoad(generation))
            return;
        if (ready) {
            loadURI(text, referrer, flags, allowPopups);
            return;
        }
        // Without the cookie rules the page is not loaded at all; an error page takes its place.
        // Text that makes no address still gets the message, but without an address.
        auto url = loadableURLForURI(text);
        showErrorPageForError(Error("OrvanePrivacy", 1, localizedString("CookiePolicyLoadError")),
                              url ? std::optional<std::string>(url->absoluteString()) : std::nullopt);
    });
    if (!rulesReady)
        return;
    loadAfterGates(text, referrer, flags, allowPopups, generation);
}

// The second gate, then the choice by scheme: script addresses run in the shown page, schemes that
// neither WebKit nor the program handles go to the outside, the rest goes to giveToWebKit.
void QVBrowserView::loadAfterGates(std::string text, std::optional<std::string> referrer, QVLoadFlags flags, bool allowPopups,
                                   std::uint64_t generation)
{
    std::weak_ptr<bool> alive = mAlive;
    std::string profile = PreferenceManager::sharedInstance().profilePath();
    // False means that the import is under way. Its callback goes back to loadURI and not to this
    // method, so the cookie rules are asked for again as well.
    bool imported = QVLoadGate::shared()->prepareCookieImport(profile, [this, alive, text, referrer, flags, allowPopups, generation] {
        if (alive.lock() && mGenerations.isCurrentLoad(generation))
            loadURI(text, referrer, flags, allowPopups);
    });
    if (!imported)
        return;

    auto url = loadableURLForURI(text);
    Log::browser("loadURI: %s -> %s", text.c_str(), url ? url->absoluteString().c_str() : "(null)");
    if (!url || !mWebView)
        return;
    // Leave to open an internal page lasts for one load: it is dropped here and given again in
    // giveToWebKit only when the new address is internal.
    mBrowserInternalLoad.reset();
    std::string scheme = url->lowerScheme();
    if (scheme == "javascript") {
        // "javascript:" is 11 characters long, so "javascript:go(%221%22)" leaves go("1") after
        // decoding. Code that cannot be decoded, or is empty, is not run, and nothing waits for a
        // result.
        auto code = QVURL::percentDecode(std::string_view(url->absoluteString()).substr(11));
        if (code && !code->empty())
            webkit_web_view_evaluate_javascript(mWebView.get(), code->c_str(), gssize(code->size()), nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    if (!QVAddressFixup::isSchemeHandledByWebKit(scheme) && !QVAddressFixup::isInternalScheme(scheme)) {
        // Nothing is given to WebKit, so the view keeps its page and no start or end of a load is
        // reported.
        QVSchemeHandoff::shared()->openExternalURL(url->absoluteString(), windowForPrompts());
        return;
    }
    giveToWebKit(*url, referrer, flags, allowPopups);
}

// Hands an address that has passed the gates to WebKit. The flags are set first, so that they
// already hold for whatever WebKit reports from the call on.
void QVBrowserView::giveToWebKit(const QVURL& url, const std::optional<std::string>& referrer, QVLoadFlags flags, bool allowPopups)
{
    // Kept for popupAllowed, which reads it when the loaded page asks for a window later.
    mAllowPopups = allowPopups;
    const std::string& absolute = url.absoluteString();
    // WebKit may still report the end of the load this one replaces, after this
    // call and before the new load starts (its address already the new one):
    // that end is not this load's. A move within the shown page starts no load.
    // The replaced load may even start after this call, when its navigation
    // was decided just before it: a start before this load's own navigation is
    // decided is that one's (see loadChanged).
    const char* shown = webkit_web_view_get_uri(mWebView.get());
    // A move from a page to a heading on the same page brings no load start that could lower the
    // flag again. Raised for such a move, it would make loadChanged and loadFailed ignore the ends
    // of loads from then on.
    mAwaitingLoadStart = !QVNavigationPolicy::isMoveWithinDocument(shown ? shown : "", absolute);
    mAwaitingNavigationDecision = mAwaitingLoadStart;
    // Compared in lower case, so "About:Blank" matches too. The tiny document names both colour
    // schemes, which lets an empty tab follow a dark desktop.
    if (asciiLower(absolute) == "about:blank") {
        webkit_web_view_load_html(mWebView.get(), "<!DOCTYPE html><meta name=\"color-scheme\" content=\"light dark\">", absolute.c_str());
        return;
    }
    // A file has no use for request headers, so a referrer that was passed in is not sent along.
    if (url.isFileURL()) {
        webkit_web_view_load_uri(mWebView.get(), absolute.c_str());
        return;
    }
    // Bypassing caches (flag 0x40) cannot be asked of a request here; a reload honours it.
    (void)flags;
    GRef<WebKitURIRequest> request = adoptGRef(webkit_uri_request_new(absolute.c_str()));
    if (auto referer = QVAddressFixup::refererForLoad(referrer))
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request.get()))
            soup_message_headers_replace(headers, "Referer", referer->c_str());
    // Noted before the request goes out: decideNavigation measures the coming navigation against
    // it and refuses an internal page that does not pass.
    if (QVAddressFixup::isInternalScheme(url.lowerScheme()))
        mBrowserInternalLoad = absolute;
    webkit_web_view_load_request(mWebView.get(), request.get());
}

void QVBrowserView::reload(QVLoadFlags flags)
{
    // Reloading the error page itself would only show the error again. The failed address is
    // loaded anew instead, through all gates, without a referrer and without the caller's flags.
    if (mShowingErrorPage && mPendingURI) {
        loadURI(*mPendingURI, std::nullopt, 0, false);
        return;
    }
    if (!mWebView)
        return;
    if (flags & kQVLoadFlagsBypassCache)
        webkit_web_view_reload_bypass_cache(mWebView.get());
    else
        webkit_web_view_reload(mWebView.get());
}

// Also ends what WebKit knows nothing of: callbacks of the gates, a certificate check and an error
// page still to be shown all belong to the old generation after this.
void QVBrowserView::stop(QVLoadFlags)
{
    mGenerations.raiseLoad();
    mAwaitingLoadStart = false;
    mAwaitingNavigationDecision = false;
    // During the certificate check the load is held by this class, and WebKit will report no end
    // for it. Without this the listeners would go on showing a load in progress.
    if (mCheckingPortTrust) {
        mCheckingPortTrust = false;
        mLoading = false;
        mListeners.send([](QVBrowserListener& l) { l.onLoadingCompleted(false); });
    }
    if (mWebView)
        webkit_web_view_stop_loading(mWebView.get());
}

void QVBrowserView::goBack()
{
    if (mWebView)
        webkit_web_view_go_back(mWebView.get());
}

void QVBrowserView::goForward()
{
    if (mWebView)
        webkit_web_view_go_forward(mWebView.get());
}

bool QVBrowserView::canGoBack() const
{
    return mWebView && webkit_web_view_can_go_back(mWebView.get());
}

bool QVBrowserView::canGoForward() const
{
    return mWebView && webkit_web_view_can_go_forward(mWebView.get());
}

std::int32_t QVBrowserView::sessionHistoryCount() const
{
    if (!mWebView)
        return 0;
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(mWebView.get());
    GList* back = webkit_back_forward_list_get_back_list(list);
    GList* forward = webkit_back_forward_list_get_forward_list(list);
    // Neither list contains the current entry, so it is added by itself: two entries back, one
    // ahead and a current one make 4.
    std::int32_t n = std::int32_t(g_list_length(back) + g_list_length(forward)) + (webkit_back_forward_list_get_current_item(list) ? 1 : 0);
    // The list cells belong to the caller, the entries in them to WebKit, so only the list is
    // freed.
    g_list_free(back);
    g_list_free(forward);
    return n;
}

// Counts from the oldest entry, so the index equals the number of entries behind the current one:
// with two behind, it is 2. Without a web view or a current entry it is -1.
std::int32_t QVBrowserView::sessionHistoryIndex() const
{
    if (!mWebView)
        return -1;
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(mWebView.get());
    if (!webkit_back_forward_list_get_current_item(list))
        return -1;
    GList* back = webkit_back_forward_list_get_back_list(list);
    std::int32_t n = std::int32_t(g_list_length(back));
    g_list_free(back);
    return n;
}

WebKitBackForwardListItem* QVBrowserView::sessionHistoryItemAtIndex(std::int32_t index) const
{
    if (!mWebView || index < 0)
        return nullptr;
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(mWebView.get());
    GList* back = webkit_back_forward_list_get_back_list(list);
    std::int32_t backLength = std::int32_t(g_list_length(back));
    g_list_free(back);
    // WebKit counts from the current entry, with negative numbers going back. With three entries
    // behind, index 0 becomes -3, index 3 becomes 0 (the current one) and index 5 becomes 2.
    // Beyond the end WebKit returns null.
    return webkit_back_forward_list_get_nth_item(list, index - backLength);
}

std::string QVBrowserView::sessionHistoryTitleAtIndex(std::int32_t index) const
{
    WebKitBackForwardListItem* item = sessionHistoryItemAtIndex(index);
    if (!item)
        return {};
    const char* title = webkit_back_forward_list_item_get_title(item);
    if (title && *title)
        return title;
    // An entry whose page had no title is listed by its address, so that a history menu has no
    // blank lines.
    return sessionHistoryURLAtIndex(index);
}

std::string QVBrowserView::sessionHistoryURLAtIndex(std::int32_t index) const
{
    WebKitBackForwardListItem* item = sessionHistoryItemAtIndex(index);
    if (!item)
        return {};
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    return displayURIForURL(uri ? std::optional<std::string>(uri) : std::nullopt);
}

void QVBrowserView::goToSessionHistoryIndex(std::int32_t index)
{
    // An item is found only when there is a web view, so mWebView needs no test of its own here.
    if (WebKitBackForwardListItem* item = sessionHistoryItemAtIndex(index))
        webkit_web_view_go_to_back_forward_list_item(mWebView.get(), item);
}

// ----------------------------------------------------------------------------
// Navigation policy and events

bool QVBrowserView::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    // True tells WebKit that the decision has been answered here; false leaves it to WebKit's
    // default.
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
        return false; // new windows: the popup policy's business
    }
}

// Keeps notes for a later failure, then takes the special cases one by one: the exception link,
// internal pages, foreign schemes, clicks for the container. What is left is loaded. Each path
// answers the decision once, by ignoring or using it, before it returns true.
bool QVBrowserView::decideNavigation(WebKitNavigationPolicyDecision* decision)
{
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    // The first navigation decided after giveToWebKit is taken as that load's own; from now on
    // loadChanged believes a reported start.
    mAwaitingNavigationDecision = false;
    const char* current = webkit_web_view_get_uri(mWebView.get());

    // WebKitGTK does not tell which frame a navigation targets or comes from: the
    // decision is taken for the main frame, with the shown page as its source.
    QVNavigationPolicy::Action a;
    a.url = uri;
    a.type = int(webkit_navigation_action_get_navigation_type(action));
    a.targetIsMainFrame = true;
    a.sourceFrameURL = current ? current : "";
    a.sourceIsMainFrame = true;
    a.button = buttonNumberFromGdk(webkit_navigation_action_get_mouse_button(action));
    a.modifierFlags = modifierFlagsFromGdk(GdkModifierType(webkit_navigation_action_get_modifiers(action)));
    auto parsed = QVURL::parse(uri);
    // Text that does not parse as an address still gives what stands before its first colon:
    // "Foo:a b" gives "foo". Without a colon the whole text counts as the scheme.
    std::string scheme = parsed ? parsed->lowerScheme() : asciiLower(uri.substr(0, uri.find(':')));
    WebKitPolicyDecision* d = WEBKIT_POLICY_DECISION(decision);

    // Only a plain request for a new page may be started again after the network
    // stack cancelled it (see retryInterruptedLoad): never a form's, and never a
    // move in the history, which a new load would turn into another entry.
    const char* method = webkit_uri_request_get_http_method(request);
    // A request that names no method counts as a GET.
    bool plainGet = !method || g_ascii_strcasecmp(method, "GET") == 0;
    if ((a.type == QVNavigationPolicy::kLinkActivated || a.type == QVNavigationPolicy::kOther) && plainGet)
        mRetryableURL = uri;
    else if (mRetryableURL == uri)
        mRetryableURL.reset();
    // Remembers where a move in the history goes, because an error page for it must be placed
    // differently (see showErrorPage). Another kind of navigation to the same address clears it;
    // other addresses leave it alone.
    if (a.type == QVNavigationPolicy::kBackForward)
        mHistoryMoveURL = uri;
    else if (mHistoryMoveURL == uri)
        mHistoryMoveURL.reset();
    if (QVNavigationPolicy::isCertificateExceptionLink(uri)) {
        // Never loaded; offered only from the error page on display, with its token.
        webkit_policy_decision_ignore(d);
        if (mServerTrust)
            mServerTrust->handleExceptionLink(uri, a.targetIsMainFrame && a.sourceIsMainFrame);
        return true;
    }
    if (QVAddressFixup::isInternalScheme(scheme) && !QVNavigationPolicy::isAllowedInternalNavigation(a, mBrowserInternalLoad)) {
        Log::browser("refused navigation to %s from %s", uri.c_str(), a.sourceFrameURL.c_str());
        webkit_policy_decision_ignore(d);
        return true;
    }
    Log::browser("navigation action: %s (type %d, main frame %d, button %ld, modifiers %lx)", uri.c_str(), a.type, int(a.targetIsMainFrame),
                 a.button, (unsigned long)a.modifierFlags);
    if (!scheme.empty() && !QVAddressFixup::isSchemeHandledByWebKit(scheme) && !QVAddressFixup::isInternalScheme(scheme)) {
        // Answered before the question opens, so that WebKit's decision does not hang on how long
        // the user takes.
        webkit_policy_decision_ignore(d);
        // Only a link that the user really clicked opens the question. An address of this kind
        // from a script or a redirect is dropped without a word, and so is one that arrives while
        // a question is open.
        if (!mExternalPromptActive && a.type == QVNavigationPolicy::kLinkActivated && webkit_navigation_action_is_user_gesture(action)) {
            // The question runs a nested main loop inside WebKit's signal: the page
            // may close its own tab meanwhile, and this view with it.
            std::weak_ptr<bool> alive = mAlive;
            mExternalPromptActive = true;
            QVSchemeHandoff::shared()->openExternalURL(uri, windowForPrompts());
            // The flag belongs to the view, so it may be lowered only while the view still exists.
            if (alive.expired())
                return true;
            mExternalPromptActive = false;
        }
        return true;
    }
    if (a.type == QVNavigationPolicy::kLinkActivated) {
        if (a.button == 2) {
            webkit_policy_decision_ignore(d);
            return true;
        }
        // The container may decline by returning false; the link is then followed in this view
        // like any other.
        if (QVNavigationPolicy::wantsContainerForClick(a.modifierFlags) && mContainer &&
            mContainer->handleLinkClickToURL(uri, QVNavigationPolicy::deviceIndependent(a.modifierFlags), a.button)) {
            webkit_policy_decision_ignore(d);
            return true;
        }
    }
    bool success = false;
    bool scripts = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefEnableJavascript, &success);
    WebKitSettings* settings = webkit_web_view_get_settings(mWebView.get());
    // A preference that cannot be read counts as scripts on. The setting is compared first, so it
    // is written only on a change, and this happens before the navigation goes ahead, so the new
    // page already starts under it.
    if (bool(webkit_settings_get_enable_javascript(settings)) != (!success || scripts))
        webkit_settings_set_enable_javascript(settings, !success || scripts);
    // The navigation generation rises when the main frame starts a load or changes
    // its address (loadChanged, "notify::uri"), not here: WebKit asks here about
    // every frame's navigations alike, and an iframe moving on must not drop a
    // trust or password answer given for the page.
    webkit_policy_decision_use(d);
    return true;
}

// Runs once the response headers are in. The certificate check of the port comes before the choice
// between page and download, so an attachment is not saved either until that check is done.
bool QVBrowserView::decideResponse(WebKitResponsePolicyDecision* decision)
{
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = webkit_uri_response_get_uri(response);
    const char* mime = webkit_uri_response_get_mime_type(response);
    bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    Log::browser("navigation response: %s %s (main frame %d)", uri ? uri : "", mime ? mime : "", int(mainFrame));
    // Only the main resource sets the type: isTextBasedContent and isImageBasedContent speak of
    // the page and not of its frames.
    if (mainFrame)
        mMIMEType = mime ? mime : "";
    std::optional<std::string> disposition;
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
        if (const char* cd = soup_message_headers_get_one(headers, "Content-Disposition"))
            disposition = cd;
    WebKitPolicyDecision* d = WEBKIT_POLICY_DECISION(decision);
    if (mainFrame && uri && QVPortTrust::shared().needsCheck(uri)) {
        // WebKit would take the certificate it accepted for another port of this host:
        // nothing of the page is used until this port's own certificate is checked.
        webkit_policy_decision_ignore(d);
        checkPortTrustThenLoad(uri);
        return true;
    }
    // For a frame's response the Content-Disposition header is not considered; only a type that
    // WebKit cannot show turns it into a download.
    if (!webkit_response_policy_decision_is_mime_type_supported(decision) || (mainFrame && QVNavigationPolicy::isAttachment(disposition))) {
        Log::browser("downloading %s", uri ? uri : "");
        if (mainFrame)
            mLoadBecomingDownload = true;
        webkit_policy_decision_download(d);
        return true;
    }
    webkit_policy_decision_use(d);
    return true;
}

// Follows a load from start to finish and tells the listeners of it. Events of replaced loads,
// error pages, restarted loads and loads that have failed are taken out on the way, each by its
// own flag, so that listeners see one start and one end for each load given.
void QVBrowserView::loadChanged(WebKitLoadEvent event)
{
    const char* uri = webkit_web_view_get_uri(mWebView.get());
    if (event == WEBKIT_LOAD_STARTED && mAwaitingNavigationDecision && !mErrorPageLoadPending) {
        // No navigation was decided since the last load was given to WebKit, so
        // this is not that load: it is the one it replaces, whose navigation was
        // decided before. WebKit ends it next (committed and finished, or
        // cancelled), and that end is not reported either: the view stays busy
        // with the load it was given. (An error page asked for before that load
        // takes the next start as its own, below.)
        Log::browser("start of a replaced load, after the new one was given: not reported");
        return;
    }
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED)
        ++mMainFrameChanges;
    if (event == WEBKIT_LOAD_STARTED) {
        // Also reached by the start of an error page or of a restarted load: an answer to a trust
        // or password question of the page before counts no more.
        mGenerations.raiseNavigation();
        mAwaitingLoadStart = false;
        if (mAuthentication)
            mAuthentication->loadStarted(uri ? uri : "");
    }
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        // showErrorPage announces its load through the pending flag. From its start until its end
        // the second flag holds, and none of its events is reported, because the failure has been
        // reported already.
        if (mErrorPageLoadPending) {
            mErrorPageLoadPending = false;
            mInErrorPageLoad = true;
            return;
        }
        // Cleared at the start of the next load and not at the failure itself, because WebKit
        // still sends the end of the failed load afterwards and that end must be recognised.
        mFailedThisLoad = false;
        mRefusedCommit = false;
        mLoadBecomingDownload = false;
        mDownloadedLoadURI.reset();
        if (mContinuingAfterException) {
            // The same load again (its certificate accepted, or retried): already reported as started.
            mContinuingAfterException = false;
            mLoading = true;
            return;
        }
        mLoading = true;
        mCheckingPortTrust = false; // another load: the one held for its check is over
        // Only a load that is new comes this far. A restarted one has returned above with its
        // counts kept, so its tries add up to the limit instead of beginning at zero each time.
        mInterruptedLoadRetries = 0;
        mChallengeRestarts = 0;
        // Kept while the load runs, so that currentURI can give it when WebKit has no address to
        // show.
        mPendingURI = displayURIForURL(uri ? std::optional<std::string>(uri) : std::nullopt);
        Log::browser("loading started: %s", mPendingURI->c_str());
        mListeners.send([](QVBrowserListener& l) { l.onLoadingStarted(); });
        break;
    case WEBKIT_LOAD_REDIRECTED:
        if (!mInErrorPageLoad)
            Log::browser("redirected to %s", uri ? uri : "");
        break;
    case WEBKIT_LOAD_COMMITTED:
        // mShowingErrorPage has to stay set here, or the committed error page would be reported as
        // an ordinary page.
        if (mInErrorPageLoad)
            return;
        // Asked before anything of the page is reported, so a refused page changes neither the
        // location nor the security state that listeners see.
        if (refuseCommittedPageWithoutException())
            return;
        if (mServerTrust)
            mServerTrust->pageCommitted();
        // These flags are settled before the two reports below: reportLocationChange reads
        // mShowingErrorPage and the download note through currentURI, and updateSecurityState
        // reads mShowingErrorPage and mInsecureContent.
        mShowingErrorPage = false;
        mDownloadedLoadURI.reset();
        // What the frames of the page before had told the bridge does not hold for the new page.
        mBridge.clearForCommit();
        mInsecureContent = false;
        reportLocationChange(true, 0);
        updateSecurityState();
        break;
    case WEBKIT_LOAD_FINISHED:
        if (mInErrorPageLoad) {
            mInErrorPageLoad = false;
            return;
        }
        // WebKit reports an end after a failure too. The listeners have been told of the failure,
        // so this end only uses up the flag.
        if (mFailedThisLoad) {
            mFailedThisLoad = false;
            return;
        }
        if (mAwaitingLoadStart) {
            Log::browser("end of the replaced load, before the new one started: not reported");
            return;
        }
        mLoading = false;
        mPendingURI.reset();
        mCrashReload.loadFinished();
        Log::browser("loading finished: %s \"%s\"", currentURI().c_str(), pageTitle().c_str());
        mListeners.send([](QVBrowserListener& l) { l.onLoadingCompleted(true); });
        // This and the charset query answer later, through their own callbacks; the members hold
        // their older content until then.
        refreshSnapshot();
        readDocumentCharset();
        break;
    }
}

// Every path returns true, which keeps WebKit from putting up its own error page. The early
// returns pick out ends that are no failure for the user: an error page's own, a replaced load's,
// one held for a check, one about to start again. Only what passes them all is reported.
bool QVBrowserView::loadFailed(WebKitLoadEvent event, const char* uri, GError* error)
{
    // The error page itself was interrupted. Nothing is reported, and no second error page is made
    // for it.
    if (mInErrorPageLoad) {
        mInErrorPageLoad = false;
        return true;
    }
    if (mAwaitingLoadStart) {
        Log::browser("replaced load failed before the new one started: %s", error ? error->message : "");
        return true;
    }
    bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (mCheckingPortTrust && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        mFailedThisLoad = true; // held for the certificate check, which goes on with the load
        return true;
    }
    if (mRefusedCommit && cancelled)
        return true; // stopped for its certificate; the error page follows
    if (cancelled && uri && mServerTrust && mServerTrust->loadCancelled(uri))
        return true; // the load after an added exception, started once more
    if (retryInterruptedLoad(event, uri, error))
        return true;
    if (restartAfterEarlyChallenge(event, uri, error))
        return true;
    mFailedThisLoad = true;
    mLoading = false;
    // Before the commit the view still shows the page before, so the failure needs an error page.
    // After the commit the part that has arrived stays in view, and only the end is reported.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        Log::browser("provisional load failed: %s (%s %d)", error ? error->message : "", error ? g_quark_to_string(error->domain) : "",
                     error ? error->code : 0);
        bool interrupted = g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        if ((interrupted || cancelled) && mLoadBecomingDownload) {
            // The load became a download: it is over, and the tab shows what it
            // showed before (nothing, in a view that had shown nothing yet). The
            // address fields show that again instead of the download's address.
            mLoadBecomingDownload = false;
            // Cleared before currentURI is asked, which would otherwise fall back on the address
            // of the download.
            mPendingURI.reset();
            if (uri && *uri)
                mDownloadedLoadURI = std::string(uri);
            std::string shown = currentURI();
            Log::browser("the load became a download; the view shows \"%s\"", shown.c_str());
            // Sent directly and not through reportLocationChange, which drops a report of an
            // unchanged address. Here the address has not changed, yet the address fields must be
            // set back to it.
            mLastReportedURI = shown;
            mListeners.send([&](QVBrowserListener& l) { l.onLocationChange(shown, false, 0); });
        } else if (!cancelled && !interrupted) {
            if (uri && *uri)
                mPendingURI = displayURIForURL(std::string(uri));
            showErrorPage(Error::fromGError(error).message, mPendingURI, int(QVErrorPage::CertificateProblem::None),
                          isHistoryMove(uri));
            reportLocationChange(true, 1);
        }
    } else {
        Log::browser("load failed: %s", error ? error->message : "");
    }
    // A load that was merely stopped arrives here without an error page: the listeners learn that
    // it ended without success, and the page before stays.
    mListeners.send([](QVBrowserListener& l) { l.onLoadingCompleted(false); });
    return true;
}

// True means that the load is on its way again and nothing is to be reported. It takes a failure
// before any redirect or commit, an address that decideNavigation marked as retryable, and tries
// left.
bool QVBrowserView::retryInterruptedLoad(WebKitLoadEvent event, const char* uri, GError* error)
{
    // The network side sometimes ends a page's request by itself (see
    // isInterruptedByNetworkStack). Its error page would say "Operation was
    // cancelled" instead of what the server answers (for a certificate that
    // failed its check: without the offer of an exception): the same load is
    // started once more instead. A retried load can be ended the same way again.
    if (!error || mInterruptedLoadRetries >= QVNavigationPolicy::kInterruptedLoadRetries ||
        !QVNavigationPolicy::isInterruptedByNetworkStack(g_quark_to_string(error->domain), error->code) || !uri || !*uri ||
        event != WEBKIT_LOAD_STARTED || mRetryableURL != std::string(uri))
        return false;
    Log::browser("load ended by the network side (%s), started once more: %s", error->message, uri);
    ++mInterruptedLoadRetries;
    startEndedLoadAgain(uri, false);
    return true;
}

// Gives an ended load to WebKit once more, without a second report of its start. The call is
// delayed so that WebKit can first deliver the end of the old load, which mFailedThisLoad absorbs.
void QVBrowserView::startEndedLoadAgain(const std::string& uri, bool awaitStart)
{
    mFailedThisLoad = true; // WebKit reports the end of the cancelled load next: not a completion
    std::weak_ptr<bool> alive = mAlive;
    // Read and not raised: the restart belongs to the same load, and a newer loadURI or stop in
    // the meantime makes it stale.
    std::uint64_t generation = mGenerations.loadGeneration();
    RunLoop::performAfterDelay(this, 0, [this, alive, generation, uri, awaitStart] {
        if (!alive.lock() || !mGenerations.isCurrentLoad(generation) || !mWebView)
            return;
        mContinuingAfterException = true; // already reported as started
        // Lets the end of another load that comes in before the new start be ignored, and tells
        // the authentication handler that this load has not started yet.
        if (awaitStart)
            mAwaitingLoadStart = true;
        webkit_web_view_load_uri(mWebView.get(), uri.c_str());
    });
}

bool QVBrowserView::restartAfterEarlyChallenge(WebKitLoadEvent event, const char* uri, GError* error)
{
    // WebKit cancels a password challenge that reached it before the start of
    // its load (see QVEarlyChallenges), and the load fails with it: the same
    // load is started once more, and its challenge comes again.
    if (event != WEBKIT_LOAD_STARTED || !uri || !*uri || !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        !mAuthentication || !mAuthentication->loadCancelled(uri))
        return false;
    // The authentication handler has claimed the failure, but a form or a history move is still
    // not repeated. The failure then goes on to loadFailed's ordinary end, which shows no error
    // page for a cancelled load.
    if (mRetryableURL != std::string(uri) || mChallengeRestarts >= QVEarlyChallenges::kMaximumRestarts) {
        Log::browser("not started once more: %s", uri);
        return false;
    }
    ++mChallengeRestarts;
    Log::browser("started once more after its early challenge: %s", uri);
    // The challenge may again come before the start of the load; with the flag up, the
    // authentication handler can see that.
    startEndedLoadAgain(uri, true);
    return true;
}

// Serves both WebKit's own report of a bad certificate and this class's checks of one that WebKit
// let through. It ends in a restart when the certificate is accepted, else in an error page.
bool QVBrowserView::loadFailedWithTlsErrors(const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                            bool whileReported)
{
    // False leaves the failure to WebKit, which then reports it through the ordinary load-failed
    // signal.
    if (!mServerTrust || mInErrorPageLoad)
        return false;
    std::string url = uri ? uri : "";
    // WebKit reports the end of this load right after: it is not a completion.
    mFailedThisLoad = true;
    if (mServerTrust->loadFailedWithTlsErrors(url, certificate, errors) == QVServerTrustHandler::Outcome::Accepted) {
        // The same load comes round again with its certificate accepted; the flag keeps its start
        // from being reported a second time.
        mContinuingAfterException = true;
        return true;
    }
    Log::browser("certificate refused: %s", url.c_str());
    mLoading = false;
    // The pending address is the form for display, while showErrorPage below is given the address
    // as WebKit reported it.
    if (!url.empty())
        mPendingURI = displayURIForURL(url);
    // The error page can take the place of the history entry only while WebKit is still reporting
    // the failure, so a call from a later check never asks for that.
    showErrorPage(QVErrorPage::reasonForTlsErrors(errors), url.empty() ? std::nullopt : std::optional<std::string>(url),
                  int(QVErrorPage::problemForTlsErrors(errors)), whileReported && isHistoryMove(uri));
    reportLocationChange(true, 1);
    mListeners.send([](QVBrowserListener& l) { l.onLoadingCompleted(false); });
    return true;
}

// Goes on with a load that decideResponse has held back. A separate probe fetches the certificate
// of this host and port, and one of three ends follows: the load starts again, the connection
// error is shown, or the certificate is refused as if WebKit had reported it.
void QVBrowserView::checkPortTrustThenLoad(const std::string& url)
{
    auto endpoint = QVErrorPage::endpoint(url);
    if (!endpoint)
        return;
    Log::browser("checking the certificate of %s:%d before the page is used", endpoint->host.c_str(), int(endpoint->port));
    // While this is set, loadFailed swallows the interruption that WebKit reports for the held
    // response, and stop knows that it must report the end itself.
    mCheckingPortTrust = true;
    std::weak_ptr<bool> alive = mAlive;
    std::uint64_t generation = mGenerations.loadGeneration();
    QVTlsProbe::probe(endpoint->host, endpoint->port, [this, alive, generation, url, endpoint](GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                                                                              const std::string& failure) {
        // The probe may answer after the tab was closed, the load stopped or another one begun.
        // Each of these shows in one of the tests, and the answer is then dropped.
        if (!alive.lock() || !mCheckingPortTrust || !mGenerations.isCurrentLoad(generation) || !mWebView)
            return;
        mCheckingPortTrust = false;
        // Accepted means no errors at all, or errors that the trust handler does not refuse for
        // this address. A probe that brought no certificate is never accepted.
        bool accepted = certificate && (!errors || (mServerTrust && !mServerTrust->refusesCommittedPage(url, certificate, errors)));
        if (accepted) {
            // Noted before the load starts again, so that decideResponse does not hold the new
            // response for the same check once more.
            QVPortTrust::shared().noteChecked(endpoint->host, endpoint->port);
            // The same load, started again now that its certificate is known to be accepted.
            mContinuingAfterException = true;
            webkit_web_view_load_uri(mWebView.get(), url.c_str());
            return;
        }
        if (!certificate) {
            mLoading = false;
            // There was no certificate to judge, so the page tells why the connection failed,
            // without any certificate problem to offer an exception for.
            showErrorPageForError(Error("OrvaneTLS", 1, failure), url);
            reportLocationChange(true, 1);
            mListeners.send([](QVBrowserListener& l) { l.onLoadingCompleted(false); });
            return;
        }
        Log::browser("refused a certificate allowed for another port of %s", url.c_str());
        loadFailedWithTlsErrors(url.c_str(), certificate, errors);
    });
}

// Returns true when the page just committed must not stay. A page without TLS, or with a
// certificate free of errors, passes without a question to the trust handler.
bool QVBrowserView::refuseCommittedPageWithoutException()
{
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    if (!mServerTrust || !webkit_web_view_get_tls_info(mWebView.get(), &certificate, &errors) || !errors)
        return false;
    const char* current = webkit_web_view_get_uri(mWebView.get());
    std::string url = current ? current : "";
    if (!mServerTrust->refusesCommittedPage(url, certificate, errors))
        return false;
    // WebKit let the certificate through for another port of the host.
    Log::browser("refused a certificate allowed for another port of %s", url.c_str());
    // Raised before the stop: the cancelled load comes back through loadFailed, which must know
    // that an error page is still to follow.
    mRefusedCommit = true;
    webkit_web_view_stop_loading(mWebView.get());
    // WebKit only lends the certificate, and the delayed call runs after the page it came with has
    // been stopped.
    GRef<GTlsCertificate> held = retainGRef(certificate);
    std::weak_ptr<bool> alive = mAlive;
    std::uint64_t generation = mGenerations.loadGeneration();
    // Waits for the main loop, so that the last events of the stopped load are over before the
    // refusal is reported.
    RunLoop::performAfterDelay(this, 0, [this, alive, held, errors, url, generation] {
        if (!alive.lock() || !mGenerations.isCurrentLoad(generation))
            return;
        // Lowered before the refusal is handled, so that a later cancelled load is not taken for
        // this one.
        mRefusedCommit = false;
        loadFailedWithTlsErrors(url.c_str(), held.get(), errors);
    });
    return true;
}

void QVBrowserView::showErrorPageForError(const Error& error, const std::optional<std::string>& url)
{
    showErrorPage(error.message, url, int(QVErrorPage::CertificateProblem::None));
}

// Builds the error page and loads it under the failed address, so that the address field and the
// history show what was asked for. When it is loaded depends on the kind of failure, as told
// below.
void QVBrowserView::showErrorPage(const std::string& message, const std::optional<std::string>& url, int certificateProblem,
                                  bool inFailedHistoryMove)
{
    if (!mWebView || !mServerTrust)
        return;
    // Set at once and not when the page appears: updateSecurityState below and the caller's
    // location report already have to speak of an error page.
    mShowingErrorPage = true;
    // Without an address the pending one stays as it was, and the page is then built for that one.
    if (url)
        mPendingURI = displayURIForURL(url);
    updateSecurityState();
    std::string address = url ? *url : mPendingURI.value_or("");
    std::string html = mServerTrust->errorPageHTML(message, url, address, QVErrorPage::CertificateProblem(certificateProblem));
    std::optional<std::string> contentURI = url;
    std::uint64_t generation = mGenerations.loadGeneration();
    // Only the newest error is shown when two failures follow each other before the main loop
    // runs.
    RunLoop::cancelPreviousPerformRequests(this, "errorPage");
    auto load = [this, html, contentURI] {
        // Tells loadChanged that the next start is this page's own and not a load to report.
        mErrorPageLoadPending = true;
        // The page's own base is the internal about scheme: WebKit lets only pages
        // of that kind follow links into it, so its exception link can be followed
        // while web pages still cannot reach internal pages.
        static const std::string base = std::string(kQVInternalAboutScheme) + ":neterror";
        // An alternate document keeps the failed address as the page's address, apart from the
        // base its links are resolved against. With no address known, the page carries only that
        // base.
        if (contentURI)
            webkit_web_view_load_alternate_html(mWebView.get(), html.c_str(), contentURI->c_str(), base.c_str());
        else
            webkit_web_view_load_html(mWebView.get(), html.c_str(), base.c_str());
    };
    // A failed move back or forward in the history: the error page is given to
    // WebKit while it reports the failure, so that it takes the place of the
    // entry moved to, with the entries around it kept. Given later it would be
    // a load of its own, which adds an entry after the current one and drops
    // those ahead: Back would only ever come back to it. (The failed load's own
    // end follows the report and is taken for that load's: it has already failed.)
    if (inFailedHistoryMove) {
        load();
        return;
    }
    // Any other failed load: after it has finished, so its last events are not
    // taken for the error page's, and only while no other load was asked for
    // meanwhile (which would otherwise lose to the error page). Its entry is the
    // new entry the failed address would have had.
    RunLoop::performAfterDelay(this, 0, [this, load, generation] {
        // A page that committed in the meantime has cleared mShowingErrorPage, and a new request
        // has raised the generation; in both cases the error page is no longer wanted.
        if (!mWebView || !mShowingErrorPage || !mGenerations.isCurrentLoad(generation))
            return;
        load();
    }, "errorPage");
}

// Finds moves that bring no load, such as to a heading in the page or by a script that rewrites
// the address. Whatever is loading or showing an error reports its location elsewhere, so all
// those states are ruled out first.
void QVBrowserView::checkSameDocumentNavigation()
{
    if (!mWebView || mLoading || webkit_web_view_is_loading(mWebView.get()) || mShowingErrorPage || mInErrorPageLoad || mErrorPageLoadPending)
        return;
    if (!webkit_web_view_get_uri(mWebView.get()))
        return;
    reportLocationChange(false, 0);
}

// Tells listeners the address as currentURI gives it. Status 1 goes with an error page, 0 with
// everything else.
void QVBrowserView::reportLocationChange(bool isNewPage, std::int32_t status)
{
    std::string uri = currentURI();
    // A new page is reported even under the same address, as after a reload; a move within a page
    // only when the address really differs from the last one sent.
    if (!isNewPage && uri == mLastReportedURI)
        return;
    mLastReportedURI = uri;
    Log::browser("location: %s (new page %d)", uri.c_str(), int(isNewPage));
    mListeners.send([&](QVBrowserListener& l) { l.onLocationChange(uri, isNewPage, status); });
}

// ----------------------------------------------------------------------------
// Page state

std::string QVBrowserView::currentURI() const
{
    // The view stands for the address that failed, not for the error page that explains the
    // failure.
    if (mShowingErrorPage && mPendingURI)
        return *mPendingURI;
    const char* uri = mWebView ? webkit_web_view_get_uri(mWebView.get()) : nullptr;
    if (uri && mDownloadedLoadURI && *mDownloadedLoadURI == uri) {
        // WebKit kept the address of the load that became a download: the view
        // shows its current history entry, if it has one.
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(mWebView.get()));
        uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    }
    std::string shown = displayURIForURL(uri ? std::optional<std::string>(uri) : std::nullopt);
    if (!shown.empty())
        return shown;
    // With no page address to show, the address of the load under way is given, and an empty text
    // when there is none.
    return mPendingURI.value_or("");
}

std::string QVBrowserView::pageLocation() const
{
    // Here an error page is named as such, whereas currentURI gives the failed address for it.
    return mShowingErrorPage ? "about:neterror" : currentURI();
}

std::string QVBrowserView::pageLocationHost() const
{
    const char* uri = mWebView ? webkit_web_view_get_uri(mWebView.get()) : nullptr;
    auto url = uri ? QVURL::parse(uri) : std::nullopt;
    return url ? url->host() : std::string();
}

std::string QVBrowserView::pageTitle() const
{
    const char* t = mWebView ? webkit_web_view_get_title(mWebView.get()) : nullptr;
    return t ? t : "";
}

bool QVBrowserView::isTextBasedContent() const
{
    // A type not known yet counts as text. "application/xhtml+xml" is caught by the search for
    // "xml", and "image/svg+xml" counts as text here and as an image below.
    return mMIMEType.empty() || mMIMEType.starts_with("text/") || mMIMEType.find("xml") != std::string::npos;
}

bool QVBrowserView::isImageBasedContent() const
{
    return mMIMEType.starts_with("image/");
}

void QVBrowserView::reloadWithNewCharset(const std::string& charset)
{
    if (!mWebView)
        return;
    // WebKit reloads the page in the new encoding itself.
    webkit_web_view_set_custom_charset(mWebView.get(), charset.empty() ? nullptr : charset.c_str());
}

std::string QVBrowserView::currentCharset() const
{
    const char* custom = mWebView ? webkit_web_view_get_custom_charset(mWebView.get()) : nullptr;
    // An encoding chosen for the view comes before the page's own, which is known only some time
    // after the load has finished.
    return custom && *custom ? std::string(custom) : mDocumentCharset;
}

void QVBrowserView::readDocumentCharset()
{
    // Emptied first, so that a page whose answer fails or is late does not show the encoding of
    // the page before it.
    mDocumentCharset.clear();
    if (!mWebView)
        return;
    struct Context {
        std::weak_ptr<bool> alive;
        QVBrowserView* view;
        std::uint64_t generation;
    };
    // Owned by the callback, which takes it into a unique_ptr at once and so frees it on every
    // path.
    auto* ctx = new Context{mAlive, this, mGenerations.loadGeneration()};
    static const char script[] = "document.characterSet";
    webkit_web_view_evaluate_javascript(mWebView.get(), script, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Context> c(static_cast<Context*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // The view pointer is used only after the weak pointer has been locked, and the answer
            // counts only if no newer load has begun.
            if (value && jsc_value_is_string(value) && c->alive.lock() && c->view->mGenerations.isCurrentLoad(c->generation)) {
                char* text = jsc_value_to_string(value);
                c->view->mDocumentCharset = text ? text : "";
                g_free(text);
            }
            if (value)
                g_object_unref(value);
            g_clear_error(&error);
        }, ctx);
}

// Runs a script and waits for its answer in a nested main loop, for at most two seconds. Other
// events run meanwhile, even the closing of this view, so a caller must check its own mAlive
// before it touches a member afterwards.
std::optional<Value> QVBrowserView::evaluateJavaScriptSynchronously(const std::string& script)
{
    if (!mWebView)
        return std::nullopt;
    struct State {
        bool done = false;
        std::optional<Value> result;
    };
    auto state = std::make_shared<State>();
    // The C callback takes one bare pointer, so a shared pointer is put on the heap for it. It
    // keeps the state alive when the answer arrives after the wait was given up.
    auto* holder = new std::shared_ptr<State>(state);
    webkit_web_view_evaluate_javascript(mWebView.get(), script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<State>> s(static_cast<std::shared_ptr<State>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                // An undefined result has no JSON form and becomes a null value. A script that
                // threw leaves the result without any value, so callers can tell the two apart.
                char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                (*s)->result = json ? valueFromJSON(json) : Value();
                g_free(json);
                g_object_unref(value);
            }
            g_clear_error(&error);
            (*s)->done = true;
        }, holder);
    // The wait lets the page close this view: the callers then get nothing.
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::runUntil([&] { return state->done || alive.expired(); }, 2.0);
    if (alive.expired())
        return std::nullopt;
    return state->done ? state->result : std::nullopt;
}

Size QVBrowserView::contentSize()
{
    std::weak_ptr<bool> alive = mAlive;
    auto v = evaluateJavaScriptSynchronously("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]");
    // An empty answer may mean that the view has gone, and pageZoom below would then read a dead
    // object; hence the test of alive first.
    if (alive.expired() || !v || !v->isArray() || v->asArray().size() != 2)
        return {};
    double zoom = pageZoom();
    // The page counts in CSS pixels and the caller gets them scaled: a page 800 wide at zoom 1.5
    // gives 1200.
    return Size{v->asArray()[0].asReal() * zoom, v->asArray()[1].asReal() * zoom};
}

std::string QVBrowserView::pageTextForSelection(bool selectionOnly, const char* inFormat)
{
    // Only the exact text "text/html" asks for markup; null or any other format gives plain text.
    bool html = inFormat && std::string(inFormat) == "text/html";
    // For selected markup each range is cloned into an element outside the document, which leaves
    // the page itself unchanged. No selection gives an empty text.
    const char* script = selectionOnly
        ? (html ? "(function(){var s=getSelection();if(!s.rangeCount)return '';var d=document.createElement('div');for(var i=0;i<s.rangeCount;i++)d.appendChild(s.getRangeAt(i).cloneContents());return d.innerHTML;})()"
                : "String(getSelection())")
        : (html ? "document.documentElement.outerHTML" : "document.body ? document.body.innerText : ''");
    auto v = evaluateJavaScriptSynchronously(script);
    return v && v->isString() ? v->asString() : std::string();
}

// Returns the picture taken earlier and asks for a fresh one for the next call, so the first call
// may give null. The pointer is borrowed: the fresh picture replaces it, and a caller that keeps
// it needs its own reference.
GdkTexture* QVBrowserView::snapshot()
{
    GdkTexture* last = mSnapshot.get();
    refreshSnapshot();
    return last;
}

void QVBrowserView::refreshSnapshot()
{
    // A view without a size has nothing to draw; the last picture is kept then.
    if (!mWebView || gtk_widget_get_width(GTK_WIDGET(mWebView.get())) <= 0 || gtk_widget_get_height(GTK_WIDGET(mWebView.get())) <= 0)
        return;
    struct Ctx {
        std::weak_ptr<bool> alive;
        QVBrowserView* view;
    };
    webkit_web_view_get_snapshot(mWebView.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (!texture)
                return;
            // The finished call hands over a reference. It goes into mSnapshot, which drops the
            // older picture, or is released by hand when the view has gone.
            if (ctx->alive.lock())
                ctx->view->mSnapshot = adoptGRef(texture);
            else
                g_object_unref(texture);
        }, new Ctx{mAlive, this});
}

// ----------------------------------------------------------------------------
// Security

std::int32_t QVBrowserView::computeSecurityStatus() const
{
    // Only gathers the facts of the shown page; QVSecurityState weighs them against the hosts with
    // an exception.
    QVSecurityState::Page page;
    const char* uri = mWebView ? webkit_web_view_get_uri(mWebView.get()) : nullptr;
    if (auto url = uri ? QVURL::parse(uri) : std::nullopt) {
        page.scheme = url->lowerScheme();
        page.host = url->host();
    }
    page.showingErrorPage = mShowingErrorPage;
    page.hasOnlySecureContent = !mInsecureContent;
    GTlsCertificate* cert = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    // For a page without TLS the call returns false, and the certificate field keeps its default.
    if (mWebView && webkit_web_view_get_tls_info(mWebView.get(), &cert, &errors))
        page.certificateHasErrors = errors != 0;
    return QVSecurityState::compute(page, exceptionHosts());
}

void QVBrowserView::updateSecurityState()
{
    std::int32_t status = computeSecurityStatus();
    // Called from many places, often with nothing changed; listeners hear only of a real change.
    if (status == mSecurityStatus)
        return;
    mSecurityStatus = status;
    Log::browser("security: %d", status);
    mListeners.send([&](QVBrowserListener& l) { l.onSecurityStateChange(status); });
}

std::int32_t QVBrowserView::securityStrength() const
{
    return QVSecurityState::strength(mSecurityStatus);
}

bool QVBrowserView::hasSSLStatus() const
{
    return serverTrust() != nullptr;
}

// The certificate is lent by WebKit and belongs to the page now shown. Null means that there is no
// web view or that the page did not come over TLS.
GTlsCertificate* QVBrowserView::serverTrust() const
{
    GTlsCertificate* cert = nullptr;
    GTlsCertificateFlags errors;
    if (mWebView && webkit_web_view_get_tls_info(mWebView.get(), &cert, &errors))
        return cert;
    return nullptr;
}

const std::set<std::string>& QVBrowserView::exceptionHosts() const
{
    // Lives as long as the program, so a reference can be returned even when there is no trust
    // handler.
    static const std::set<std::string> none;
    return mServerTrust ? mServerTrust->exceptionHosts() : none;
}

// ----------------------------------------------------------------------------
// Page operations

namespace {
WebKitEditorState* editorState(WebKitWebView* v)
{
    return v ? webkit_web_view_get_editor_state(v) : nullptr;
}
} // namespace

void QVBrowserView::cut() { if (mWebView) webkit_web_view_execute_editing_command(mWebView.get(), WEBKIT_EDITING_COMMAND_CUT); }
void QVBrowserView::copy() { if (mWebView) webkit_web_view_execute_editing_command(mWebView.get(), WEBKIT_EDITING_COMMAND_COPY); }
void QVBrowserView::paste() { if (mWebView) webkit_web_view_execute_editing_command(mWebView.get(), WEBKIT_EDITING_COMMAND_PASTE); }
// WebKitGTK has no constant for this command, so it is given by its editor name.
void QVBrowserView::deleteSelection() { if (mWebView) webkit_web_view_execute_editing_command(mWebView.get(), "Delete"); }
void QVBrowserView::selectAll() { if (mWebView) webkit_web_view_execute_editing_command(mWebView.get(), WEBKIT_EDITING_COMMAND_SELECT_ALL); }
void QVBrowserView::undo() { if (mWebView) webkit_web_view_execute_editing_command(mWebView.get(), WEBKIT_EDITING_COMMAND_UNDO); }
void QVBrowserView::redo() { if (mWebView) webkit_web_view_execute_editing_command(mWebView.get(), WEBKIT_EDITING_COMMAND_REDO); }
// Copy and cut follow the selection of the focused frame as the page scripts
// report it: WebKit's editor state is not sent again for every change of a
// selection, and may keep telling of one that is gone.
bool QVBrowserView::canCut() const
{
    if (auto selection = mBridge.focusedSelection())
        return selection->editable;
    auto* s = editorState(mWebView.get());
    return s && webkit_editor_state_is_cut_available(s);
}
bool QVBrowserView::canCopy() const
{
    if (auto selection = mBridge.focusedSelection())
        return selection->selected;
    auto* s = editorState(mWebView.get());
    return s && webkit_editor_state_is_copy_available(s);
}
bool QVBrowserView::canPaste() const { auto* s = editorState(mWebView.get()); return s && webkit_editor_state_is_paste_available(s); }
bool QVBrowserView::canDelete() const { return canCut(); }
bool QVBrowserView::canUndo() const { auto* s = editorState(mWebView.get()); return s && webkit_editor_state_is_undo_available(s); }
bool QVBrowserView::canRedo() const { auto* s = editorState(mWebView.get()); return s && webkit_editor_state_is_redo_available(s); }

double QVBrowserView::pageZoom() const
{
    // With no web view the factor is 1.0, which leaves the size checks below with a usable number.
    return mWebView ? webkit_web_view_get_zoom_level(mWebView.get()) : 1.0;
}

void QVBrowserView::makePageBigger()
{
    if (mWebView)
        webkit_web_view_set_zoom_level(mWebView.get(), QVPageZoom::bigger(pageZoom()));
}

void QVBrowserView::makePageSmaller()
{
    if (mWebView)
        webkit_web_view_set_zoom_level(mWebView.get(), QVPageZoom::smaller(pageZoom()));
}

void QVBrowserView::makePageDefaultSize()
{
    if (mWebView)
        webkit_web_view_set_zoom_level(mWebView.get(), 1.0);
}

bool QVBrowserView::canMakePageBigger() const { return QVPageZoom::canMakeBigger(pageZoom()); }
bool QVBrowserView::canMakePageSmaller() const { return QVPageZoom::canMakeSmaller(pageZoom()); }
bool QVBrowserView::isPageDefaultSize() const { return QVPageZoom::isDefaultSize(pageZoom()); }

void QVBrowserView::pageUp()
{
    // Moves nine tenths of the window, so a window 800 high scrolls by 720 and keeps 80 pixels of
    // the old text in sight.
    if (mWebView)
        webkit_web_view_evaluate_javascript(mWebView.get(), "window.scrollBy(0, -window.innerHeight * 0.9)", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void QVBrowserView::pageDown()
{
    if (mWebView)
        webkit_web_view_evaluate_javascript(mWebView.get(), "window.scrollBy(0, window.innerHeight * 0.9)", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool QVBrowserView::setActive(bool active)
{
    // Focus can be given only to a widget that sits in a window. The result is true all the same,
    // so it does not tell whether the focus moved.
    if (active && mWebView && gtk_widget_get_root(mWidget.get()))
        gtk_widget_grab_focus(GTK_WIDGET(mWebView.get()));
    return true;
}

Menu* QVBrowserView::contextMenu() const
{
    return mContainer ? mContainer->contextMenu() : nullptr;
}

void QVBrowserView::doBeforePromptDisplay()
{
    if (mContainer)
        mContainer->willShowPrompt();
}

void QVBrowserView::doAfterPromptDismissal()
{
    if (mContainer)
        mContainer->didDismissPrompt();
}

// Returning true tells WebKit that the dialog has been dealt with. The panels block in here until
// the user answers, between the container's two notices about a prompt.
bool QVBrowserView::scriptDialog(WebKitScriptDialog* dialog)
{
    QVScriptPanelPresenter* presenter = QVScriptPanelPresenter::shared();
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // Answered ahead of everything else, so it needs no presenter and sends the container no
    // notice of a prompt.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); // closing a tab never asks the page
        return true;
    }
    // With nobody to show the panel, WebKit is left to show its own.
    if (!presenter)
        return false;
    // The panel's title is the host of the page (WebKitGTK does not name the frame).
    std::string title = pageLocationHost();
    std::string text = webkit_script_dialog_get_message(dialog) ? webkit_script_dialog_get_message(dialog) : "";
    GtkWindow* parent = windowForPrompts();
    std::weak_ptr<bool> alive = mAlive;
    doBeforePromptDisplay();
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        presenter->alert(parent, title, text);
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, presenter->confirm(parent, title, text));
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
        auto answer = presenter->prompt(parent, title, text, def ? def : "");
        // A cancelled prompt answers null to the page.
        webkit_script_dialog_prompt_set_text(dialog, answer ? answer->c_str() : nullptr);
        break;
    }
    default:
        break;
    }
    // The user or the page may have closed this view while the panel was open, so the closing
    // notice needs a view that still exists.
    if (alive.lock())
        doAfterPromptDismissal();
    return true;
}

// ----------------------------------------------------------------------------
// Page scripts and the context menu

bool QVBrowserView::shouldReuseWindowForPopupFeatures(const Dictionary& features) const
{
    if (!mContainer || !mContainer->shouldReuseExistingWindow())
        return false;
    // A request that names a size or position gets a window of its own when the container honours
    // such wishes. When it does not, the wish is no reason against reusing a window.
    return !QVPopupFeatures::hasGeometry(features) || !mContainer->respectWindowOpenCallsWithSizeAndPosition();
}

void QVBrowserView::applyPopupFeatures(const Dictionary& features, QVBrowserView* view) const
{
    if (!view || !mContainer || !mContainer->respectWindowOpenCallsWithSizeAndPosition())
        return;
    GtkWidget* widget = view->widget();
    QVPopupFeatures::Size current{double(gtk_widget_get_width(widget)), double(gtk_widget_get_height(widget))};
    // The visible area of the new view's screen, else of the first screen.
    QVPopupFeatures::Rect area{0, 0, 1024, 768};
    // Without a display or a monitor the area of 1024 x 768 set above stands.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    // A window has a surface only once it is realized, and only then can its monitor be found.
    if (GtkWindow* w = view->nativeWindow(); display && w && gtk_widget_get_realized(GTK_WIDGET(w)))
        monitor = gdk_display_get_monitor_at_surface(display, gtk_native_get_surface(GTK_NATIVE(w)));
    GRef<GdkMonitor> first;
    if (!monitor && display) {
        GListModel* monitors = gdk_display_get_monitors(display);
        // The list hands out a reference of its own, held by first until the method returns. The
        // monitor found by surface is only lent, so it needs no owner.
        if (g_list_model_get_n_items(monitors) > 0)
            first = adoptGRef(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
        monitor = first.get();
    }
    if (monitor) {
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        area = {double(g.x), double(g.y), double(g.width), double(g.height)};
    }
    if (auto size = QVPopupFeatures::contentSize(features, current, area); size && view->container())
        view->container()->sizeBrowserTo(Size{size->width, size->height});
    // Windows cannot be placed on this platform: the position is not applied.
}

QVBrowserView* QVBrowserView::openPopupWithURL(const std::string& url, const Dictionary& features)
{
    if (!QVPopupFeatures::isAllowedPopupURL(url) || !mContainer)
        return nullptr;
    bool reuse = shouldReuseWindowForPopupFeatures(features);
    ChromeMask mask = QVPopupFeatures::chromeMask(features);
    std::string referrer = currentURI();
    QVBrowserView* view = nullptr;
    if (reuse) {
        // A reused window keeps its size, since it already shows something; only a new one is
        // fitted to the wishes of the page.
        view = mContainer->reuseExistingBrowserWindow(mask);
    } else {
        view = mContainer->createBrowserWindow(mask);
        applyPopupFeatures(features, view);
    }
    if (!view)
        return nullptr;
    view->loadURI(url, referrer.empty() ? std::nullopt : std::optional<std::string>(referrer), 0, false);
    // Shown only after it has been sized, so that it does not appear in one size and jump to
    // another.
    if (GtkWindow* w = view->nativeWindow(); w && !gtk_widget_get_visible(GTK_WIDGET(w)))
        gtk_window_present(w);
    return view;
}

void QVBrowserView::didReceiveScriptMessage(WebKitWebView* webView, const std::string& handler, const Value& body, const QVScriptFrame& frame)
{
    // A message from a web view that has since been replaced must not act on the new page.
    if (!mWebView || webView != mWebView.get())
        return;
    if (handler == "orvanePopup") {
        // Only stored for the moment when WebKit asks for the window. A message that cannot be
        // read is dropped.
        if (auto request = QVPageScriptBridge::parsePopupMessage(body))
            handlePopupRequestForURL(request->url, QVPopupFeatures::fromString(request->features), frame);
        return;
    }
    if (handler == "orvane" && body.isDictionary())
        mBridge.handlePageMessage(body, frame);
}

bool QVBrowserView::isFrameFromPageOrigin(const QVScriptFrame& frame) const
{
    const char* uri = mWebView ? webkit_web_view_get_uri(mWebView.get()) : nullptr;
    return QVPageScriptBridge::isFrameFromPageOrigin(frame, uri ? uri : "");
}

// Sends a call to the page scripts of one frame: the frame's number, the function's name and the
// arguments as a JSON array. The completion gets either a value or an error text. It is not called
// at all when the view has gone or another load has begun, so whoever waits for it needs a time
// limit.
void QVBrowserView::callPageFunction(std::uint64_t frameId, const std::string& function, const Array& arguments, PageFunctionCompletion completion)
{
    if (!mWebView) {
        // The only path that calls the completion before this method returns.
        if (completion)
            completion(std::nullopt, std::string("no web view"));
        return;
    }
    struct Ctx {
        std::weak_ptr<bool> alive;
        QVBrowserView* view;
        std::uint64_t generation;
        PageFunctionCompletion completion;
    };
    WebKitUserMessage* message = webkit_user_message_new("orvane.call",
        g_variant_new("(tss)", guint64(frameId), function.c_str(), jsonOf(Value(arguments)).c_str()));
    webkit_web_view_send_message_to_page(mWebView.get(), message, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
            GError* error = nullptr;
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Locked first, because the generation is read through the view pointer.
            bool current = ctx->alive.lock() && ctx->view->mGenerations.isCurrentLoad(ctx->generation);
            if (!current || !ctx->completion) {
                g_clear_error(&error);
                if (reply)
                    g_object_unref(reply);
                return;
            }
            if (!reply) {
                std::string message = error ? error->message : "no reply";
                g_clear_error(&error);
                ctx->completion(std::nullopt, message);
                return;
            }
            gboolean ok = FALSE;
            const char* json = nullptr;
            GVariant* params = webkit_user_message_get_parameters(reply);
            // The type is checked before unpacking, since g_variant_get demands an exact match.
            // The "&s" form lends a pointer into the reply, which therefore may be released only
            // after the JSON has been read.
            if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)")))
                g_variant_get(params, "(b&s)", &ok, &json);
            Value v = valueFromJSON(json ? json : "null");
            if (ok)
                ctx->completion(v, std::nullopt);
            else
                ctx->completion(std::nullopt, v.isString() ? v.asString() : std::string("failed"));
            g_object_unref(reply);
        }, new Ctx{mAlive, this, mGenerations.loadGeneration(), std::move(completion)});
}

std::optional<QVContextMenuInfo> QVBrowserView::contextMenuInfoForWebKit()
{
    std::weak_ptr<bool> alive = mAlive;
    // The page script's report and WebKit's signal arrive by separate ways, and either may be
    // first. A quarter of a second is granted to the report, in a nested main loop that may also
    // see this view closed.
    if (!mBridge.hasContextMenuInfo())
        RunLoop::runUntil([&] { return !alive.lock() || mBridge.hasContextMenuInfo(); }, 0.25);
    if (!alive.lock())
        return std::nullopt;
    return mBridge.takeContextMenuInfo();
}

// Describes the clicked element from WebKit's own findings. The flags add up, so an image inside a
// link gives kLink | kImage.
QVContextMenuInfo QVBrowserView::contextMenuInfoFromHitTest(WebKitHitTestResult* hit) const
{
    std::uint32_t flags = 0;
    QVContextMenuInfo probe;
    if (hit && webkit_hit_test_result_context_is_link(hit))
        flags |= QVContextMenuInfo::kLink;
    if (hit && webkit_hit_test_result_context_is_image(hit))
        flags |= QVContextMenuInfo::kImage;
    if (hit && webkit_hit_test_result_context_is_editable(hit))
        flags |= QVContextMenuInfo::kEditable;
    // Tested before the selection below, so selected text in a plain spot of the page gives kPage
    // | kAlternateItems and not the selection flag alone.
    if (!flags)
        flags = QVContextMenuInfo::kPage;
    if (hit && webkit_hit_test_result_context_is_selection(hit))
        flags |= QVContextMenuInfo::kAlternateItems;
    QVContextMenuInfo info(flags);
    auto str = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    if (hit) {
        info.setLinkURL(str(webkit_hit_test_result_get_link_uri(hit)));
        info.setLinkText(str(webkit_hit_test_result_get_link_label(hit)));
        info.setImageURL(str(webkit_hit_test_result_get_image_uri(hit)));
    }
    if (mWebView)
        info.setDocumentURL(str(webkit_web_view_get_uri(mWebView.get())));
    return info;
}

// Fills WebKit's own menu object with the program's items. False lets WebKit show that menu; true
// keeps it from showing one, as when the view was closed during the wait or by a listener.
bool QVBrowserView::showContextMenu(WebKitContextMenu* webkitMenu, WebKitHitTestResult* hit)
{
    std::weak_ptr<bool> alive = mAlive;
    auto info = contextMenuInfoForWebKit();
    if (!alive.lock())
        return true;
    // WebKit's own menu never shows (its "Download Linked File" would save without
    // asking): without the page script's report the menu is made from WebKit's
    // description of the element under the pointer.
    webkit_context_menu_remove_all(webkitMenu);
    if (!info) {
        Log::browser("context menu: no info from the page; using the hit test");
        info = contextMenuInfoFromHitTest(hit);
    }
    // Sent before the menu is fetched, so that listeners can prepare it for the element that was
    // clicked.
    mListeners.send([&](QVBrowserListener& l) { l.onShowContextMenu(*info); });
    if (!alive.lock())
        return true;
    Menu* menu = contextMenu();
    if (!menu)
        return false;
    menu->update(true);
    Log::browser("context menu: %lu items from Orvane", (unsigned long)menu->numberOfItems());
    // Each entry finds its item again by the menu and the item's number when it is
    // chosen: the menu may have gone by then (a new menu, a closed tab).
    // WebKit reads an underscore in a title as the mnemonic mark: titles are shown as they are.
    auto label = [](const std::string& title) {
        std::string out;
        // A title such as "a_b" is handed over as "a__b", which is shown as "a_b" again.
        for (char ch : title)
            out += ch == '_' ? std::string("__") : std::string(1, ch);
        return out;
    };
    // A std::function, because it calls itself for each submenu.
    std::function<void(Menu&, WebKitContextMenu*)> fill = [&](Menu& m, WebKitContextMenu* target) {
        for (const auto& itemPtr : m.items()) {
            MenuItem& item = *itemPtr;
            // GTK menus cannot swap items while keys are held: alternates that need
            // Shift are left out, the others show as items of their own.
            if (item.isHidden() || (item.isAlternate() && (item.keyEquivalentModifierMask() & EventModifierFlags::Shift)))
                continue;
            if (item.isSeparatorItem()) {
                webkit_context_menu_append(target, webkit_context_menu_item_new_separator());
                continue;
            }
            if (item.submenu()) {
                WebKitContextMenu* sub = webkit_context_menu_new();
                fill(*item.submenu(), sub);
                webkit_context_menu_append(target, webkit_context_menu_item_new_with_submenu(label(item.title()).c_str(), sub));
                continue;
            }
            // The item's number makes the name distinct within the menu, so two items with equal
            // titles keep separate actions.
            std::string name = "item" + std::to_string(item.identifier());
            // An action with a state is shown with a check mark. The spelling item gets one even
            // when it is off, so that it is recognised as a switch; other items get one only while
            // they are on.
            GSimpleAction* action = item.state() == ControlState::On || item.action() == "toggleSpellingEnabled:"
                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(item.state() == ControlState::On))
                : g_simple_action_new(name.c_str(), nullptr);
            g_simple_action_set_enabled(action, item.isEnabled());
            // Lives as long as the signal connection, which deletes it through its destroy
            // function. The menu pointer in it may be out of date and is followed only after
            // isLiveMenu has confirmed it.
            struct Target {
                Menu* menu;
                std::uint64_t item;
            };
            g_signal_connect_data(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                auto* t = static_cast<Target*>(data);
                if (!Menu::isLiveMenu(t->menu))
                    return;
                // Looks through the menu and all its submenus, depth first, and gives null when
                // the item is no longer there; the choice then does nothing.
                std::function<MenuItem*(Menu&)> find = [&](Menu& m) -> MenuItem* {
                    for (const auto& i : m.items()) {
                        if (i->identifier() == t->item)
                            return i.get();
                        if (i->submenu())
                            if (MenuItem* found = find(*i->submenu()))
                                return found;
                    }
                    return nullptr;
                };
                if (MenuItem* found = find(*t->menu))
                    if (Menu* owner = found->menu())
                        owner->performActionForItem(*found);
            }), new Target{&m, item.identifier()}, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
            webkit_context_menu_append(target, webkit_context_menu_item_new_from_gaction(G_ACTION(action), label(item.title()).c_str(), nullptr));
            // The menu entry keeps its own reference to the action.
            g_object_unref(action);
        }
    };
    fill(*menu, webkitMenu);
    return false;
}

// ----------------------------------------------------------------------------
// Popups

void QVBrowserView::handlePopupRequestForURL(const std::optional<std::string>& url, const Dictionary& features,
                                             const QVScriptFrame& frame)
{
    if (!url || url->empty() || !mWebView)
        return;
    // Relative addresses are taken against the page.
    std::string absolute = *url;
    const char* page = webkit_web_view_get_uri(mWebView.get());
    if (page) {
        GUri* base = g_uri_parse(page, G_URI_FLAGS_NONE, nullptr);
        if (base) {
            // On a page at /news/today the address "photo" becomes /news/photo, while a full
            // address stays as it is. When either part cannot be parsed, the text is used as the
            // page gave it.
            if (GUri* resolved = g_uri_parse_relative(base, url->c_str(), G_URI_FLAGS_NONE, nullptr)) {
                char* text = g_uri_to_string(resolved);
                absolute = text;
                g_free(text);
                g_uri_unref(resolved);
            }
            g_uri_unref(base);
        }
    }
    // Tested on the resolved address, which is also the form in which WebKit will name the window
    // later.
    if (!QVPopupFeatures::isAllowedPopupURL(absolute)) {
        Log::browser("refused popup to %s", absolute.c_str());
        return;
    }
    // The window itself is made when WebKit asks for it (every page-opened window
    // passes there); this keeps what the page asked for, for that moment.
    std::int64_t now = g_get_monotonic_time();
    // A report whose window WebKit never asked for is dropped after five seconds, at the next
    // report. Otherwise it could lend its features to an unrelated window with the same address
    // much later.
    std::erase_if(mPopupRequests, [&](const PopupRequestRecord& r) { return now - r.time > 5 * G_USEC_PER_SEC; });
    mPopupRequests.push_back({absolute, features, isFrameFromPageOrigin(frame), now});
}

// Hands out the oldest report for the address and removes it, so two windows opened with one
// address each get their own. A window without an address is empty on WebKit's side and
// "about:blank" in the report.
std::optional<QVBrowserView::PopupRequestRecord> QVBrowserView::takePopupRequest(const std::string& url)
{
    for (auto it = mPopupRequests.begin(); it != mPopupRequests.end(); ++it) {
        if (it->url == url || (it->url == "about:blank" && url.empty())) {
            PopupRequestRecord record = *it;
            mPopupRequests.erase(it);
            return record;
        }
    }
    return std::nullopt;
}

bool QVBrowserView::popupAllowed(bool fromPageOrigin) const
{
    bool read = false;
    bool blocking = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefBlockPopups, &read);
    // The user's leave for a site counts only for frames of the page's own origin; a foreign frame
    // inside an allowed site cannot make use of it.
    bool siteAllows = fromPageOrigin &&
                      QVPermissionManager::permissionManager().policyForURI(currentURI(), QVPermissionTypePopup) == QVPermissionAllow;
    // A preference that could not be read is passed on as missing and not as false, which leaves
    // that case to the popup policy.
    return QVPopupFeatures::scriptWindowAllowed(read ? std::optional<bool>(blocking) : std::nullopt, fromPageOrigin, siteAllows,
                                                mAllowPopups);
}

// Answers WebKit's request for a new window with the view it is to load into, or with null to
// refuse. The view comes from a reused or a new window, or is made alone and gets its window
// later.
WebKitWebView* QVBrowserView::createWebView(WebKitNavigationAction* action)
{
    Log::browser("window requested by the page (navigation type %d, gesture %d)", int(webkit_navigation_action_get_navigation_type(action)),
                 int(webkit_navigation_action_is_user_gesture(action)));
    if (!mContainer || !mWebView)
        return nullptr;
    if (buttonNumberFromGdk(webkit_navigation_action_get_mouse_button(action)) == 2)
        return nullptr; // middle clicks belong to the navigation policy
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string url = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    std::string shown = url.empty() ? std::string("about:blank") : url;
    if (!QVPopupFeatures::isAllowedPopupURL(shown)) {
        Log::browser("refused popup to %s", shown.c_str());
        return nullptr;
    }
    // Taken before the policy is asked, so that a blocked window uses up its report too.
    auto record = takePopupRequest(url);
    Dictionary features = record ? record->features : Dictionary();
    // A script's window passes the popup policy; a link or a form with a target
    // opens its window unchecked. Without the page script's report a script's
    // request is taken as coming from a frame of another origin.
    bool scriptWindow = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
    if (scriptWindow && !popupAllowed(record && record->fromPageOrigin)) {
        Log::browser("popup blocked: %s", shown.c_str());
        std::string page = currentURI();
        Value reported(features);
        mListeners.send([&](QVBrowserListener& l) { l.onPopupBlocked(shown, page, reported); });
        return nullptr;
    }
    bool reuse = shouldReuseWindowForPopupFeatures(features);
    // A script's window that the page script did not report (its frame had no page
    // script): its size and chrome are known only once WebKit tells the new view's
    // window properties, just before it is to show. Links and forms with a target
    // ask for no features.
    if (!record && !reuse && scriptWindow) {
        // Related to the opener, as WebKit requires of a view returned from here.
        GRef<WebKitWebView> made = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(QVWebConfiguration::newWebView(mWebView.get()))));
        struct Pending {
            std::weak_ptr<bool> alive;
            QVBrowserView* opener;
            GRef<WebKitWebView> view;
            // The connection's number is known only after the handler has been connected, so it is
            // filled in afterwards; the handler needs it to remove itself.
            gulong handler = 0;
        };
        auto* pending = new Pending{mAlive, this, made};
        pending->handler = g_signal_connect_data(made.get(), "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, Pending* p) {
            // The window is to be made once only. GObject keeps a running closure until its call
            // returns, so p may still be used after the handler has been disconnected.
            g_signal_handler_disconnect(view, p->handler);
            if (p->alive.lock())
                p->opener->showWindowRequestedByWebKit(view);
        }), pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
        // The closure holds the view until its window takes it.
        return made.get();
    }
    ChromeMask mask = QVPopupFeatures::chromeMask(features);
    QVBrowserView* target = reuse ? mContainer->reuseExistingBrowserWindow(mask) : mContainer->createBrowserWindow(mask);
    // The container offered no other view. The address is then opened in this one, and WebKit is
    // told that there is no new window.
    if (!target || target == this) {
        if (!url.empty())
            webkit_web_view_load_request(mWebView.get(), request);
        return nullptr;
    }
    // The target's own web view gives way to one related to the opener, and WebKit loads the
    // request into it; no loadURI is needed.
    WebKitWebView* made = target->replaceWebViewWithConfiguration(mWebView.get());
    if (!reuse)
        applyPopupFeatures(features, target);
    if (GtkWindow* window = target->nativeWindow(); window && !gtk_widget_get_visible(GTK_WIDGET(window)))
        gtk_window_present(window);
    return made;
}

// The late half of createWebView, for windows without a report from the page script. It translates
// WebKit's window properties into popup features and gives the view, which already has its load, a
// window.
void QVBrowserView::showWindowRequestedByWebKit(WebKitWebView* made)
{
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(made);
    QVPopupFeatures::WindowFeatureValues values;
    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(properties, &geometry);
    // Only sizes: windows cannot be placed here. WebKit gives the smallest window
    // (100 x 100) for a size that was not asked for; below the popups' minimum anyway.
    if (geometry.width > 100)
        values.width = geometry.width;
    // Each side is judged alone: 640 x 100 sets the width and leaves the height open.
    if (geometry.height > 100)
        values.height = geometry.height;
    values.toolbarsVisible = webkit_window_properties_get_toolbar_visible(properties);
    values.statusBarVisible = webkit_window_properties_get_statusbar_visible(properties);
    values.allowsResizing = webkit_window_properties_get_resizable(properties);
    Dictionary features = QVPopupFeatures::fromWindowFeatures(values);
    ChromeMask mask = QVPopupFeatures::chromeMask(features);
    Log::browser("window asked for by WebKit: chrome mask %u (geometry %d,%d %dx%d toolbar %d status %d resizable %d menubar %d locationbar %d scrollbars %d)",
                 unsigned(mask), geometry.x, geometry.y, geometry.width, geometry.height, int(webkit_window_properties_get_toolbar_visible(properties)),
                 int(webkit_window_properties_get_statusbar_visible(properties)), int(webkit_window_properties_get_resizable(properties)),
                 int(webkit_window_properties_get_menubar_visible(properties)), int(webkit_window_properties_get_locationbar_visible(properties)),
                 int(webkit_window_properties_get_scrollbars_visible(properties)));
    QVBrowserView* target = mContainer ? mContainer->createBrowserWindow(mask) : nullptr;
    if (!target || target == this)
        return; // nobody shows it: dropped with its last reference
    // Takes the place of the web view that the new window came with. This is done before the
    // sizing, which measures the target's widget.
    target->adoptWebView(made);
    applyPopupFeatures(features, target);
    if (GtkWindow* window = target->nativeWindow(); window && !gtk_widget_get_visible(GTK_WIDGET(window)))
        gtk_window_present(window);
}

// ----------------------------------------------------------------------------
// Resources

void QVBrowserView::fetchResourceAtURL(const std::string& url,
                                       std::function<void(const std::optional<Data>&, const std::optional<Error>&)> completion)
{
    const char* page = mWebView ? webkit_web_view_get_uri(mWebView.get()) : nullptr;
    QVBrowserResourceLoad::Request request{url, std::nullopt, std::nullopt};
    // Without a page the request carries neither a referrer nor a requesting page, and a file
    // address is then not read.
    if (page) {
        request.referrer = QVResourceLoadRules::fetchReferrer(page, url);
        request.requestingPageURL = std::string(page);
    }
    // The loader keeps itself alive, so the returned pointer can be dropped. The callback holds
    // nothing of this view and may run after the view has gone.
    QVBrowserResourceLoad::loadRequest(request, mWebView.get(),
        [completion](const std::optional<Data>& data, const std::optional<QVResourceResponse>&, const std::optional<Error>& error) {
            if (completion)
                completion(data, error);
        });
}

} // namespace orvane

namespace orvane {

void QVBrowserView::saveURL(const std::string& text, const std::optional<std::string>& suggestedFilename)
{
    auto url = loadableURLForURI(text);
    if (!url || !mWebView)
        return;
    std::optional<std::string> referrer;
    // A match at position 0 means "begins with", so both http and https pages count. Other pages,
    // such as local files, send no referrer, and login data and fragment are cut from the address.
    if (auto page = QVURL::parse(currentURI()); page && page->lowerScheme().rfind("http", 0) == 0)
        referrer = page->strippedOfCredentialsAndFragment();
    QVWebDownload::saveURL(mWebView.get(), url->absoluteString(), suggestedFilename, referrer);
}

} // namespace orvane

// ---- Find in page ----

namespace orvane {

namespace {

// One find's answer, filled in by the find controller's signals.
struct FindAnswer {
    // Set when the answer is final, or by the waiting caller when it gives up; after that the
    // answer is not changed any more.
    bool done = false;
    bool found = false;
    bool wrapped = false;
    bool retrying = false; // the second, wrapping, search is on its way
    bool wrap = false;
    // Rises with each find, so an answer can tell whether it still belongs to the newest one.
    std::uint64_t serial = 0;
    // The options of the first search, without wrapping; the second search adds that flag to them.
    guint32 options = 0;
    std::string text;
};

} // namespace

// WebKit's find controller answers every search, in the order the searches were
// made, but its answer does not say which search it belongs to. A find can
// start while another one waits (the wait runs the main loop: a key typed in
// the find field, Find Again): each answer goes to the oldest search still on
// its way, so that every caller gets the answer to its own search.
struct QVBrowserView::PendingFinds {
    // An own reference, so that the handlers can still be disconnected when a waiting find
    // outlives the web view.
    GRef<WebKitFindController> finder;
    gulong foundId = 0, failedId = 0;
    std::deque<std::shared_ptr<FindAnswer>> searches; // oldest first
    std::uint64_t lastSerial = 0; // of the last find started

    explicit PendingFinds(WebKitFindController* f) : finder(retainGRef(f))
    {
        foundId = g_signal_connect(f, "found-text", G_CALLBACK(+[](WebKitFindController*, guint, gpointer self) {
            static_cast<PendingFinds*>(self)->answered(true);
        }), this);
        failedId = g_signal_connect(f, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer self) {
            static_cast<PendingFinds*>(self)->answered(false);
        }), this);
    }
    ~PendingFinds()
    {
        g_signal_handler_disconnect(finder.get(), foundId);
        g_signal_handler_disconnect(finder.get(), failedId);
    }
    // Both signal handlers hold the address of this object, so it must not be copied.
    PendingFinds(const PendingFinds&) = delete;
    PendingFinds& operator=(const PendingFinds&) = delete;

    void search(const std::shared_ptr<FindAnswer>& answer, guint32 options)
    {
        // Queued before the search is made, so an answer finds its entry whenever it comes. The
        // queue must hold exactly the searches given to WebKit, in the same order.
        searches.push_back(answer);
        webkit_find_controller_search(finder.get(), answer->text.c_str(), options, 1000);
    }

    void answered(bool found)
    {
        // An answer to a search that was not made through this object has nobody waiting for it.
        if (searches.empty())
            return;
        std::shared_ptr<FindAnswer> a = searches.front();
        searches.pop_front();
        if (a->done) // its wait is over (timed out): a late answer changes nothing
            return;
        if (found) {
            a->found = true;
            // Found by the second search means that the match lies past the end of the page, or
            // past its start when searching backwards.
            a->wrapped = a->retrying;
            a->done = true;
            return;
        }
        // Wrapping searches again from the top; a find started meanwhile has moved
        // the page's selection on, and an older find does not take it back.
        if (a->wrap && !a->retrying && a->serial == lastSerial) {
            // Raised once and never lowered, so a text that is not on the page leads to two
            // searches at most.
            a->retrying = true;
            // Goes to the end of the queue, behind finds that have been started in the meantime,
            // which is also the order in which WebKit will answer.
            search(a, a->options | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
            return;
        }
        a->done = true;
    }
};

// Starts a search and waits up to two seconds for its answer, so it looks synchronous to the
// caller. False stands for no match, no time left and a closed view alike.
bool QVBrowserView::findInPageWithPattern(const std::string& text, bool caseSensitive, bool wrap, bool backwards)
{
    // Kept even when the search does not run, because findInPage repeats whatever was asked for
    // last.
    mLastFindText = text;
    mFindCaseSensitive = caseSensitive;
    mFindWrapped = false;
    if (text.empty() || !mWebView)
        return false;
    clearFindHighlights();
    WebKitFindController* finder = webkit_web_view_get_find_controller(mWebView.get());
    // The handlers belong to one find controller; after the web view has been replaced they have
    // to be set up for the new one.
    if (!mPendingFinds || mPendingFinds->finder.get() != finder)
        mPendingFinds = std::make_shared<PendingFinds>(finder);
    // A copy of the pointer keeps the queue alive during the wait, even if the view is torn down.
    std::shared_ptr<PendingFinds> finds = mPendingFinds;
    auto answer = std::make_shared<FindAnswer>();
    answer->wrap = wrap;
    answer->text = text;
    answer->serial = ++finds->lastSerial;
    answer->options = (caseSensitive ? 0 : WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) | (backwards ? WEBKIT_FIND_OPTIONS_BACKWARDS : 0);
    finds->search(answer, answer->options);
    // The wait lets the page (or the user) close this view: nothing is touched then.
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::runUntil([&] { return answer->done || alive.expired(); }, 2.0);
    bool done = answer->done;
    answer->done = true; // an answer after the time-out is for nobody
    // After a time-out the members are left alone, and mFindWrapped stays false from the start of
    // this call.
    if (alive.expired() || !done)
        return false;
    mFindWrapped = answer->wrapped;
    return answer->found;
}

bool QVBrowserView::findInPage(bool backwards)
{
    // A copy, because the method called below writes mLastFindText while it still uses its
    // argument.
    std::string text = mLastFindText;
    return findInPageWithPattern(text, mFindCaseSensitive, true, backwards);
}

// Asks every frame with page scripts to find and count the text, then waits up to two seconds for
// all of them. Three frames with 4, 0 and 2 matches give 6.
std::uint64_t QVBrowserView::findAllInPageWithPattern(const std::string& text, bool caseSensitive)
{
    mLastFindText = text;
    mFindCaseSensitive = caseSensitive;
    mFindWrapped = false;
    std::vector<std::uint64_t> frames;
    for (const QVScriptFrame& f : mBridge.findFrames())
        frames.push_back(f.id);
    // With no frame reported yet, the call is made once with the frame number 0.
    // clearFindHighlights does the same.
    if (frames.empty())
        frames.push_back(0);
    struct Tally {
        std::size_t pending = 0;
        std::uint64_t total = 0;
    };
    auto tally = std::make_shared<Tally>();
    // Set in full before the first call, since a completion may run at once and would otherwise
    // count down from zero.
    tally->pending = frames.size();
    for (std::uint64_t frame : frames) {
        callPageFunction(frame, "orvaneFindAll", Array{Value(text), Value(caseSensitive)},
            [tally](const std::optional<Value>& result, const std::optional<std::string>&) {
                // A frame that fails or finds nothing adds nothing, but it still counts as
                // answered below.
                if (result && result->isNumber() && result->asReal() > 0)
                    tally->total += std::uint64_t(result->asReal());
                if (tally->pending > 0)
                    --tally->pending;
            });
    }
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::runUntil([&] { return tally->pending == 0 || alive.expired(); }, 2.0);
    // A count that lacks a frame is not given as if it were whole: the result is 0. This also
    // happens when a new load begins during the wait, since the completions are then not called.
    if (alive.expired() || tally->pending > 0)
        return 0;
    return tally->total;
}

// Clears two kinds of marks: those of WebKit's find controller and those that the page scripts put
// into each frame for findAllInPageWithPattern.
void QVBrowserView::clearFindHighlights()
{
    if (!mWebView)
        return;
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(mWebView.get()));
    std::vector<std::uint64_t> frames;
    for (const QVScriptFrame& f : mBridge.findFrames())
        frames.push_back(f.id);
    if (frames.empty())
        frames.push_back(0);
    for (std::uint64_t frame : frames)
        callPageFunction(frame, "orvaneClearFindHighlights", Array{}, {});
}

// ---- Login fill ----

void QVBrowserView::fillLoginAtOrigin(const std::string& origin, const std::optional<std::string>& username,
                                      const std::optional<std::string>& password, bool anyForm,
                                      std::function<void(bool)> completion)
{
    auto it = mBridge.loginFrames().find(origin);
    // Needs a frame that has reported a login form for exactly this origin, and both values. If
    // one is missing nothing is sent to the page, and the caller hears false at once.
    if (!username || !password || it == mBridge.loginFrames().end()) {
        if (completion)
            completion(false);
        return;
    }
    // The page function checks the frame's own origin (read in the program's script
    // world, where the page cannot redefine it) before it fills anything.
    callPageFunction(it->second.id, "orvaneFillLoginAtOrigin",
        Array{Value(origin), Value(*username), Value(*password), Value(anyForm)},
        [origin, completion](const std::optional<Value>& result, const std::optional<std::string>& error) {
            // The page function may answer with a number of filled fields or with a plain yes or
            // no; both forms are understood.
            bool filled = result && ((result->isNumber() && result->asReal() > 0) || (result->isBool() && result->asBool()));
            Log::browser("login fill at %s: %s %s", origin.c_str(), filled ? "filled" : "nothing filled",
                         error ? error->c_str() : "");
            if (completion)
                completion(filled);
        });
}

} // namespace orvane

// ---- Spelling ----

namespace orvane {

// Takes a tag on first use and keeps it for the life of the view. It ties ignored words to this
// view, and the destructor closes it.
std::int64_t QVBrowserView::spellDocumentTag()
{
    if (!mSpellDocumentTag)
        mSpellDocumentTag = SpellChecker::uniqueSpellDocumentTag();
    return mSpellDocumentTag;
}

bool QVBrowserView::isCurrentWordMisspelled()
{
    const auto& word = mBridge.spellWord();
    // Words ignored in this view are looked up first and never reach the spell checker. Without a
    // reported word the answer is false.
    if (!word || word->empty() || mIgnoredWords.count(*word))
        return false;
    return SpellChecker::sharedSpellChecker().isMisspelled(*word, spellDocumentTag());
}

void QVBrowserView::ignoreCurrentWord()
{
    const auto& word = mBridge.spellWord();
    if (!word || word->empty())
        return;
    // Noted here as well as in the spell checker, so isCurrentWordMisspelled can answer for it by
    // itself.
    mIgnoredWords.insert(*word);
    SpellChecker::sharedSpellChecker().ignoreWord(*word, spellDocumentTag());
}

void QVBrowserView::learnCurrentWord()
{
    const auto& word = mBridge.spellWord();
    if (word && !word->empty())
        SpellChecker::sharedSpellChecker().learnWord(*word);
}

void QVBrowserView::replaceCurrentWordWith(const std::string& text)
{
    const auto& word = mBridge.spellWord();
    const auto& frame = mBridge.spellFrame();
    // The word sits in the frame that reported it, and only that frame's script can replace it, so
    // both must be known.
    if (!word || word->empty() || !frame)
        return;
    callPageFunction(frame->id, "orvaneReplaceSpellWord", Array{Value(text)}, {});
}

// No value means that the word is not misspelled; an empty list means that it is, but without
// guesses or with a maximum of 0.
std::optional<std::vector<std::string>> QVBrowserView::suggestionsForCurrentWordWithMax(std::uint32_t max)
{
    if (!isCurrentWordMisspelled())
        return std::nullopt;
    // The word can be read without a test: isCurrentWordMisspelled is true only when there is one.
    std::vector<std::string> guesses = SpellChecker::sharedSpellChecker().guesses(*mBridge.spellWord());
    if (guesses.size() > max)
        guesses.resize(max);
    return guesses;
}

bool QVBrowserView::isSpellingEnabledForCurrentEditor() const
{
    // One setting for the whole program: although it is asked of a view and its editor, it does
    // not differ between them.
    return UserDefaults::standard().boolForKey("WebContinuousSpellCheckingEnabled");
}

void QVBrowserView::setSpellingEnabledForCurrentEditor(bool enabled)
{
    // An unchanged setting is neither written nor applied again.
    if (enabled == isSpellingEnabledForCurrentEditor())
        return;
    UserDefaults::standard().setBool("WebContinuousSpellCheckingEnabled", enabled);
    // Applied to the shared web context, so the change reaches the other views of that context
    // too.
    QVWebConfiguration::applySpellChecking(QVWebConfiguration::webContext());
}

void QVBrowserView::setSpellingLanguage(const std::optional<std::string>& language)
{
    // A language that the spell checker does not take leaves everything as it was.
    if (!language || !SpellChecker::sharedSpellChecker().setLanguage(*language))
        return;
    // WebKit takes the language now while checking is on, else when it is turned on.
    if (isSpellingEnabledForCurrentEditor())
        QVWebConfiguration::applySpellChecking(QVWebConfiguration::webContext());
}

} // namespace orvane
