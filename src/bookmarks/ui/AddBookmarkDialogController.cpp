/*
 * Runs the sheet that adds bookmarks or a folder, from building its GTK window to deleting itself.
 * Callers set the defaults and handlers first, then show it; confirming creates the items through
 * AddBookmarkSheet, and confirming, cancelling or losing the window all finish in end(). A list of
 * shown sheets, shared by all controllers, lets other code find the one on a window. The folder
 * pop-up and mFolders run in parallel, so a row number is an index into mFolders.
 */
#include "bookmarks/ui/AddBookmarkDialogController.h"

#include "bookmarks/BookmarkManager.h"
#include "platform/Localization.h"
#include "toolkit/ui/ViewExtras.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {
// Holds plain pointers in the order of showing. A controller enters once its window is built and
// leaves in end(), with the destructor as a second guard against a dangling entry.
std::vector<AddBookmarkDialogController*>& shownSheets()
{
    static std::vector<AddBookmarkDialogController*> sheets;
    return sheets;
}
} // namespace

AddBookmarkDialogController* AddBookmarkDialogController::controller() { return new AddBookmarkDialogController(); }

AddBookmarkDialogController* AddBookmarkDialogController::sheetOnWindow(GtkWindow* parent)
{
    // A null parent matches nothing, not even a sheet that was itself shown without a parent.
    for (auto* s : shownSheets())
        if (parent && s->mParent == parent)
            return s;
    return nullptr;
}

AddBookmarkDialogController* AddBookmarkDialogController::current()
{
    return shownSheets().empty() ? nullptr : shownSheets().back();
}

AddBookmarkDialogController::~AddBookmarkDialogController()
{
    auto& sheets = shownSheets();
    sheets.erase(std::remove(sheets.begin(), sheets.end(), this), sheets.end());
    if (GtkWindow* w = mWindow) {
        // The member is cleared and the window's handlers for this object are disconnected before
        // the window is destroyed. Otherwise its "destroy" handler would call end() on an object
        // already being deleted.
        mWindow = nullptr;
        g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        gtk_window_destroy(w);
    }
}

void AddBookmarkDialogController::setDefaultParentFolder(const BookmarkFolderPtr& folder, long index)
{
    mInitialParentFolder = folder;
    mInitialParentFolderIndex = index;
}

void AddBookmarkDialogController::showDialogWithLocationsAndTitles(std::vector<AddBookmarkPage> pages, bool isFolder,
                                                                   GtkWindow* parent)
{
    // With no pages there is nothing to add, so the controller goes at once. The caller must not
    // use its pointer after this call, and the did-end handler is not told.
    if (!isFolder && pages.empty()) {
        delete this;
        return;
    }
    if (!mInitialParentFolder)
        mInitialParentFolder = AddBookmarkSheet::lastSelectedFolder();
    mSheet = std::make_unique<AddBookmarkSheet>(std::move(pages), isFolder);
    mParent = parent;
    mWindow = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(mWindow, localizedString(isFolder ? "AddFolderSheetTitle" : "AddBookmarkSheetTitle").c_str());
    gtk_window_set_modal(mWindow, TRUE);
    gtk_window_set_resizable(mWindow, FALSE);
    if (parent)
        gtk_window_set_transient_for(mWindow, parent);
    // When the parent is destroyed this window goes too, which reaches end() through the "destroy"
    // handler below.
    gtk_window_set_destroy_with_parent(mWindow, TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(mWindow), "add-bookmark-sheet");

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    for (auto margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                        gtk_widget_set_margin_bottom})
        margin(grid, 16);
    GtkWidget* titleLabel = gtk_label_new(localizedString(isFolder ? "AddFolderNameLabel" : "AddBookmarkNameLabel").c_str());
    gtk_label_set_xalign(GTK_LABEL(titleLabel), 1);
    mTitleField = gtk_entry_new();
    gtk_editable_set_width_chars(GTK_EDITABLE(mTitleField), 36);
    gtk_entry_set_activates_default(GTK_ENTRY(mTitleField), TRUE);
    GtkWidget* folderLabel = gtk_label_new(localizedString("AddBookmarkFolderLabel").c_str());
    gtk_label_set_xalign(GTK_LABEL(folderLabel), 1);
    // Starts empty; buildBookmarksFolderPopup() gives it its rows once the handlers are connected.
    mParentFolderPopup = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(nullptr));
    gtk_grid_attach(GTK_GRID(grid), titleLabel, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), mTitleField, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), folderLabel, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), GTK_WIDGET(mParentFolderPopup), 1, 1, 1, 1);
    // The next free grid row: the buttons land in row 2, or in row 3 when the tab group checkbox
    // takes row 2.
    int row = 2;
    if (mSheet->hasTabGroupChoice()) {
        mTabGroupCheckbox = gtk_check_button_new_with_label(localizedString("AddBookmarkTabGroup").c_str());
        gtk_widget_set_sensitive(mTabGroupCheckbox, mSheet->tabGroupChoiceEnabled());
        gtk_grid_attach(GTK_GRID(grid), mTabGroupCheckbox, 1, row++, 1, 1);
        g_signal_connect(mTabGroupCheckbox, "toggled", G_CALLBACK(+[](GtkCheckButton* b, gpointer self) {
            auto* c = static_cast<AddBookmarkDialogController*>(self);
            // Copied into a string because the text returned belongs to the entry and may not
            // outlast a change to it.
            std::string shown = gtk_editable_get_text(GTK_EDITABLE(c->mTitleField));
            std::string next = c->mSheet->titleAfterTabGroupToggle(shown, gtk_check_button_get_active(b));
            // The entry is written only when the title differs, so a toggle that changes nothing
            // leaves the cursor and selection alone.
            if (next != shown)
                gtk_editable_set_text(GTK_EDITABLE(c->mTitleField), next.c_str());
        }), this);
    }
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* cancel = gtk_button_new_with_label(localizedString("CancelButtonText").c_str());
    GtkWidget* add = gtk_button_new_with_label(localizedString("AddBookmarkButton").c_str());
    gtk_widget_add_css_class(add, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), cancel);
    gtk_box_append(GTK_BOX(buttons), add);
    gtk_grid_attach(GTK_GRID(grid), buttons, 0, row, 2, 1);
    gtk_window_set_child(mWindow, grid);
    gtk_window_set_default_widget(mWindow, add);
    g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<AddBookmarkDialogController*>(self)->cancelAddBookmark();
    }), this);
    g_signal_connect(add, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<AddBookmarkDialogController*>(self)->confirmAddBookmark();
    }), this);
    g_signal_connect(mParentFolderPopup, "notify::selected", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<AddBookmarkDialogController*>(self)->parentFolderChanged();
    }), this);
    // Destroyed by someone else (its parent went): the sheet ends as cancelled.
    g_signal_connect(mWindow, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        // GTK is already destroying the window, so the pointer is cleared first; neither end() nor
        // the destructor then touches it.
        auto* c = static_cast<AddBookmarkDialogController*>(self);
        c->mWindow = nullptr;
        c->end(0);
    }), this);
    g_signal_connect(mWindow, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
        static_cast<AddBookmarkDialogController*>(self)->cancelAddBookmark();
        // TRUE stops GTK from destroying the window itself. end() has hidden it, and the
        // destructor destroys it later.
        return TRUE;
    }), this);
    ViewExtras::cancelOnEscape(GTK_WIDGET(mWindow), this, [](gpointer self) {
        static_cast<AddBookmarkDialogController*>(self)->cancelAddBookmark();
    });

    std::string title = mDefaultTitleOverride.value_or(mSheet->defaultTitle());
    gtk_editable_set_text(GTK_EDITABLE(mTitleField), title.c_str());
    buildBookmarksFolderPopup();
    shownSheets().push_back(this);
    gtk_window_present(mWindow);
    gtk_widget_grab_focus(mTitleField);
}

void AddBookmarkDialogController::buildBookmarksFolderPopup()
{
    mFolders = AddBookmarkSheet::folderList();
    std::vector<std::string> titles;
    // Shows the depth as three spaces per level below the first: depth 1 gives none, depth 2
    // three, depth 3 six. The max() keeps depth 0 from turning into a huge unsigned count.
    for (const auto& [folder, depth] : mFolders)
        titles.push_back(std::string(std::size_t(std::max(depth - 1, 0)) * 3, ' ') + folder->title());
    // Collected only after titles is complete, since growing that vector could move the strings
    // these pointers refer to.
    std::vector<const char*> strings;
    for (const auto& t : titles)
        strings.push_back(t.c_str());
    strings.push_back(nullptr);
    GtkStringList* list = gtk_string_list_new(strings.data());
    gtk_drop_down_set_model(mParentFolderPopup, G_LIST_MODEL(list));
    // The drop-down holds its own reference to the model, so the one from creation is released
    // here.
    g_object_unref(list);
    // Setting the model and the selection can fire parentFolderChanged(), which resets the index
    // to -1 while another row is briefly selected. Saving and restoring it keeps the asked
    // insertion point: an index of 2 is still 2 when the sheet appears.
    long saved = mInitialParentFolderIndex;
    selectFolder(AddBookmarkSheet::folderToPreselect(mInitialParentFolder));
    mInitialParentFolderIndex = saved;
}

BookmarkFolderPtr AddBookmarkDialogController::selectedFolder() const
{
    // With no pop-up or no selection the position is the largest guint, which fails the range
    // check below and gives null.
    guint i = mParentFolderPopup ? gtk_drop_down_get_selected(mParentFolderPopup) : GTK_INVALID_LIST_POSITION;
    return i < mFolders.size() ? mFolders[i].first : nullptr;
}

// A folder that is not in the list leaves the selection as it is.
void AddBookmarkDialogController::selectFolder(const BookmarkFolderPtr& folder)
{
    for (std::size_t i = 0; i < mFolders.size(); ++i)
        if (mFolders[i].first == folder) {
            gtk_drop_down_set_selected(mParentFolderPopup, guint(i));
            return;
        }
}

// Moving to another folder drops the insertion point for good: after choosing a second folder and
// coming back to the first, the items go to its end.
void AddBookmarkDialogController::parentFolderChanged()
{
    if (selectedFolder() != mInitialParentFolder)
        mInitialParentFolderIndex = -1;
}

// Works only after the sheet is shown with a tab group choice, since the checkbox is made there. A
// change of state also fires its "toggled" handler, which may rewrite the title.
void AddBookmarkDialogController::makeTabGroup(bool on)
{
    if (mTabGroupCheckbox)
        gtk_check_button_set_active(GTK_CHECK_BUTTON(mTabGroupCheckbox), on);
}

void AddBookmarkDialogController::confirmAddBookmark()
{
    // The object outlives its sheet until the idle callback runs, so a second click or Enter in
    // that time must not create the bookmarks twice.
    if (mEnded || !mWindow)
        return;
    BookmarkFolderPtr folder = selectedFolder();
    if (!folder) {
        // The sheet stays open so that the user can still choose a folder.
        gtk_widget_error_bell(GTK_WIDGET(mWindow));
        return;
    }
    // The items always go to the end of the chosen folder, unless the manager
    // asked for an insertion point in the folder it still is.
    long index = folder == mInitialParentFolder ? mInitialParentFolderIndex : -1;
    bool tabGroup = mTabGroupCheckbox && gtk_check_button_get_active(GTK_CHECK_BUTTON(mTabGroupCheckbox));
    BookmarkItemPtr made =
        mSheet->createBookmarks(folder, index, gtk_editable_get_text(GTK_EDITABLE(mTitleField)), tabGroup);
    // The reveal handler runs while the sheet is still registered, before the did-end handler. If
    // nothing was made it is skipped, yet the sheet still ends with 1.
    if (made && mReveal)
        mReveal(made);
    end(1);
}

void AddBookmarkDialogController::cancelAddBookmark() { end(0); }

void AddBookmarkDialogController::end(int code)
{
    if (mEnded)
        return;
    // Set before anything else, so that a further cancel or a "destroy" signal cannot end the
    // sheet, or schedule its deletion, a second time.
    mEnded = true;
    if (mWindow)
        gtk_widget_set_visible(GTK_WIDGET(mWindow), FALSE);
    // The handler is moved to a local and called last, when the sheet has left the list, so it can
    // already show another one. Nothing after it uses this object, which the idle callback may
    // delete if the handler runs a main loop.
    auto done = std::move(mDidEnd);
    auto& sheets = shownSheets();
    sheets.erase(std::remove(sheets.begin(), sheets.end(), this), sheets.end());
    // The window goes after this turn: a key or click being handled may still use it.
    g_idle_add_once(+[](gpointer self) { delete static_cast<AddBookmarkDialogController*>(self); }, this);
    if (done)
        done(code);
}

} // namespace orvane
