#pragma once
// The list views of the managers (bookmarks, history, collections, search
// engines): keyboard commands (rename, open, delete, expand and collapse, Home
// and End), context menus that the delegate builds for the clicked rows, and,
// in the outline view, renaming by a slow second click, per-row tool tips and a
// sort shown in the column headers and remembered in the user defaults under
// "ExtendedOutlineView Sort <autosave name>".
//
// These are the views' decisions over the rows of a view on screen, which they
// reach through ListViewHost (toolkit/ui/ExtendedOutlineViewWidget is the GTK
// one; tests use a fake). Every delegate operation is optional: an empty
// function is an operation the delegate does not answer.

#include "platform/Geometry.h"
#include "platform/Menu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Characters of the keys the views act on, as key events carry them.
namespace ListViewKeys {
inline constexpr char32_t Enter = 3;
inline constexpr char32_t Backspace = 8;
inline constexpr char32_t Return = 13;
inline constexpr char32_t Delete = 127;
inline constexpr char32_t UpArrow = 0xF700;
inline constexpr char32_t DownArrow = 0xF701;
inline constexpr char32_t LeftArrow = 0xF702;
inline constexpr char32_t RightArrow = 0xF703;
inline constexpr char32_t ForwardDelete = 0xF728;
inline constexpr char32_t Home = 0xF729;
inline constexpr char32_t End = 0xF72B;
} // namespace ListViewKeys

// What the views need of the rows on screen.
class ListViewHost {
public:
    using Item = const void*; // the row's item; null: the row has none

    virtual ~ListViewHost() = default;
    virtual long numberOfRows() const = 0;
    virtual Item itemAtRow(long row) const = 0;
    // Selected rows in ascending order.
    virtual std::vector<long> selectedRows() const = 0;
    virtual void selectRowExclusively(long row) = 0;
    virtual void deselectAll() = 0;
    virtual void scrollRowToVisible(long row) = 0;
    // Starts editing the text of a cell, all of it selected.
    virtual void editColumn(long column, long row) = 0;
    virtual void abortEditing() = 0;
    // Outline rows.
    virtual bool isExpandable(long row) const { return false; }
    virtual bool isExpanded(long row) const { return false; }
    virtual void expandRow(long row, bool withDescendants) {}
    virtual void collapseRow(long row, bool withDescendants) {}
    // Columns, in order, by identifier; the header shows the sort on one of them.
    virtual std::vector<std::string> columnIdentifiers() const { return {}; }
    virtual void showSortIndicator(const std::optional<std::string>& column, bool descending) {}
    // Whether column 0 can be edited at all (table views).
    virtual bool isColumnEditable(long column) const { return true; }
};

// What a list shows while a drag is over it, in place of a highlight of the
// whole list: nothing, an insertion line in the gap above a row (the row
// count: the gap under the last row), indented by outline levels, or a
// highlight of one row, whose item the drop goes onto.
struct ListDropIndicator {
    enum class Kind { None, Gap, Onto };
    Kind kind = Kind::None;
    long row = -1;
    int level = 0;

    static ListDropIndicator gap(long row, int level = 0) { return {Kind::Gap, row, level}; }
    static ListDropIndicator onto(long row) { return {Kind::Onto, row, 0}; }
    bool operator==(const ListDropIndicator&) const = default;

    // The frame of the insertion line, `thickness` high, running from `minX`
    // to `maxX` along the edge between the frames of the rows above and below
    // the gap (either absent at an end of the list: the line then lies just
    // inside the one row there). None without either row.
    static std::optional<Rect> lineFrame(const std::optional<Rect>& above, const std::optional<Rect>& below,
                                         double minX, double maxX, double thickness);
};

// Also the target of the edit menu's commands while the view is a responder.
class ExtendedOutlineView : public MenuTarget {
public:
    using Item = ListViewHost::Item;
    // Width of the icon that begins a cell of a column with icons.
    static constexpr double kIconWidth = 23;
    // Delay of a rename started by a slow second click.
    static constexpr double kSlowClickDelay = 1.0;
    // The drag operations offered when the delegate does not say (generic).
    static constexpr unsigned kGenericDragOperation = 4;

    struct Delegate {
        std::function<std::optional<std::string>(Item)> tooltipStringForItem;
        std::function<std::shared_ptr<Menu>(const std::vector<Item>&)> contextMenuForItems;
        std::function<unsigned(bool local)> draggingSourceOperationMaskForLocal;
        std::function<bool(Item)> shouldSelectItem;
        std::function<void()> copy, cut, paste, deleteItems;
    };
    struct DataSource {
        std::function<bool(const std::string& column)> columnHasIcon;
        std::function<void(const std::optional<std::string>&)> setSortColumnIdentifier;
        std::function<void(bool)> setSortDescending;
    };

    // A view made in code allows renaming; one loaded from a layout file does
    // not until told to.
    explicit ExtendedOutlineView(ListViewHost& host, bool madeInCode = true);
    ~ExtendedOutlineView() override;
    ExtendedOutlineView(const ExtendedOutlineView&) = delete;
    ExtendedOutlineView& operator=(const ExtendedOutlineView&) = delete;

    void setDelegate(Delegate d) { m_delegate = std::move(d); }
    void setDataSource(DataSource d) { m_dataSource = std::move(d); }
    // Sent by Backspace, Delete and Forward Delete; none: the keys go on.
    void setDeleteAction(std::function<void()> action) { m_deleteAction = std::move(action); }
    bool hasDeleteAction() const { return bool(m_deleteAction); }
    // Sent by Enter and Command-Down arrow (and a double click, by the view itself).
    void setDoubleAction(std::function<void()> action) { m_doubleAction = std::move(action); }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }

    std::vector<Item> selectedItems() const;
    void expandAllItems();

    // Keys: answers whether any character was acted on (then the event goes no further).
    bool keyDown(const std::u32string& characters, unsigned modifierFlags);

    // A press: what the view looked like before the list handled it...
    struct PressState {
        bool wasFirstResponder = false;
        bool windowWasMain = false;
        bool editing = false; // a row was being edited
        long singleSelectedRow = -1;
    };
    PressState stateBeforePress(bool isFirstResponder, bool windowIsMain, bool editing) const;
    // ...and the press itself, seen after the list handled it. `cellFrame` is the
    // cell under the press (row and column -1 when none).
    struct Press {
        int clickCount = 1;
        bool leftButton = true;
        bool option = false;
        Point location;
        long row = -1;
        long column = -1;
        Rect cellFrame;
    };
    void mouseDown(const PressState& before, const Press& press);
    // A pending rename: the row it will edit, -1 when none.
    long rowToBeEdited() const { return m_rowToBeEdited; }
    long columnToBeEdited() const { return m_columnToBeEdited; }
    bool hasScheduledEdit() const;
    void editItem();
    void cancelEditItem();

    // The menu of a right-click on `row` (-1: below the rows): the delegate's
    // for the selected items, the view's own, or none.
    std::shared_ptr<Menu> menuForRow(long row);
    void setMenu(std::shared_ptr<Menu> menu) { m_menu = std::move(menu); }

    // The tool tip of a row, from the delegate.
    std::optional<std::string> toolTipForRow(long row) const;
    bool suppliesToolTips() const { return bool(m_delegate.tooltipStringForItem); }

    unsigned draggingSourceOperationMask(bool withinApplication) const;

    // The edit commands ("copy:", "cut:", "paste:", "delete:") are enabled only
    // when the delegate answers them; other items always.
    bool validateMenuItem(const std::string& action) const;
    void copy();
    void cut();
    void paste();
    void deleteItems();
    // MenuTarget: "copy:", "cut:", "paste:" and "delete:".
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;
    bool validateMenuItem(MenuItem& item) override { return validateMenuItem(item.action()); }

    // Sort.
    const std::optional<std::string>& sortColumnIdentifier() const { return m_sortColumn; }
    void setSortColumnIdentifier(const std::optional<std::string>& column);
    bool sortDescending() const { return m_descending; }
    void setSortDescending(bool descending);
    void updateTableHeaderToMatchCurrentSort();
    bool autosaveTableSort() const { return m_autosaveSort; }
    // On: the stored sort is loaded now, and every new sort is stored. The
    // sort is also stored when the view leaves its window and when it goes,
    // whether on or off.
    void setAutosaveTableSort(bool on);
    void setAutosaveName(const std::string& name) { m_autosaveName = name; }
    const std::string& autosaveName() const { return m_autosaveName; }
    std::optional<std::string> autosaveDefaultsKey() const;
    void loadAutosaveSort();
    void saveAutosaveSort() const;
    // The view leaves its window: the sort is saved.
    void viewWillMoveToWindow(bool hasNewWindow)
    {
        if (!hasNewWindow)
            saveAutosaveSort();
    }

private:
    bool singleSelection(long& row) const;
    void sortChanged();

    ListViewHost& m_host;
    Delegate m_delegate;
    DataSource m_dataSource;
    std::function<void()> m_deleteAction;
    std::function<void()> m_doubleAction;
    std::shared_ptr<Menu> m_menu;
    long m_rowToBeEdited = 0;
    long m_columnToBeEdited = 0;
    bool m_allowsEditing;
    std::optional<std::string> m_sortColumn;
    bool m_descending = false;
    bool m_autosaveSort = false;
    bool m_loadingSort = false;
    std::string m_autosaveName;
};

class ExtendedTableView {
public:
    struct Delegate {
        std::function<std::shared_ptr<Menu>(long row)> contextMenuForRow;
        std::function<bool(long row)> shouldSelectRow;
        std::function<bool(long column, long row)> shouldEditTableColumn;
    };

    explicit ExtendedTableView(ListViewHost& host) : m_host(host) {}
    void setDelegate(Delegate d) { m_delegate = std::move(d); }
    void setDeleteAction(std::function<void()> action) { m_deleteAction = std::move(action); }
    bool hasDeleteAction() const { return bool(m_deleteAction); }
    void setMenu(std::shared_ptr<Menu> menu) { m_menu = std::move(menu); }

    bool keyDown(const std::u32string& characters, unsigned modifierFlags);
    std::shared_ptr<Menu> menuForRow(long row);

private:
    ListViewHost& m_host;
    Delegate m_delegate;
    std::function<void()> m_deleteAction;
    std::shared_ptr<Menu> m_menu;
};

} // namespace orvane
