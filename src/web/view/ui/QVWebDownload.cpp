/*
 * Carries WebKit downloads from their start to a finished file, with pause, resume and cancel in
 * between. The session's download-started handler gives each download an adapter, held in the set
 * of live downloads until it ends, and WebKit's signals then drive it: choose a destination, link
 * the partial file, report progress, settle the end. A pause is a WebKit cancel whose bytes are
 * kept under a second name; a resume loads the address in a hidden view and turns the answer into
 * a new transfer attached to the same adapter. The flags mPaused, mResuming, mUserCancelled and
 * mTransferEnded decide how an ending is read, so they are set before the call that causes it.
 */
#include "web/view/ui/QVWebDownload.h"

#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/QVDownloadRules.h"
#include "web/view/ui/QVNetworkProcessTrust.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace orvane {

namespace R = QVDownloadRules;

namespace {
// Keys for data hung on GObjects. On a download, this one points to its adapter; it is a raw
// pointer, so detachFromDownload() must clear it before the adapter goes.
constexpr const char* kAdapterKey = "orvane-web-download";
// Set on a download whose destination the user must be asked for.
constexpr const char* kAskKey = "orvane-download-asks";
// Set on a hidden resume view and points to the adapter waiting for its download.
constexpr const char* kResumeViewKey = "orvane-download-resume";
// Marks a download that is a page's own fetch; decideDestination() lets go of it.
constexpr const char* kResourceLoadKey = "orvane-resource-load";
// Set on a Save Link view and owns its SaveRequest; while it is present, no download has come out
// of the view yet.
constexpr const char* kSaveViewKey = "orvane-download-save";

// The spare views of Save Link requests, until their download starts or the load fails.
std::vector<GRef<WebKitWebView>>& pendingSaveViews()
{
    static auto* views = new std::vector<GRef<WebKitWebView>>();
    return *views;
}

// The list may hold the last reference, so a caller that still uses the view keeps one of its own.
void forgetSaveView(WebKitWebView* view)
{
    auto& views = pendingSaveViews();
    views.erase(std::remove_if(views.begin(), views.end(), [&](const GRef<WebKitWebView>& v) { return v.get() == view; }), views.end());
}

// Travels with a spare view from saveURL() to the download-started handler. The view's object data
// owns it, so clearing kSaveViewKey deletes it.
struct SaveRequest {
    std::optional<std::string> suggestedFilename;
};

// Holds the strong reference that keeps an adapter alive while WebKit's signals carry only a raw
// pointer to it. Erasing an entry may destroy the adapter, so methods that can lead there first
// take a reference with shared_from_this().
std::set<std::shared_ptr<QVWebDownload>>& liveDownloads()
{
    // Never destroyed at exit, when WebKit may already be gone.
    static auto* live = new std::set<std::shared_ptr<QVWebDownload>>();
    return *live;
}

// Shows the panel and waits for it in a nested main loop, since the caller needs the path before
// it can answer WebKit. Gives nullopt when the user cancels or the chosen place has no local path.
std::optional<std::string> standardSavePanel(const std::string& folder, const std::string& name)
{
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(localizedString("SaveDownloadPanelTitle").c_str(), nullptr,
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    GFile* dir = g_file_new_for_path(folder.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir, nullptr);
    g_object_unref(dir);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    // Lives on the stack, which works because the loop below does not end before the response and
    // the handler is disconnected before returning.
    struct State {
        bool done = false;
        int response = GTK_RESPONSE_CANCEL;
    } state;
    gulong id = g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer p) {
        auto* s = static_cast<State*>(p);
        s->response = response;
        s->done = true;
    }), &state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // Other events are handled during this wait, so the download may end or be cancelled before
    // the panel closes; decideDestination() checks mDone afterwards for that reason.
    while (!state.done)
        g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(chooser, id);
    std::optional<std::string> chosen;
    if (state.response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser))) {
            if (char* path = g_file_get_path(file)) {
                chosen = path;
                g_free(path);
            }
            g_object_unref(file);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

// Empty unless setSavePanel() has put one here; empty means the standard GTK panel.
QVWebDownload::SavePanel& savePanel()
{
    static QVWebDownload::SavePanel panel;
    return panel;
}

// Missing headers and a missing field both give an empty string, so callers need no null checks.
std::string header(SoupMessageHeaders* headers, const char* name)
{
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}
} // namespace

// ---- Taking downloads over ----

void QVWebDownload::installOnSession(WebKitNetworkSession* session)
{
    // Sorts a new download by the view it came from: a resume view hands it to the waiting
    // adapter, a Save Link view makes an adapter that asks for the place, and the rest get an
    // ordinary adapter.
    g_signal_connect(session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
        if (WebKitWebView* view = webkit_download_get_web_view(download)) {
            if (auto* owner = static_cast<QVWebDownload*>(g_object_get_data(G_OBJECT(view), kResumeViewKey))) {
                // mTransfer was already settled by the resume view's policy handler, which saw the
                // response before it became a download.
                owner->attachToDownload(download, owner->mTransfer);
                return;
            }
            if (auto* save = static_cast<SaveRequest*>(g_object_get_data(G_OBJECT(view), kSaveViewKey))) {
                // The adapter takes its own copy of the file name here, before clearing the key
                // below deletes the SaveRequest.
                auto adapter = handleDownload(download, true, save->suggestedFilename);
                // Keeps the view alive after forgetSaveView() drops the list's reference, until
                // mResumeView takes it over.
                GRef<WebKitWebView> keep = retainGRef(view);
                g_object_set_data(G_OBJECT(view), kSaveViewKey, nullptr);
                forgetSaveView(view);
                adapter->mResumeView = keep; // kept until the transfer ends
                return;
            }
        }
        handleDownload(download, g_object_get_data(G_OBJECT(download), kAskKey) != nullptr, std::nullopt);
    }), nullptr);
}

// The adapter goes into the live set before it is attached, so it has an owner from the moment a
// signal can reach it.
std::shared_ptr<QVWebDownload> QVWebDownload::handleDownload(WebKitDownload* download, bool askForDestination,
                                                              const std::optional<std::string>& suggestedFilename)
{
    auto adapter = std::make_shared<QVWebDownload>(askForDestination, suggestedFilename);
    WebKitURIRequest* request = webkit_download_get_request(download);
    adapter->mSourceURL = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    // Only a weak reference: a download does not keep its page's view alive, and a later resume
    // copes with a view that is gone.
    g_weak_ref_set(&adapter->mWebView, webkit_download_get_web_view(download));
    liveDownloads().insert(adapter);
    adapter->attachToDownload(download, Transfer::First);
    return adapter;
}

// Without a referrer, WebKit can download the address directly. With one, the request needs a
// header of its own, so a hidden view loads it and its response becomes the download.
void QVWebDownload::saveURL(WebKitWebView* view, const std::string& url, const std::optional<std::string>& suggestedFilename,
                            const std::optional<std::string>& referrer)
{
    if (!view || url.empty())
        return;
    if (referrer && !referrer->empty()) {
        // A new widget has a floating reference; sinking it gives a real one, which GRef then
        // adopts without adding another.
        GRef<WebKitWebView> spare = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(QVWebConfiguration::newWebView(view))));
        g_object_set_data_full(G_OBJECT(spare.get()), kSaveViewKey, new SaveRequest{suggestedFilename},
                               +[](gpointer p) { delete static_cast<SaveRequest*>(p); });
        g_signal_connect(spare.get(), "decide-policy",
            G_CALLBACK(QVWebConfiguration::downloadEveryResponse), nullptr);
        // Becoming a download also ends the page load with an "interrupted by policy change"
        // error. That is the expected course, so only other errors discard the view.
        g_signal_connect(spare.get(), "load-failed",
            G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent, const char*, GError* error, gpointer) -> gboolean {
                // Nothing became a download: the spare view goes.
                if (g_object_get_data(G_OBJECT(v), kSaveViewKey)
                    && !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
                    GRef<WebKitWebView> keep = retainGRef(v);
                    // Put off to a later turn of the loop, so that the view is not destroyed
                    // inside its own signal.
                    RunLoop::performAfterDelay(&pendingSaveViews(), 0, [keep] { forgetSaveView(keep.get()); });
                }
                // TRUE tells WebKit the failure is handled, so no error page is loaded.
                return TRUE;
            }), nullptr);
        GRef<WebKitURIRequest> request = adoptGRef(webkit_uri_request_new(url.c_str()));
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request.get()))
            soup_message_headers_replace(headers, "Referer", referrer->c_str());
        webkit_web_view_load_request(spare.get(), request.get());
        // From here the list owns the view; without it the view would go when this function
        // returns and its load with it.
        pendingSaveViews().push_back(spare);
        return;
    }
    GRef<WebKitDownload> download = adoptGRef(webkit_web_view_download_uri(view, url.c_str()));
    if (!download)
        return;
    g_object_set_data(G_OBJECT(download.get()), kAskKey, GINT_TO_POINTER(1));
    // If download-started has already run for this download, it made an adapter before the asking
    // mark was set. That adapter is corrected here instead of a second one being made.
    if (auto* adapter = static_cast<QVWebDownload*>(g_object_get_data(G_OBJECT(download.get()), kAdapterKey))) {
        adapter->mAskForDestination = true;
        adapter->mSuggestedFilename = suggestedFilename;
    } else {
        auto made = handleDownload(download.get(), true, suggestedFilename);
        (void)made;
    }
}

// Pauses what is still being transferred, so that the bytes received so far stay available for a
// resume. Downloads without a progress entry have no settled destination yet and are passed over.
void QVWebDownload::settleRunningDownloads()
{
    // Works on a copy, because pausing can end a download at once and erase it from the live set.
    std::vector<std::shared_ptr<QVWebDownload>> running(liveDownloads().begin(), liveDownloads().end());
    for (auto& d : running)
        if (!d->mDone && !d->mPaused && d->mDownload && !d->mTransferEnded && d->mDisplay) {
            Log::browser("pausing the download of %s before the network process ends", d->mDestination.c_str());
            d->pauseDownload();
        }
}

void QVWebDownload::setSavePanel(SavePanel panel) { savePanel() = std::move(panel); }

size_t QVWebDownload::liveCount() { return liveDownloads().size(); }

QVWebDownload::QVWebDownload(bool askForDestination, std::optional<std::string> suggestedFilename)
    : mSuggestedFilename(std::move(suggestedFilename))
    , mAskForDestination(askForDestination)
{
    // A GWeakRef must be initialised before it is set or read, and cleared before its memory goes,
    // as the destructor does.
    g_weak_ref_init(&mWebView, nullptr);
}

QVWebDownload::~QVWebDownload()
{
    detachFromDownload();
    stopResumeView();
    g_weak_ref_clear(&mWebView);
}

// Binds the adapter to one WebKit download. It runs once for the first transfer and again for each
// resumed one, replacing the former download while destination, display and validators stay.
void QVWebDownload::attachToDownload(WebKitDownload* download, Transfer mode)
{
    detachFromDownload();
    mDownload = retainGRef(download);
    mTransfer = mode;
    mTransferEnded = false;
    // Remembered so that a later cancel can tell whether the process carrying this transfer is
    // still there.
    mNetworkProcesses = QVNetworkProcessTrust::networkProcesses();
    g_object_set_data(G_OBJECT(download), kAdapterKey, this);
    auto connect = [&](const char* signal, GCallback callback) {
        mSignals.emplace_back(download, g_signal_connect(download, signal, callback, this));
    };
    connect("decide-destination", G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer p) -> gboolean {
        return static_cast<QVWebDownload*>(p)->decideDestination(d, suggested);
    }));
    connect("created-destination", G_CALLBACK(+[](WebKitDownload*, const char*, gpointer p) {
        static_cast<QVWebDownload*>(p)->createdDestination();
    }));
    connect("received-data", G_CALLBACK(+[](WebKitDownload*, guint64, gpointer p) {
        static_cast<QVWebDownload*>(p)->receivedData();
    }));
    connect("finished", G_CALLBACK(+[](WebKitDownload*, gpointer p) {
        static_cast<QVWebDownload*>(p)->transferFinished();
    }));
    connect("failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer p) {
        static_cast<QVWebDownload*>(p)->transferFailed(error);
    }));
    if (mode != Transfer::First) {
        // A resumed transfer: the entry shows it running again.
        mResuming = false;
        mPaused = false;
        // Progress of a range transfer counts from what is already on disk: with 4000 bytes kept
        // and 1000 received, the entry shows 5000. A whole transfer starts again from 0.
        mBase = mode == Transfer::Range ? std::max<std::int64_t>(0, R::fileSize(R::keptPartPath(mDestination))) : 0;
        updateProgress();
        if (mDisplay)
            mDisplay->setProgressTo(mBase, mTotal);
    }
}

// Lets go of the download without cancelling it. The key is cleared only if it still names this
// adapter, so another adapter's claim is left in place.
void QVWebDownload::detachFromDownload()
{
    mSignals.clear();
    if (mDownload && g_object_get_data(G_OBJECT(mDownload.get()), kAdapterKey) == this)
        g_object_set_data(G_OBJECT(mDownload.get()), kAdapterKey, nullptr);
    mDownload.reset();
}

// A first transfer writes to the destination itself. A resumed one writes to a file beside it, so
// the part kept earlier stays untouched until collectTransfer() joins the two.
std::string QVWebDownload::currentWebKitDestination() const
{
    return mTransfer == Transfer::First ? mDestination : R::rangePartPath(mDestination);
}

// The second name given to the bytes of the current transfer; it differs for resumed transfers
// because the first name still holds the earlier part.
std::string QVWebDownload::currentKeptLink() const
{
    return mTransfer == Transfer::First ? R::keptPartPath(mDestination) : R::rangeKeptPartPath(mDestination);
}

// ---- The destination ----

bool QVWebDownload::decideDestination(WebKitDownload* download, const char* suggested)
{
    // The exits below erase this adapter from the live set, which may hold the only other
    // reference.
    auto keep = shared_from_this();
    if (g_object_get_data(G_OBJECT(download), kResourceLoadKey)) {
        // A private fetch of a page, not a download of the user's.
        detachFromDownload();
        mDone = true;
        liveDownloads().erase(keep);
        return FALSE;
    }
    // A resumed transfer already has its place, so the user is not asked again. Leftovers of an
    // earlier resume are removed so that their bytes cannot be mixed in.
    if (mTransfer != Transfer::First) {
        std::string part = R::rangePartPath(mDestination);
        R::removeExistingFile(part);
        R::removeExistingFile(R::rangeKeptPartPath(mDestination));
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, part.c_str());
        return TRUE;
    }
    if (!mDestination.empty()) {
        webkit_download_set_destination(download, mDestination.c_str());
        return TRUE;
    }
    std::string name = R::cleanFileName(mSuggestedFilename.value_or(""), suggested ? suggested : "");
    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    std::string folder = prefs.downloadDirectoryPath();
    bool read = false;
    // "read" tells whether the preference could be read at all, which shouldAskForDestination()
    // weighs along with its value.
    bool useFolder = prefs.getBooleanPref(kParunPrefDownloadToDefaultLocation, &read);
    bool replace = false;
    if (R::shouldAskForDestination(mAskForDestination, read, useFolder)) {
        auto panel = savePanel() ? savePanel() : SavePanel(standardSavePanel);
        std::optional<std::string> chosen = panel(folder, name);
        // Only a file is replaced: a folder at the chosen place is never removed.
        if (chosen && !R::removeExistingFile(*chosen)) {
            Log::warning("cannot save a download over \"%s\"", chosen->c_str());
            chosen.reset();
        }
        // mDone can have become true while the panel was open. The adapter detaches before
        // cancelling, so the failure that the cancel brings does not come back to it.
        if (!chosen || mDone) {
            detachFromDownload();
            mDone = true;
            QVNetworkProcessTrust::cancelDownload(download);
            liveDownloads().erase(keep);
            return TRUE;
        }
        mDestination = *chosen;
        replace = true;
    } else {
        FileUtil::createDirectories(folder, nullptr, 0755);
        // Without a panel nobody agreed to replace anything, so a name not yet taken in the folder
        // is used and overwriting stays off.
        mDestination = folder + "/" + R::uniqueFileName(folder, name);
    }
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        guint64 length = webkit_uri_response_get_content_length(response);
        // A length of 0 means the server gave none and is stored as -1, "unknown". mTotal is the
        // size of the whole file and mTransferExpected that of this transfer; they are equal here
        // and differ for a range.
        mTotal = mTransferExpected = length > 0 ? std::int64_t(length) : -1;
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        // These two validators identify this version of the file. A resume sends one back in
        // If-Range and compares both with the new answer.
        mETag = header(headers, "ETag");
        mLastModified = header(headers, "Last-Modified");
    }
    // A part left by an older download to the same path must go, or a later resume would continue
    // from foreign bytes.
    R::removeExistingFile(R::keptPartPath(mDestination));
    webkit_download_set_allow_overwrite(download, replace);
    webkit_download_set_destination(download, mDestination.c_str());

    ProgressDlgController& window = ProgressDlgController::sharedDownloadController();
    mDisplay = window.createProgressDisplay();
    mDisplay->setDownloadListener(keep);
    mDisplay->setSourceURL(mSourceURL);
    mDisplay->setDestinationPath(mDestination);
    mDisplay->onStartDownload(mAskForDestination);
    updateProgress();
    return TRUE;
}

void QVWebDownload::createdDestination()
{
    // Our own name for the bytes WebKit writes: they outlive WebKit's cancel.
    std::string link = currentKeptLink();
    // link() fails if the name exists, so a stale one is removed first.
    R::removeExistingFile(link);
    // WebKit writes to the destination's name plus ".wkdownload" and deletes that file on a
    // cancel. A hard link is a second name for the same data, so the bytes survive. If no link can
    // be made, the download goes on, but an interruption then leaves nothing to resume from.
    if (::link((currentWebKitDestination() + ".wkdownload").c_str(), link.c_str()) != 0)
        Log::browser("cannot keep the partial file of %s: %s", mDestination.c_str(), g_strerror(errno));
}

void QVWebDownload::receivedData() { updateProgress(); }

void QVWebDownload::updateProgress()
{
    if (!mDisplay || !mDownload || mDone)
        return;
    // WebKit counts only the current transfer; mBase adds the bytes kept from before.
    std::int64_t received = mBase + std::int64_t(webkit_download_get_received_data_length(mDownload.get()));
    mDisplay->setProgressTo(received, mTotal < 1 ? -1 : mTotal);
}

// ---- The end of a transfer ----

bool QVWebDownload::collectTransfer(bool finishedNormally, Error* error)
{
    // Brings the bytes of an ended transfer to where they belong. True means the whole file is at
    // the destination; false with an empty error means it is incomplete, and false with an error
    // set means a file operation failed.
    const std::string kept = R::keptPartPath(mDestination);
    if (mTransfer == Transfer::First) {
        if (!finishedNormally)
            return false; // what arrived is in the kept link (when it could be made)
        // An ending is believed only if the size agrees: with 1000 bytes announced and 600 on
        // disk, the 600 end up under the kept name and the result is false. With no announced
        // length, the end is taken as given.
        std::int64_t size = R::fileSize(mDestination);
        if (mTransferExpected < 0 || size >= mTransferExpected) {
            ::unlink(kept.c_str());
            return true;
        }
        // The server closed early but WebKit took it for the end.
        if (FileUtil::fileExists(kept))
            ::unlink(mDestination.c_str());
        else
            FileUtil::moveFile(mDestination, kept);
        return false;
    }
    const std::string part = R::rangePartPath(mDestination);
    const std::string partLink = R::rangeKeptPartPath(mDestination);
    // After a normal end WebKit has given the file its final name and the link is only a spare.
    // After a failure the link is the one name left.
    std::string data = finishedNormally ? part : partLink;
    if (finishedNormally)
        ::unlink(partLink.c_str());
    if (!FileUtil::fileExists(data))
        return false;
    bool ok = true;
    // A range continues the kept part, so it is appended and its own file removed. A whole
    // transfer replaces the kept part.
    if (mTransfer == Transfer::Range) {
        ok = R::appendFile(data, kept, error);
        ::unlink(data.c_str());
    } else {
        ok = FileUtil::moveFile(data, kept, error);
    }
    if (!ok)
        return false;
    std::int64_t size = R::fileSize(kept);
    // For a range, mTransferExpected covers only the missing piece, so it is not compared with the
    // full size here. Example: 4000 kept, 1000 expected and a total of 5000 require 5000 bytes on
    // disk.
    bool whole = finishedNormally && (mTotal < 0 || size >= mTotal) && (mTransferExpected < 0 || mTransfer == Transfer::Range || size >= mTransferExpected);
    // Covers a range whose total is unknown: the kept part plus the announced piece must be there,
    // such as 4000 + 1000.
    if (mTransfer == Transfer::Range && mTransferExpected >= 0 && finishedNormally)
        whole = whole && size >= mBase + mTransferExpected;
    // Only a complete file takes the destination's name; until then everything stays under the
    // kept name.
    if (whole)
        return FileUtil::moveFile(kept, mDestination, error);
    return false;
}

void QVWebDownload::transferFinished()
{
    // WebKit emits "finished" after "failed" too, so an ending already settled must not be settled
    // twice.
    if (mTransferEnded)
        return;
    mTransferEnded = true;
    auto keep = shared_from_this();
    if (mUserCancelled) {
        // The last bytes arrived while the cancel was on its way: the user still cancelled.
        stopResumeView();
        for (const std::string& path : {currentWebKitDestination(), R::keptPartPath(mDestination), R::rangeKeptPartPath(mDestination)})
            ::unlink(path.c_str());
        finishWithError(R::userCancelledError());
        return;
    }
    Error error;
    bool whole = collectTransfer(true, &error);
    stopResumeView();
    if (whole) {
        completeDownload();
        return;
    }
    // The bytes came but could not be stored. The classification gets the number still needed, for
    // instance 2000 when 3000 of 5000 are kept, or -1 if the total is unknown.
    if (!error.domain.empty()) {
        becomePaused(R::classifyWriteFailure(mDestination, mTotal > 0 ? mTotal - std::max<std::int64_t>(0, R::fileSize(R::keptPartPath(mDestination))) : -1, error));
        return;
    }
    // The transfer ended while a pause was on its way: it counts as a pause, with no error shown.
    if (mPaused) {
        becomePaused(std::nullopt);
        return;
    }
    // The connection closed early. The download is paused with a reason instead of ended, so it
    // can be resumed.
    becomePaused(R::cannotLoadFromNetworkError(localizedString("DownloadEndedEarly")));
}

// Also the end of every pause and cancel, because WebKit reports its own cancel as a failure; the
// flags tell these apart from a real error. cancelWebKitDownload() calls it with null when WebKit
// is not asked at all.
void QVWebDownload::transferFailed(const GError* gerror)
{
    if (mTransferEnded)
        return;
    mTransferEnded = true;
    auto keep = shared_from_this();
    stopResumeView();
    if (mUserCancelled) {
        for (const std::string& path : {R::keptPartPath(mDestination), R::rangePartPath(mDestination), R::rangeKeptPartPath(mDestination)})
            ::unlink(path.c_str());
        finishWithError(R::userCancelledError());
        return;
    }
    Error error;
    // The result is not needed, since a failed transfer is never whole; what counts is that the
    // bytes are joined to the kept part and that a storage error is noted.
    collectTransfer(false, &error);
    if (mPaused && error.domain.empty()) {
        becomePaused(std::nullopt);
        return;
    }
    // A storage error of our own goes before WebKit's, as it is what stopped the bytes from being
    // kept.
    Error cause = !error.domain.empty() ? error : Error::fromGError(gerror);
    std::int64_t kept = R::fileSize(R::keptPartPath(mDestination));
    if (gerror && g_error_matches(gerror, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
        cause = R::classifyWriteFailure(mDestination, mTotal > 0 ? mTotal - std::max<std::int64_t>(0, kept) : -1, cause);
    if (!error.domain.empty())
        cause = R::classifyWriteFailure(mDestination, -1, cause);
    // Size decides between pause and end: with at least one byte kept the user can resume, with
    // none the download is over.
    if (kept > 0) {
        becomePaused(cause); // what arrived stays, and the user may resume
        return;
    }
    ::unlink(R::keptPartPath(mDestination).c_str());
    finishWithError(cause);
}

void QVWebDownload::completeDownload()
{
    R::writeWhereFrom(mDestination, mSourceURL);
    std::int64_t size = R::fileSize(mDestination);
    // Sets the entry to full even when the total was unknown until now.
    if (mDisplay && size >= 0)
        mDisplay->setProgressTo(size, size);
    finishWithError(std::nullopt);
}

// Settles a transfer that stopped before its end. With a reason the entry shows an interruption;
// without one it is the pause the user asked for.
void QVWebDownload::becomePaused(const std::optional<Error>& why)
{
    auto keep = shared_from_this();
    mPaused = true;
    mResuming = false;
    detachFromDownload();
    mBase = 0;
    // A resume asked for while the pause was settling is carried out only after a clean pause.
    // After an error the user must ask again.
    const bool resumeNow = mResumeWhenSettled && !why;
    mResumeWhenSettled = false;
    std::int64_t kept = std::max<std::int64_t>(0, R::fileSize(R::keptPartPath(mDestination)));
    if (mDisplay) {
        mDisplay->setProgressTo(kept, mTotal < 1 ? -1 : mTotal);
        if (why)
            mDisplay->onDownloadInterrupted(*why);
    }
    // Comes last because resumeDownload() checks the state set above: paused, not resuming, and no
    // download attached.
    if (resumeNow)
        resumeDownload();
}

// The single way out for success, failure and cancel; nullopt means success. mDone is set first,
// so a call that comes back through the display does nothing.
void QVWebDownload::finishWithError(const std::optional<Error>& error)
{
    if (mDone)
        return;
    mDone = true;
    auto keep = shared_from_this();
    if (mDisplay)
        mDisplay->onEndDownload(!error, error);
    detachFromDownload();
    stopResumeView();
    // Last step: from here only "keep" may hold the adapter, until this function returns.
    liveDownloads().erase(keep);
}

// ---- Pause, resume, cancel ----

bool QVWebDownload::networkProcessRunning() const
{
    // With no process recorded there is no evidence that it is gone, so it counts as running and
    // the ordinary cancel is used.
    if (mNetworkProcesses.empty())
        return true;
    for (pid_t pid : mNetworkProcesses)
        if (QVNetworkProcessTrust::isNetworkProcessRunning(pid))
            return true;
    return false;
}

void QVWebDownload::cancelWebKitDownload()
{
    if (!mDownload)
        return;
    // Holds the download during the cancel, because the ending it causes may clear mDownload.
    auto download = mDownload;
    if (networkProcessRunning()) {
        QVNetworkProcessTrust::cancelDownload(download.get());
        return;
    }
    // An orphaned download crashes WebKit when cancelled: it is only let go.
    Log::browser("leaving the orphaned download of %s alone", mDestination.c_str());
    // Nothing is left to report the end of this transfer, so it is settled here in the same way a
    // failure would be.
    transferFailed(nullptr);
}

void QVWebDownload::pauseDownload()
{
    if (mPaused || mDone || !mDownload || mTransferEnded)
        return;
    auto keep = shared_from_this();
    // Must come before the cancel: transferFailed() sees the flag and keeps the bytes without
    // showing an error.
    mPaused = true;
    cancelWebKitDownload();
}

void QVWebDownload::resumeDownload()
{
    if (!mPaused || mDone || mResuming)
        return;
    // Set at once, so a second request does nothing until this one has started a transfer, settled
    // or failed.
    mResuming = true;
    mResumeRetries = 0;
    if (mDownload && !mTransferEnded) {
        // The pause is still being settled by WebKit: resume once it has.
        mResumeWhenSettled = true;
        return;
    }
    std::int64_t kept = R::fileSize(R::keptPartPath(mDestination));
    // Continuing needs both kept bytes and a validator. Without a validator the server could not
    // tell whether the file has changed, so the whole file is fetched again.
    bool withRange = kept > 0 && !R::ifRangeValue(mETag, mLastModified).empty();
    startResumeRequest(withRange);
}

// Asks for the file in a hidden view instead of downloading it directly, so that status and
// headers can be checked before any byte is joined to the kept part. The view's download then
// comes back through installOnSession().
void QVWebDownload::startResumeRequest(bool withRange)
{
    stopResumeView();
    // Gives a strong reference, or null if the original view is gone; the new view then has no
    // related one.
    GRef<WebKitWebView> related = adoptGRef(static_cast<WebKitWebView*>(g_weak_ref_get(&mWebView)));
    mResumeView = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(QVWebConfiguration::newWebView(related.get()))));
    g_object_set_data(G_OBJECT(mResumeView.get()), kResumeViewKey, this);
    // -1 marks a request without a range; the policy handler and the retry below read it that way.
    mRangeFrom = withRange ? R::fileSize(R::keptPartPath(mDestination)) : -1;
    mTransfer = withRange ? Transfer::Range : Transfer::Whole;
    mResumeAnswered = false;
    WebKitWebView* view = mResumeView.get();
    mResumeSignals.emplace_back(view, g_signal_connect(view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer p) -> gboolean {
            auto* self = static_cast<QVWebDownload*>(p);
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                webkit_policy_decision_ignore(d);
                return TRUE;
            }
            if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                webkit_policy_decision_use(d);
                return TRUE;
            }
            // Once the server has answered, a later failure is not retried.
            self->mResumeAnswered = true;
            WebKitURIResponse* r = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(d));
            int status = int(webkit_uri_response_get_status_code(r));
            SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(r);
            guint64 length = webkit_uri_response_get_content_length(r);
            R::RangeAnswer answer = R::RangeAnswer::Fail;
            std::int64_t total = -1;
            // A range request is judged by status and Content-Range. A request for the whole file
            // is accepted with status 200 only.
            if (self->mRangeFrom >= 0) {
                answer = R::decideRangeAnswer(status, header(headers, "Content-Range"), self->mRangeFrom, &total);
                // A part of a file that changed since would not join: start over.
                if (answer == R::RangeAnswer::Append
                    && !R::sameRepresentation(self->mETag, self->mLastModified, header(headers, "ETag"), header(headers, "Last-Modified")))
                    answer = R::RangeAnswer::Restart;
            }
            else if (status == 200)
                answer = R::RangeAnswer::Replace;
            switch (answer) {
            case R::RangeAnswer::Append:
                self->mTransfer = Transfer::Range;
                // In a range answer the length covers only the rest: resuming at 4000 of 5000
                // gives 1000 here, while mTotal becomes 5000.
                self->mTransferExpected = length > 0 ? std::int64_t(length) : -1;
                if (total > 0)
                    self->mTotal = total;
                webkit_policy_decision_download(d);
                break;
            case R::RangeAnswer::Replace:
                // No ranges, or the file changed: the download starts over.
                self->mTransfer = Transfer::Whole;
                self->mTotal = self->mTransferExpected = length > 0 ? std::int64_t(length) : -1;
                // The new content has its own validators; with the old ones, a further resume
                // would ask for a version that is no longer being fetched.
                self->mETag = header(headers, "ETag");
                self->mLastModified = header(headers, "Last-Modified");
                webkit_policy_decision_download(d);
                break;
            case R::RangeAnswer::Restart: {
                webkit_policy_decision_ignore(d);
                std::weak_ptr<QVWebDownload> weak = self->shared_from_this();
                // Starting over replaces the view whose signal is running, so it waits for a later
                // turn of the loop. By then the user may have cancelled, hence the weak pointer
                // and the second look at the flags.
                RunLoop::performAfterDelay(self, 0, [weak] {
                    if (auto s = weak.lock(); s && s->mResuming && !s->mDone)
                        s->startResumeRequest(false);
                });
                break;
            }
            case R::RangeAnswer::Fail: {
                // Ignoring the response makes the load fail with the policy error, which the
                // load-failed handler skips, so this failure is reported once.
                webkit_policy_decision_ignore(d);
                char cause[96];
                std::snprintf(cause, sizeof cause, "%s (%d)", localizedString("DownloadResumeRefused").c_str(), status);
                std::weak_ptr<QVWebDownload> weak = self->shared_from_this();
                Error e = R::cannotLoadFromNetworkError(cause);
                RunLoop::performAfterDelay(self, 0, [weak, e] {
                    if (auto s = weak.lock(); s && s->mResuming && !s->mDone)
                        s->resumeFailed(e);
                });
                break;
            }
            }
            return TRUE;
        }), this));
    mResumeSignals.emplace_back(view, g_signal_connect(view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char*, GError* error, gpointer p) -> gboolean {
            auto* self = static_cast<QVWebDownload*>(p);
            if (self->mResuming && !self->mDone && !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
                std::weak_ptr<QVWebDownload> weak = self->shared_from_this();
                // A request that failed before any answer (WebKit's page process
                // still joining a network process that was just restarted) is
                // made once or twice more, half a second apart.
                if (!self->mResumeAnswered && self->mResumeRetries < 2) {
                    // The count starts at 0 in resumeDownload() and is not reset by a retry:
                    // failures one and two each lead to another request, and the third ends the
                    // resume.
                    ++self->mResumeRetries;
                    const bool withRange = self->mRangeFrom >= 0;
                    RunLoop::performAfterDelay(self, 0.5, [weak, withRange] {
                        if (auto s = weak.lock(); s && s->mResuming && !s->mDone)
                            s->startResumeRequest(withRange);
                    });
                    return TRUE;
                }
                Error e = R::cannotLoadFromNetworkError(error ? error->message : "");
                RunLoop::performAfterDelay(self, 0, [weak, e] {
                    if (auto s = weak.lock(); s && s->mResuming && !s->mDone)
                        s->resumeFailed(e);
                });
            }
            return TRUE;
        }), this));
    GRef<WebKitURIRequest> request = adoptGRef(webkit_uri_request_new(mSourceURL.c_str()));
    if (withRange) {
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request.get())) {
            // With 4000 bytes kept this asks for "bytes=4000-", everything from the first missing
            // byte. If-Range makes the server send the whole file instead when it has changed, and
            // the policy handler deals with either answer.
            soup_message_headers_replace(headers, "Range", ("bytes=" + std::to_string(mRangeFrom) + "-").c_str());
            soup_message_headers_replace(headers, "If-Range", R::ifRangeValue(mETag, mLastModified).c_str());
        }
    }
    webkit_web_view_load_request(view, request.get());
}

// Ends the download for good and removes the kept part. It destroys the resume view, so the view's
// handlers call it only through a delayed call.
void QVWebDownload::resumeFailed(const Error& error)
{
    auto keep = shared_from_this();
    mResuming = false;
    mPaused = false;
    stopResumeView();
    ::unlink(R::keptPartPath(mDestination).c_str());
    finishWithError(error);
}

// Drops the hidden view along with retries still waiting. The handlers go first, so that stopping
// the load does not reach them as a failure. mResumeView may also be the spare view of a Save Link
// request, which is released here as well.
void QVWebDownload::stopResumeView()
{
    mResumeSignals.clear();
    RunLoop::cancelPreviousPerformRequests(this);
    if (mResumeView) {
        g_object_set_data(G_OBJECT(mResumeView.get()), kResumeViewKey, nullptr);
        webkit_web_view_stop_loading(mResumeView.get());
        mResumeView.reset();
    }
}

void QVWebDownload::cancelDownload()
{
    if (mDone)
        return;
    auto keep = shared_from_this();
    // Set before anything else, so whichever ending arrives, finished or failed, is treated as a
    // cancel and the files are removed.
    mUserCancelled = true;
    mResumeWhenSettled = false;
    if (mPaused && mDownload && !mTransferEnded) {
        // The pause is still being settled: its end removes what arrived.
        return;
    }
    // No transfer is running, so no signal will come to finish the job: the files are removed and
    // the end reported here.
    if (mPaused || !mDownload || mTransferEnded) {
        mPaused = false;
        mResuming = false;
        stopResumeView();
        detachFromDownload();
        for (const std::string& path : {R::keptPartPath(mDestination), R::rangePartPath(mDestination), R::rangeKeptPartPath(mDestination)})
            ::unlink(path.c_str());
        finishWithError(R::userCancelledError());
        return;
    }
    // A running transfer is finished by the ending that the cancel brings, which sees
    // mUserCancelled.
    cancelWebKitDownload();
}

} // namespace orvane
