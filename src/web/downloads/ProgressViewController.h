#pragma once
// One line of the download window: a running, paused or ended download, or an
// entry loaded from "downloads.plist". It is the display its download reports
// to and it keeps that download; it formats the row's texts, saves itself to and
// restores itself from a dictionary, carries out the per-entry commands and
// watches its file through the window's folder watcher. The row on screen
// (`ProgressRow`) only shows what it is told.

#include "platform/Value.h"
#include "web/downloads/FileChangeWatcher.h"
#include "web/downloads/QVDownloadProtocols.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProgressDlgController;

// What the entry tells its row on screen.
class ProgressRow {
public:
    virtual ~ProgressRow() = default;
    virtual void updateFilename(const std::string& text) = 0;
    virtual void updateStatus(const std::string& text) = 0;
    virtual void updateTimeRemaining(const std::string& text) = 0;
    // The file's icon; an empty path asks for "unknown_file_icon".
    virtual void updateFileIcon(const std::string& path) = 0;
    // A negative maximum leaves the bar indeterminate.
    virtual void updateProgress(std::int64_t value, std::int64_t maximum) = 0;
    virtual void updateToolTip(const std::string& text) = 0;
    virtual void selectionChanged() = 0;
    // The running and the ended look (the row rebuilds its parts).
    virtual void stateChanged() = 0;
    // The entry is going: the row must not reach it any more.
    virtual void detachFromEntry() = 0;
};

// What the desktop does with downloaded files. The default uses GIO and the
// desktop's file manager; tests put a recording one in its place.
class DownloadWorkspace {
public:
    virtual ~DownloadWorkspace() = default;
    virtual bool openFile(const std::string& path);
    virtual bool revealFile(const std::string& path);
    virtual bool moveToTrash(const std::string& path);
    virtual void beep() {}
    static DownloadWorkspace& shared();
    static void setShared(DownloadWorkspace* workspace); // nullptr: the default
};

// Notification names and keys for outside observers.
inline constexpr const char* kDownloadStartedNotification = "DownloadStartedNotification";
inline constexpr const char* kDownloadCompleteNotification = "DownloadCompleteNotification";
inline constexpr const char* kDownloadFailedNotification = "DownloadFailedNotification";
inline constexpr const char* kDownloadNotificationFilenameKey = "DownloadNotificationFilenameKey";
inline constexpr const char* kDownloadNotificationTimeElapsedKey = "DownloadNotificationTimeElapsedKey";

class ProgressViewController final : public QVDownloadProgressDisplay {
public:
    explicit ProgressViewController(ProgressDlgController* window);
    ProgressViewController(const Value& dictionary, ProgressDlgController* window);
    ~ProgressViewController() override;
    ProgressViewController(const ProgressViewController&) = delete;
    ProgressViewController& operator=(const ProgressViewController&) = delete;

    // The download's reports.
    void onStartDownload(bool isFileSave) override;
    void onEndDownload(bool success, const std::optional<Error>& error) override;
    void setProgressTo(std::int64_t received, std::int64_t total) override;
    void setDownloadListener(std::shared_ptr<QVDownloader> downloader) override;
    void setSourceURL(const std::string& url) override;
    std::string sourceURL() const override { return mSourceURL; }
    void setDestinationPath(const std::string& path) override;
    std::string destinationPath() const override { return mDestPath; }
    void displayWillBeRemoved() override;
    void onDownloadInterrupted(const Error& error) override;

    void setRow(ProgressRow* row);
    ProgressRow* row() const { return mRow; }

    // Queries.
    bool isActive() const { return !mDownloadDone; }
    bool isCanceled() const { return mUserCancelled; }
    bool isSelected() const { return mIsSelected; }
    void setSelected(bool selected);
    bool isPaused() const;
    bool isDownloadDone() const { return mDownloadDone; }
    bool fileExists() const { return mFileExists; }
    bool hasSucceeded() const { return !mDownloadFailed && !mUserCancelled; }
    std::uint32_t uniqueIdentifier() const { return mUniqueIdentifier; }
    bool shouldRemoveFromDownloadList() const;
    bool shouldAllowAction(const std::string& action) const;
    std::int64_t currentProgress() const { return mCurrentProgress; }
    std::int64_t downloadSize() const { return mDownloadSize; }
    const std::optional<Error>& lastError() const { return mLastError; }
    struct MenuItem {
        std::string titleKey;
        std::string action;
        bool targetsEntry = false; // else the window, which validates it
    };
    // The row's context menu; an empty action is a separator.
    std::vector<MenuItem> contextualMenu() const;
    Value downloadInfoDictionary() const;

    // Texts last shown (for the row and for tests).
    const std::string& filenameText() const { return mFilenameText; }
    const std::string& statusText() const { return mStatusText; }
    const std::string& timeLeftText() const { return mTimeLeftText; }
    bool showsUnknownIcon() const { return mShowsUnknownIcon; }

    // Commands.
    void cancel();
    void pause();
    void resume();
    void remove();
    void reveal();
    void open();
    void copySourceURL();
    bool deleteFile();
    void updateSelectionWithBehavior(int behavior);
    void openSelectedDownloads();
    void cancelSelectedDownloads();

    void refreshDownloadInfo();
    void checkFileExists();

    // The application is going: the download is let go, so nothing reaches the entry.
    void appWillTerminate();

    static std::string formatTime(int seconds);
    static std::string formatFuzzyTime(int seconds);
    static std::string formatBytes(float bytes);
    static std::uint32_t getNextIdentifier();

    // Used by tests: pretends the download started this many seconds ago.
    void setStartTimeForTesting(double secondsAgo);

private:
    class FileWatch;
    void downloadDidStart();
    void downloadDidEnd();
    void launchFileIfAppropriate();
    void setupFileSystemNotification();
    void unsubscribeFileSystemNotification();
    void setProgressViewFromDictionary(const Value& dictionary);
    void postEndNotification();

    ProgressRow* mRow = nullptr;
    std::uint32_t mUniqueIdentifier;
    bool mIsFileSave = false;
    bool mUserCancelled = false;
    bool mDownloadFailed = false;
    bool mDownloadDone = false;
    bool mRefreshIcon = true;
    bool mFileExists = false;
    bool mFileIsWatched = false;
    bool mIsBeingRemoved = false;
    bool mIsSelected = false;
    bool mWasPaused = false;
    double mDownloadTime = 0;
    std::int64_t mCurrentProgress = 0;
    std::int64_t mDownloadSize = -1;
    std::string mSourceURL;
    std::string mDestPath;
    std::optional<double> mStartTime; // monotonic seconds
    std::shared_ptr<QVDownloader> mDownloader;
    ProgressDlgController* mProgressWindowController;
    std::shared_ptr<FileWatch> mFileWatch;
    std::optional<Error> mLastError;
    std::string mFilenameText, mStatusText, mTimeLeftText;
    bool mShowsUnknownIcon = false;
};

} // namespace orvane
