#pragma once
// The controller of the bookmark manager's history outline: grouping and sort
// order (remembered in "History View"), expanded folders ("history_expand_state"),
// opening, copying and deleting pages, and the outline's context menu. The manager
// owns the history tree and shows the host view when its History collection is
// chosen.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvane {

class HistoryTree;
class BrowserWindowController;

class HistoryOutlineViewDelegate {
public:
    // `resetSearchField` clears the manager's quick-search field.
    HistoryOutlineViewDelegate(HistoryTree& tree, std::function<void()> resetSearchField);
    ~HistoryOutlineViewDelegate();
    HistoryOutlineViewDelegate(const HistoryOutlineViewDelegate&) = delete;
    HistoryOutlineViewDelegate& operator=(const HistoryOutlineViewDelegate&) = delete;

    // The history host view the manager swaps into its outline area.
    GtkWidget* hostView() const { return mHostView; }
    // The widget that takes keyboard focus in the key-view loop.
    GtkWidget* outlineWidget() const { return mHostView; }

    void setBrowserWindowController(BrowserWindowController* controller) { mBrowserWindowController = controller; }
    // Called by the manager when the history outline is shown or hidden.
    void historyViewMadeVisible(bool visible);

    // Quick search forwarded by the manager while history shows (tags 1 title
    // or address, 2 title, 3 address).
    void searchFor(const std::string& text, int fieldTag);
    void clearSearchResults();

private:
    HistoryTree& mTree;
    std::function<void()> mResetSearchField;
    BrowserWindowController* mBrowserWindowController = nullptr;
    GtkWidget* mHostView = nullptr;
};

} // namespace orvane
