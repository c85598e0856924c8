#pragma once
// The reading-list sidebar of one browser window: saves the front page for later,
// lists and searches saved pages, opens a saved copy in a reader window or the live
// page in a tab, marks pages read or starred, retries failed captures and deletes
// with undo (on its window's undo manager, so that the window's Undo and Redo reach
// it). Every window's sidebar shares the one store and follows its change
// notification.

#include "platform/Error.h"
#include "platform/GRef.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/Value.h"
#include "web/readinglist/QVReadingListStore.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class QVBrowserView;
class QVSavedPageView;

// What the sidebar needs of its window.
class QVReadingListHost {
public:
    virtual ~QVReadingListHost() = default;
    virtual QVBrowserView* activeBrowserView() const = 0;
    virtual void readingListOpenLiveURL(const std::string& url) = 0;
    // The undo manager of the window's Undo and Redo, on which deletions are
    // registered; null while the window has none (nothing is then undoable).
    virtual UndoManager* readingListUndoManager() const = 0;
};

class QVReadingListController {
public:
    // The one store of the process: nothing while the reading list is off; made on
    // first use over the profile's "ReadingList" folder (tried again after a failure).
    static QVReadingListStore* sharedStore(Error* error = nullptr);

    explicit QVReadingListController(QVReadingListStore* store);
    ~QVReadingListController();
    // (widgets are watched weakly: see loadView)
    QVReadingListController(const QVReadingListController&) = delete;
    QVReadingListController& operator=(const QVReadingListController&) = delete;

    void setHost(QVReadingListHost* host) { mHost = host; }
    QVReadingListHost* host() const { return mHost; }
    bool enabled() const;
    void invalidate();
    bool isInvalidated() const { return mInvalidated; }

    GtkWidget* view(); // made on first use
    void reload();
    std::vector<Dictionary> selectedEntries() const;
    const std::vector<Dictionary>& entries() const { return mEntries; }

    // Commands.
    void saveCurrentPage();
    void retry();
    void openLive();
    void openSaved();
    void toggleRead();
    void toggleStar();
    void deleteSelected();
    void captureEntry(const Dictionary& entry, QVBrowserView* browser);
    void changeDeleted(bool deleted, const std::vector<std::string>& identifiers);
    void showError(const std::optional<Error>& error);

    // For tests and the window: the widgets.
    GtkWidget* searchField() const { return mSearch; }
    GtkWidget* listBox() const { return mTable; }
    GtkWidget* emptyNote() const { return mEmpty; }
    GtkWidget* openButton() const { return mOpen; }
    GtkWidget* retryButton() const { return mRetry; }
    void setReadFilterSegment(int segment);
    void selectEntries(const std::vector<std::string>& identifiers);
    // The open reader windows.
    std::vector<GtkWindow*> readerWindows() const;

private:
    void loadView();
    void updateSelectionControls();
    void readingListPrefChanged();
    void openReader(const Dictionary& entry, std::shared_ptr<QVSavedPageView> saved);
    GtkWidget* rowForEntry(const Dictionary& entry);
    GtkWindow* window() const;
    static void contextClick(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);

    QVReadingListStore* mStore = nullptr;
    GtkWidget* mSearch = nullptr;
    GtkWidget* mFilterButtons[3] = {nullptr, nullptr, nullptr};
    int mFilterSegment = 0;
    GtkWidget* mTable = nullptr;
    std::vector<Dictionary> mEntries;
    struct Reader {
        GtkWindow* window;
        std::shared_ptr<QVSavedPageView> saved;
    };
    std::vector<Reader> mReaders;
    bool mInvalidated = false;
    bool mFeatureDisabled = false;
    GtkWidget* mOpen = nullptr;
    GtkWidget* mRetry = nullptr;
    GtkWidget* mEmpty = nullptr;
    GRef<GtkWidget> mView;
    QVReadingListHost* mHost = nullptr;
    bool mReloading = false;
    bool mViewDestroyed = false; // its window took the widgets down
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    std::vector<NotificationObserver> mObservers;
};

} // namespace orvane
