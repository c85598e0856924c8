#pragma once
// The find bar of one tab: a search field, previous and next buttons, a case
// switch, a find-all button, a status line and a close box, below the page. It
// drives the page's find operations; the search text is shared with every tab
// through the find pasteboard.
//
// Typing highlights and counts every match; Return finds the next match and
// Shift-Return the previous one, wrapping around the page; Escape closes the bar.
// A search that finds nothing colours the text and the status red.

#include "browser/bars/FindBarStatus.h"
#include "browser/bars/ui/TransientBar.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace orvane {

class QVBrowserView;
class RolloverImageButton;

class FindBarController {
public:
    FindBarController(TransientBarHost& content, QVBrowserView* finder);
    ~FindBarController();
    FindBarController(const FindBarController&) = delete;
    FindBarController& operator=(const FindBarController&) = delete;

    void showFindBar();
    void hideFindBar();
    bool isShown() const;

    void findNext();
    void findPrevious();
    void toggleCaseSensitivity();
    void findAll();
    void doFindForwards(bool forwards);
    void setSearchFailed(bool failed);

    static void putStringOnFindPasteboard(const std::string& text);
    static std::string findPasteboardString();

    // What the bar shows (tests and screenshots).
    TransientBar* findBar() const { return mFindBar.get(); }
    GtkWidget* searchField() const { return mSearchField; }
    GtkWidget* matchCase() const { return mMatchCase; }
    std::string searchText() const;
    const FindBarStatus& status() const { return mStatus; }
    bool searchFailed() const { return mFailed; }

private:
    void lazyLoad();
    void setStatus(const FindBarStatus& status);
    void textChanged();
    void findAllAfterTyping();
    bool caseSensitive() const;

    TransientBarHost& mContent;
    QVBrowserView* mFinder;
    std::unique_ptr<TransientBar> mFindBar;
    GtkWidget* mSearchField = nullptr;
    GtkWidget* mMatchCase = nullptr;
    GtkWidget* mFindAll = nullptr;
    GtkWidget* mStatusText = nullptr;
    std::unique_ptr<RolloverImageButton> mCloseButton;
    GtkWidget* mCloseBox = nullptr; // its widget
    FindBarStatus mStatus;
    bool mFailed = false;
    bool mSearching = false;   // a search waits for the page
    bool mSettingText = false; // the bar sets the field itself
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
