/*
 * Runs the single window that lists the installed search engines and changes them. The engine
 * manager owns the data; the string list behind the table is a copy of the names that reloadTable
 * refills when the manager's change notification arrives, so a row number serves as the manager's
 * index. Table, buttons and drag handlers lead to methods that check the request, mostly with
 * SearchEngineEditorRules, and then call the manager. Dragged rows travel as comma-separated
 * indexes, and a drop is read in two asynchronous steps before moveRows gets them.
 */
#include "browser/search/ui/SearchEngineEditor.h"

#include "browser/search/SearchEngineEditorRules.h"
#include "location/SearchEngineManager.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/ExtendedListViewWidget.h"

#include <set>
#include <sstream>

namespace orvane {

namespace {

// Holds the one editor pointer. sharedSearchEngineEditor sets it, the destructor clears it, and a
// drop that finishes late compares against it.
SearchEngineEditor*& sharedEditor()
{
    static SearchEngineEditor* editor = nullptr;
    return editor;
}

SearchEngineManager& engines() { return SearchEngineManager::sharedSearchEngineManager(); }

GtkWidget* button(const char* titleKey, const char* name, void (*clicked)(GtkButton*, gpointer), gpointer data)
{
    GtkWidget* b = gtk_button_new_with_label(localizedString(titleKey).c_str());
    gtk_widget_set_name(b, name);
    g_signal_connect(b, "clicked", G_CALLBACK(clicked), data);
    return b;
}


// Travels as user data through the asynchronous reads; each callback takes it back into a
// unique_ptr, and finishDrop ends its life. `editor` is a bare pointer that may be stale by the
// time the data arrives, so it must be compared with sharedEditor() before use.
struct PendingDrop {
    SearchEngineEditor* editor;
    // The row to insert before, counted in the order at the time of the drop; the number of rows
    // means after the last one.
    long before;
    GdkDrop* drop; // held until it is finished
};

// The end of both read callbacks, on success and on failure. The drag's source learns here whether
// the move took place (action 0 means it did not), and the reference taken in dropRows is given
// back.
void finishDrop(std::unique_ptr<PendingDrop> p, bool taken)
{
    gdk_drop_finish(p->drop, taken ? GDK_ACTION_MOVE : GdkDragAction(0));
    g_object_unref(p->drop);
}

// The rows' data is read without blocking: a drag from this same window
// writes it from this thread's main loop.
void dropDataRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingDrop> p(static_cast<PendingDrop*>(data));
    auto* out = G_MEMORY_OUTPUT_STREAM(source);
    bool taken = false;
    // A negative result means the copy failed; nothing is parsed then and the drop is refused.
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, nullptr) >= 0) {
        const auto* bytes = static_cast<const char*>(g_memory_output_stream_get_data(out));
        std::vector<long> rows;
        // The stream's buffer has no terminating zero, so its size is passed along. The text
        // "2,0,5" becomes the rows 2, 0 and 5.
        std::stringstream s(std::string(bytes ? bytes : "", g_memory_output_stream_get_data_size(out)));
        for (std::string part; std::getline(s, part, ',');)
            rows.push_back(std::strtol(part.c_str(), nullptr, 10));
        // The editor may have been destroyed while the data was read. Only the pointers are
        // compared, so a stale one is not followed.
        if (sharedEditor() == p->editor)
            taken = p->editor->moveRows(rows, p->before);
    }
    finishDrop(std::move(p), taken);
}

// First step of the read: turns the drop into an input stream and starts copying it into memory,
// or refuses the drop when no stream could be had.
void dropRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingDrop> p(static_cast<PendingDrop*>(data));
    GInputStream* in = gdk_drop_read_finish(GDK_DROP(source), result, nullptr, nullptr);
    if (!in) {
        finishDrop(std::move(p), false);
        return;
    }
    GOutputStream* out = g_memory_output_stream_new_resizable();
    // release() hands the pending drop on to dropDataRead, which must take it back. The memory
    // stream's data stays readable after the splice has closed it.
    g_output_stream_splice_async(out, in,
                                 GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                 G_PRIORITY_DEFAULT, nullptr, dropDataRead, p.release());
    // The running splice holds its own references to both streams, so the local ones can go now.
    g_object_unref(out);
    g_object_unref(in);
}

// Works out the target row and starts the read. TRUE only says that the drop is being handled;
// whether the rows were taken is reported later by finishDrop.
gboolean dropRows(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer self)
{
    auto* editor = static_cast<SearchEngineEditor*>(self);
    ExtendedListViewWidget& table = editor->tableView();
    // Between rows: the upper half of a row drops before it, the lower half after it.
    const long row = table.rowAtPoint(x, y);
    long before = table.numberOfRows();
    if (row >= 0) {
        auto frame = table.frameOfCell(0, row);
        // With row 2 at y 40 and 20 high, the middle is 50: a drop at 55 gives 3, one at 45 or
        // exactly 50 gives 2. Without a frame it goes before the row.
        before = frame && y > frame->origin.y + frame->size.height / 2 ? row + 1 : row;
    }
    const std::string type = SearchEngineEditor::rowDragType();
    // The list of types has to end with a null pointer, and `type` has to outlive the call because
    // the array points into it.
    const char* types[] = {type.c_str(), nullptr};
    // The extra reference keeps the drop alive until finishDrop.
    gdk_drop_read_async(drop, types, G_PRIORITY_DEFAULT, nullptr, dropRead,
                        new PendingDrop{editor, before, GDK_DROP(g_object_ref(drop))});
    return TRUE;
}

} // namespace

std::string SearchEngineEditor::rowDragType() { return "application/x-org.orvane.Orvane.search-engine-row"; }

// The editor stays until it is deleted; as the destructor clears the pointer, a later call then
// makes a new one.
SearchEngineEditor& SearchEngineEditor::sharedSearchEngineEditor()
{
    if (!sharedEditor())
        sharedEditor() = new SearchEngineEditor();
    return *sharedEditor();
}

SearchEngineEditor* SearchEngineEditor::existingSearchEngineEditor() { return sharedEditor(); }

SearchEngineEditor::SearchEngineEditor()
{
    mWindow = GTK_WINDOW(gtk_window_new());
    // GTK itself owns toplevel windows. This reference keeps mWindow valid until the destructor
    // has finished with it.
    g_object_ref_sink(mWindow);
    gtk_window_set_title(mWindow, localizedString("SearchEngineEditorTitle").c_str());
    // Closing only hides the window, so the same editor and its widgets can be presented again.
    gtk_window_set_hide_on_close(mWindow, TRUE);
    gtk_window_set_default_size(mWindow, 420, 320);
    gtk_widget_set_name(GTK_WIDGET(mWindow), "SearchEngineEditor");

    mNames = gtk_string_list_new(nullptr);
    mTable = std::make_unique<ExtendedListViewWidget>(ExtendedListViewWidget::Kind::Table,
                                                      G_LIST_MODEL(g_object_ref(mNames)));
    mTable->addColumn({kWebSearchEngineNameKey, localizedString("SearchEngineNameColumn"),
                       [](GObject* item) -> std::string {
                           return GTK_IS_STRING_OBJECT(item) ? gtk_string_object_get_string(GTK_STRING_OBJECT(item)) : "";
                       },
                       {}, true});
    // The table reports the row's object and not its number, so the row is found by identity,
    // which also tells rows with equal names apart.
    mTable->setRenamed([this](GObject* item, const std::string&, const std::string& text) {
        for (long row = 0; row < mTable->numberOfRows(); ++row)
            if (mTable->objectAtRow(row) == item)
                renameEngineAtRow(row, text);
    });
    mTable->table()->setDeleteAction([this] { removeSelectedSearchEngines(); });

    // Rows are dragged as their indexes under the private type.
    GtkWidget* list = GTK_WIDGET(mTable->columnView());
    GtkDragSource* drag = gtk_drag_source_new();
    gtk_drag_source_set_actions(drag, GDK_ACTION_MOVE);
    g_signal_connect(drag, "prepare", G_CALLBACK(+[](GtkDragSource*, double x, double y, gpointer self) -> GdkContentProvider* {
        auto* editor = static_cast<SearchEngineEditor*>(self);
        const long row = editor->mTable->rowAtPoint(x, y);
        // Without a row under the pointer no content is offered and no drag begins.
        if (row < 0)
            return nullptr;
        std::vector<long> rows = editor->mTable->selectedRows();
        // A drag that starts on a selected row takes the whole selection, any other just its own
        // row: with 1 and 3 selected, dragging 3 sends "1,3" and dragging 5 sends "5".
        if (std::find(rows.begin(), rows.end(), row) == rows.end())
            rows = {row};
        std::ostringstream s;
        for (std::size_t i = 0; i < rows.size(); ++i)
            s << (i ? "," : "") << rows[i];
        const std::string data = s.str();
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        GdkContentProvider* p = gdk_content_provider_new_for_bytes(rowDragType().c_str(), bytes);
        g_bytes_unref(bytes);
        return p;
    }), this);
    gtk_widget_add_controller(list, GTK_EVENT_CONTROLLER(drag));
    GtkDropTargetAsync* drop = gtk_drop_target_async_new(gdk_content_formats_new(nullptr, 0), GDK_ACTION_MOVE);
    {
        const std::string type = rowDragType();
        const char* types[] = {type.c_str()};
        GdkContentFormats* formats = gdk_content_formats_new(types, 1);
        // Only the private type is listed, so drags that carry other data are not accepted here.
        // The target keeps its own reference to the formats, hence the unref below.
        gtk_drop_target_async_set_formats(drop, formats);
        gdk_content_formats_unref(formats);
    }
    g_signal_connect(drop, "drop", G_CALLBACK(dropRows), this);
    gtk_widget_add_controller(list, GTK_EVENT_CONTROLLER(drop));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    gtk_box_append(GTK_BOX(box), mTable->widget());
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    mDefaultButton = button("MakeDefaultSearchEngineButton", "make-default", +[](GtkButton*, gpointer s) {
        static_cast<SearchEngineEditor*>(s)->makeSelectedSearchEngineDefault();
    }, this);
    mRemoveButton = button("RemoveSearchEngineButton", "remove", +[](GtkButton*, gpointer s) {
        static_cast<SearchEngineEditor*>(s)->removeSelectedSearchEngines();
    }, this);
    GtkWidget* restore = button("RestoreDefaultEnginesButton", "restore", +[](GtkButton*, gpointer s) {
        static_cast<SearchEngineEditor*>(s)->restoreDefaultSearchEngines();
    }, this);
    gtk_box_append(GTK_BOX(buttons), mDefaultButton);
    gtk_box_append(GTK_BOX(buttons), mRemoveButton);
    gtk_widget_set_hexpand(restore, TRUE);
    gtk_widget_set_halign(restore, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(buttons), restore);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(mWindow, box);
    // What the buttons may do depends on the selected rows, so each selection change sets them
    // again.
    g_signal_connect_swapped(gtk_column_view_get_model(mTable->columnView()), "selection-changed",
                             G_CALLBACK(+[](SearchEngineEditor* self) { self->updateButtons(); }), this);

    // Registered after the table and the buttons are built, since the handler uses both. The
    // reloadTable call below does the first fill.
    mEnginesObserver = NotificationObserver(kInstalledSearchEnginesDidChangeNotification, nullptr,
                                            [this](const Notification&) { installedSearchEnginesDidChange(); });
    reloadTable();
}

// The order matters. The observer goes first, so that no notification reaches an editor being
// taken down, and clearing the shared pointer makes a late dropDataRead skip this object. The
// table goes before the editor's reference to its names, and the window is destroyed before the
// constructor's reference to it is dropped.
SearchEngineEditor::~SearchEngineEditor()
{
    mEnginesObserver.reset();
    if (sharedEditor() == this)
        sharedEditor() = nullptr;
    mTable.reset();
    g_object_unref(mNames);
    gtk_window_destroy(mWindow);
    g_object_unref(mWindow);
}

void SearchEngineEditor::showSearchEngineEditor() { gtk_window_present(mWindow); }

// Replaces all names in one splice instead of working out differences. `strings` only points into
// `names`, so `names` must live until the splice has copied the texts, and the array must end with
// a null pointer.
void SearchEngineEditor::reloadTable()
{
    const auto names = engines().installedSearchEngineNames();
    std::vector<const char*> strings;
    for (const auto& n : names)
        strings.push_back(n.c_str());
    strings.push_back(nullptr);
    gtk_string_list_splice(mNames, 0, g_list_model_get_n_items(G_LIST_MODEL(mNames)), strings.data());
    updateButtons();
}

void SearchEngineEditor::installedSearchEnginesDidChange() { reloadTable(); }

std::vector<std::string> SearchEngineEditor::rowTitles() const
{
    std::vector<std::string> out;
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(mNames)); ++i)
        out.push_back(gtk_string_list_get_string(mNames, i));
    return out;
}

// A row is bold when its title is the preferred engine's name; a negative row or one past the end
// answers false.
bool SearchEngineEditor::rowIsBold(long row) const
{
    const auto titles = rowTitles();
    return row >= 0 && std::size_t(row) < titles.size() && titles[std::size_t(row)] == engines().preferredSearchEngine();
}

std::vector<std::size_t> SearchEngineEditor::selectedIndexes() const
{
    std::vector<std::size_t> out;
    for (long r : mTable->selectedRows())
        out.push_back(std::size_t(r));
    return out;
}

// Has to run after a change of the selection, the list or the preferred engine, as the state of
// the default button depends on all three.
void SearchEngineEditor::updateButtons()
{
    const auto selected = selectedIndexes();
    gtk_widget_set_sensitive(mDefaultButton, SearchEngineEditorRules::canMakeDefault(
                                                 selected, engines().installedSearchEngineNames(), engines().preferredSearchEngine()));
    gtk_widget_set_sensitive(mRemoveButton, SearchEngineEditorRules::canRemove(selected.size()));
}

void SearchEngineEditor::makeSelectedSearchEngineDefault()
{
    const auto selected = selectedIndexes();
    const auto names = engines().installedSearchEngineNames();
    // The index is checked against the manager's names fetched just now, since it is used on them
    // and not on the table's copy.
    if (selected.size() != 1 || selected[0] >= names.size())
        return;
    engines().setPreferredSearchEngine(names[selected[0]]);
    // The selected engine is the preferred one from here on, so the default button is set again at
    // once.
    updateButtons();
}

// Only opens the name cell for editing. The new text comes back through the callback given to
// setRenamed and ends in renameEngineAtRow.
void SearchEngineEditor::editSelectedSearchEngine()
{
    const auto selected = mTable->selectedRows();
    if (SearchEngineEditorRules::canEdit(selected.size()))
        mTable->editColumn(0, selected[0]);
}

// Sorts the new name into three cases, and only Rename changes the manager. The table is not
// reloaded in that case, because it follows the manager's change notification.
void SearchEngineEditor::renameEngineAtRow(long row, const std::string& name)
{
    const auto names = engines().installedSearchEngineNames();
    switch (SearchEngineEditorRules::renameOutcome(names, std::size_t(row), name)) {
    case SearchEngineEditorRules::Rename::Nothing:
        reloadTable(); // the cell shows the old name again
        return;
    case SearchEngineEditorRules::Rename::NameTaken: {
        // The refused name leaves the cell before the message is shown.
        reloadTable();
        std::string message = localizedString("EngineNameAlreadyExistsMessage");
        if (auto p = message.find("%@"); p != std::string::npos)
            message.replace(p, 2, name);
        AlertController::Identifier question("EngineNameAlreadyExistsTitle");
        AlertController::sharedController().alert(mWindow, localizedString("EngineNameAlreadyExistsTitle"), message);
        return;
    }
    case SearchEngineEditorRules::Rename::Rename:
        engines().renameSearchEngineAtIndex(std::size_t(row), name);
        return;
    }
}

// Shared by the remove button and the table's delete action, so both are held to the rule that one
// engine has to remain. An empty selection does nothing.
void SearchEngineEditor::removeSelectedSearchEngines()
{
    const auto selected = selectedIndexes();
    if (selected.empty())
        return;
    if (SearchEngineEditorRules::wouldRemoveAll(selected.size(), engines().installedSearchEngines().size())) {
        AlertController::Identifier question("RemovingAllEnginesTitle");
        AlertController::sharedController().alert(mWindow, localizedString("RemovingAllEnginesTitle"),
                                                  localizedString("RemovingAllEnginesMessage"));
        return;
    }
    engines().removeSearchEnginesAtIndexes(std::set<std::size_t>(selected.begin(), selected.end()));
    // After the removal the remaining rows have moved up, and a selection kept by number would
    // point at other engines.
    mTable->deselectAll();
}

void SearchEngineEditor::restoreDefaultSearchEngines()
{
    AlertController::Identifier question("RestoreDefaultEnginesTitle");
    // Only the answer 1, the restoring button, goes on; every other result leaves the engines as
    // they are.
    if (AlertController::sharedController().confirmEx(mWindow, localizedString("RestoreDefaultEnginesTitle"),
                                                      localizedString("RestoreDefaultEnginesMessage"),
                                                      localizedString("RestoreDefaultEnginesActionButton"),
                                                      localizedString("DontRestoreDefaultEnginesActionButton"),
                                                      std::nullopt) == 1)
        engines().revertToDefaultSearchEngines();
}

// The dragged rows and `beforeRow` are both counted in the order before the move. A false answer
// travels back to finishDrop, which reports the drop as refused.
bool SearchEngineEditor::moveRows(const std::vector<long>& rows, long beforeRow)
{
    std::set<std::size_t> dragged;
    for (long r : rows) {
        // One negative row refuses the whole drop before anything has moved. The set also puts the
        // rows in order and drops duplicates.
        if (r < 0)
            return false;
        dragged.insert(std::size_t(r));
    }
    const std::size_t count = engines().installedSearchEngines().size();
    // Decides whether the move is allowed and, if so, which rows to select afterwards; without a
    // result nothing has changed yet.
    auto result = SearchEngineEditorRules::acceptDrop(dragged, beforeRow, true, count);
    if (!result)
        return false;
    engines().moveSearchEnginesAtIndexes(dragged, std::size_t(beforeRow));
    GtkSelectionModel* selection = gtk_column_view_get_model(mTable->columnView());
    // Selected after the move, because the numbers refer to the new order. TRUE drops the earlier
    // selection, so just the moved rows are left selected.
    gtk_selection_model_select_range(selection, guint(result->firstSelectedRow), guint(result->selectedCount), TRUE);
    return true;
}

} // namespace orvane
