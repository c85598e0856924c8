/*
 * Holds the state of one download entry and turns reports, saved values and commands into row
 * texts, notifications and window updates. A report first stores its values and then calls
 * refreshDownloadInfo, which rebuilds the texts and pushes them to the row if one is attached. An
 * ending download also passes through downloadDidEnd, which may open the file, ask the window to
 * drop the entry or start watching the file. The watcher shares only a small FileWatch object with
 * the entry, and its reports lead back to checkFileExists on the main thread. Desktop actions go
 * through the replaceable DownloadWorkspace.
 */
#include "web/downloads/ProgressViewController.h"

#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "profile/AppStrings.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/URLExtras.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/QVDownloadRules.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace orvane {

namespace {
// Monotonic microseconds turned into seconds. Setting the system clock does not move it, so
// differences stay true durations, but the value is no date and must not be saved.
double now() { return double(g_get_monotonic_time()) / 1e6; }

// The longest time the row can tell, in seconds.
constexpr double kLongestDownloadTime = 2147483647.0;

// Borrowed, not owned: whoever sets it keeps the object alive until another one or null is set.
DownloadWorkspace* gWorkspace = nullptr;

// GLib returns null for a path it cannot turn into a URI, such as a relative one. That becomes an
// empty string, which the callers treat as failure.
std::string fileURI(const std::string& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}
} // namespace

// ---- The desktop's side ----

bool DownloadWorkspace::openFile(const std::string& path)
{
    std::string uri = fileURI(path);
    return !uri.empty() && g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

bool DownloadWorkspace::revealFile(const std::string& path)
{
    // The desktop's file manager selects the file in its folder; without one the
    // folder itself is opened.
    std::string uri = fileURI(path);
    if (uri.empty())
        return false;
    // The call blocks for up to 2000 ms. The argument format packs the null-terminated array and
    // one more string, here empty, into the pair ShowItems expects.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const gchar* uris[] = {uri.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                      "org.freedesktop.FileManager1", "ShowItems",
                                                      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                                      nullptr, nullptr);
        // g_bus_get_sync handed out a reference of its own, so it is dropped whether or not a
        // reply came.
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return true;
        }
    }
    // Reached without a session bus, or when the call failed or timed out. Success here means only
    // that the folder was opened, not that the file is selected in it.
    std::string folder = fileURI(FileUtil::dirname(path));
    return !folder.empty() && g_app_info_launch_default_for_uri(folder.c_str(), nullptr, nullptr);
}

bool DownloadWorkspace::moveToTrash(const std::string& path)
{
    // Creating the GFile does no I/O and cannot fail, so the result of g_file_trash alone decides.
    // A file that cannot be trashed stays where it is; nothing is deleted instead.
    GFile* file = g_file_new_for_path(path.c_str());
    bool ok = g_file_trash(file, nullptr, nullptr);
    g_object_unref(file);
    return ok;
}

DownloadWorkspace& DownloadWorkspace::shared()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid when no other workspace is set.
    static DownloadWorkspace fallback;
    return gWorkspace ? *gWorkspace : fallback;
}

void DownloadWorkspace::setShared(DownloadWorkspace* workspace) { gWorkspace = workspace; }

// ---- Watching the file ----

// What the folder watcher holds: it outlives the entry when a report is under
// way, and only hops to the main thread, where the entry may already be gone.
class ProgressViewController::FileWatch final : public WatchedFileDelegate, public std::enable_shared_from_this<FileWatch> {
public:
    FileWatch(ProgressViewController* owner, std::string path) : mOwner(owner), mPath(std::move(path)) {}
    std::string representedFilePath() const override { return mPath; }
    // The flag is tested twice: here to avoid a needless hop, and again on the main thread because
    // the entry may have been removed while the call was queued. The weak pointer lets a queued
    // call lapse instead of keeping the watch alive.
    void fileRemoved() override
    {
        if (mIgnore.load())
            return;
        std::weak_ptr<FileWatch> weak = shared_from_this();
        RunLoop::invokeOnMainThread([weak] {
            if (auto self = weak.lock(); self && self->mOwner && !self->mIgnore.load())
                self->mOwner->checkFileExists();
        });
    }
    ProgressViewController* mOwner; // main thread only
    std::string mPath;
    // Atomic because the main thread sets it while a report may be reading it elsewhere.
    std::atomic<bool> mIgnore{false};
};

// ---- Making ----

ProgressViewController::ProgressViewController(ProgressDlgController* window)
    : mUniqueIdentifier(getNextIdentifier())
    , mProgressWindowController(window)
{
}

ProgressViewController::ProgressViewController(const Value& dictionary, ProgressDlgController* window)
    : ProgressViewController(window)
{
    // The window pointer is already set by the delegated constructor. This matters because
    // restoring the path can register a file watch with the window.
    setProgressViewFromDictionary(dictionary);
}

// Cuts each link that could lead back here: the row, the file watch and the download. The download
// is shared and may outlive the entry, so it has to be told to forget its display.
ProgressViewController::~ProgressViewController()
{
    if (mRow)
        mRow->detachFromEntry();
    if (mFileWatch) {
        // Silenced before the owner is cleared, so a report that starts now stops at the flag and
        // one already queued finds no owner.
        mFileWatch->mIgnore = true;
        mFileWatch->mOwner = nullptr;
        if (mFileIsWatched && mProgressWindowController)
            mProgressWindowController->removeFileDelegateFromWatchList(mFileWatch);
    }
    if (mDownloader)
        mDownloader->detachDownloadDisplay();
}

std::uint32_t ProgressViewController::getNextIdentifier()
{
    // Numbers start at 0 and are handed out under the lock, so two threads cannot get the same
    // one. They repeat only after the 32-bit counter wraps.
    static std::mutex lock;
    static std::uint32_t next = 0;
    std::lock_guard<std::mutex> guard(lock);
    return next++;
}

void ProgressViewController::setRow(ProgressRow* row)
{
    mRow = row;
    if (mRow) {
        // A new row has no icon yet, and refreshDownloadInfo sends one only while this flag is
        // set. A null row just disconnects the display.
        mRefreshIcon = true;
        mRow->updateToolTip(URIUtils::unescapedURI(mSourceURL));
        refreshDownloadInfo();
    }
}

// ---- The download's reports ----

void ProgressViewController::setDownloadListener(std::shared_ptr<QVDownloader> downloader)
{
    if (downloader != mDownloader)
        mDownloader = std::move(downloader);
}

void ProgressViewController::setSourceURL(const std::string& url)
{
    // Never keep "user:password@" of an address, on screen or in the list file.
    mSourceURL = QVDownloadRules::sourceURLWithoutUserInfo(url);
    if (mRow)
        mRow->updateToolTip(URIUtils::unescapedURI(mSourceURL));
}

void ProgressViewController::setDestinationPath(const std::string& path)
{
    mDestPath = path;
    // While the download runs, only the path is stored; downloadDidEnd sets up the watch later.
    // Entries restored from a dictionary are already done and get theirs here.
    if (mDownloadDone)
        setupFileSystemNotification();
}

void ProgressViewController::onStartDownload(bool isFileSave)
{
    // Stored before anything else because launchFileIfAppropriate reads it at the end: a file save
    // is not opened automatically.
    mIsFileSave = isFileSave;
    downloadDidStart();
    if (mProgressWindowController)
        mProgressWindowController->didStartDownload(this);
}

void ProgressViewController::onEndDownload(bool success, const std::optional<Error>& error)
{
    // Both flags must be set before downloadDidEnd, since the status text, the automatic opening,
    // the notification and the removal from the list all depend on them. A cancelled download
    // usually carries both, and the cancel wins in the text.
    mDownloadFailed = !success;
    if (error && QVDownloadRules::isUserCancelled(*error))
        mUserCancelled = true;
    mLastError = error;
    downloadDidEnd();
    if (mProgressWindowController)
        mProgressWindowController->didEndDownload(this, success, error);
}

void ProgressViewController::onDownloadInterrupted(const Error& error)
{
    // The entry is not marked done or failed, so it stays active and can still be resumed or
    // cancelled.
    mLastError = error;
    mRefreshIcon = true;
    refreshDownloadInfo();
    if (mProgressWindowController)
        mProgressWindowController->didInterruptDownload(this, error);
}

void ProgressViewController::setProgressTo(std::int64_t received, std::int64_t total)
{
    mCurrentProgress = received;
    mDownloadSize = total;
    // A total of 0 or less counts as unknown and is passed on as -1. The texts are not rebuilt for
    // each report, only when the paused state differs from the one last shown.
    if (mRow)
        mRow->updateProgress(received, total < 1 ? -1 : total);
    // A resumed transfer reports its first progress when it starts to run.
    if (isPaused() != mWasPaused)
        refreshDownloadInfo();
}

void ProgressViewController::displayWillBeRemoved()
{
    mIsBeingRemoved = true;
    // Silenced before unsubscribing, so a removal report already on its way is dropped too.
    if (mFileWatch)
        mFileWatch->mIgnore = true;
    if (mFileIsWatched)
        unsubscribeFileSystemNotification();
}

void ProgressViewController::appWillTerminate()
{
    if (mDownloader) {
        // Detached before the reference is let go, because another owner may keep the download
        // running. Afterwards isPaused answers false and the commands no longer reach a download.
        mDownloader->detachDownloadDisplay();
        mDownloader.reset();
    }
}

void ProgressViewController::downloadDidStart()
{
    // Elapsed time and rate are measured from here. It is set before the refresh so that the first
    // status text already uses the new start.
    mStartTime = now();
    refreshDownloadInfo();
    NotificationCenter::defaultCenter().post(kDownloadStartedNotification, this,
                                             Value::dictionary({{kDownloadNotificationFilenameKey, mDestPath}}));
}

void ProgressViewController::downloadDidEnd()
{
    // A second end report changes nothing, so the file is not opened twice and no second
    // notification goes out.
    if (mDownloadDone)
        return;
    mDownloadDone = true;
    // Fixed once at the end: a start at 100.0 and an end at 112.5 give 12.5 seconds. A download
    // that never reported a start gets 0.
    mDownloadTime = mStartTime ? std::max(0.0, now() - *mStartTime) : 0;
    mRefreshIcon = true;
    // refreshDownloadInfo tells the row of a state change only when pausing changed, so the switch
    // to the ended look is announced here.
    if (mRow)
        mRow->stateChanged();
    refreshDownloadInfo();
    launchFileIfAppropriate();
    // Only a success can be removed by policy. A success that stays in the list gets a file watch;
    // a failed download does not.
    if (shouldRemoveFromDownloadList()) {
        if (mProgressWindowController) {
            // Announced below; the entry stays alive until the current event is handled.
            postEndNotification();
            mProgressWindowController->removeDownload(this, false);
            return;
        }
    } else if (!mDownloadFailed) {
        setupFileSystemNotification();
    }
    postEndNotification();
}

void ProgressViewController::postEndNotification()
{
    // Cancelling is the user's own act, so observers hear neither of a failure nor of a
    // completion.
    if (mUserCancelled)
        return;
    NotificationCenter::defaultCenter().post(mDownloadFailed ? kDownloadFailedNotification : kDownloadCompleteNotification, this,
                                             Value::dictionary({{kDownloadNotificationFilenameKey, mDestPath},
                                                                {kDownloadNotificationTimeElapsedKey, mDownloadTime}}));
}

void ProgressViewController::launchFileIfAppropriate()
{
    if (mIsFileSave || mUserCancelled || mDownloadFailed)
        return;
    bool ok = false;
    // A preference that cannot be read counts as off, so opening needs an explicit yes.
    if (!PreferenceManager::sharedInstance().getBooleanPref(kParunPrefAutoOpenDownloads, &ok) || !ok)
        return;
    // Programs, scripts and desktop launchers are never started on their own.
    if (!QVDownloadRules::mayOpenAutomatically(mDestPath))
        return;
    DownloadWorkspace::shared().openFile(mDestPath);
}

bool ProgressViewController::shouldRemoveFromDownloadList() const
{
    // This says only that no failure or cancel has been recorded so far, which is also true of a
    // running download. The answer is meaningful once the download has ended.
    if (!hasSucceeded())
        return false;
    bool ok = false;
    std::int32_t policy = PreferenceManager::sharedInstance().getIntPref(kParunPrefDownloadCleanupPolicy, &ok);
    // An unreadable policy falls back to removing successful downloads.
    return (ok ? policy : kRemoveDownloadsOnSuccess) == kRemoveDownloadsOnSuccess;
}

// An entry without a download, such as one restored from a dictionary, is never paused.
bool ProgressViewController::isPaused() const { return mDownloader && mDownloader->isDownloadPaused(); }

void ProgressViewController::setSelected(bool selected)
{
    if (selected == mIsSelected)
        return;
    mIsSelected = selected;
    if (mRow)
        mRow->selectionChanged();
}

// ---- Texts ----

std::string ProgressViewController::formatBytes(float bytes)
{
    char number[64];
    // Written as a negated comparison so that NaN is caught along with negative values; an unknown
    // size of -1 thus shows as "?".
    if (!(bytes >= 0) || std::isinf(bytes))
        return "?";
    if (bytes >= 1073741824.0f) {
        std::snprintf(number, sizeof number, "%.1f", double(bytes) / 1073741824.0);
        return std::string(number) + " " + AppStrings::text("GigabytesDownloadLabel");
    }
    if (bytes >= 1048576.0f) {
        std::snprintf(number, sizeof number, "%.1f", double(bytes) / 1048576.0);
        return std::string(number) + " " + AppStrings::text("MegabytesDownloadLabel");
    }
    // Units step by 1024, so 1536 bytes give 1.5 kilobytes. The unit is chosen before rounding:
    // 1048575 bytes stay below the next step and show as 1024.0 kilobytes.
    if (bytes >= 1024.0f) {
        std::snprintf(number, sizeof number, "%.1f", double(bytes) / 1024.0);
        return std::string(number) + " " + AppStrings::text("KilobytesDownloadLabel");
    }
    std::snprintf(number, sizeof number, "%d", int(bytes));
    return std::string(number) + " " + AppStrings::text("BytesDownloadLabel");
}

// Hours appear only when needed: 3725 gives "1:" and leaves 125, which adds "02:05", while 59
// gives "00:59". Negative input shows as "00:00".
std::string ProgressViewController::formatTime(int seconds)
{
    std::string out;
    int n = std::max(0, seconds);
    char part[32];
    if (n >= 3600) {
        std::snprintf(part, sizeof part, "%d:", n / 3600);
        out += part;
        n %= 3600;
    }
    std::snprintf(part, sizeof part, "%02d:%02d", n / 60, n % 60);
    return out + part;
}

std::string ProgressViewController::formatFuzzyTime(int n)
{
    // The limits lie a little above the numbers shown, so 6 seconds still reads as 5 and 12 as 10.
    // Negative input lands here too.
    if (n < 7)
        return AppStrings::format("UnderSec", {"5"});
    if (n < 13)
        return AppStrings::format("UnderSec", {"10"});
    if (n < 60)
        return AppStrings::format("UnderMin", {});
    if (n < 120)
        return AppStrings::format("AboutMin", {});
    // Whole units are rounded down: 179 seconds become 2 minutes and 7200 become 2 hours.
    if (n < 3600)
        return AppStrings::format("AboutMins", {std::to_string(n / 60)});
    if (n < 7200)
        return AppStrings::format("AboutHour", {});
    return AppStrings::format("AboutHours", {std::to_string(n / 3600)});
}

void ProgressViewController::refreshDownloadInfo()
{
    mFilenameText = FileUtil::basename(mDestPath);
    if (mRefreshIcon) {
        // While the download runs, the destination need not exist yet, so the path is accepted as
        // it is. The disk is asked only after the end.
        bool known = !mDownloadDone || FileUtil::fileExists(mDestPath);
        mShowsUnknownIcon = !known;
        if (mRow)
            mRow->updateFileIcon(known ? mDestPath : std::string());
        // Cleared even when no row was there to take the icon; setRow sets it again for a later
        // row.
        mRefreshIcon = false;
    }
    std::string timeLeft;
    if (mDownloadDone) {
        if (mUserCancelled) {
            mStatusText = AppStrings::text("DownloadCancelled");
        } else if (mDownloadFailed) {
            mStatusText = AppStrings::text("DownloadInterrupted");
        } else {
            // A finished transfer whose total was never known takes its size from the disk. Both
            // numbers are set alike because a saved entry whose numbers differ is read back as
            // cancelled.
            if (mDownloadSize < 0) {
                std::int64_t size = QVDownloadRules::fileSize(mDestPath);
                if (size >= 0)
                    mDownloadSize = mCurrentProgress = size;
            }
            // Clamped before the cast, since converting a double beyond the range of int is
            // undefined.
            mStatusText = AppStrings::format("DownloadCompleted",
                                             {formatTime(int(std::clamp(mDownloadTime, 0.0, kLongestDownloadTime))), formatBytes(float(mDownloadSize))});
        }
    } else if (isPaused()) {
        mStatusText = AppStrings::format("DownloadPausedStatusString",
                                         {formatBytes(float(mCurrentProgress)), mDownloadSize < 1 ? "?" : formatBytes(float(mDownloadSize))});
    } else {
        // The rate is the average since the start, not the momentary speed. Without a start time,
        // elapsed is 0, so the rate is 0 and the time left reads as still being calculated.
        double elapsed = mStartTime ? now() - *mStartTime : 0;
        double rate = QVDownloadRules::transferRate(mCurrentProgress, elapsed);
        mStatusText = AppStrings::format("DownloadStatusString", {formatBytes(float(mCurrentProgress)),
                                                                   mDownloadSize < 1 ? "?" : formatBytes(float(mDownloadSize)),
                                                                   formatBytes(float(rate))});
        auto left = QVDownloadRules::secondsLeft(mCurrentProgress, mDownloadSize, elapsed);
        timeLeft = left ? formatFuzzyTime(*left) : AppStrings::text("DownloadCalculatingString");
    }
    mTimeLeftText = timeLeft;
    bool paused = isPaused();
    const bool stateChanged = paused != mWasPaused;
    if (mRow) {
        // The row rebuilds its parts on this call, so it comes before the texts, which then land
        // in the new parts.
        if (stateChanged)
            mRow->stateChanged();
        mRow->updateFilename(mFilenameText);
        mRow->updateStatus(mStatusText);
        mRow->updateTimeRemaining(mTimeLeftText);
    }
    // Updated before the window is told, so a refresh made from within its handler sees no further
    // change and does not announce it again.
    mWasPaused = paused;
    // The window's commands follow the entries' states.
    if (stateChanged && mProgressWindowController)
        mProgressWindowController->downloadStateChanged(this);
}

// ---- The saved form ----

Value ProgressViewController::downloadInfoDictionary() const
{
    // Failure and cancel flags are not written. What survives is the gap between the two byte
    // counts: 400 received of 1000 comes back as a cancelled entry.
    return Value::dictionary({{"destPath", mDestPath},
                              {"sourceURL", QVDownloadRules::sourceURLWithoutUserInfo(mSourceURL)},
                              {"downloadSize", Value(std::int64_t(mDownloadSize))},
                              {"currentProgress", Value(std::int64_t(mCurrentProgress))},
                              {"downloadTime", Value(double(mDownloadTime))},
                              {"isSelected", Value(mIsSelected)}});
}

void ProgressViewController::setProgressViewFromDictionary(const Value& d)
{
    // Must come first: setDestinationPath watches the file only for an entry that is done.
    mDownloadDone = true;
    setDestinationPath(d.get("destPath").asString());
    setSourceURL(d.get("sourceURL").asString());
    // Numbers of the file are held to what an entry can be: a total below -1
    // reads as unknown, received bytes and times are never negative, and a time
    // is at most what the row can show.
    mDownloadSize = std::max<std::int64_t>(-1, d.get("downloadSize").asInteger(0));
    mCurrentProgress = std::max<std::int64_t>(0, d.get("currentProgress").asInteger(0));
    mDownloadTime = std::clamp(d.get("downloadTime").asReal(0), 0.0, kLongestDownloadTime);
    mIsSelected = d.get("isSelected").asBool(false);
    // Unequal counts mark an incomplete download, so one that had failed also returns as
    // cancelled. An unknown total of -1 never equals the received bytes, which are at least 0.
    if (mDownloadSize != mCurrentProgress)
        mUserCancelled = true;
    mRefreshIcon = true;
    refreshDownloadInfo();
}

// ---- The file ----

void ProgressViewController::checkFileExists()
{
    if (mDestPath.empty())
        return;
    bool exists = FileUtil::fileExists(mDestPath);
    // Only a change has any effect, so repeated calls are cheap. The field starts out false, so
    // finding the file for the first time counts as a change and redraws the icon.
    if (exists != mFileExists) {
        mFileExists = exists;
        mRefreshIcon = true;
        refreshDownloadInfo();
        if (mProgressWindowController && mProgressWindowController->existingWindow())
            mProgressWindowController->existingWindow()->revalidateToolbar();
    }
}

void ProgressViewController::setupFileSystemNotification()
{
    // Brings mFileExists up to date before it is used below; a missing file is not watched. The
    // other flag keeps the same watch from being added twice.
    checkFileExists();
    if (mFileExists && !mFileIsWatched && mProgressWindowController) {
        if (!mFileWatch)
            mFileWatch = std::make_shared<FileWatch>(this, mDestPath);
        mProgressWindowController->addFileDelegateToWatchList(mFileWatch);
        mFileIsWatched = true;
    }
}

void ProgressViewController::unsubscribeFileSystemNotification()
{
    if (mProgressWindowController && mFileWatch)
        mProgressWindowController->removeFileDelegateFromWatchList(mFileWatch);
    // The FileWatch object is kept, so a later setup registers the same one again.
    mFileIsWatched = false;
}

// ---- Commands ----

void ProgressViewController::cancel()
{
    if (mUserCancelled || mDownloadDone)
        return;
    // Set before the download is called, so an end reported from inside that call already counts
    // as a cancel. The entry becomes done only when that end arrives.
    mUserCancelled = true;
    if (mDownloader)
        mDownloader->cancelDownload();
}

void ProgressViewController::pause()
{
    if (mUserCancelled || mDownloadDone || !mDownloader)
        return;
    mDownloader->pauseDownload();
    mRefreshIcon = true;
    // Shows the paused state at once if the download already reports it; otherwise a later refresh
    // picks it up.
    refreshDownloadInfo();
}

void ProgressViewController::resume()
{
    if (mUserCancelled || mDownloadDone)
        return;
    mRefreshIcon = true;
    if (mDownloader)
        mDownloader->resumeDownload();
    refreshDownloadInfo();
}

void ProgressViewController::remove()
{
    if (mProgressWindowController)
        mProgressWindowController->removeDownload(this, false);
}

void ProgressViewController::reveal()
{
    // The file may have vanished since the last look, so the disk is asked again before acting. A
    // missing file and a failed desktop call both end in the beep.
    checkFileExists();
    if (!mFileExists || !DownloadWorkspace::shared().revealFile(mDestPath))
        DownloadWorkspace::shared().beep();
}

void ProgressViewController::open()
{
    checkFileExists();
    if (!mFileExists || !DownloadWorkspace::shared().openFile(mDestPath))
        DownloadWorkspace::shared().beep();
}

bool ProgressViewController::deleteFile()
{
    checkFileExists();
    if (mFileExists && DownloadWorkspace::shared().moveToTrash(mDestPath)) {
        // Checked again so that the entry knows at once that the file is gone, without waiting for
        // the watcher. The entry itself stays in the list.
        checkFileExists();
        return true;
    }
    checkFileExists();
    DownloadWorkspace::shared().beep();
    return false;
}

void ProgressViewController::copySourceURL()
{
    auto pasteboard = Pasteboard::generalPasteboard();
    pasteboard->declareTypes({kPasteboardTypeString}, nullptr);
    // The stored form is copied with its escapes intact, while the tooltip shows the unescaped
    // one.
    pasteboard->setString(mSourceURL, kPasteboardTypeString);
}

void ProgressViewController::updateSelectionWithBehavior(int behavior)
{
    if (mProgressWindowController)
        mProgressWindowController->updateSelectionOfDownload(this, behavior);
}

void ProgressViewController::openSelectedDownloads()
{
    if (mProgressWindowController)
        mProgressWindowController->open();
}

void ProgressViewController::cancelSelectedDownloads()
{
    if (mProgressWindowController)
        mProgressWindowController->cancel();
}

// Answers from stored state without touching the disk, so mFileExists is as fresh as the last
// check. An action not named here, such as "copySourceURL:", is allowed.
bool ProgressViewController::shouldAllowAction(const std::string& action) const
{
    if (action == "remove:")
        return !isActive();
    if (action == "open:")
        return !isActive() && !isCanceled() && mFileExists;
    if (action == "reveal:")
        return !isCanceled() && mFileExists;
    if (action == "cancel:")
        return isActive() && !isCanceled();
    if (action == "pause:")
        return isActive() && !isPaused();
    if (action == "resume:")
        return isActive() && isPaused();
    if (action == "deleteDownloads:")
        return !isActive() && mFileExists;
    return true;
}

std::vector<ProgressViewController::MenuItem> ProgressViewController::contextualMenu() const
{
    return {{"dlRevealCMLabel", "reveal:"},
            {"dlCancelCMLabel", "cancel:"},
            {isPaused() ? "dlResumeCMLabel" : "dlPauseCMLabel", isPaused() ? "resume:" : "pause:"},
            {"dlRemoveCMLabel", "remove:"},
            {"dlOpenCMLabel", "open:"},
            {"dlTrashCMLabel", "deleteDownloads:"},
            {"", ""},
            {"dlCopySourceURLCMLabel", "copySourceURL:", true}};
}

void ProgressViewController::setStartTimeForTesting(double secondsAgo) { mStartTime = now() - secondsAgo; }

} // namespace orvane
