#pragma once
// Takes over every download WebKit starts for this program's pages (except the
// private fetches of QVBrowserResourceLoad): chooses the destination, asking
// when the caller or "browser.download.useDownloadDir" wants it, else a free
// name in the download folder; reports progress and the end to one entry of the
// download window; records where the file came from; pauses, resumes and
// cancels for that entry.
//
// WebKit cannot pause a download with resume data, and its cancel deletes the
// partial file. So every transfer's partial file gets a hidden hard link of our
// own as soon as WebKit makes it: pausing (or a broken transfer) keeps what
// arrived, and resuming asks the server for the rest with a range request
// (validated with If-Range), made as the navigation of a spare view so the
// page's cookies and credentials apply; the part is joined to what was kept.
// A server that answers with the whole file starts the download over.

#include "platform/GRef.h"
#include "web/downloads/QVDownloadProtocols.h"

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane {

class QVWebDownload final : public QVDownloader, public std::enable_shared_from_this<QVWebDownload> {
public:
    // Every download of the session comes here from now on.
    static void installOnSession(WebKitNetworkSession* session);
    // Makes an adapter for a download and keeps it in the class-wide set.
    static std::shared_ptr<QVWebDownload> handleDownload(WebKitDownload* download, bool askForDestination,
                                                         const std::optional<std::string>& suggestedFilename);
    // Downloads an address from a view, asking where to save it (Save Link). With a
    // referrer the request is made as the navigation of a spare view, which can
    // carry the header.
    static void saveURL(WebKitWebView* view, const std::string& url, const std::optional<std::string>& suggestedFilename = {},
                        const std::optional<std::string>& referrer = {});
    // Before WebKit's network process is ended: every running download is paused
    // (keeping what arrived) while the process can still stop it.
    static void settleRunningDownloads();
    // The save panel: the chosen path, or nothing when the user cancelled.
    using SavePanel = std::function<std::optional<std::string>(const std::string& folder, const std::string& name)>;
    static void setSavePanel(SavePanel panel); // an empty one restores the standard panel
    static size_t liveCount();

    explicit QVWebDownload(bool askForDestination, std::optional<std::string> suggestedFilename);
    ~QVWebDownload() override;

    void pauseDownload() override;
    void resumeDownload() override;
    void cancelDownload() override;
    bool isDownloadPaused() const override { return mPaused; }
    void detachDownloadDisplay() override { mDisplay = nullptr; }

    const std::string& destination() const { return mDestination; }
    bool isDone() const { return mDone; }

private:
    enum class Transfer { First, Range, Whole };
    void attachToDownload(WebKitDownload* download, Transfer mode);
    void detachFromDownload();
    bool decideDestination(WebKitDownload* download, const char* suggested);
    void createdDestination();
    void receivedData();
    void transferFinished();
    void transferFailed(const GError* error);
    // Puts what the current transfer received with what was kept; answers whether
    // the whole file is there now.
    bool collectTransfer(bool finishedNormally, Error* error);
    void completeDownload();
    void becomePaused(const std::optional<Error>& why);
    void startResumeRequest(bool withRange);
    void resumeFailed(const Error& error);
    void finishWithError(const std::optional<Error>& error);
    void updateProgress();
    bool networkProcessRunning() const;
    void cancelWebKitDownload();
    void stopResumeView();
    std::string currentWebKitDestination() const;
    std::string currentKeptLink() const;

    GRef<WebKitDownload> mDownload;
    std::vector<SignalConnection> mSignals;
    QVDownloadProgressDisplay* mDisplay = nullptr;
    std::string mDestination;
    std::string mSourceURL;
    std::optional<std::string> mSuggestedFilename;
    bool mAskForDestination;
    bool mPaused = false;
    bool mUserCancelled = false;
    bool mDone = false;

    Transfer mTransfer = Transfer::First;
    bool mTransferEnded = true;    // the current WebKit download has reported its end
    bool mResuming = false;        // a resume was asked for and its download has not come
    bool mResumeWhenSettled = false; // resume asked while WebKit was still ending the paused transfer
    bool mResumeAnswered = false;  // the resume request has had a response
    int mResumeRetries = 0;        // requests made again after failing before any response
    std::int64_t mBase = 0;        // bytes kept before the current transfer (range parts)
    std::int64_t mTotal = -1;      // size of the whole file, -1 while unknown
    std::int64_t mTransferExpected = -1;
    std::int64_t mRangeFrom = -1;  // the byte the pending range request asks from
    std::string mETag, mLastModified;
    std::vector<pid_t> mNetworkProcesses;
    GWeakRef mWebView;             // the view that started the download
    GRef<WebKitWebView> mResumeView;
    std::vector<SignalConnection> mResumeSignals;
    std::optional<double> mLastProgressReport;
};

} // namespace orvane
