#pragma once
// The one download window of the application: the ordered list of download
// entries, their selection, the commands on them and when each is allowed, the
// once-a-second refresh of running entries, the veto on quitting while downloads
// run, and "downloads.plist" in the profile folder. The window on screen
// (`ProgressDlgWindow`, made on first need by the factory the ui layer
// registers) shows the rows and forwards clicks, keys and toolbar presses here.
//
// The list file is saved when a download starts and whenever the list changes,
// written on a thread of its own (`ProfileFileWriter`), so that a crash loses
// no entry and no save holds the window; the saves that must answer (at quit,
// or when the user asks to try again) wait for that one and write here.

#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "profile/ProfileFileWriter.h"
#include "toolkit/ToolbarItemSet.h"
#include "web/downloads/FileChangeWatcher.h"
#include "web/downloads/ProgressViewController.h"
#include "web/downloads/QVDownloadProtocols.h"
#include "web/downloads/QVDownloadRules.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class ProgressDlgController;

class ProgressDlgWindow {
public:
    virtual ~ProgressDlgWindow() = default;
    // Shows the window; with focus it comes to the front as the key window, else
    // the key window stays as it was.
    virtual void showWindow(bool focus) = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const = 0;
    virtual bool hasAttachedSheet() const = 0;
    virtual void close() = 0;
    virtual void rebuildViews() = 0;
    virtual void revalidateToolbar() = 0;
    virtual void scrollIntoView(size_t index) = 0;
    virtual void showErrorSheet(const QVDownloadRules::ErrorText& text) = 0;
    // The quit question; 1 is "Don't Quit".
    virtual int confirmQuitWithDownloads() = 0;
    virtual void beep() = 0;
};

class ProgressDlgController final : public QVDownloadDisplayFactory {
public:
    using WindowFactory = std::function<std::unique_ptr<ProgressDlgWindow>(ProgressDlgController&)>;

    static ProgressDlgController& sharedDownloadController();
    static ProgressDlgController* existingSharedDownloadController();
    static void setWindowFactory(WindowFactory factory);
    // Drops the shared instance (tests).
    static void resetForTesting();

    ProgressDlgController();
    ~ProgressDlgController() override;

    // The window, made on first need (nullptr without a factory).
    ProgressDlgWindow* window();
    ProgressDlgWindow* existingWindow() const { return mWindow.get(); }
    void showWindow();
    // The Downloads command: closes the window when it is the key window, else shows it.
    void toggleWindow();

    // Entries.
    QVDownloadProgressDisplay* createProgressDisplay() override;
    size_t count() const { return mProgressViewControllers.size(); }
    ProgressViewController* progressViewControllerAtIndex(size_t index) const;
    ProgressViewController* downloadWithIdentifier(std::uint32_t identifier) const;
    std::optional<size_t> indexOf(const ProgressViewController* entry) const;
    std::vector<ProgressViewController*> selectedProgressViewControllers() const;
    int numDownloadsInProgress() const;
    void removeDownload(ProgressViewController* entry, bool suppressRedraw);
    void rebuildViews();

    void addFileDelegateToWatchList(const std::shared_ptr<WatchedFileDelegate>& delegate);
    void removeFileDelegateFromWatchList(const std::shared_ptr<WatchedFileDelegate>& delegate);
    FileChangeWatcher& fileChangeWatcher() { return *mFileChangeWatcher; }

    // From entries.
    void didStartDownload(ProgressViewController* entry);
    void didEndDownload(ProgressViewController* entry, bool success, const std::optional<Error>& error);
    void didInterruptDownload(ProgressViewController* entry, const Error& error);
    // An entry was paused or runs again (also when its download did so on its
    // own, later than the command that asked for it): the toolbar is validated anew.
    void downloadStateChanged(ProgressViewController* entry);

    // Selection: 0 plain click, 1 toggling click, 2 extending click.
    void updateSelectionOfDownload(ProgressViewController* entry, int behavior);
    void selectAll();
    void deselectDownloads(const std::vector<ProgressViewController*>& entries);
    void clickOnNoRow();
    long selectionPivotIndex() const { return mSelectionPivotIndex; }
    // Keys of the list: "Delete", "Up", "Down", "PageUp", "PageDown" (others beep).
    void keyDown(const std::string& key, bool shift);

    // Commands, by action name ("remove:", "cancel:", ...).
    void performAction(const std::string& action);
    void cancel();
    void reveal();
    void open();
    void remove();
    void deleteDownloads();
    void pause();
    void resume();
    void cleanUpDownloads();
    void removeSelectedDownloads(bool moveToTrash);
    void clearAllDownloads();
    void removeSuccessfulDownloads();

    // Validation.
    static bool isDestructiveAction(const std::string& action);
    bool shouldAllowAction(const std::string& action) const;
    bool validateMenuItem(const std::string& action) const { return shouldAllowAction(action); }
    struct ToolbarItemState {
        bool enabled = false;
        std::string action;
        std::string labelKey;
        std::string image;
        std::string toolTipKey;
    };
    ToolbarItemState validateToolbarItem(const std::string& identifier) const;
    static std::vector<std::string> toolbarAllowedItemIdentifiers();
    static std::vector<std::string> toolbarDefaultItemIdentifiers();
    static std::optional<ToolbarItemState> toolbarItem(const std::string& identifier); // nullopt: no such item
    // The item made for the toolbar (disabled, the pause/resume item set up for
    // the selection) or for the customisation palette (the pause look, no action).
    std::optional<ToolbarItemState> toolbarItemForItemIdentifier(const std::string& identifier,
                                                                 bool willBeInsertedIntoToolbar) const;
    // The palette name of an identifier, spacers included.
    static std::string toolbarPaletteLabel(const std::string& identifier);
    static constexpr const char* kToolbarIdentifier = "dlmanager1";
    // The user's chosen toolbar items, saved in the user defaults.
    ToolbarItemSet& toolbarItems() { return mToolbarItems; }

    // Timer.
    void setupDownloadTimer();
    void killDownloadTimer();
    void setDownloadProgress();
    bool isTimerRunning() const { return mDownloadTimer != nullptr; }

    // Quitting and the list file.
    int allowTerminate();
    // Writes the list now, after the background save under way; answers whether it was written.
    bool saveDownloadList();
    bool saveDownloadListForTermination();
    bool saveDownloadListRemovingSuccessful(bool removeSuccessful);
    // Hands the list as it is now to the writer's thread; a failure is tried again later.
    void saveDownloadListInBackground();
    // Blocks until the background saves handed over so far are written.
    void waitForBackgroundSave();
    bool saveProgressViewControllers() { return saveDownloadList(); }
    void loadProgressViewControllers();
    static std::string downloadsPlistPath();
    static bool isValidDownloadList(const Value& list);
    bool shouldRemoveDownloadsOnQuit() const;
    void applicationWillTerminate();
    void maybeCloseWindow();
    void showErrorSheetForDownload(ProgressViewController* entry, const Error& error);
    bool awaitingTermination() const { return mAwaitingTermination; }

    static constexpr size_t kMaxListEntries = 10000;
    static constexpr double kSaveRetrySeconds = 5.0;

private:
    void beep();
    bool isKeyWindow() const;
    Value downloadList(bool removeSuccessful) const;
    void noteSaveResult(bool ok);

    std::unique_ptr<ProgressDlgWindow> mWindow;
    ToolbarItemSet mToolbarItems;
    std::unique_ptr<RunLoop::Timer> mDownloadTimer;
    std::vector<std::unique_ptr<ProgressViewController>> mProgressViewControllers;
    long mSelectionPivotIndex = -1;
    bool mShouldCloseWindow = false;
    bool mAwaitingTermination = false;
    std::unique_ptr<FileChangeWatcher> mFileChangeWatcher;
    std::vector<std::unique_ptr<ProgressViewController>> mDeparting; // kept until the current event is handled
    std::unique_ptr<ProfileFileWriter> mWriter;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
