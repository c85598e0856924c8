#pragma once
// A one-shot fetch of one URL into memory through a web view's own download
// machinery, so the page's cookies, authentication and certificate exceptions apply.
// The download goes to a private temporary folder that goes when the load ends.
// Loads still running when the network process is to be ended are settled first,
// and the download of one whose network process has gone is never cancelled.

#include "platform/Error.h"
#include "platform/GRef.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane {

struct QVResourceResponse {
    std::string url;
    std::string mimeType;
    std::string textEncoding; // empty when the response names none
    std::int64_t expectedLength = -1;
    unsigned statusCode = 0;
};

class QVBrowserResourceLoad : public std::enable_shared_from_this<QVBrowserResourceLoad> {
public:
    using Completion = std::function<void(const std::optional<Data>& data, const std::optional<QVResourceResponse>& response,
                                          const std::optional<Error>& error)>;

    struct Request {
        std::string url;
        std::optional<std::string> referrer;
        // The page on whose behalf the load runs; a "file:" URL is read only when that
        // page is itself a local file.
        std::optional<std::string> requestingPageURL;
    };

    // Starts a load; the loader keeps itself alive until it ends. The completion runs
    // exactly once, on the main thread, never before this call has returned.
    static std::shared_ptr<QVBrowserResourceLoad> loadRequest(const Request& request, WebKitWebView* webView, Completion completion);

    void cancel();
    // Ends every running load with "network connection lost" and cancels its
    // download, before the network process is ended.
    static void settleRunningLoads();
    // Whether a download of the network session belongs to a resource load (the
    // download list leaves those alone).
    static bool isResourceLoadDownload(WebKitDownload* download);
    bool isFinished() const { return mFinished; }
    // The temporary folder of a running download (empty before it has one).
    const std::string& directory() const { return mDirectory; }

    ~QVBrowserResourceLoad();

private:
    QVBrowserResourceLoad() = default;
    void start(const Request& request);
    void finishWithData(std::optional<Data> data, std::optional<Error> error);
    bool decideDestination(WebKitDownload* download);
    void adoptDownload(WebKitDownload* download, const std::string& url);
    void startWithReferrer(const Request& request);
    void startTimeout(const std::string& url);
    // Cancels a download unless the network process that ran it has gone: an
    // orphaned download crashes WebKit when cancelled, so it is only let go.
    void cancelDownload(WebKitDownload* download) const;

    GRef<WebKitWebView> mWebView;
    GRef<WebKitDownload> mDownload;
    std::string mURL;
    // The network processes that ran when the download started.
    std::vector<pid_t> mNetworkProcesses;
    std::optional<QVResourceResponse> mResponse;
    std::string mDirectory;
    std::string mDestination;
    Completion mCompletion;
    bool mFinished = false;
    std::shared_ptr<QVBrowserResourceLoad> mSelf;
    std::unique_ptr<RunLoop::Timer> mTimeout;
    SignalConnection mDecide, mFinishedSignal, mFailed;
    // A hidden view sharing the page's web process, for requests that carry a referrer.
    GRef<WebKitWebView> mSpareView;
    SignalConnection mSparePolicy, mSpareFailed, mSessionDownload;
};

} // namespace orvane
