#pragma once
// The window's address field. While the user types it asks the completion
// source for rows, shows them in a bubble below the field, completes the first
// row's address inline when "browser.urlbar.autoFill" is on, lets the arrow keys
// walk the rows and puts a chosen row's address in. The page's site icon sits
// at its left end (click: focus the field; drag: the page's address), the feed
// and lock icons in a strip at its right end.
//
// Keys (as the field's commands): Up and Down step through the rows (Down with
// the popup closed and the caret at the end searches again), Page Up and Page
// Down take the first and the last row, Tab completes the next row while the
// popup shows, Backspace and Delete drop the selected row so that the search
// they start does not complete inline, Return enters the selected row before
// the field's action runs, Escape puts the page's address back, Alt+Return
// downloads the typed address. Home and End keep moving the caret.

#include "browser/addressfield/AutoCompleteDataSource.h"
#include "platform/GRef.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class MenuBridge;
class RQAttachedWindow;

// Object: the field's icon strip widget, just before the feed menu shows.
inline constexpr const char* kWillShowFeedMenuNotification = "WillShowFeedMenuNotification";

class AutoCompleteTextField : public AutoCompleteDataSourceDelegate {
public:
    // Rows come from `dataSource`, or from the shared source when none is given.
    explicit AutoCompleteTextField(AutoCompleteDataSource* dataSource = nullptr);
    ~AutoCompleteTextField() override;
    AutoCompleteTextField(const AutoCompleteTextField&) = delete;
    AutoCompleteTextField& operator=(const AutoCompleteTextField&) = delete;

    // The text entry itself, and what a toolbar holds (the entry with its icon strip).
    GtkWidget* widget() const { return mEntry.get(); }
    GtkWidget* container() const { return mContainer.get(); }
    std::string text() const;

    // Outside the user's editing: sets the text; the field then counts as not typed in.
    void setURI(const std::string& text);
    // Back to the front page's address (`setRevertTextSource`), all of it selected.
    void revertText();
    void cancel() { revertText(); }
    void clearResults();
    void cancelSearch();
    bool userHasTyped() const { return mUserHasTyped; }
    bool isOpen() const;
    void setPlaceholder(const std::string& text);

    // Icons.
    void setPageProxyIcon(const std::string& iconName);
    const std::string& pageProxyIcon() const { return mIcon; }
    void setSecureState(int state);
    void displaySecureIcon(bool show);
    void displayFeedIcon(bool show);
    bool feedIconShown() const { return mFeedIconShown; }
    bool secureIconShown() const { return mSecureIconShown; }
    void setFeedIconContextMenu(std::shared_ptr<Menu> menu);
    void setSecureIconContextMenu(std::shared_ptr<Menu> menu);
    GtkWidget* iconStrip() const { return mStrip; }
    GtkWidget* feedIcon() const { return mFeedImage; }
    // The bridge of the icon menu shown last (null before any).
    MenuBridge* iconMenuBridge() const { return mMenuBridge.get(); }

    bool hasFocus() const;
    void selectAll();

    // Return in the field, after a chosen row's address was put in; also a click on a row.
    void setAction(std::function<void()> action) { mAction = std::move(action); }
    // The address Escape puts back (the front page's, or "" for an empty tab).
    void setRevertTextSource(std::function<std::string()> source) { mRevertTextSource = std::move(source); }
    // Alt+Return: whether the front tab shows an error page (then nothing happens),
    // and the download of an address.
    void setDownloadHandlers(std::function<bool()> showingErrorPage, std::function<void(const std::string&)> download)
    {
        mShowingErrorPage = std::move(showingErrorPage);
        mDownload = std::move(download);
    }
    // The page address and title dragged from the site icon.
    void setPageForDragging(const std::string& url, const std::string& title);

    // Commands of the field's editor (the names of the key table); answers
    // whether the command was handled (the editor then does nothing more).
    bool doCommandBySelector(const std::string& command);
    void insertNewlineIgnoringFieldEditor();
    // Pastes plain text cleaned for the address field.
    void pasteText(const std::string& text);

    // Popup rows.
    GtkWidget* tableView() const { return mTable; }
    RQAttachedWindow* popupWindow() const { return mPopupWin.get(); }
    long selectedRow() const { return mSelectedRow; }
    long rowCount() const;
    void selectRowAt(long row);
    void selectRowBy(long step);
    void completeResult(long row);
    void enterResult(long row);
    void startSearch(const std::string& text, bool complete);
    void searchResultsAvailable() override;
    // Row geometry.
    static constexpr int kRowHeight = 18;

private:
    void textDidChange();
    void completeDefaultResult();
    void setStringUndoably(const std::string& tail, long fromLocation);
    void openPopup();
    void resizePopup(bool force);
    void closePopup();
    void reloadRows();
    void updatePopupAppearance();
    void prefChanged(const std::string& name);
    void onRowClicked(long row);
    void updateStrip();
    void showIconMenu(bool feed);
    void dropIconMenuBridgeOf(const Menu* menu);
    void beep();
    // Starts the completion indexes after the next frame this field's window paints.
    void startIndexesAfterNextPaint();

    AutoCompleteDataSource* mDataSource;
    bool mIndexStartScheduled = false;
    GRef<GtkWidget> mEntry;
    GRef<GtkWidget> mContainer;
    GtkWidget* mStrip = nullptr;
    GtkWidget* mFeedImage = nullptr;
    GtkWidget* mSecureImage = nullptr;
    GRef<GtkWidget> mPopupView;
    GtkWidget* mTable = nullptr;
    std::unique_ptr<RQAttachedWindow> mPopupWin;
    GtkWindow* mPopupParent = nullptr;
    std::unique_ptr<MenuBridge> mMenuBridge;
    std::shared_ptr<Menu> mFeedMenu, mSecureMenu;

    std::optional<std::string> mSearchString;
    long mSelectedRow = -1;
    bool mBackspaced = false;
    bool mCompleteResult = false;
    bool mCompleteWhileTyping = false;
    bool mShouldAutocomplete = true;
    bool mUserHasTyped = false;
    int mSettingText = 0;
    guint mChangeIdle = 0;
    bool mFeedIconShown = false;
    bool mSecureIconShown = false;
    int mSecureState = 0;
    std::string mIcon;
    std::string mLastURI;
    std::string mDragURL, mDragTitle;

    std::function<void()> mAction;
    std::function<std::string()> mRevertTextSource;
    std::function<bool()> mShowingErrorPage;
    std::function<void(const std::string&)> mDownload;
    std::vector<SignalConnection> mConnections;
    std::vector<NotificationObserver> mObservers;
};

} // namespace orvane
