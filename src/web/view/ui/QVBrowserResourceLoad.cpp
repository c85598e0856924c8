/*
 * Fetches one resource and reports it to a completion once, as data or as an error. Local files
 * are read directly; other schemes go through a WebKitDownload into a temporary folder, and the
 * file is read back when the download finishes. start picks the path, adoptDownload connects the
 * signals, decideDestination records the response and names the file, and every outcome ends in
 * finishWithData. Until then mSelf keeps the load alive; afterwards mFinished turns further
 * outcomes away.
 */
#include "web/view/ui/QVBrowserResourceLoad.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "web/view/QVResourceLoadRules.h"
#include "web/core/QVURL.h"
#include "web/view/ui/QVNetworkProcessTrust.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <set>

namespace orvane {

namespace {

// Clears one level only, which is enough for a folder holding just the downloaded file. The name
// is empty while no destination has been decided.
void removeFolder(const std::string& dir)
{
    if (dir.empty())
        return;
    if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(d))
            g_remove(Paths::join(dir, name).c_str());
        g_dir_close(d);
    }
    g_rmdir(dir.c_str());
}

// The loads that have not finished yet.
std::set<QVBrowserResourceLoad*>& runningLoads()
{
    static std::set<QVBrowserResourceLoad*> loads;
    return loads;
}

} // namespace

std::shared_ptr<QVBrowserResourceLoad> QVBrowserResourceLoad::loadRequest(const Request& request, WebKitWebView* webView, Completion completion)
{
    std::shared_ptr<QVBrowserResourceLoad> load(new QVBrowserResourceLoad());
    // The load owns itself until finishWithData gives mSelf up, so a caller may drop the returned
    // pointer without stopping the fetch. This has to come before start, which may connect
    // handlers that hold only a plain pointer.
    load->mSelf = load;
    load->mWebView = retainGRef(webView);
    load->mCompletion = std::move(completion);
    load->mURL = request.url;
    runningLoads().insert(load.get());
    load->start(request);
    return load;
}

QVBrowserResourceLoad::~QVBrowserResourceLoad()
{
    runningLoads().erase(this);
    RunLoop::cancelPreviousPerformRequests(this);
    removeFolder(mDirectory);
}

void QVBrowserResourceLoad::settleRunningLoads()
{
    // Finishing a load erases it from runningLoads, and its completion may start or cancel others,
    // so the set is copied before any load is finished. The copies also keep the loads alive
    // through the second loop.
    std::vector<std::shared_ptr<QVBrowserResourceLoad>> loads;
    for (auto* load : runningLoads())
        if (!load->mFinished && load->mSelf)
            loads.push_back(load->mSelf);
    for (auto& load : loads) {
        // The completion of an earlier load in this loop may have ended this one.
        if (load->mFinished)
            continue;
        // finishWithData drops mDownload, so a reference is taken beforehand. Finishing before
        // cancelling also disconnects the "failed" handler, and the completion gets the error
        // chosen here instead of the one the cancel causes. The timeout and cancel() use the same
        // order.
        auto download = load->mDownload;
        Log::browser("settling the fetch of %s before the network process ends", load->mURL.c_str());
        load->finishWithData(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kNetworkConnectionLost, load->mURL));
        if (download)
            load->cancelDownload(download.get());
    }
}

void QVBrowserResourceLoad::cancelDownload(WebKitDownload* download) const
{
    // The cancel is skipped only when processes were noted at adoption and none of them runs any
    // more. With 410 and 411 noted and only 411 alive it goes ahead, as it does when none were
    // noted.
    if (!mNetworkProcesses.empty()) {
        bool running = false;
        for (pid_t pid : mNetworkProcesses)
            running |= QVNetworkProcessTrust::isNetworkProcessRunning(pid);
        if (!running) {
            Log::browser("leaving the orphaned download of %s alone", mURL.c_str());
            return;
        }
    }
    QVNetworkProcessTrust::cancelDownload(download);
}

void QVBrowserResourceLoad::start(const Request& request)
{
    auto url = QVURL::parse(request.url);
    std::string scheme = url ? url->lowerScheme() : std::string();
    auto self = shared_from_this();
    // Puts the result off to the run loop, so that the completion is not called before loadRequest
    // has returned. The captured self keeps the load alive until then, and if it was cancelled
    // meanwhile, finishWithData ignores the late result.
    auto endLater = [self](std::optional<Data> data, std::optional<Error> error) {
        RunLoop::performAfterDelay(self.get(), 0, [self, data = std::move(data), error = std::move(error)]() mutable {
            self->finishWithData(std::move(data), std::move(error));
        });
    };
    if (!url || !QVResourceLoadRules::isAcceptedScheme(scheme) || !mWebView) {
        endLater(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kUnsupportedURL, request.url));
        return;
    }
    if (scheme == "file") {
        if (!QVResourceLoadRules::mayReadFile(request.requestingPageURL)) {
            endLater(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kNoPermissionsToReadFile, request.url));
            return;
        }
        auto path = url->filePath();
        Data data;
        Error error;
        if (!path || !QVResourceLoadRules::readLocalFile(*path, data, &error)) {
            // Without a path the URL itself is at fault; otherwise readLocalFile has filled in the
            // error.
            endLater(std::nullopt, path ? error : QVResourceLoadRules::urlError(QVResourceLoadRules::kBadURL, request.url));
            return;
        }
        // A file has no HTTP response, so one is made up: status 200 and "text/html", whatever the
        // file holds.
        mResponse = QVResourceResponse{request.url, "text/html", {}, std::int64_t(data.size()), 200};
        endLater(std::move(data), std::nullopt);
        return;
    }

    // A referrer given for a data or blob URL is ignored, and the plain download below is used.
    if (request.referrer && (scheme == "http" || scheme == "https")) {
        startWithReferrer(request);
        return;
    }
    GRef<WebKitDownload> download = adoptGRef(webkit_web_view_download_uri(mWebView.get(), request.url.c_str()));
    if (!download) {
        endLater(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kUnsupportedURL, request.url));
        return;
    }
    adoptDownload(download.get(), request.url);
}

void QVBrowserResourceLoad::startWithReferrer(const Request& request)
{
    // A download asked of a view cannot carry headers; a navigation can. The hidden
    // view shares the page's web process, session and cookies, and its response
    // becomes the download.
    mSpareView = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(QVWebConfiguration::newWebView(mWebView.get()))));
    // The handlers get a plain pointer. It stays valid because mSelf holds the load until
    // finishWithData, which disconnects them.
    QVBrowserResourceLoad* raw = this;
    mSparePolicy = SignalConnection(mSpareView.get(), g_signal_connect(mSpareView.get(), "decide-policy",
        G_CALLBACK(QVWebConfiguration::downloadEveryResponse), raw));
    mSpareFailed = SignalConnection(mSpareView.get(), g_signal_connect(mSpareView.get(), "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char*, GError* error, gpointer p) -> gboolean {
            auto* load = static_cast<QVBrowserResourceLoad*>(p);
            // The navigation ends (interrupted) once it became a download; only a failure before that counts.
            if (!load->mFinished && !load->mDownload && !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
                load->finishWithData(std::nullopt, Error::fromGError(error));
            // TRUE marks the failure as handled, so WebKit loads no error page into the hidden
            // view.
            return TRUE;
        }), raw));
    WebKitNetworkSession* session = webkit_web_view_get_network_session(mWebView.get());
    // The session announces the downloads of all its views, so the handler takes only the first
    // one that comes from the spare view. It is connected before the navigation starts, or that
    // download could be missed.
    mSessionDownload = SignalConnection(session, g_signal_connect(session, "download-started",
        G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer p) {
            auto* load = static_cast<QVBrowserResourceLoad*>(p);
            if (load->mFinished || load->mDownload || webkit_download_get_web_view(download) != load->mSpareView.get())
                return;
            WebKitURIRequest* r = webkit_download_get_request(download);
            load->adoptDownload(download, r && webkit_uri_request_get_uri(r) ? webkit_uri_request_get_uri(r) : "");
        }), raw));
    GRef<WebKitURIRequest> uriRequest = adoptGRef(webkit_uri_request_new(request.url.c_str()));
    // WebKit gives no header table for a request that is not HTTP.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest.get()))
        soup_message_headers_replace(headers, "Referer", request.referrer->c_str());
    webkit_web_view_load_request(mSpareView.get(), uriRequest.get());
    startTimeout(request.url);
}

// Limits the whole load, not the silence between bytes: a transfer still running after 30 seconds
// ends as timed out.
void QVBrowserResourceLoad::startTimeout(const std::string& url)
{
    QVBrowserResourceLoad* raw = this;
    mTimeout = RunLoop::Timer::scheduled(QVResourceLoadRules::kTimeoutSeconds, false, [raw, url] {
        if (raw->mFinished)
            return;
        auto download = raw->mDownload;
        raw->finishWithData(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kTimedOut, url));
        if (download)
            raw->cancelDownload(download.get());
    });
}

void QVBrowserResourceLoad::adoptDownload(WebKitDownload* download, const std::string& url)
{
    mDownload = retainGRef(download);
    // Noted now because cancelDownload later asks whether these same processes are still running.
    mNetworkProcesses = QVNetworkProcessTrust::networkProcesses();
    // Only a non-null value matters: isResourceLoadDownload tests for it to tell these downloads
    // from others.
    g_object_set_data(G_OBJECT(download), "orvane-resource-load", GINT_TO_POINTER(1));
    QVBrowserResourceLoad* raw = this;
    mDecide = SignalConnection(mDownload.get(), g_signal_connect(mDownload.get(), "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, const char*, gpointer p) -> gboolean {
            return static_cast<QVBrowserResourceLoad*>(p)->decideDestination(d);
        }), raw));
    mFinishedSignal = SignalConnection(mDownload.get(), g_signal_connect(mDownload.get(), "finished",
        G_CALLBACK(+[](WebKitDownload*, gpointer p) {
            auto* load = static_cast<QVBrowserResourceLoad*>(p);
            if (load->mFinished)
                return;
            gchar* bytes = nullptr;
            gsize length = 0;
            GError* error = nullptr;
            // The file has to be read before finishWithData, which deletes its folder.
            if (g_file_get_contents(load->mDestination.c_str(), &bytes, &length, &error)) {
                Data data(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
                g_free(bytes);
                load->finishWithData(std::move(data), std::nullopt);
            } else {
                Error e = Error::fromGError(error);
                g_clear_error(&error);
                load->finishWithData(std::nullopt, e);
            }
        }), raw));
    // WebKit emits "finished" after "failed" too. The failure ends the load first and disconnects
    // both, so the finished handler does not go on to read a partial file.
    mFailed = SignalConnection(mDownload.get(), g_signal_connect(mDownload.get(), "failed",
        G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer p) {
            auto* load = static_cast<QVBrowserResourceLoad*>(p);
            if (!load->mFinished)
                load->finishWithData(std::nullopt, Error::fromGError(error));
        }), raw));
    // A load with a referrer already started its timer with the navigation; that one limit covers
    // both the navigation and the download.
    if (!mTimeout)
        startTimeout(url);
}

bool QVBrowserResourceLoad::isResourceLoadDownload(WebKitDownload* download)
{
    return download && g_object_get_data(G_OBJECT(download), "orvane-resource-load");
}

bool QVBrowserResourceLoad::decideDestination(WebKitDownload* download)
{
    // A load that has ended needs no file: the download is cancelled before it gets a destination.
    if (mFinished) {
        QVNetworkProcessTrust::cancelDownload(download);
        return true;
    }
    if (WebKitURIResponse* r = webkit_download_get_response(download)) {
        QVResourceResponse response;
        response.url = webkit_uri_response_get_uri(r) ? webkit_uri_response_get_uri(r) : "";
        response.mimeType = webkit_uri_response_get_mime_type(r) ? webkit_uri_response_get_mime_type(r) : "";
        response.expectedLength = std::int64_t(webkit_uri_response_get_content_length(r));
        response.statusCode = webkit_uri_response_get_status_code(r);
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(r)) {
            // The encoding is a parameter of Content-Type: "text/html; charset=utf-8" gives
            // "utf-8". The table is handed to the caller, so it is destroyed here, whether or not
            // it held a charset.
            GHashTable* params = nullptr;
            if (soup_message_headers_get_content_type(headers, &params) && params) {
                if (auto* cs = static_cast<const char*>(g_hash_table_lookup(params, "charset")))
                    response.textEncoding = cs;
            }
            if (params)
                g_hash_table_destroy(params);
        }
        // Stored before the status check, so the completion for a 404 gets the response along with
        // the error.
        mResponse = response;
        if (QVResourceLoadRules::isFailingStatus(response.statusCode)) {
            // finishWithData releases mDownload; this reference keeps the download valid for the
            // cancel after it.
            auto keep = retainGRef(download);
            finishWithData(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kBadServerResponse, response.url));
            QVNetworkProcessTrust::cancelDownload(download);
            return true;
        }
    }
    char* uuid = g_uuid_string_random();
    std::string dir = Paths::join(Paths::tempDir(), uuid);
    g_free(uuid);
    // Mode 0700 keeps other users out of the folder. If it cannot be made, the load ends here with
    // the file system's error.
    if (g_mkdir(dir.c_str(), 0700) != 0) {
        Error e = Error::posix(errno, dir);
        auto keep = retainGRef(download);
        finishWithData(std::nullopt, e);
        QVNetworkProcessTrust::cancelDownload(download);
        return true;
    }
    // Set only once the folder exists, so removeFolder is never given a path that this load did
    // not create.
    mDirectory = dir;
    mDestination = Paths::join(dir, "resource");
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, mDestination.c_str());
    return true;
}

// The completion runs with kCancelled before this returns. A second call, or one after the load
// has ended, does nothing.
void QVBrowserResourceLoad::cancel()
{
    if (mFinished)
        return;
    auto download = mDownload;
    finishWithData(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kCancelled));
    if (download)
        cancelDownload(download.get());
}

void QVBrowserResourceLoad::finishWithData(std::optional<Data> data, std::optional<Error> error)
{
    if (mFinished)
        return;
    // Set before anything else, since the completion may call back into this load, for example
    // through cancel().
    mFinished = true;
    runningLoads().erase(this);
    auto keep = std::move(mSelf); // this stays alive until the end of this call
    // The timer and the handlers go before the spare view is stopped, so the signals that stopping
    // causes no longer reach this load.
    mTimeout.reset();
    mDecide.disconnect();
    mFinishedSignal.disconnect();
    mFailed.disconnect();
    mSparePolicy.disconnect();
    mSpareFailed.disconnect();
    mSessionDownload.disconnect();
    if (mSpareView)
        webkit_web_view_stop_loading(mSpareView.get());
    mSpareView.reset();
    mDownload.reset();
    removeFolder(mDirectory);
    // Emptied so that the destructor does not try to remove the folder again.
    mDirectory.clear();
    // Moved out so that whatever the completion captured, possibly this load itself, is released
    // when this call ends and not held in a cycle.
    auto completion = std::move(mCompletion);
    // An error wins over data. The response is passed in both cases and may be unset when the load
    // ended before one arrived.
    if (completion)
        completion(error ? std::nullopt : data, mResponse, error);
    mWebView.reset();
}

} // namespace orvane
