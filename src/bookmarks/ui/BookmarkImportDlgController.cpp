/*
 * Runs the bookmark import window and the export panel. One shared controller swaps two views in a
 * single window: a list of found files, and a progress bar while the bookmark manager imports. A
 * listed file or one chosen in the file panel leads to beginImportFrom(), and the manager's
 * callback ends in finishThreadedImport(), which reports problems, resets the window and tells the
 * success handler. mImporting blocks closing, cancelling and a second import meanwhile;
 * mBuildingList and mPanelOpen keep list changes from opening unwanted panels.
 */
#include "bookmarks/ui/BookmarkImportDlgController.h"

#include "bookmarks/BookmarkManager.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "profile/AppStrings.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"
#include "toolkit/ui/ViewExtras.h"

namespace orvane {

namespace {

// One handler for the whole program, kept outside the controller so that it can be set before the
// window is ever made. Setting another replaces it.
std::function<void(const BookmarkFolderPtr&)>& successHandler()
{
    static std::function<void(const BookmarkFolderPtr&)> handler;
    return handler;
}

std::string text(const char* key) { return localizedString(key); }

GtkWidget* button(const char* key, GCallback callback, gpointer data)
{
    GtkWidget* b = gtk_button_new_with_label(text(key).c_str());
    g_signal_connect(b, "clicked", callback, data);
    return b;
}

} // namespace

BookmarkImportDlgController& BookmarkImportDlgController::sharedController()
{
    // Made on first use and never deleted, which is why the callbacks below can hold a plain
    // pointer to it.
    static BookmarkImportDlgController* controller = new BookmarkImportDlgController();
    return *controller;
}

void BookmarkImportDlgController::startImportBookmarks()
{
    auto& dialog = sharedController();
    // The controller lives on between uses, so the list is rebuilt at each start to match the
    // files present now.
    dialog.buildAvailableFileList();
    dialog.showWindow();
}

void BookmarkImportDlgController::setSuccessHandler(std::function<void(const BookmarkFolderPtr&)> handler)
{
    successHandler() = std::move(handler);
}

BookmarkImportDlgController::BookmarkImportDlgController()
{
    mWindow = GTK_WINDOW(gtk_window_new());
    // This reference keeps the window object valid in mWindow for as long as the controller lives.
    g_object_ref_sink(mWindow);
    gtk_window_set_title(mWindow, text("ImportDialogTitle").c_str());
    gtk_window_set_resizable(mWindow, FALSE);
    // Closing hides the window instead of destroying it, so it can be presented again.
    gtk_window_set_hide_on_close(mWindow, TRUE);
    gtk_widget_set_name(GTK_WIDGET(mWindow), "BookmarkImportDlg");
    g_signal_connect(mWindow, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
        // No closing while the import thread runs; its end reports back here.
        return static_cast<BookmarkImportDlgController*>(self)->mImporting;
    }), this);
    // Escape is the Cancel button (nothing while the import runs).
    ViewExtras::cancelOnEscape(GTK_WIDGET(mWindow), this, [](gpointer self) {
        static_cast<BookmarkImportDlgController*>(self)->cancel();
    });

    // The import view: the list, then Cancel and Import.
    mImportView = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_start(mImportView, 20);
    gtk_widget_set_margin_end(mImportView, 20);
    gtk_widget_set_margin_top(mImportView, 20);
    gtk_widget_set_margin_bottom(mImportView, 20);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_append(GTK_BOX(row), gtk_label_new(text("ImportFromLabel").c_str()));
    mListModel = gtk_string_list_new(nullptr);
    // The drop-down takes over the reference it is given, so an extra one is passed and mListModel
    // stays valid for later rebuilding.
    mBrowserListButton = gtk_drop_down_new(G_LIST_MODEL(g_object_ref(mListModel)), nullptr);
    gtk_widget_set_hexpand(mBrowserListButton, TRUE);
    gtk_box_append(GTK_BOX(row), mBrowserListButton);
    gtk_box_append(GTK_BOX(mImportView), row);
    g_signal_connect(mBrowserListButton, "notify::selected", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<BookmarkImportDlgController*>(self)->listSelectionChanged();
    }), this);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    mCancelButton = button("CancelButtonText", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<BookmarkImportDlgController*>(self)->cancel();
    }), this);
    mImportButton = button("ImportButton", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<BookmarkImportDlgController*>(self)->import();
    }), this);
    gtk_box_append(GTK_BOX(buttons), mCancelButton);
    gtk_box_append(GTK_BOX(buttons), mImportButton);
    gtk_box_append(GTK_BOX(mImportView), buttons);

    // The progress view.
    mProgressView = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_start(mProgressView, 20);
    gtk_widget_set_margin_end(mProgressView, 20);
    gtk_widget_set_margin_top(mProgressView, 20);
    gtk_widget_set_margin_bottom(mProgressView, 20);
    gtk_box_append(GTK_BOX(mProgressView), gtk_label_new(text("ImportProgressLabel").c_str()));
    mImportProgressBar = gtk_progress_bar_new();
    gtk_widget_set_size_request(mImportProgressBar, 280, -1);
    gtk_box_append(GTK_BOX(mProgressView), mImportProgressBar);
    // A window drops its reference to a child when another replaces it. These references keep the
    // view that is not showing alive; without them the first swap would free it.
    g_object_ref_sink(mImportView);
    g_object_ref_sink(mProgressView);

    // Comes last because it puts the import view into the window and fills the list, so the
    // widgets must exist.
    windowDidLoad();
}

void BookmarkImportDlgController::windowDidLoad()
{
    showImportView();
    buildAvailableFileList();
}

bool BookmarkImportDlgController::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(mWindow)); }

bool BookmarkImportDlgController::showsProgressView() const
{
    // The window's child is itself the record of which view is showing, so there is no separate
    // flag to keep in step.
    return gtk_window_get_child(mWindow) == mProgressView;
}

void BookmarkImportDlgController::showWindow()
{
    MenuExtras::cancelAllTracking();
    gtk_window_present(mWindow);
}

// Lists the files found under the home directory, then a last row for choosing a file by hand.
// With two files found, rows 0 and 1 match mEntries and row 2 is the chooser; with none, the
// chooser is row 0.
void BookmarkImportDlgController::buildAvailableFileList()
{
    // Replacing the rows and selecting the first can both fire the selection handler, which would
    // open the file panel if this flag were not set.
    mBuildingList = true;
    mEntries = BookmarkImportSources::availableFiles(Paths::homeDir());
    std::vector<const char*> titles;
    for (const auto& entry : mEntries)
        titles.push_back(entry.title.c_str());
    // Held in a local so that the pointer in titles stays valid until the list has copied the
    // strings.
    std::string choose = text("ImportChooseFile");
    titles.push_back(choose.c_str());
    titles.push_back(nullptr);
    gtk_string_list_splice(mListModel, 0, g_list_model_get_n_items(G_LIST_MODEL(mListModel)), titles.data());
    gtk_drop_down_set_selected(GTK_DROP_DOWN(mBrowserListButton), 0);
    mBuildingList = false;
}

std::vector<std::string> BookmarkImportDlgController::listTitles() const
{
    std::vector<std::string> out;
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(mListModel)); ++i)
        out.push_back(gtk_string_list_get_string(mListModel, i));
    return out;
}

bool BookmarkImportDlgController::chooseFileSelected() const
{
    // The chooser row comes right after the entries, so its position equals mEntries.size().
    // Having no selection gives the largest guint and counts as the chooser too, which keeps
    // import() from indexing past the end.
    return gtk_drop_down_get_selected(GTK_DROP_DOWN(mBrowserListButton)) >= mEntries.size();
}

// When no files were found the chooser is the sole row and there is no other to switch from, so
// the panel is left to the Import button.
void BookmarkImportDlgController::listSelectionChanged()
{
    // Choosing "Choose File…" opens the panel at once, as a menu item would.
    if (!mBuildingList && !mImporting && chooseFileSelected() && !mEntries.empty())
        loadOpenPanel();
}

void BookmarkImportDlgController::import()
{
    if (mImporting)
        return;
    if (chooseFileSelected()) {
        loadOpenPanel();
        return;
    }
    // The position is within mEntries here, because chooseFileSelected() has ruled out the rest.
    const BookmarkImportEntry& entry = mEntries[gtk_drop_down_get_selected(GTK_DROP_DOWN(mBrowserListButton))];
    // An entry may hold several paths, but this passes one folder title for them all.
    std::vector<std::string> titles{BookmarkImportSources::folderTitleForEntry(entry.title)};
    beginImportFrom(entry.paths, titles);
}

void BookmarkImportDlgController::cancel()
{
    // A running import cannot be cancelled; its end hides the window.
    if (mImporting)
        return;
    gtk_widget_set_visible(GTK_WIDGET(mWindow), FALSE);
}

void BookmarkImportDlgController::loadOpenPanel()
{
    // Both the list and the Import button lead here, so a second request while the panel is open
    // is ignored.
    if (mPanelOpen)
        return;
    mPanelOpen = true;
    MenuExtras::cancelAllTracking();
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::Open;
    request.identifier = "ImportBookmarks";
    request.title = text("ImportPanelTitle");
    request.acceptLabel = text("ImportPanelButton");
    request.filterName = text("ImportPanelFilterName");
    request.suffixes = {"html", "htm", "plist", "xml", "adr"};
    request.mimeTypes = {"text/html", "application/x-plist", "application/xml"};
    FilePanel::run(mWindow, request, [this](std::optional<FilePanelAnswer> answer) {
        mPanelOpen = false;
        if (!answer) {
            // Back to the first entry, so that the panel does not come again.
            mBuildingList = true;
            gtk_drop_down_set_selected(GTK_DROP_DOWN(mBrowserListButton), 0);
            mBuildingList = false;
            return;
        }
        beginImportFrom({answer->path}, {BookmarkImportSources::chosenFileFolderTitle()});
    });
}

void BookmarkImportDlgController::beginImportFrom(const std::vector<std::string>& paths,
                                                  const std::vector<std::string>& titles)
{
    auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
    // Without a manager or loaded bookmarks nothing starts, and the window stays on the list as it
    // was.
    if (!manager || !manager->bookmarksLoaded())
        return;
    // The flag and the progress view are set before the manager is called, so that
    // finishThreadedImport() undoes them in the right order however soon it is called.
    mImporting = true;
    showProgressView();
    manager->importBookmarks(BookmarkImportRequest{paths, titles},
                             [this](const BookmarkImportResult& result) { finishThreadedImport(result); });
}

// A failure is reported with the name of the failed file. An import that worked but had to drop or
// flatten something gets the limits alert instead, so at most one of the two appears.
void BookmarkImportDlgController::finishThreadedImport(const BookmarkImportResult& result)
{
    mImporting = false;
    if (!result.flag) {
        AlertController::Identifier id("ImportFailureTitle");
        AlertController::sharedController().alert(
            mWindow, text("ImportFailureTitle"),
            AppStrings::formatString(text("ImportFailureMessage"), {result.failedFileName()}));
    } else if (result.limits.any()) {
        AlertController::Identifier id("ImportLimitsTitle");
        AlertController::sharedController().alert(mWindow, text("ImportLimitsTitle"), result.limits.informativeText());
    }
    // The window is hidden before the list view goes back in, so the swap is not seen and the next
    // showing starts from the list.
    gtk_widget_set_visible(GTK_WIDGET(mWindow), FALSE);
    showImportView();
    // The handler is told only of an import that succeeded and was merged, and only once the
    // window is back in its starting state.
    if (result.flag && result.merged && successHandler())
        successHandler()(result.folder);
}

void BookmarkImportDlgController::fitWindowToView(GtkWidget* view)
{
    gtk_window_set_child(mWindow, view);
    // The window takes the size of the view it shows. A hidden window would
    // otherwise come back at the size it last had (that of the progress view,
    // too small for the list and its buttons).
    gtk_window_set_default_size(mWindow, -1, -1);
}

void BookmarkImportDlgController::showProgressView()
{
    fitWindowToView(mProgressView);
    // One timer at most: a second call while it runs must not add another, since only the last ID
    // would be kept and the earlier timer could not be stopped. The bar shows activity, ten pulses
    // a second, not the share done.
    if (!mPulseSource)
        mPulseSource = g_timeout_add(100, +[](gpointer bar) -> gboolean {
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
            return G_SOURCE_CONTINUE;
        }, mImportProgressBar);
}

void BookmarkImportDlgController::showImportView()
{
    if (mPulseSource) {
        g_source_remove(mPulseSource);
        // Cleared because a removed source ID must not be removed again, and so that
        // showProgressView() can start a new timer.
        mPulseSource = 0;
    }
    fitWindowToView(mImportView);
}

// ---- Export ----

void exportBookmarks(GtkWindow* parent)
{
    MenuExtras::cancelAllTracking();
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::Save;
    request.identifier = "ExportBookmarks";
    request.title = text("ExportPanelTitle");
    request.acceptLabel = text("Export");
    request.proposedName = text("ExportedBookmarkFile");
    request.choiceLabel = text("ExportFormatLabel");
    // The order matters: the answer gives back a position in this list, where 0 is HTML and 1 the
    // property list.
    request.choices = {text("ExportFormatHTML"), text("ExportFormatPropertyList")};
    FilePanel::run(parent, request, [](std::optional<FilePanelAnswer> answer) {
        // Looked up when the answer arrives, not when the panel opens, because the manager's state
        // may have changed in between.
        auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
        if (!answer || !manager || !manager->bookmarksLoaded())
            return;
        // The writers log their own failures.
        if (answer->choice == 1)
            manager->writeSafariFile(answer->path);
        else
            manager->writeHTMLFile(answer->path);
    });
}

} // namespace orvane
