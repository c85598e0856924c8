#pragma once
// The import dialog: a list of the bookmark files of other browsers found in the
// home folder (BookmarkImportSources) followed by "Choose File…", which opens an
// open panel; Import reads the chosen entry on the import thread while the
// dialog shows a progress bar, and reports a failure (naming the file) or what
// was changed to keep the stored format's limits. Made once and kept.

#include "bookmarks/BookmarkImport.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane {

class BookmarkImportDlgController {
public:
    static BookmarkImportDlgController& sharedController();
    // The Import command: rebuilds the list and shows the dialog.
    static void startImportBookmarks();
    // Run after a successful import with the new collection (the shell opens a
    // window on the bookmark manager).
    static void setSuccessHandler(std::function<void(const BookmarkFolderPtr&)> handler);

    void showWindow();
    void buildAvailableFileList();

    GtkWindow* window() const { return mWindow; }
    bool isVisible() const;
    bool isImporting() const { return mImporting; }
    // The titles of the list, "Choose File…" last.
    std::vector<std::string> listTitles() const;
    GtkWidget* browserListButton() const { return mBrowserListButton; }
    GtkWidget* importButton() const { return mImportButton; }
    GtkWidget* cancelButton() const { return mCancelButton; }
    bool showsProgressView() const;

private:
    BookmarkImportDlgController();
    void windowDidLoad();
    void import();
    void cancel();
    void loadOpenPanel();
    void listSelectionChanged();
    void beginImportFrom(const std::vector<std::string>& paths, const std::vector<std::string>& titles);
    void finishThreadedImport(const BookmarkImportResult& result);
    void showProgressView();
    void showImportView();
    void fitWindowToView(GtkWidget* view);
    bool chooseFileSelected() const;

    GtkWindow* mWindow = nullptr;
    GtkWidget* mBrowserListButton = nullptr;
    GtkWidget* mCancelButton = nullptr;
    GtkWidget* mImportButton = nullptr;
    GtkWidget* mImportProgressBar = nullptr;
    GtkWidget* mImportView = nullptr;
    GtkWidget* mProgressView = nullptr;
    GtkStringList* mListModel = nullptr;
    std::vector<BookmarkImportEntry> mEntries;
    guint mPulseSource = 0;
    bool mImporting = false;
    bool mBuildingList = false;
    bool mPanelOpen = false;
};

// The Export command: a save panel with a format pop-up (the bookmark HTML file
// first, the Safari property list second) that writes the whole tree.
void exportBookmarks(GtkWindow* parent);

} // namespace orvane
