/*
 * Turns key presses, mouse presses and menu requests into calls on the list host, asking the
 * optional callbacks of the delegate and data source where they are set. Editing by a slow click
 * runs in stages: stateBeforePress records the selection, mouseDown compares it with the selection
 * after the press and schedules editItem, which checks again before it opens the editor. Sort
 * changes go through two setters that inform the data source, the header and, with autosave on,
 * the user defaults. The table view handles keys and menus in a similar way but schedules no
 * edits.
 */
#include "toolkit/ExtendedOutlineView.h"

#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace orvane {

namespace {
constexpr const char* kEditItemKey = "editItem";
constexpr const char* kSortKeyPrefix = "ExtendedOutlineView Sort ";

bool isDeleteKey(char32_t c)
{
    return c == ListViewKeys::Backspace || c == ListViewKeys::Delete || c == ListViewKeys::ForwardDelete;
}
} // namespace

std::optional<Rect> ListDropIndicator::lineFrame(const std::optional<Rect>& above, const std::optional<Rect>& below,
                                                 double minX, double maxX, double thickness)
{
    // Row frames have y growing downward. Between two rows the line is centred in the gap: a row
    // ending at 20 and one starting at 24 put a line of thickness 2 at y = 21. At either end of
    // the list it stays inside the one row there is.
    double y;
    if (above && below)
        y = (above->maxY() + below->minY()) / 2 - thickness / 2;
    else if (below)
        y = below->minY();
    else if (above)
        y = above->maxY() - thickness;
    else
        return std::nullopt;
    return Rect(minX, y, std::max(0.0, maxX - minX), thickness);
}

ExtendedOutlineView::ExtendedOutlineView(ListViewHost& host, bool madeInCode) : m_host(host), m_allowsEditing(madeInCode) {}

ExtendedOutlineView::~ExtendedOutlineView()
{
    // A scheduled edit holds `this`, so it has to be cancelled before the view is gone. Without a
    // key, this drops every request made for the view.
    RunLoop::cancelPreviousPerformRequests(this);
    saveAutosaveSort();
}

// True only for exactly one selected row; otherwise `row` keeps the value the caller gave it.
bool ExtendedOutlineView::singleSelection(long& row) const
{
    const std::vector<long> rows = m_host.selectedRows();
    if (rows.size() != 1)
        return false;
    row = rows.front();
    return true;
}

std::vector<ExtendedOutlineView::Item> ExtendedOutlineView::selectedItems() const
{
    std::vector<Item> items;
    for (long row : m_host.selectedRows())
        items.push_back(m_host.itemAtRow(row));
    return items;
}

void ExtendedOutlineView::expandAllItems()
{
    // Expanding inserts the children after the row, so every level opens.
    for (long row = 0; row < m_host.numberOfRows(); ++row)
        if (m_host.isExpandable(row) && !m_host.isExpanded(row))
            m_host.expandRow(row, false);
}

// The answer is true when at least one character was used, which tells the caller not to pass the
// event on. A key that finds nothing to act on mostly stays unhandled, such as Return without a
// single selected row.
bool ExtendedOutlineView::keyDown(const std::u32string& characters, unsigned modifierFlags)
{
    using namespace ListViewKeys;
    const bool command = modifierFlags & EventModifierFlags::Command;
    const bool option = modifierFlags & EventModifierFlags::Option;
    bool handled = false;
    for (char32_t c : characters) {
        long row = -1;
        if (c == Return) {
            if (m_allowsEditing && singleSelection(row)) {
                m_host.editColumn(0, row);
                handled = true;
            }
        } else if (c == Enter || (c == DownArrow && command)) {
            // Enter and Command-Down count as handled even with no double action set; Down without
            // Command is left to the caller.
            if (m_doubleAction)
                m_doubleAction();
            handled = true;
        } else if (c == LeftArrow || c == RightArrow) {
            if (singleSelection(row) && m_host.itemAtRow(row) && m_host.isExpandable(row)) {
                // An expandable row uses up both arrows even when it is already in the wanted
                // state, so Right on an open row does nothing further. On a row that can't expand
                // the arrow stays unhandled.
                handled = true;
                if (c == RightArrow && !m_host.isExpanded(row))
                    m_host.expandRow(row, option);
                else if (c == LeftArrow && m_host.isExpanded(row))
                    m_host.collapseRow(row, option);
            }
        } else if (isDeleteKey(c)) {
            if (m_deleteAction) {
                m_deleteAction();
                handled = true;
            }
        } else if (c == Home) {
            // Home and End scroll only; the selection stays as it is.
            m_host.scrollRowToVisible(0);
            handled = true;
        } else if (c == End) {
            m_host.scrollRowToVisible(m_host.numberOfRows() - 1);
            handled = true;
        }
    }
    return handled;
}

// Must be taken before the press changes selection or focus, since mouseDown needs the old values.
// No selected row and several selected rows both read as -1.
ExtendedOutlineView::PressState ExtendedOutlineView::stateBeforePress(bool isFirstResponder, bool windowIsMain, bool editing) const
{
    PressState s;
    s.wasFirstResponder = isFirstResponder;
    s.windowWasMain = windowIsMain;
    s.editing = editing;
    long row = -1;
    s.singleSelectedRow = singleSelection(row) ? row : -1;
    return s;
}

// Expects the host to have applied the press to its selection already. With row 3 alone selected,
// a click on its text schedules an edit, while a click on row 5 cancels a waiting one and only
// selects; an Option-click on row 5 edits at once.
void ExtendedOutlineView::mouseDown(const PressState& before, const Press& press)
{
    if (!m_allowsEditing)
        return;
    if (press.clickCount >= 2) {
        // The second click of a double-click takes back the edit that the first one scheduled.
        cancelEditItem();
        return;
    }
    long clickedRow = -1;
    // The pressed row counts only when the press left exactly one row selected, so clicks that
    // extend or clear the selection never lead to an edit.
    if (!singleSelection(clickedRow) || clickedRow < 0)
        clickedRow = -1;
    else
        clickedRow = press.row;
    if (before.singleSelectedRow >= 0 && clickedRow != before.singleSelectedRow)
        cancelEditItem();
    // A click that merely brings focus to the list or its window to the front must not start an
    // edit. An editor that was open counts as focus, because the list itself is then not the first
    // responder.
    if (!(before.wasFirstResponder || before.editing) || !before.windowWasMain || clickedRow < 0 || !press.leftButton)
        return;
    m_columnToBeEdited = press.column;
    if (press.row < 0 || press.column < 0)
        return;
    Rect text = press.cellFrame;
    const std::vector<std::string> columns = m_host.columnIdentifiers();
    // The icon's strip is cut from the left of the cell, so that a click on the icon does not
    // count as one on the text.
    if (m_dataSource.columnHasIcon && std::size_t(press.column) < columns.size() &&
        m_dataSource.columnHasIcon(columns[std::size_t(press.column)])) {
        text.origin.x += kIconWidth;
        text.size.width -= kIconWidth;
    }
    if (!text.contains(press.location))
        return;
    if (press.option) {
        m_rowToBeEdited = clickedRow;
        editItem();
    } else if (clickedRow == before.singleSelectedRow) {
        m_rowToBeEdited = clickedRow;
        // Replaces any waiting edit, so at most one is pending. The delay leaves time for a second
        // click to cancel it.
        RunLoop::cancelPreviousPerformRequests(this, kEditItemKey);
        RunLoop::performAfterDelay(this, kSlowClickDelay, [this] { editItem(); }, kEditItemKey);
    }
}

bool ExtendedOutlineView::hasScheduledEdit() const { return RunLoop::hasPendingPerform(this, kEditItemKey); }

void ExtendedOutlineView::editItem()
{
    long selected = -1;
    // The selection can change during the delay, so the row must still be the only one selected. A
    // cancelled edit has row -1 and fails here too.
    if (m_rowToBeEdited >= 0 && singleSelection(selected) && selected == m_rowToBeEdited)
        m_host.editColumn(m_columnToBeEdited, m_rowToBeEdited);
}

void ExtendedOutlineView::cancelEditItem()
{
    // Clears the row as well as the timer, so that a later editItem call finds nothing to edit.
    m_rowToBeEdited = -1;
    RunLoop::cancelPreviousPerformRequests(this, kEditItemKey);
}

std::shared_ptr<Menu> ExtendedOutlineView::menuForRow(long row)
{
    if (row < 0 || row >= m_host.numberOfRows()) {
        // A click outside the rows clears the selection, so the general menu does not act on rows
        // that were not clicked.
        m_host.deselectAll();
        return m_menu;
    }
    m_host.abortEditing();
    Item item = m_host.itemAtRow(row);
    if (!item)
        return nullptr;
    const std::vector<long> selected = m_host.selectedRows();
    // A click inside the selection keeps it whole; one outside selects just that row. With rows 2
    // and 3 selected, a click on 3 gives the delegate both items and a click on 7 only that one.
    // The selection has to be settled before selectedItems reads it.
    if (std::find(selected.begin(), selected.end(), row) == selected.end()) {
        // A row the delegate refuses to select gets no menu at all, since the menu would act on
        // other rows.
        if (m_delegate.shouldSelectItem && !m_delegate.shouldSelectItem(item))
            return nullptr;
        m_host.selectRowExclusively(row);
    }
    if (m_delegate.contextMenuForItems)
        return m_delegate.contextMenuForItems(selectedItems());
    return m_menu;
}

std::optional<std::string> ExtendedOutlineView::toolTipForRow(long row) const
{
    if (!m_delegate.tooltipStringForItem || row < 0 || row >= m_host.numberOfRows())
        return std::nullopt;
    Item item = m_host.itemAtRow(row);
    if (!item)
        return std::nullopt;
    return m_delegate.tooltipStringForItem(item);
}

unsigned ExtendedOutlineView::draggingSourceOperationMask(bool withinApplication) const
{
    if (m_delegate.draggingSourceOperationMaskForLocal)
        return m_delegate.draggingSourceOperationMaskForLocal(withinApplication);
    return kGenericDragOperation;
}

// The four editing actions are enabled exactly when the delegate has the matching callback; any
// other action is enabled.
bool ExtendedOutlineView::validateMenuItem(const std::string& action) const
{
    if (action == "delete:")
        return bool(m_delegate.deleteItems);
    if (action == "copy:")
        return bool(m_delegate.copy);
    if (action == "paste:")
        return bool(m_delegate.paste);
    if (action == "cut:")
        return bool(m_delegate.cut);
    return true;
}

void ExtendedOutlineView::copy()
{
    if (m_delegate.copy)
        m_delegate.copy();
}
void ExtendedOutlineView::cut()
{
    if (m_delegate.cut)
        m_delegate.cut();
}
void ExtendedOutlineView::paste()
{
    if (m_delegate.paste)
        m_delegate.paste();
}
void ExtendedOutlineView::deleteItems()
{
    if (m_delegate.deleteItems)
        m_delegate.deleteItems();
}

// Claims the four actions even when the delegate lacks a callback; validateMenuItem then answers
// whether they can run.
bool ExtendedOutlineView::respondsToAction(const std::string& action) const
{
    return action == "copy:" || action == "cut:" || action == "paste:" || action == "delete:";
}

void ExtendedOutlineView::performAction(const std::string& action, MenuItem&)
{
    // Checked again here because an action can arrive without its menu item having been validated
    // first.
    if (!validateMenuItem(action))
        return;
    if (action == "copy:")
        copy();
    else if (action == "cut:")
        cut();
    else if (action == "paste:")
        paste();
    else if (action == "delete:")
        deleteItems();
}

// No column means unsorted. The new value is stored first, because the header update and the save
// both read the members.
void ExtendedOutlineView::setSortColumnIdentifier(const std::optional<std::string>& column)
{
    m_sortColumn = column;
    if (m_dataSource.setSortColumnIdentifier)
        m_dataSource.setSortColumnIdentifier(column);
    updateTableHeaderToMatchCurrentSort();
    sortChanged();
}

void ExtendedOutlineView::setSortDescending(bool descending)
{
    m_descending = descending;
    if (m_dataSource.setSortDescending)
        m_dataSource.setSortDescending(descending);
    updateTableHeaderToMatchCurrentSort();
    sortChanged();
}

void ExtendedOutlineView::sortChanged()
{
    // A view that keeps its sort stores each new one at once: a program that
    // ends with the view still in its window keeps it too.
    if (m_autosaveSort && !m_loadingSort)
        saveAutosaveSort();
}

void ExtendedOutlineView::updateTableHeaderToMatchCurrentSort()
{
    // A sort column the list does not show leaves this empty: the header gets no indicator, but
    // the sort itself is kept.
    std::optional<std::string> shown;
    if (m_sortColumn)
        for (const std::string& c : m_host.columnIdentifiers())
            if (c == *m_sortColumn)
                shown = c;
    m_host.showSortIndicator(shown, m_descending);
}

void ExtendedOutlineView::setAutosaveTableSort(bool on)
{
    if (on == m_autosaveSort)
        return;
    m_autosaveSort = on;
    // Loads only on the change from off to on. The autosave name has to be set by then, or there
    // is no key to read from.
    if (on)
        loadAutosaveSort();
}

std::optional<std::string> ExtendedOutlineView::autosaveDefaultsKey() const
{
    // Views without a name get no key, so they can't share one entry. The name "Files" gives
    // "ExtendedOutlineView Sort Files".
    if (m_autosaveName.empty())
        return std::nullopt;
    return kSortKeyPrefix + m_autosaveName;
}

void ExtendedOutlineView::loadAutosaveSort()
{
    const std::optional<std::string> key = autosaveDefaultsKey();
    if (!key)
        return;
    const Value stored = UserDefaults::standard().objectForKey(*key);
    if (!stored.isDictionary())
        return;
    m_loadingSort = true;
    if (const Value& column = stored.get("sortcolumn_id"); column.isString()) {
        const std::vector<std::string> columns = m_host.columnIdentifiers();
        // A stored column that no longer exists is skipped and the current one stays; the stored
        // direction is applied either way.
        if (std::find(columns.begin(), columns.end(), column.asString()) != columns.end())
            setSortColumnIdentifier(column.asString());
    }
    // A missing direction reads as ascending.
    setSortDescending(stored.get("sort_descending").asBool());
    m_loadingSort = false;
}

void ExtendedOutlineView::saveAutosaveSort() const
{
    const std::optional<std::string> key = autosaveDefaultsKey();
    // With no sort column nothing is written, so an earlier entry stays as it was.
    if (!key || !m_sortColumn)
        return;
    UserDefaults::standard().setObject(
        *key, Value::dictionary({{"sortcolumn_id", Value(*m_sortColumn)}, {"sort_descending", Value(m_descending)}}));
}

// Return and Enter are always handled here, even when no edit starts, and modifiers are ignored.
// An edit needs an editable first column, exactly one selected row and no refusal from the
// delegate; a missing callback counts as consent.
bool ExtendedTableView::keyDown(const std::u32string& characters, unsigned)
{
    using namespace ListViewKeys;
    bool handled = false;
    for (char32_t c : characters) {
        if (c == Return || c == Enter) {
            handled = true;
            const std::vector<long> rows = m_host.selectedRows();
            if (m_host.isColumnEditable(0) && rows.size() == 1 &&
                !(m_delegate.shouldEditTableColumn && !m_delegate.shouldEditTableColumn(0, rows.front())))
                m_host.editColumn(0, rows.front());
        } else if (isDeleteKey(c)) {
            if (m_deleteAction) {
                m_deleteAction();
                handled = true;
            }
        } else if (c == Home) {
            m_host.scrollRowToVisible(0);
            handled = true;
        } else if (c == End) {
            m_host.scrollRowToVisible(m_host.numberOfRows() - 1);
            handled = true;
        }
    }
    return handled;
}

// Differs from the outline's menu in three ways: a click outside the rows keeps the selection, a
// row that may not be selected still gets the general menu, and the delegate is given the clicked
// row alone, not the whole selection.
std::shared_ptr<Menu> ExtendedTableView::menuForRow(long row)
{
    if (row < 0 || row >= m_host.numberOfRows())
        return m_menu;
    m_host.abortEditing();
    const std::vector<long> selected = m_host.selectedRows();
    if (std::find(selected.begin(), selected.end(), row) == selected.end()) {
        if (m_delegate.shouldSelectRow && !m_delegate.shouldSelectRow(row))
            return m_menu;
        m_host.selectRowExclusively(row);
    }
    if (m_delegate.contextMenuForRow)
        return m_delegate.contextMenuForRow(row);
    return m_menu;
}

} // namespace orvane
