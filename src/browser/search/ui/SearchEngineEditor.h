#pragma once
// The one window in which the installed search engines are renamed (in place),
// reordered by dragging rows, removed (never all of them), made the default
// and restored to the default set. It follows every change of the engines.

#include "platform/NotificationCenter.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane {

class ExtendedListViewWidget;

class SearchEngineEditor {
public:
    // The private drag type of engine rows.
    static std::string rowDragType();

    static SearchEngineEditor& sharedSearchEngineEditor();
    // Made on first use (tests may check whether it was).
    static SearchEngineEditor* existingSearchEngineEditor();

    void showSearchEngineEditor();
    GtkWindow* window() const { return mWindow; }
    ExtendedListViewWidget& tableView() const { return *mTable; }

    void makeSelectedSearchEngineDefault();
    void editSelectedSearchEngine();
    // Refuses, with a message, to remove every engine.
    void removeSelectedSearchEngines();
    // Asks first.
    void restoreDefaultSearchEngines();
    void renameEngineAtRow(long row, const std::string& name);
    // A drop of the rows before `row`: answers whether it was taken.
    bool moveRows(const std::vector<long>& rows, long beforeRow);
    void installedSearchEnginesDidChange();

    std::vector<std::string> rowTitles() const;
    bool rowIsBold(long row) const;
    ~SearchEngineEditor();

private:
    SearchEngineEditor();
    void reloadTable();
    void updateButtons();
    std::vector<std::size_t> selectedIndexes() const;

    GtkWindow* mWindow = nullptr;
    GtkStringList* mNames = nullptr;
    std::unique_ptr<ExtendedListViewWidget> mTable;
    GtkWidget* mDefaultButton = nullptr;
    GtkWidget* mRemoveButton = nullptr;
    NotificationObserver mEnginesObserver;
};

} // namespace orvane
