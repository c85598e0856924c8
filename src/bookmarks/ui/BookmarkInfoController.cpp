/*
 * Builds one window on first use and hides it between uses. setBookmark stores the item and
 * updateUI copies it into the widgets; text goes back through commitChanges, one field at a time,
 * on Return, on loss of focus, or from commitAll as the panel closes. mUpdating is raised while
 * updateUI fills the widgets, so that the signals this causes are not taken for edits. Closing
 * must commit before setBookmark(nullptr), because without an item there is nothing to write to.
 * Notification observers drop an item that was deleted elsewhere and refresh the visit labels.
 */
#include "bookmarks/ui/BookmarkInfoController.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "platform/Localization.h"
#include "profile/AppStrings.h"
#include "toolkit/StringExtras.h"
#include "toolkit/ui/ViewExtras.h"

namespace orvane {

namespace {
// Handing out the pointer by reference lets the creating function assign it, while the others can
// look at it without building the window.
BookmarkInfoController*& sharedPointer()
{
    static BookmarkInfoController* shared = nullptr;
    return shared;
}
} // namespace

BookmarkInfoController& BookmarkInfoController::sharedBookmarkInfoController()
{
    // Nothing here deletes the controller, so the `this` given to the signal handlers and
    // observers below stays valid.
    if (!sharedPointer())
        sharedPointer() = new BookmarkInfoController();
    return *sharedPointer();
}

// Null until the panel has been asked for once, so callers must check it.
BookmarkInfoController* BookmarkInfoController::existingSharedBookmarkInfoController() { return sharedPointer(); }

void BookmarkInfoController::closeBookmarkInfoController()
{
    // Without a panel there is nothing to commit or hide, and none is built for the purpose.
    if (auto* c = sharedPointer())
        c->close();
}

BookmarkInfoController::BookmarkInfoController()
{
    mWindow = GTK_WINDOW(gtk_window_new());
    // GTK keeps its own reference to a toplevel window; this one belongs to the controller and
    // keeps mWindow valid even if GTK lets go of its own.
    g_object_ref_sink(mWindow);
    gtk_window_set_hide_on_close(mWindow, TRUE);
    gtk_window_set_default_size(mWindow, 420, -1);
    gtk_widget_add_css_class(GTK_WIDGET(mWindow), "bookmark-info-panel");
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    for (auto margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                        gtk_widget_set_margin_bottom})
        margin(grid, 14);
    // `field` refers to the member passed in, so the new entry is stored there. Only the address
    // row asks for its label back, because updateUI has to hide that label together with the
    // field.
    auto row = [&](int r, const char* key, GtkWidget*& field, GtkWidget** labelOut = nullptr) {
        GtkWidget* label = gtk_label_new(localizedString(key).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 1);
        field = gtk_entry_new();
        gtk_widget_set_hexpand(field, TRUE);
        gtk_grid_attach(GTK_GRID(grid), label, 0, r, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), field, 1, r, 1, 1);
        if (labelOut)
            *labelOut = label;
        // An edit ends with Return or when the field loses the focus.
        g_signal_connect(field, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer self) {
            static_cast<BookmarkInfoController*>(self)->commitChanges(GTK_WIDGET(e));
        }), this);
        // The widget takes ownership of the controller when it is added, so it is not released
        // here. Return followed by leaving the field commits twice, but the second time writes
        // only if the text still differs from the item.
        GtkEventController* focus = gtk_event_controller_focus_new();
        g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus* f, gpointer self) {
            static_cast<BookmarkInfoController*>(self)->commitChanges(
                gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(f)));
        }), this);
        gtk_widget_add_controller(field, focus);
    };
    row(0, "BookmarkInfoName", mNameField);
    row(1, "BookmarkInfoAddress", mLocationField, &mLocationLabel);
    row(2, "BookmarkInfoKeyword", mShortcutField);
    row(3, "BookmarkInfoDescription", mDescField);
    // Keywords take no white space, typed or pasted.
    g_signal_connect(mShortcutField, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer) {
        // Setting the text emits "changed" again; the text then has no white space left, the
        // comparison finds no difference and the recursion ends. Positions count characters, not
        // bytes, and must not lie past the shortened text: "a b" with the position at 3 becomes
        // "ab", and min(3, 2) puts it at 2.
        std::string text = gtk_editable_get_text(e);
        std::string clean = BookmarkViewRules::shortcutWithoutWhitespace(text);
        if (clean != text) {
            int pos = gtk_editable_get_position(e);
            gtk_editable_set_text(e, clean.c_str());
            gtk_editable_set_position(e, std::min(pos, int(g_utf8_strlen(clean.c_str(), -1))));
        }
    }), nullptr);
    mTabGroupCheckbox = gtk_check_button_new_with_label(localizedString("AddBookmarkTabGroup").c_str());
    gtk_grid_attach(GTK_GRID(grid), mTabGroupCheckbox, 1, 5, 1, 1);

    // A bookmark's visits, on a tab of their own: when it was visited last,
    // how often, and a button that forgets both.
    GtkWidget* visits = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(visits), 6);
    gtk_grid_set_column_spacing(GTK_GRID(visits), 8);
    for (auto margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                        gtk_widget_set_margin_bottom})
        margin(visits, 14);
    // The values are labels instead of entries, so they cannot be edited and take no part in
    // committing.
    auto valueRow = [&](int r, const char* key, GtkWidget*& field) {
        GtkWidget* label = gtk_label_new(localizedString(key).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 1);
        field = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(field), 0);
        gtk_widget_set_hexpand(field, TRUE);
        gtk_grid_attach(GTK_GRID(visits), label, 0, r, 1, 1);
        gtk_grid_attach(GTK_GRID(visits), field, 1, r, 1, 1);
    };
    valueRow(0, "BookmarkInfoLastVisit", mLastVisitField);
    valueRow(1, "BookmarkInfoNumberOfVisits", mNumberVisitsField);
    mClearNumberVisitsButton = gtk_button_new_with_label(localizedString("BookmarkInfoClearVisits").c_str());
    gtk_widget_set_halign(mClearNumberVisitsButton, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(visits), mClearNumberVisitsButton, 1, 2, 1, 1);
    g_signal_connect_swapped(mClearNumberVisitsButton, "clicked", G_CALLBACK(+[](BookmarkInfoController* c) {
        c->clearVisitCount();
    }), this);

    mTabView = gtk_notebook_new();
    // The order of the two pages matters: isVisitsTabSelected, selectVisitsTab and updateUI count
    // on 0 for the properties and 1 for the visits.
    gtk_notebook_append_page(GTK_NOTEBOOK(mTabView), grid, gtk_label_new(localizedString("BookmarkInfoTab").c_str()));
    gtk_notebook_append_page(GTK_NOTEBOOK(mTabView), visits,
                             gtk_label_new(localizedString("BookmarkUpdateTab").c_str()));
    mBookmarkUpdateTab = visits;
    // The flag is written at once, not when the panel closes, so Escape does not take it back. The
    // mUpdating check is needed because updateUI setting the box emits "toggled" as well.
    g_signal_connect(mTabGroupCheckbox, "toggled", G_CALLBACK(+[](GtkCheckButton* b, gpointer self) {
        auto* c = static_cast<BookmarkInfoController*>(self);
        if (!c->mUpdating && c->mBookmarkItem && c->mBookmarkItem->isFolder())
            static_cast<BookmarkFolder&>(*c->mBookmarkItem).setIsGroup(gtk_check_button_get_active(b));
    }), this);
    gtk_window_set_child(mWindow, mTabView);
    g_signal_connect(mWindow, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
        auto* c = static_cast<BookmarkInfoController*>(self);
        // Commits while the item is still set; the next line empties the fields.
        c->commitAll();
        c->setBookmark(nullptr);
        return FALSE; // hides
    }), this);
    // Becoming the active window puts the focus on the first control of what is shown.
    g_signal_connect_swapped(mWindow, "notify::is-active", G_CALLBACK(+[](BookmarkInfoController* c) {
        // The property also changes when the window stops being active, and then the focus must
        // stay as it is.
        if (gtk_window_is_active(c->mWindow))
            c->windowDidBecomeKey();
    }), this);
    ViewExtras::cancelOnEscape(GTK_WIDGET(mWindow), this, [](gpointer self) {
        // Escape: the fields as the item has them, then the panel closes.
        auto* c = static_cast<BookmarkInfoController*>(self);
        // The item is dropped before the window is hidden. Hiding can take the focus from a field,
        // and commitChanges would then store the text Escape is meant to discard; with no item it
        // returns at once.
        c->updateUI();
        c->setBookmark(nullptr);
        gtk_widget_set_visible(GTK_WIDGET(c->mWindow), FALSE);
    });

    // The item goes: the panel closes (also when the deletion was announced in bulk).
    mObservers.emplace_back(kBookmarkFolderDeletionNotification, nullptr, [this](const Notification& n) {
        removed(BookmarkFolder::childInNotification(n));
    });
    mObservers.emplace_back(kBookmarkItemsRemovedNotification, nullptr, [this](const Notification& n) {
        // After a match removed() clears mBookmarkItem, so the null check skips the rest of the
        // list. The list's own pointer keeps the item alive during that call.
        if (const auto* items = static_cast<const BookmarkItemList*>(n.object))
            for (const auto& item : *items)
                if (mBookmarkItem && (item == mBookmarkItem))
                    removed(item.get());
    });
    mObservers.emplace_back(kBookmarkItemChangedNotification, nullptr, [this](const Notification& n) {
        // Only the visit labels are refreshed here. The text fields are left alone, so a visit
        // counted while the user types does not overwrite the typing.
        if (mBookmarkItem && BookmarkItem::fromNotificationObject(n.object) == mBookmarkItem.get() && !mBookmarkItem->isFolder() &&
            BookmarkItem::bookmarkChangedNotificationUserInfo(n.userInfo, kBookmarkItemVisitCountChangedMask |
                                                                              kBookmarkItemLastVisitChangedMask))
            updateVisitFields();
    });
    // Starts in the state without an item: empty fields that cannot be edited, and the blank
    // title.
    updateUI();
}

void BookmarkInfoController::removed(const BookmarkItem* item)
{
    // Compares identity, so the removal of another item has no effect. Nothing is committed, as
    // the item is leaving the tree, and it is reset before the window hides so that a field losing
    // the focus finds nothing to write to.
    if (item && mBookmarkItem && item == mBookmarkItem.get()) {
        mBookmarkItem.reset();
        updateUI();
        gtk_widget_set_visible(GTK_WIDGET(mWindow), FALSE);
    }
}

bool BookmarkInfoController::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(mWindow)); }

void BookmarkInfoController::showWindow() { gtk_window_present(mWindow); }

void BookmarkInfoController::close()
{
    // The same order as for the window's own close button, with the hiding done here because no
    // close request is involved.
    commitAll();
    setBookmark(nullptr);
    gtk_widget_set_visible(GTK_WIDGET(mWindow), FALSE);
}

void BookmarkInfoController::setBookmark(const BookmarkItemPtr& item)
{
    // Setting the item already shown does not reload the fields, so text typed but not yet
    // committed survives. For a different item the fields are simply replaced; committing the old
    // one is up to the caller, as close() does.
    if (item == mBookmarkItem)
        return;
    mBookmarkItem = item;
    updateUI();
}

bool BookmarkInfoController::isEditable(const BookmarkItem& item)
{
    // An item without a parent is outside the tree or its root, and the children of a smart folder
    // are not edited by hand. Only the direct parent is looked at.
    const BookmarkFolder* parent = item.parent();
    return parent && !parent->isSmartFolder() && !item.isSeparator();
}

std::string BookmarkInfoController::windowTitle(const BookmarkItem* item)
{
    if (!item)
        return localizedString("BlankBookmarkInfoTitle");
    // The title is an argument of the format, never the format itself.
    return AppStrings::formatString(localizedString("BookmarkInfoTitle"),
                                    {StringUtils::stringByTruncatingTo(item->title(), 49, kTruncateAtEnd)});
}

void BookmarkInfoController::updateUI()
{
    // Covers the whole refill: until it is lowered at the end, commitChanges and the tab-group
    // handler return without touching the item.
    mUpdating = true;
    const BookmarkItem* item = mBookmarkItem.get();
    bool folder = item && item->isFolder();
    auto set = [](GtkWidget* field, const std::string& text) { gtk_editable_set_text(GTK_EDITABLE(field), text.c_str()); };
    set(mNameField, item ? item->title() : "");
    set(mShortcutField, item ? item->shortcut() : "");
    set(mDescField, item ? item->itemDescription() : "");
    set(mLocationField, item && !folder ? static_cast<const Bookmark*>(item)->url() : "");
    // Without an item `folder` is false, so the empty panel has the layout of a bookmark.
    gtk_widget_set_visible(mLocationField, !folder);
    gtk_widget_set_visible(mLocationLabel, !folder);
    gtk_widget_set_visible(mTabGroupCheckbox, folder);
    // A folder shows its properties alone; a bookmark has the visits tab too.
    gtk_widget_set_visible(mBookmarkUpdateTab, !folder);
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(mTabView), !folder);
    // With the tabs hidden the user could not leave the visits page, so a folder is put on the
    // properties page.
    if (folder)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(mTabView), 0);
    if (folder)
        gtk_check_button_set_active(GTK_CHECK_BUTTON(mTabGroupCheckbox), static_cast<const BookmarkFolder*>(item)->isGroup());
    // A folder's fields accept typing wherever it is; a bookmark's must pass isEditable. Without
    // an item nothing can be typed.
    bool editable = item && (folder || isEditable(*item));
    for (GtkWidget* f : {mNameField, mLocationField, mShortcutField, mDescField})
        gtk_editable_set_editable(GTK_EDITABLE(f), editable);
    updateVisitFields();
    gtk_window_set_title(mWindow, windowTitle(item).c_str());
    mUpdating = false;
}

void BookmarkInfoController::commitChanges(GtkWidget* field)
{
    if (mUpdating || !mBookmarkItem || !field)
        return;
    BookmarkItem& item = *mBookmarkItem;
    // Checked again at the time of writing, since the item can leave the tree while it is shown. A
    // folder needs just a parent; a bookmark must also pass isEditable.
    if (item.isSeparator() || !item.parent() || (!item.isFolder() && !isEditable(item)))
        return;
    // A copy, because the returned text belongs to the entry. Each branch below compares it with
    // the stored value first, so moving the focus through unchanged fields calls no setter.
    std::string text = gtk_editable_get_text(GTK_EDITABLE(field));
    if (field == mNameField && text != item.title())
        item.setTitle(text);
    else if (field == mShortcutField && text != item.shortcut())
        item.setShortcut(BookmarkViewRules::shortcutWithoutWhitespace(text));
    else if (field == mDescField && text != item.itemDescription())
        item.setItemDescription(text);
    else if (field == mLocationField && !item.isFolder() && text != static_cast<Bookmark&>(item).url())
        static_cast<Bookmark&>(item).setUrl(text);
    // Built from the item and not from the field, so the title shows what was actually stored.
    gtk_window_set_title(mWindow, windowTitle(&item).c_str());
}

void BookmarkInfoController::commitAll()
{
    if (!mBookmarkItem)
        return;
    if (!mBookmarkItem->isFolder()) {
        // A bookmark's fields count only while they are the tab shown.
        if (isVisitsTabSelected())
            return;
        for (GtkWidget* f : {mNameField, mLocationField, mShortcutField, mDescField})
            commitChanges(f);
        return;
    }
    // The address is left out because a folder has none; its field is hidden and commitChanges
    // would ignore it.
    commitChanges(mNameField);
    commitChanges(mDescField);
    // Only a tab group has a keyword of its own.
    if (static_cast<const BookmarkFolder&>(*mBookmarkItem).isGroup())
        commitChanges(mShortcutField);
}

bool BookmarkInfoController::isVisitsTabSelected() const
{
    return gtk_notebook_get_current_page(GTK_NOTEBOOK(mTabView)) == 1;
}

void BookmarkInfoController::selectVisitsTab(bool visits)
{
    gtk_notebook_set_current_page(GTK_NOTEBOOK(mTabView), visits ? 1 : 0);
}

void BookmarkInfoController::updateVisitFields()
{
    const BookmarkItem* item = mBookmarkItem.get();
    // The cast is valid only after the folder check; for a folder, as for no item, the pointer is
    // null.
    const Bookmark* bookmark = item && !item->isFolder() ? static_cast<const Bookmark*>(item) : nullptr;
    gtk_label_set_text(GTK_LABEL(mNumberVisitsField), std::to_string(bookmark ? bookmark->visitCount() : 0u).c_str());
    // Three cases: a bookmark shows its own date, a folder the text for "no visit", and an empty
    // panel nothing. The count is 0 in the last two.
    gtk_label_set_text(GTK_LABEL(mLastVisitField),
                       item ? BookmarkViewRules::lastVisitText(bookmark ? bookmark->lastVisit() : std::nullopt).c_str()
                            : "");
    gtk_widget_set_sensitive(mClearNumberVisitsButton, bookmark != nullptr);
}

void BookmarkInfoController::clearVisitCount()
{
    if (!mBookmarkItem || mBookmarkItem->isFolder())
        return;
    static_cast<Bookmark&>(*mBookmarkItem).clearVisitHistory();
    // Refreshes the labels directly, so the result does not depend on a change notification; one
    // that does arrive merely sets the same values again.
    updateVisitFields();
}

void BookmarkInfoController::windowDidBecomeKey()
{
    // A widget on a page that is not shown cannot take the focus, so the target follows the
    // selected tab.
    if (!mBookmarkItem || mBookmarkItem->isFolder() || !isVisitsTabSelected())
        gtk_widget_grab_focus(mNameField);
    else
        gtk_widget_grab_focus(mClearNumberVisitsButton);
}

} // namespace orvane
