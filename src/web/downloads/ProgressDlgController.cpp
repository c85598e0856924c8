/*
 * Runs the download list: it owns the entries, the window, the folder watcher and the refresh
 * timer, and keeps the list in downloads.plist. Entries report their start, end or interruption
 * here, and the controller updates window, selection and timer and saves. Commands from toolbar
 * and keyboard act on the entries whose selected flag is set. The window is made on demand and may
 * be missing, so its users test for it. Saves normally go through a background writer; at quit
 * they are written directly once the writer is idle. Delayed calls check mAlive before they touch
 * the controller.
 */
#include "web/downloads/ProgressDlgController.h"

#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
// Made once and never destroyed at exit: its window and watcher must not outlive GTK.
std::unique_ptr<ProgressDlgController>& sharedPointer()
{
    static auto* shared = new std::unique_ptr<ProgressDlgController>();
    return *shared;
}

ProgressDlgController::WindowFactory& windowFactory()
{
    static ProgressDlgController::WindowFactory factory;
    return factory;
}

// A preference that counts as YES when it cannot be read.
bool boolPrefOrYes(const char* key)
{
    bool ok = false;
    bool value = PreferenceManager::sharedInstance().getBooleanPref(key, &ok);
    return !ok || value;
}
} // namespace

ProgressDlgController& ProgressDlgController::sharedDownloadController()
{
    auto& shared = sharedPointer();
    if (!shared) {
        // The pointer is set before the list is loaded, so code that asks for the shared
        // controller during loading finds this one instead of making another.
        shared = std::make_unique<ProgressDlgController>();
        shared->loadProgressViewControllers();
    }
    return *shared;
}

// Creates nothing: null until sharedDownloadController was first called, and again after a reset.
ProgressDlgController* ProgressDlgController::existingSharedDownloadController() { return sharedPointer().get(); }

// Takes effect when window() next has to make a window; one that exists stays.
void ProgressDlgController::setWindowFactory(WindowFactory factory) { windowFactory() = std::move(factory); }

void ProgressDlgController::resetForTesting() { sharedPointer().reset(); }

ProgressDlgController::ProgressDlgController()
    : mToolbarItems(kToolbarIdentifier, toolbarAllowedItemIdentifiers(), toolbarDefaultItemIdentifiers())
    , mFileChangeWatcher(std::make_unique<FileChangeWatcher>())
{
    mToolbarItems.load();
}

ProgressDlgController::~ProgressDlgController()
{
    // A save under way is finished first: nothing handed over is lost.
    mWriter.reset();
    *mAlive = false;
    // Comes after the writer's end, because a failed save can queue a retry through
    // noteSaveResult. mAlive, false by now, makes a delayed call that still runs do nothing.
    RunLoop::cancelPreviousPerformRequests(this);
    killDownloadTimer();
    // Entries leave before the watcher and the window they refer to.
    mDeparting.clear();
    mProgressViewControllers.clear();
    mWindow.reset();
}

// Null when no factory is set or the factory gives nothing; the next call then tries again.
ProgressDlgWindow* ProgressDlgController::window()
{
    if (!mWindow && windowFactory())
        mWindow = windowFactory()(*this);
    return mWindow.get();
}

void ProgressDlgController::showWindow()
{
    if (ProgressDlgWindow* w = window())
        w->showWindow(true);
}

void ProgressDlgController::toggleWindow()
{
    // A window that is visible but not the key one is brought forward instead of closed.
    if (mWindow && mWindow->isVisible() && mWindow->isKeyWindow())
        mWindow->close();
    else
        showWindow();
}

bool ProgressDlgController::isKeyWindow() const { return mWindow && mWindow->isVisible() && mWindow->isKeyWindow(); }

void ProgressDlgController::beep()
{
    if (mWindow)
        mWindow->beep();
    else
        DownloadWorkspace::shared().beep();
}

// ---- Entries ----

QVDownloadProgressDisplay* ProgressDlgController::createProgressDisplay()
{
    // The list holds the entries by pointer, so the returned address stays valid when the vector
    // grows or entries before it are removed.
    mProgressViewControllers.push_back(std::make_unique<ProgressViewController>(this));
    return mProgressViewControllers.back().get();
}

ProgressViewController* ProgressDlgController::progressViewControllerAtIndex(size_t index) const
{
    return index < mProgressViewControllers.size() ? mProgressViewControllers[index].get() : nullptr;
}

ProgressViewController* ProgressDlgController::downloadWithIdentifier(std::uint32_t identifier) const
{
    for (const auto& e : mProgressViewControllers)
        if (e->uniqueIdentifier() == identifier)
            return e.get();
    return nullptr;
}

std::optional<size_t> ProgressDlgController::indexOf(const ProgressViewController* entry) const
{
    for (size_t i = 0; i < mProgressViewControllers.size(); ++i)
        if (mProgressViewControllers[i].get() == entry)
            return i;
    return std::nullopt;
}

std::vector<ProgressViewController*> ProgressDlgController::selectedProgressViewControllers() const
{
    std::vector<ProgressViewController*> out;
    for (const auto& e : mProgressViewControllers)
        if (e->isSelected())
            out.push_back(e.get());
    return out;
}

int ProgressDlgController::numDownloadsInProgress() const
{
    return int(std::count_if(mProgressViewControllers.begin(), mProgressViewControllers.end(), [](const auto& e) { return e->isActive(); }));
}

// An entry that is not on the list is ignored, so a second call for the same one does nothing.
// Callers that remove several pass suppressRedraw and rebuild the window once at the end. The
// selection pivot is not adjusted here; that is left to the callers.
void ProgressDlgController::removeDownload(ProgressViewController* entry, bool suppressRedraw)
{
    auto index = indexOf(entry);
    if (!index)
        return;
    entry->displayWillBeRemoved();
    // The entry may be the caller: it stays alive until the current event is handled.
    mDeparting.push_back(std::move(mProgressViewControllers[*index]));
    // The move left a null pointer in this slot, and the other loops use the entries without a
    // test, so the slot goes at once.
    mProgressViewControllers.erase(mProgressViewControllers.begin() + long(*index));
    // A weak pointer, so that the waiting call does not keep the flag alive by itself and can tell
    // when the controller has gone.
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::performAfterDelay(this, 0, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            mDeparting.clear();
    }, "departing");
    if (mProgressViewControllers.empty())
        killDownloadTimer();
    if (!suppressRedraw)
        rebuildViews();
}

void ProgressDlgController::rebuildViews()
{
    if (mWindow)
        mWindow->rebuildViews();
}

void ProgressDlgController::addFileDelegateToWatchList(const std::shared_ptr<WatchedFileDelegate>& delegate)
{
    mFileChangeWatcher->addWatchedFileDelegate(delegate);
}

void ProgressDlgController::removeFileDelegateFromWatchList(const std::shared_ptr<WatchedFileDelegate>& delegate)
{
    mFileChangeWatcher->removeWatchedFileDelegate(delegate);
}

// ---- From entries ----

void ProgressDlgController::didStartDownload(ProgressViewController* entry)
{
    // Both preferences count as YES when unreadable. With opening on and focusing off, a hidden
    // window is shown by showWindow(false) and a visible one is left as it is.
    if (boolPrefOrYes(kParunPrefOpenDownloadManagerOnDownload)) {
        if (ProgressDlgWindow* w = window()) {
            if (boolPrefOrYes(kParunPrefFocusDownloadManagerOnDownload))
                w->showWindow(true);
            else if (!w->isVisible())
                w->showWindow(false);
        }
    }
    rebuildViews();
    // Needed with each start, because setDownloadProgress ends the timer once no download is
    // active.
    setupDownloadTimer();
    // Behavior 0 makes the new entry the sole selected one and the start of a later range.
    updateSelectionOfDownload(entry, 0);
    if (auto index = indexOf(entry); index && mWindow)
        mWindow->scrollIntoView(*index);
    // On the list from its start: a crash before its end keeps the entry (and
    // with it the part that arrived).
    saveDownloadListInBackground();
}

void ProgressDlgController::didEndDownload(ProgressViewController* entry, bool success, const std::optional<Error>& error)
{
    rebuildViews();
    if (mWindow)
        mWindow->revalidateToolbar();
    if (success) {
        // While the quit question is open the window must stay, so the closing is just noted;
        // allowTerminate makes up for it if the program goes on running.
        if (mAwaitingTermination)
            mShouldCloseWindow = true;
        else
            maybeCloseWindow();
    } else if (error && !QVDownloadRules::isUserCancelled(*error)) {
        // A download the user cancelled is no failure to report, so it gets no sheet.
        showErrorSheetForDownload(entry, *error);
    }
    saveDownloadListInBackground();
}

void ProgressDlgController::didInterruptDownload(ProgressViewController* entry, const Error& error)
{
    rebuildViews();
    if (mWindow)
        mWindow->revalidateToolbar();
    // Unlike didEndDownload there is no success to handle here, so the window is not closed.
    if (!QVDownloadRules::isUserCancelled(error))
        showErrorSheetForDownload(entry, error);
    saveDownloadListInBackground();
}

void ProgressDlgController::downloadStateChanged(ProgressViewController*)
{
    if (mWindow)
        mWindow->revalidateToolbar();
}

void ProgressDlgController::maybeCloseWindow()
{
    if (numDownloadsInProgress() > 0 || !mWindow || mWindow->hasAttachedSheet())
        return;
    // An unreadable preference means no here, the opposite of boolPrefOrYes: the window stays open
    // unless closing was clearly chosen.
    bool ok = false;
    bool close = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefCloseDownloadManagerWhenDone, &ok);
    if (ok && close)
        mWindow->close();
}

void ProgressDlgController::showErrorSheetForDownload(ProgressViewController* entry, const Error& error)
{
    // entry may be null; the text is then made with an empty path.
    QVDownloadRules::ErrorText text = QVDownloadRules::errorSheetText(error, entry ? entry->destinationPath() : std::string());
    if (text.logged)
        Log::message("Download failure: %s", error.description().c_str());
    // window() makes the window if need be, so an error shows even when the preference kept it
    // from opening at the start.
    if (ProgressDlgWindow* w = window())
        w->showErrorSheet(text);
}

// ---- Selection ----

void ProgressDlgController::updateSelectionOfDownload(ProgressViewController* entry, int behavior)
{
    // Behavior 0 selects this entry alone, 1 toggles it, 2 selects the range between the pivot and
    // it. mSelectionPivotIndex is the fixed end of such a range, -1 when there is none.
    auto index = indexOf(entry);
    auto deselectAll = [&] {
        for (auto& e : mProgressViewControllers)
            e->setSelected(false);
    };
    // An entry not on the list, null included, clears the selection with behavior 0 and changes
    // nothing otherwise.
    if (!index) {
        if (behavior == 0) {
            deselectAll();
            mSelectionPivotIndex = -1;
        }
        return;
    }
    long i = long(*index);
    bool anySelected = !selectedProgressViewControllers().empty();
    switch (behavior) {
    case 0:
        deselectAll();
        entry->setSelected(true);
        mSelectionPivotIndex = i;
        break;
    case 1:
        // Switching off the pivot's own entry drops the pivot, and switching on the first entry of
        // an empty selection sets it. In other cases it stays, so a later range still starts from
        // the old place.
        if (entry->isSelected() && i == mSelectionPivotIndex)
            mSelectionPivotIndex = -1;
        else if (!entry->isSelected() && !anySelected)
            mSelectionPivotIndex = i;
        entry->setSelected(!entry->isSelected());
        break;
    case 2:
        if (mSelectionPivotIndex < 0 || !anySelected) {
            mSelectionPivotIndex = i;
        } else {
            deselectAll();
            // With the pivot at 4 and a click on 1, entries 1 to 4 are selected. The pivot remains
            // 4, so a following click on 6 selects 4 to 6.
            long lo = std::min(mSelectionPivotIndex, i), hi = std::max(mSelectionPivotIndex, i);
            // The test against count() covers a pivot that lies past the end after entries were
            // removed.
            for (long k = lo; k <= hi && k < long(count()); ++k)
                mProgressViewControllers[size_t(k)]->setSelected(true);
        }
        break;
    default:
        break;
    }
    if (mWindow)
        mWindow->revalidateToolbar();
}

void ProgressDlgController::selectAll()
{
    for (auto& e : mProgressViewControllers)
        e->setSelected(true);
    if (mWindow)
        mWindow->revalidateToolbar();
}

// The pivot is left alone; updateSelectionOfDownload does not use an old one while nothing is
// selected.
void ProgressDlgController::deselectDownloads(const std::vector<ProgressViewController*>& entries)
{
    for (auto* e : entries)
        e->setSelected(false);
    if (mWindow)
        mWindow->revalidateToolbar();
}

void ProgressDlgController::clickOnNoRow() { deselectDownloads(selectedProgressViewControllers()); }

// Up and Down move from the edge of the selection and stop at the ends of the list without
// wrapping. With shift the old selection stays and the pivot does not move; without it the target
// becomes both the selection and the pivot. PageUp and PageDown scroll and leave the selection as
// it is.
void ProgressDlgController::keyDown(const std::string& key, bool shift)
{
    if (mProgressViewControllers.empty()) {
        beep();
        return;
    }
    const size_t n = count();
    auto scrollTo = [&](size_t index) {
        if (mWindow)
            mWindow->scrollIntoView(index);
    };
    if (key == "Delete") {
        if (shouldAllowAction("remove:"))
            remove();
        else
            beep();
    } else if (key == "Up") {
        // n, one past the last index, stands for nothing selected.
        size_t first = n;
        for (size_t i = 0; i < n; ++i)
            if (mProgressViewControllers[i]->isSelected()) {
                first = i;
                break;
            }
        if (!shift)
            for (auto& e : mProgressViewControllers)
                e->setSelected(false);
        // With entries 2 and 3 selected, first is 2 and the target 1. With nothing selected, or
        // entry 0, the target is 0.
        size_t target = (first == 0 || first == n) ? 0 : first - 1;
        mProgressViewControllers[target]->setSelected(true);
        scrollTo(target);
        if (!shift)
            mSelectionPivotIndex = long(target);
    } else if (key == "Down") {
        std::optional<size_t> last;
        for (size_t i = 0; i < n; ++i)
            if (mProgressViewControllers[i]->isSelected())
                last = i;
        if (!shift)
            for (auto& e : mProgressViewControllers)
                e->setSelected(false);
        // Among five entries with 1 and 2 selected, last is 2 and the target 3. With nothing
        // selected, or the last entry, the target is 4.
        size_t target = (!last || *last + 1 >= n) ? n - 1 : *last + 1;
        mProgressViewControllers[target]->setSelected(true);
        scrollTo(target);
        if (!shift)
            mSelectionPivotIndex = long(target);
    } else if (key == "PageUp") {
        scrollTo(0);
    } else if (key == "PageDown") {
        scrollTo(n - 1);
    } else {
        beep();
        return;
    }
    if (mWindow)
        mWindow->revalidateToolbar();
}

// ---- Commands ----

void ProgressDlgController::performAction(const std::string& a)
{
    // The names are those in toolbarItem's table and in validateToolbarItem. An unknown or empty
    // name does nothing beyond the toolbar update.
    if (a == "cancel:")
        cancel();
    else if (a == "reveal:")
        reveal();
    else if (a == "open:")
        open();
    else if (a == "remove:")
        remove();
    else if (a == "deleteDownloads:")
        deleteDownloads();
    else if (a == "pause:")
        pause();
    else if (a == "resume:")
        resume();
    else if (a == "cleanUpDownloads:")
        cleanUpDownloads();
    else if (a == "showWindow:")
        showWindow();
    if (mWindow)
        mWindow->revalidateToolbar();
}

void ProgressDlgController::cancel()
{
    // The loop runs over a copy of the selection, so an entry that takes itself off the list
    // meanwhile does not upset it: removeDownload keeps the object in mDeparting for now.
    for (auto* e : selectedProgressViewControllers())
        e->cancel();
}

void ProgressDlgController::reveal()
{
    for (auto* e : selectedProgressViewControllers())
        e->reveal();
}

void ProgressDlgController::open()
{
    // One selected entry that cannot be opened is enough to refuse the command for all of them.
    if (!shouldAllowAction("open:")) {
        beep();
        return;
    }
    for (auto* e : selectedProgressViewControllers())
        e->open();
}

void ProgressDlgController::remove() { removeSelectedDownloads(false); }

void ProgressDlgController::deleteDownloads() { removeSelectedDownloads(true); }

void ProgressDlgController::pause()
{
    for (auto* e : selectedProgressViewControllers())
        e->pause();
    rebuildViews();
}

void ProgressDlgController::resume()
{
    for (auto* e : selectedProgressViewControllers())
        e->resume();
    rebuildViews();
    // The timer may have ended while no download was active, so resuming starts it again.
    setupDownloadTimer();
}

void ProgressDlgController::removeSelectedDownloads(bool moveToTrash)
{
    auto selected = selectedProgressViewControllers();
    if (selected.empty())
        return;
    // The pivot moves to where the next entry lands after a block is removed. With 2, 3 and 4
    // selected, the last is 4 and the pivot 4 - 3 + 1 = 2, which is the new place of the old entry
    // 5. It has to be worked out before anything is removed.
    long lastSelected = long(*indexOf(selected.back()));
    mSelectionPivotIndex = lastSelected - long(selected.size()) + 1;
    for (auto* e : selected) {
        // Trashing drops an entry when deleteFile answers true; plain removal leaves active
        // downloads on the list.
        bool removeIt = moveToTrash ? e->deleteFile() : !e->isActive();
        if (removeIt)
            removeDownload(e, true);
    }
    if (mProgressViewControllers.empty()) {
        mSelectionPivotIndex = -1;
    } else {
        // Removing the tail would leave the pivot past the end: a pivot of 2 with two entries left
        // becomes 1. The entry there is selected, so that repeated removal walks through the list.
        mSelectionPivotIndex = std::min(mSelectionPivotIndex, long(count()) - 1);
        if (mSelectionPivotIndex < 0)
            mSelectionPivotIndex = 0;
        mProgressViewControllers[size_t(mSelectionPivotIndex)]->setSelected(true);
    }
    rebuildViews();
    saveDownloadListInBackground();
}

void ProgressDlgController::cleanUpDownloads()
{
    // Runs backwards, because removing an entry shifts those behind it, which have been visited by
    // then.
    for (long i = long(count()) - 1; i >= 0; --i) {
        ProgressViewController* e = mProgressViewControllers[size_t(i)].get();
        // A cancelled entry goes even while it still counts as active.
        if (!e->isActive() || e->isCanceled()) {
            // Keeps the pivot on the same entry: with the pivot at 3, removing entry 1 makes it 2.
            // If the pivot's own entry goes, there is none.
            if (i == mSelectionPivotIndex)
                mSelectionPivotIndex = -1;
            else if (i < mSelectionPivotIndex)
                --mSelectionPivotIndex;
            removeDownload(e, true);
        }
    }
    rebuildViews();
    saveDownloadListInBackground();
}

void ProgressDlgController::clearAllDownloads()
{
    for (long i = long(count()) - 1; i >= 0; --i) {
        ProgressViewController* e = mProgressViewControllers[size_t(i)].get();
        // Cancelled while still on the list, so that whatever the entry reports in answer finds
        // its index.
        e->cancel();
        removeDownload(e, true);
    }
    mSelectionPivotIndex = -1;
    rebuildViews();
    saveDownloadListInBackground();
}

// The entries are destroyed at once, not kept in mDeparting as removeDownload does, so this must
// not be called from within one of them. The pivot and the window are left as they were.
void ProgressDlgController::removeSuccessfulDownloads()
{
    for (long i = long(count()) - 1; i >= 0; --i)
        if (mProgressViewControllers[size_t(i)]->hasSucceeded() && !mProgressViewControllers[size_t(i)]->isActive())
            mProgressViewControllers.erase(mProgressViewControllers.begin() + i);
    saveDownloadList();
}

// ---- Validation ----

bool ProgressDlgController::isDestructiveAction(const std::string& action)
{
    return action == "pause:" || action == "deleteDownloads:" || action == "cancel:" || action == "remove:";
}

bool ProgressDlgController::shouldAllowAction(const std::string& action) const
{
    // These commands need the downloads window to be the key one, so a shortcut pressed in another
    // window does not reach the selected downloads.
    if (isDestructiveAction(action) && !isKeyWindow())
        return false;
    auto selected = selectedProgressViewControllers();
    // std::all_of is true for an empty range, so an empty selection has to be refused here.
    if (selected.empty())
        return false;
    return std::all_of(selected.begin(), selected.end(), [&](ProgressViewController* e) { return e->shouldAllowAction(action); });
}

// Gives the fixed starting state of a button. The pause button has no action of its own, since
// validateToolbarItem picks pause or resume; the two space items are not in the table and give
// nothing.
std::optional<ProgressDlgController::ToolbarItemState> ProgressDlgController::toolbarItem(const std::string& identifier)
{
    static const std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> items = {
        {"removebutton", "dlRemoveButtonLabel", "dl_remove", "remove:", "dlRemoveButtonTooltip"},
        {"cancelbutton", "dlCancelButtonLabel", "dl_cancel", "cancel:", "dlCancelButtonTooltip"},
        {"revealbutton", "dlRevealButtonLabel", "dl_reveal", "reveal:", "dlRevealButtonTooltip"},
        {"openbutton", "dlOpenButtonLabel", "dl_open", "open:", "dlOpenButtonTooltip"},
        {"cleanupbutton", "dlCleanUpButtonLabel", "dl_clearall", "cleanUpDownloads:", "dlCleanUpButtonTooltip"},
        {"movetotrashbutton", "dlTrashButtonLabel", "dl_trash", "deleteDownloads:", "dlTrashButtonTooltip"},
        {"pauseresumebutton", "dlPauseButtonLabel", "dl_pause", "", "dlPauseButtonTooltip"},
    };
    for (const auto& [id, label, image, action, tip] : items)
        if (id == identifier)
            return ToolbarItemState{false, action, label, image, tip};
    return std::nullopt;
}

std::vector<std::string> ProgressDlgController::toolbarAllowedItemIdentifiers()
{
    return {"cleanupbutton", "removebutton", "cancelbutton", "pauseresumebutton", "openbutton", "revealbutton",
            "movetotrashbutton", "flexiblespace", "space"};
}

std::vector<std::string> ProgressDlgController::toolbarDefaultItemIdentifiers()
{
    return {"cleanupbutton", "removebutton", "cancelbutton", "pauseresumebutton", "openbutton", "flexiblespace", "revealbutton"};
}

// An item for the toolbar takes the tooltip that suits the present selection, and the pause button
// also its present action, label and image. An item for the palette keeps the plain values from
// the table.
std::optional<ProgressDlgController::ToolbarItemState>
ProgressDlgController::toolbarItemForItemIdentifier(const std::string& identifier, bool willBeInsertedIntoToolbar) const
{
    auto item = toolbarItem(identifier);
    if (!item)
        return std::nullopt;
    if (willBeInsertedIntoToolbar) {
        ToolbarItemState live = validateToolbarItem(identifier);
        item->toolTipKey = live.toolTipKey;
        if (identifier == "pauseresumebutton") {
            item->action = live.action;
            item->labelKey = live.labelKey;
            item->image = live.image;
        }
    }
    // The enabled state worked out above is not taken over; it comes with the next
    // validateToolbarItem call.
    item->enabled = false;
    return item;
}

std::string ProgressDlgController::toolbarPaletteLabel(const std::string& identifier)
{
    if (identifier == "flexiblespace")
        return localizedString("Flexible Space");
    if (identifier == "space")
        return localizedString("Space");
    // An unknown identifier is answered unchanged as its own label.
    auto item = toolbarItem(identifier);
    return item ? localizedString(item->labelKey) : identifier;
}

ProgressDlgController::ToolbarItemState ProgressDlgController::validateToolbarItem(const std::string& identifier) const
{
    auto base = toolbarItem(identifier);
    if (!base)
        return {};
    ToolbarItemState s = *base;
    const bool plural = selectedProgressViewControllers().size() >= 2;
    // With two entries selected, "dlRemoveButtonTooltip" becomes "dlRemoveButtonTooltipPlural".
    // The clean-up button is left out, as it works on the whole list and not on the selection.
    auto tip = [&](const std::string& singular) { return plural && singular != "dlCleanUpButtonTooltip" ? singular + "Plural" : singular; };
    if (identifier == "cleanupbutton") {
        // The same test as in cleanUpDownloads, so the button is enabled when that command would
        // remove something.
        s.enabled = isKeyWindow() && std::any_of(mProgressViewControllers.begin(), mProgressViewControllers.end(),
                                                 [](const auto& e) { return !e->isActive() || e->isCanceled(); });
        s.toolTipKey = tip(s.toolTipKey);
        return s;
    }
    if (identifier == "pauseresumebutton") {
        // Resume is offered when all selected entries allow it. A mixed or empty selection shows
        // pause, which is then enabled just when all of them can be paused.
        if (shouldAllowAction("resume:")) {
            s.image = "dl_resume";
            s.labelKey = "dlResumeButtonLabel";
            s.action = "resume:";
            s.toolTipKey = tip("dlResumeButtonTooltip");
            // "resume:" is not among the destructive actions, so shouldAllowAction has not looked
            // at the window; for "pause:" it does.
            s.enabled = isKeyWindow();
        } else {
            s.image = "dl_pause";
            s.labelKey = "dlPauseButtonLabel";
            s.action = "pause:";
            s.toolTipKey = tip("dlPauseButtonTooltip");
            s.enabled = shouldAllowAction("pause:");
        }
        return s;
    }
    s.toolTipKey = tip(s.toolTipKey);
    s.enabled = shouldAllowAction(s.action);
    return s;
}

// ---- Timer ----

void ProgressDlgController::setupDownloadTimer()
{
    // Ends an earlier timer first, so there is one timer however many downloads start or resume.
    killDownloadTimer();
    mDownloadTimer = RunLoop::Timer::scheduled(1.0, true, [this] { setDownloadProgress(); });
}

void ProgressDlgController::killDownloadTimer()
{
    if (mDownloadTimer)
        mDownloadTimer->invalidate();
    mDownloadTimer.reset();
}

void ProgressDlgController::setDownloadProgress()
{
    bool any = false;
    for (auto& e : mProgressViewControllers) {
        if (e->isActive() && !e->isPaused()) {
            e->refreshDownloadInfo();
            any = true;
        }
    }
    // A paused entry is not refreshed, but if it is still active it keeps the timer, because the
    // delayed check counts active entries. That check also spares the timer when a download
    // started in between.
    if (!any) {
        // Stopping deletes the timer that is calling: leave that to the main loop.
        std::weak_ptr<bool> alive = mAlive;
        RunLoop::performAfterDelay(this, 0, [this, alive] {
            if (auto a = alive.lock(); a && *a && numDownloadsInProgress() == 0)
                killDownloadTimer();
        }, "timer");
    }
}

// ---- Quitting and the list file ----

int ProgressDlgController::allowTerminate()
{
    // The answer 1 lets the program quit, 0 keeps it running.
    if (numDownloadsInProgress() == 0)
        return 1;
    // Set before the question is shown, so a download that succeeds during it does not close the
    // window under it.
    mAwaitingTermination = true;
    ProgressDlgWindow* w = window();
    if (w)
        w->showWindow(true);
    // Here 1 means do not quit, the reverse of this method's own answer. Without a window nobody
    // can be asked, and the default of 1 keeps the program and its downloads running.
    int answer = w ? w->confirmQuitWithDownloads() : 1;
    if (answer == 1) {
        mAwaitingTermination = false;
        if (mShouldCloseWindow) {
            maybeCloseWindow();
            mShouldCloseWindow = false;
        }
        return 0;
    }
    // The running downloads end with the process; the list keeps their partial counts.
    for (auto& e : mProgressViewControllers)
        e->appWillTerminate();
    return 1;
}

std::string ProgressDlgController::downloadsPlistPath()
{
    return Paths::join(PreferenceManager::sharedInstance().profilePath(), "downloads.plist");
}

// Used both for reading and for writing, so a list that is saved passes the test on the next
// start. One bad item refuses the whole list.
bool ProgressDlgController::isValidDownloadList(const Value& list)
{
    if (!list.isArray() || list.size() > kMaxListEntries)
        return false;
    for (const Value& item : list.asArray()) {
        if (!item.isDictionary() || !item.get("destPath").isString() || !item.get("sourceURL").isString())
            return false;
        for (const char* key : {"downloadSize", "currentProgress", "downloadTime", "isSelected"}) {
            const Value& v = item.get(key);
            // A missing key is accepted, but one that is present with a null value goes on to the
            // number test and fails. Infinite and NaN values fail as well.
            if (v.isNull() && !item.has(key))
                continue;
            if (!v.isNumber() || !std::isfinite(v.asReal()))
                return false;
        }
    }
    return true;
}

bool ProgressDlgController::shouldRemoveDownloadsOnQuit() const
{
    // An unreadable policy keeps the downloads.
    bool ok = false;
    std::int32_t policy = PreferenceManager::sharedInstance().getIntPref(kParunPrefDownloadCleanupPolicy, &ok);
    return ok && policy == kRemoveDownloadsOnQuit;
}

bool ProgressDlgController::saveDownloadList() { return saveDownloadListRemovingSuccessful(false); }

// Writes on the calling thread, after waiting for the writer, so the answer tells whether this
// last list reached the file.
bool ProgressDlgController::saveDownloadListForTermination()
{
    bool ok = saveDownloadListRemovingSuccessful(shouldRemoveDownloadsOnQuit());
    // Nothing is left for the writer: its thread ends before the process does.
    mWriter.reset();
    return ok;
}

Value ProgressDlgController::downloadList(bool removeSuccessful) const
{
    Value list = Value(Array{});
    for (const auto& e : mProgressViewControllers) {
        // An entry still running counts as succeeded by this test, as at quit.
        if (removeSuccessful && e->hasSucceeded())
            continue;
        list.push(e->downloadInfoDictionary());
    }
    return list;
}

namespace {
// Runs on the main thread or the writer's, and therefore works on its two arguments and touches no
// entry or member. The folder is made first, as it may not exist yet.
bool writeDownloadList(const Value& list, const std::string& path)
{
    FileUtil::createDirectories(FileUtil::dirname(path));
    return ProfilePersistence::writePropertyList(list, path, true, &ProgressDlgController::isValidDownloadList);
}
} // namespace

bool ProgressDlgController::saveDownloadListRemovingSuccessful(bool removeSuccessful)
{
    // What was handed to the writer goes first, so that this write is the last.
    waitForBackgroundSave();
    // The list is read after the wait, so it holds the entries as they are now.
    bool ok = writeDownloadList(downloadList(removeSuccessful), downloadsPlistPath());
    noteSaveResult(ok);
    return ok;
}

void ProgressDlgController::saveDownloadListInBackground()
{
    // This save holds everything a retry would.
    RunLoop::cancelPreviousPerformRequests(this, "save");
    // Made at the first save, and again if one follows saveDownloadListForTermination, which drops
    // it. The callback uses this controller, so the destructor ends the writer first.
    if (!mWriter)
        mWriter = std::make_unique<ProfileFileWriter>([this](std::uint64_t, bool ok) { noteSaveResult(ok); });
    ProfileFileWriter::Snapshot snapshot;
    // The entries are read here, on the main thread; the writer's thread only writes.
    snapshot.write = [list = downloadList(false), path = downloadsPlistPath()] { return writeDownloadList(list, path); };
    mWriter->submit(std::move(snapshot));
}

void ProgressDlgController::waitForBackgroundSave()
{
    if (!mWriter)
        return;
    mWriter->waitUntilIdle();
    // Taken in order, so the last result decides: a failure followed by a success leaves no retry
    // waiting.
    for (auto [count, ok] : mWriter->takeResults())
        noteSaveResult(ok);
}

void ProgressDlgController::noteSaveResult(bool ok)
{
    // At most one retry waits at a time: a success cancels it, and a further failure starts the
    // delay anew. The retry reads the entries again, so it saves the list as it is by then.
    RunLoop::cancelPreviousPerformRequests(this, "save");
    if (ok)
        return;
    std::weak_ptr<bool> alive = mAlive;
    RunLoop::performAfterDelay(this, kSaveRetrySeconds, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            saveDownloadListInBackground();
    }, "save");
}

void ProgressDlgController::loadProgressViewControllers()
{
    auto list = ProfilePersistence::readPropertyListAtPath(downloadsPlistPath(), &ProgressDlgController::isValidDownloadList);
    // A file that is missing, unreadable or refused by the validator leaves the list empty.
    if (!list)
        return;
    for (const Value& item : list->asArray()) {
        mProgressViewControllers.push_back(std::make_unique<ProgressViewController>(item, this));
        // With several entries saved as selected, the last of them becomes the pivot.
        if (mProgressViewControllers.back()->isSelected())
            mSelectionPivotIndex = long(mProgressViewControllers.size()) - 1;
    }
}

// Both branches write before returning, as removeSuccessfulDownloads saves the list itself.
void ProgressDlgController::applicationWillTerminate()
{
    if (shouldRemoveDownloadsOnQuit())
        removeSuccessfulDownloads();
    else
        saveDownloadList();
}

} // namespace orvane
