#pragma once
// The managers' outline and table views on screen: a GtkColumnView whose cells
// are ImageAndTextCellWidgets (their text drawn by a TruncatingTextFieldCell
// in the columns that name a truncation), over a tree list model while a row of the top
// level can expand, and over the top level itself otherwise (a table, or an
// outline whose top level holds no folders: 100,000 rows then keep no tree
// rows). Keys, presses, right-clicks, tool tips and header
// clicks go to the decisions of toolkit/ExtendedOutlineView.h, which act on
// the rows through this widget (it is their ListViewHost): renaming a cell in
// place, selecting, expanding, scrolling and showing the sort in the headers.

#include "platform/GRef.h"
#include "platform/ui/MenuBridge.h"
#include "toolkit/ExtendedOutlineView.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

class ExtendedListViewWidget : public ListViewHost {
public:
    enum class Kind { Outline, Table };
    // An item's children, as a new model (null: the item cannot expand).
    using Children = std::function<GListModel*(GObject* item)>;
    // Items are the GObjects of `root` (and of their children's models).
    ExtendedListViewWidget(Kind kind, GListModel* root, Children children = {});
    ~ExtendedListViewWidget() override;
    ExtendedListViewWidget(const ExtendedListViewWidget&) = delete;
    ExtendedListViewWidget& operator=(const ExtendedListViewWidget&) = delete;

    // The list on screen: the scrolled window holding the column view, under
    // the marks of a drop.
    GtkWidget* widget() const { return m_overlay; }
    GtkColumnView* columnView() const { return m_columnView; }
    // The decisions: the outline's for an outline, the table's for a table.
    ExtendedOutlineView* outline() const { return m_outline.get(); }
    ExtendedTableView* table() const { return m_table.get(); }

    struct Column {
        std::string identifier;
        std::string title;
        std::function<std::string(GObject* item)> text;
        std::function<GdkPaintable*(GObject* item)> image; // not retained; may be empty
        bool editable = true;
        // A text column's cells draw their text through a TruncatingTextFieldCell
        // cut at this position (kTruncateAtStart, ...); without one, an
        // ImageAndTextCell's label is cut at its end.
        std::optional<int> truncation = std::nullopt;
    };
    void addColumn(Column column);
    // Whether a row of the top level can expand now; asked whenever the top
    // level changes. Without it an outline is always shown as a tree.
    void setTopLevelCanExpand(std::function<bool()> f);
    // Told of each cell made for a row (the cell's widget and its column),
    // for controllers that act on single rows.
    using CellSetup = std::function<void(GtkWidget* cell, long column)>;
    void setCellSetup(CellSetup f) { m_cellSetup = std::move(f); }
    // Told the new text when a rename ends with Return or by leaving the field.
    using Renamed = std::function<void(GObject* item, const std::string& column, const std::string& text)>;
    void setRenamed(Renamed f) { m_renamed = std::move(f); }
    // Sent by a double click or Enter.
    void setDoubleAction(std::function<void()> f);

    // Makes the rows a source of drags: `content` gives what a drag from a
    // point of the column view carries (null: no drag starts there). It acts
    // before the rows see the press.
    using DragContent = std::function<GdkContentProvider*(double x, double y)>;
    GtkDragSource* addDragSource(DragContent content);
    // Each drag of the rows' source offers what the outline's delegate answers
    // (ExtendedOutlineView::draggingSourceOperationMask): the mask for outside
    // the program to the desktop, the one for inside to the program's targets.
    void offerDelegateDragOperations(GtkDragSource* source);

    // Drops marked by the list itself: GTK's highlight of the whole list
    // while a drag is over it is off, and the list shows what its owner sets
    // as the drag moves (none after a drop or when the drag leaves).
    void marksDropsItself();
    void setDropIndicator(const ListDropIndicator& indicator);
    const ListDropIndicator& dropIndicator() const { return m_drop; }
    // The mark shown for it, in the column view's coordinates (none: nothing shown).
    std::optional<Rect> dropIndicatorFrame() const;

    GObject* objectAtRow(long row) const;
    // A long list filled anew shows GTK its first rows first and the rest
    // after they are painted; rows and selection are answered whole all the
    // same. Callers using the column view's selection model directly for any
    // row call this first so that every row is in it.
    void showAllRows();
    // The item shown by a list item's row, or null.
    GRef<GObject> itemOfListItem(GtkListItem* li) const;
    // Rows and columns under a point of the column view (-1 when none), and
    // a cell's frame there.
    long rowAtPoint(double x, double y) const;
    long columnAtPoint(double x, double y) const;
    std::optional<Rect> frameOfCell(long column, long row) const;
    std::optional<std::string> toolTipAt(double x, double y) const;
    bool isEditing() const;
    // The context menu last shown (its popover), if any.
    MenuBridge* contextMenu() const { return m_menuBridge.get(); }

    // ListViewHost
    long numberOfRows() const override;
    Item itemAtRow(long row) const override { return objectAtRow(row); }
    std::vector<long> selectedRows() const override;
    void selectRowExclusively(long row) override;
    void deselectAll() override;
    void scrollRowToVisible(long row) override;
    void editColumn(long column, long row) override;
    void abortEditing() override;
    bool isExpandable(long row) const override;
    bool isExpanded(long row) const override;
    void expandRow(long row, bool withDescendants) override;
    void collapseRow(long row, bool withDescendants) override;
    std::vector<std::string> columnIdentifiers() const override;
    void showSortIndicator(const std::optional<std::string>& column, bool descending) override;
    bool isColumnEditable(long column) const override;

private:
    struct ColumnState;
    GRef<GtkTreeListRow> rowObject(long row) const;
    static void bindCell(ColumnState* s, GtkListItem* li, bool again);
    void rootChanged(guint position, guint removed, guint added);
    bool wantsTree() const;
    guint firstRowsBudget() const;
    void scheduleRemainingRows();
    void cancelRemainingRows();
    void showRow(long row); // all rows, when it is not among the first ones shown
    void showAsTree(bool tree);
    GtkWidget* cellWidget(long column, long row) const;
    std::optional<Rect> rowFrameIn(long row, GtkWidget* in) const;
    std::optional<Rect> dropMarkFrame() const; // in the overlay's coordinates
    bool keyPressed(guint keyval, GdkModifierType state);
    bool pointerEvent(GdkEvent* event);
    void pressEnded();
    void sortChanged();
    void showMenu(const std::shared_ptr<Menu>& menu, double x, double y);

    Kind m_kind;
    Children m_children;
    std::function<bool()> m_topLevelCanExpand;
    CellSetup m_cellSetup;
    std::unique_ptr<ExtendedOutlineView> m_outline;
    std::unique_ptr<ExtendedTableView> m_table;
    GRef<GListModel> m_root; // relays the top level given

    GtkTreeListModel* m_tree = nullptr; // owned by the selection; null while the rows are the top level's
    GtkSelectionModel* m_selection = nullptr; // owned by the column view
    GtkColumnView* m_columnView = nullptr;
    GtkWidget* m_scroller;
    GtkWidget* m_overlay;
    GtkWidget* m_dropMark = nullptr;
    ListDropIndicator m_drop;
    std::vector<std::unique_ptr<ColumnState>> m_columns;
    Renamed m_renamed;
    std::function<void()> m_doubleAction;
    std::shared_ptr<Menu> m_menuShown;
    std::unique_ptr<MenuBridge> m_menuBridge;
    GRef<GObject> m_probeA, m_probeB;
    long m_probedColumn = -1;
    bool m_settingSort = false;
    // The press being handled: its state before the list saw it.
    struct PendingPress {
        ExtendedOutlineView::PressState before;
        ExtendedOutlineView::Press press;
    };
    std::optional<PendingPress> m_press;
    gint64 m_lastPressTime = 0;
    Point m_lastPressPoint;
    int m_clickCount = 0;
    unsigned m_pressIdle = 0;
    GdkFrameClock* m_afterPaintClock = nullptr;
    gulong m_afterPaint = 0;
    gulong m_mapped = 0;
    guint m_remainingIdle = 0;
    std::vector<SignalConnection> m_connections;
};

} // namespace orvane
