#pragma once
// The one bookmark info panel: shows and edits the title, address, keyword and
// description of one bookmark (the name, keyword and description of a folder,
// its tab-group flag), commits each field when its edit ends and everything
// when the panel closes, and keeps white space out of keywords. A bookmark's
// visits (last visit, count, and a button that clears them) are on a second
// tab and follow the bookmark while it is shown. It closes when its bookmark
// is deleted, also in a bulk deletion.

#include "bookmarks/BookmarkFolder.h"
#include "platform/NotificationCenter.h"

#include <gtk/gtk.h>

#include <vector>

namespace orvane {

class BookmarkInfoController {
public:
    static BookmarkInfoController& sharedBookmarkInfoController();
    static BookmarkInfoController* existingSharedBookmarkInfoController();
    static void closeBookmarkInfoController();

    void setBookmark(const BookmarkItemPtr& item);
    const BookmarkItemPtr& bookmark() const { return mBookmarkItem; }
    void showWindow();
    bool isVisible() const;
    GtkWindow* window() const { return mWindow; }
    // The fields (tests type into them).
    GtkWidget* nameField() const { return mNameField; }
    GtkWidget* locationField() const { return mLocationField; }
    GtkWidget* shortcutField() const { return mShortcutField; }
    GtkWidget* descriptionField() const { return mDescField; }
    GtkWidget* tabGroupCheckbox() const { return mTabGroupCheckbox; }
    // The properties and visits tabs, and the visits tab's fields.
    GtkWidget* tabView() const { return mTabView; }
    GtkWidget* lastVisitField() const { return mLastVisitField; }
    GtkWidget* numberVisitsField() const { return mNumberVisitsField; }
    GtkWidget* clearNumberVisitsButton() const { return mClearNumberVisitsButton; }
    bool isVisitsTabSelected() const;
    void selectVisitsTab(bool visits);
    // Forgets the shown bookmark's visits (count 0, no last visit).
    void clearVisitCount();

    // Stores the field's text into the item (nothing for a separator or an item out of the tree).
    void commitChanges(GtkWidget* field);
    void commitAll();
    void updateUI();
    // The panel's title for an item: "BookmarkInfoTitle" with the title cut to 49 characters.
    static std::string windowTitle(const BookmarkItem* item);
    // Whether the text fields of a bookmark may be edited.
    static bool isEditable(const BookmarkItem& item);

private:
    BookmarkInfoController();
    void close();
    void removed(const BookmarkItem* item);
    void updateVisitFields();
    void windowDidBecomeKey();

    GtkWindow* mWindow = nullptr;
    GtkWidget* mNameField = nullptr;
    GtkWidget* mLocationField = nullptr;
    GtkWidget* mLocationLabel = nullptr;
    GtkWidget* mShortcutField = nullptr;
    GtkWidget* mDescField = nullptr;
    GtkWidget* mTabView = nullptr;
    GtkWidget* mBookmarkUpdateTab = nullptr;
    GtkWidget* mLastVisitField = nullptr;
    GtkWidget* mNumberVisitsField = nullptr;
    GtkWidget* mClearNumberVisitsButton = nullptr;
    GtkWidget* mTabGroupCheckbox = nullptr;
    BookmarkItemPtr mBookmarkItem;
    bool mUpdating = false;
    std::vector<NotificationObserver> mObservers;
};

} // namespace orvane
