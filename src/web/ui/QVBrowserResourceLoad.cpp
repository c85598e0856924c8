/*
 * Loads one resource, from a local file or through a WebKit download into a temporary folder, and
 * hands its bytes or an error to the completion. The object holds itself through mSelf from
 * loadRequest until finishWithData, where every outcome ends and the first one wins. For a
 * download, decideDestination records the response and picks the file, and the finished signal
 * reads that file back into memory.
 */
#include "web/ui/QVBrowserResourceLoad.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "web/QVResourceLoadRules.h"
#include "web/QVURL.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>

namespace orvane {

namespace {

// Clears one level only: a subfolder with content would stay, and the folder with it. The empty
// check lets the destructor call this again after finishWithData has cleared mDirectory.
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

} // namespace

std::shared_ptr<QVBrowserResourceLoad> QVBrowserResourceLoad::loadRequest(const Request& request, WebKitWebView* webView, Completion completion)
{
    std::shared_ptr<QVBrowserResourceLoad> load(new QVBrowserResourceLoad());
    // A deliberate cycle: the load goes on even if the caller drops the returned pointer.
    // finishWithData breaks it.
    load->mSelf = load;
    load->mWebView = retainGRef(webView);
    load->mCompletion = std::move(completion);
    load->start(request);
    return load;
}

QVBrowserResourceLoad::~QVBrowserResourceLoad()
{
    RunLoop::cancelPreviousPerformRequests(this);
    removeFolder(mDirectory);
}

void QVBrowserResourceLoad::start(const Request& request)
{
    auto url = QVURL::parse(request.url);
    std::string scheme = url ? url->lowerScheme() : std::string();
    auto self = shared_from_this();
    // Results known at once are still delivered on a later turn, so the completion does not run
    // before loadRequest has returned. The captured pointer keeps the load alive until then.
    auto endLater = [self](std::optional<Data> data, std::optional<Error> error) {
        RunLoop::performAfterDelay(self.get(), 0, [self, data = std::move(data), error = std::move(error)]() mutable {
            self->finishWithData(std::move(data), std::move(error));
        });
    };
    // An address that does not parse leaves the scheme empty and ends as an unsupported URL, as
    // does a missing view.
    if (!url || !QVResourceLoadRules::isAcceptedScheme(scheme) || !mWebView) {
        endLater(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kUnsupportedURL, request.url));
        return;
    }
    if (scheme == "file") {
        // Permission depends on the page that asks, not on the file it asks for.
        if (!QVResourceLoadRules::mayReadFile(request.requestingPageURL)) {
            endLater(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kNoPermissionsToReadFile, request.url));
            return;
        }
        auto path = url->filePath();
        Data data;
        Error error;
        if (!path || !QVResourceLoadRules::readLocalFile(*path, data, &error)) {
            // Without a path the address itself is at fault; otherwise the reader's own error is
            // passed on.
            endLater(std::nullopt, path ? error : QVResourceLoadRules::urlError(QVResourceLoadRules::kBadURL, request.url));
            return;
        }
        // A file has no server response, so one is made up: HTML and status 200 whatever the file
        // holds, with the real size as the expected length.
        mResponse = QVResourceResponse{request.url, "text/html", {}, std::int64_t(data.size()), 200};
        endLater(std::move(data), std::nullopt);
        return;
    }

    // The call returns a reference that belongs to the caller, so it is adopted, not retained
    // again.
    mDownload = adoptGRef(webkit_web_view_download_uri(mWebView.get(), request.url.c_str()));
    if (!mDownload) {
        endLater(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kUnsupportedURL, request.url));
        return;
    }
    if (request.referrer) {
        if (WebKitURIRequest* r = webkit_download_get_request(mDownload.get()))
            if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r))
                soup_message_headers_replace(headers, "Referer", request.referrer->c_str());
    }
    // The handlers and the timer take a plain pointer: mSelf keeps the object alive while they are
    // set, and finishWithData drops them before it lets go.
    QVBrowserResourceLoad* raw = this;
    mDecide = SignalConnection(mDownload.get(), g_signal_connect(mDownload.get(), "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, const char*, gpointer p) -> gboolean {
            return static_cast<QVBrowserResourceLoad*>(p)->decideDestination(d);
        }), raw));
    mFinishedSignal = SignalConnection(mDownload.get(), g_signal_connect(mDownload.get(), "finished",
        G_CALLBACK(+[](WebKitDownload*, gpointer p) {
            auto* load = static_cast<QVBrowserResourceLoad*>(p);
            // WebKit emits "finished" after "failed" too; a load that has already ended must not
            // read its file.
            if (load->mFinished)
                return;
            gchar* bytes = nullptr;
            gsize length = 0;
            GError* error = nullptr;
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
    mFailed = SignalConnection(mDownload.get(), g_signal_connect(mDownload.get(), "failed",
        G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer p) {
            auto* load = static_cast<QVBrowserResourceLoad*>(p);
            if (!load->mFinished)
                load->finishWithData(std::nullopt, Error::fromGError(error));
        }), raw));
    mTimeout = RunLoop::Timer::scheduled(QVResourceLoadRules::kTimeoutSeconds, false, [raw, url = request.url] {
        if (raw->mFinished)
            return;
        // finishWithData resets mDownload, so a reference is taken first. Finishing before
        // cancelling makes the timeout the reported error, as the failure caused by the cancel
        // finds no handler.
        auto download = raw->mDownload;
        raw->finishWithData(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kTimedOut, url));
        if (download)
            webkit_download_cancel(download.get());
    });
}

bool QVBrowserResourceLoad::decideDestination(WebKitDownload* download)
{
    // Returning true tells WebKit the decision was made here, so it picks no default destination
    // for the cancelled download.
    if (mFinished) {
        webkit_download_cancel(download);
        return true;
    }
    if (WebKitURIResponse* r = webkit_download_get_response(download)) {
        QVResourceResponse response;
        response.url = webkit_uri_response_get_uri(r) ? webkit_uri_response_get_uri(r) : "";
        response.mimeType = webkit_uri_response_get_mime_type(r) ? webkit_uri_response_get_mime_type(r) : "";
        response.expectedLength = std::int64_t(webkit_uri_response_get_content_length(r));
        response.statusCode = webkit_uri_response_get_status_code(r);
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(r)) {
            GHashTable* params = nullptr;
            // The parameters come in a table the caller must free. "text/html; charset=utf-8"
            // gives "utf-8" as the text encoding.
            if (soup_message_headers_get_content_type(headers, &params) && params) {
                if (auto* cs = static_cast<const char*>(g_hash_table_lookup(params, "charset")))
                    response.textEncoding = cs;
            }
            if (params)
                g_hash_table_destroy(params);
        }
        mResponse = response;
        // A failing status ends the load before a destination is set, so the body of the server's
        // error page is not delivered as the resource.
        if (QVResourceLoadRules::isFailingStatus(response.statusCode)) {
            auto keep = retainGRef(download);
            finishWithData(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kBadServerResponse, response.url));
            webkit_download_cancel(download);
            return true;
        }
    }
    char* uuid = g_uuid_string_random();
    std::string dir = Paths::join(Paths::tempDir(), uuid);
    g_free(uuid);
    // Mode 0700 keeps the folder to this user, and mkdir fails on an existing path, so a folder is
    // never shared with another load.
    if (g_mkdir(dir.c_str(), 0700) != 0) {
        Error e = Error::posix(errno, dir);
        auto keep = retainGRef(download);
        finishWithData(std::nullopt, e);
        webkit_download_cancel(download);
        return true;
    }
    mDirectory = dir;
    mDestination = Paths::join(dir, "resource");
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, mDestination.c_str());
    return true;
}

void QVBrowserResourceLoad::cancel()
{
    if (mFinished)
        return;
    auto download = mDownload;
    // The completion runs inside this call, with the cancelled error, before the download itself
    // is told to stop.
    finishWithData(std::nullopt, QVResourceLoadRules::urlError(QVResourceLoadRules::kCancelled));
    if (download)
        webkit_download_cancel(download.get());
}

void QVBrowserResourceLoad::finishWithData(std::optional<Data> data, std::optional<Error> error)
{
    if (mFinished)
        return;
    // Set before anything else, so that a call made from the completion or from a late signal
    // returns at once.
    mFinished = true;
    auto keep = std::move(mSelf); // this stays alive until the end of this call
    mTimeout.reset();
    mDecide.disconnect();
    mFinishedSignal.disconnect();
    mFailed.disconnect();
    mDownload.reset();
    // The bytes are already in memory, so the file can go before the completion runs.
    removeFolder(mDirectory);
    mDirectory.clear();
    // Moved out so that whatever the closure holds is released when this call ends. An error
    // suppresses the data: the receiver does not get both.
    auto completion = std::move(mCompletion);
    if (completion)
        completion(error ? std::nullopt : data, mResponse, error);
    mWebView.reset();
}

} // namespace orvane
