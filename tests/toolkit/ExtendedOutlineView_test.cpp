// Key commands, slow-click renaming, context menus, tool tips, edit commands
// and the saved sort of the extended outline and table views, on a fake list.
#include "toolkit/ExtendedOutlineView.h"

#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvane;
using Keys = std::u32string;
namespace K = ListViewKeys;

namespace {

// Rows of items 1..n (item pointers are the numbers); rows may be expandable.
class FakeList : public ListViewHost {
public:
    // The fake has no tree of its own: the row count stays as given here when rows are expanded or
    // collapsed. Tests set the public fields to put the list in a state, call the view, and then
    // read the recorded calls back.
    explicit FakeList(long rows) : rows(rows) {}
    long numberOfRows() const override { return rows; }
    Item itemAtRow(long row) const override
    {
        // Asked before the range check, so a row can lie inside the list and still have no item.
        // Tests use this to tell "no item" from "no row".
        if (noItem.count(row))
            return nullptr;
        // The row number plus one keeps row 0's item apart from the null pointer that means no
        // item: row 0 gives 1, row 3 gives 4.
        return row >= 0 && row < rows ? reinterpret_cast<Item>(row + 1) : nullptr;
    }
    std::vector<long> selectedRows() const override { return selection; }
    void selectRowExclusively(long row) override { selection = {row}; }
    void deselectAll() override { selection.clear(); }
    void scrollRowToVisible(long row) override { scrolledTo.push_back(row); }
    void editColumn(long column, long row) override { edits.push_back({column, row}); }
    void abortEditing() override { ++aborts; }
    bool isExpandable(long row) const override { return expandable.count(row) != 0; }
    bool isExpanded(long row) const override { return expanded.count(row) != 0; }
    // Marking the row as expanded lets the next key press see the new state through isExpanded().
    // No child rows appear; a test that needs them overrides this method.
    void expandRow(long row, bool all) override { expandCalls.push_back({row, all}); expanded.insert({row, true}); }
    void collapseRow(long row, bool all) override { collapseCalls.push_back({row, all}); expanded.erase(row); }
    std::vector<std::string> columnIdentifiers() const override { return columns; }
    // Keeps just the latest call, so a test sees what the header would show now, not how it came
    // to that.
    void showSortIndicator(const std::optional<std::string>& column, bool descending) override
    {
        indicator = column;
        indicatorDescending = descending;
    }
    bool isColumnEditable(long) const override { return column0Editable; }

    long rows;
    std::vector<long> selection;
    std::vector<long> scrolledTo;
    std::vector<std::pair<long, long>> edits;
    int aborts = 0;
    // Used as sets: the queries look only for the key, so an entry {1, false} would count just
    // like {1, true}. The bool is there to fill the map.
    std::map<long, bool> expandable, expanded, noItem;
    std::vector<std::pair<long, bool>> expandCalls, collapseCalls;
    std::vector<std::string> columns{"title", "address"};
    std::optional<std::string> indicator;
    bool indicatorDescending = false;
    bool column0Editable = true;
};

// Takes the item's number, not its row: item(4) is the item of row 3.
ListViewHost::Item item(long n) { return reinterpret_cast<ListViewHost::Item>(n); }

} // namespace

TEST(ExtendedOutlineView, KeyTable)
{
    FakeList list(5);
    ExtendedOutlineView view(list);
    int opened = 0, deleted = 0;
    view.setDoubleAction([&] { ++opened; });

    // Return renames the single selected row.
    list.selection = {2};
    EXPECT_TRUE(view.keyDown(Keys{K::Return}, 0));
    // An ASSERT, because the next line reads the first element and must not run on an empty
    // vector.
    ASSERT_EQ(list.edits.size(), 1u);
    EXPECT_EQ(list.edits[0], std::make_pair(0L, 2L));
    list.selection = {1, 2};
    EXPECT_FALSE(view.keyDown(Keys{K::Return}, 0)) << "several rows: Return goes on";
    list.selection = {2};
    view.setAllowsEditing(false);
    EXPECT_FALSE(view.keyDown(Keys{K::Return}, 0)) << "renaming off: Return goes on";
    EXPECT_EQ(list.edits.size(), 1u);

    // Enter and Command-Down open, whether or not a double action is set.
    EXPECT_TRUE(view.keyDown(Keys{K::Enter}, 0));
    EXPECT_TRUE(view.keyDown(Keys{K::DownArrow}, EventModifierFlags::Command));
    EXPECT_FALSE(view.keyDown(Keys{K::DownArrow}, 0)) << "a plain Down arrow moves the selection";
    // Two, from Enter and Command-Down. The plain Down arrow in between went unhandled and added
    // nothing.
    EXPECT_EQ(opened, 2);
    view.setDoubleAction({});
    // The key counts as handled although no action is left to run, so the result says that the
    // view claims the key, not that something was opened.
    EXPECT_TRUE(view.keyDown(Keys{K::Enter}, 0));

    // Delete keys go on without a delete action.
    for (char32_t c : {K::Backspace, K::Delete, K::ForwardDelete})
        EXPECT_FALSE(view.keyDown(Keys{c}, 0));
    view.setDeleteAction([&] { ++deleted; });
    for (char32_t c : {K::Backspace, K::Delete, K::ForwardDelete})
        EXPECT_TRUE(view.keyDown(Keys{c}, 0));
    EXPECT_EQ(deleted, 3);

    // Home and End scroll to the first and last rows.
    EXPECT_TRUE(view.keyDown(Keys{K::Home}, 0));
    EXPECT_TRUE(view.keyDown(Keys{K::End}, 0));
    // With five rows the last index is 4. The list holds these two entries alone, which also shows
    // that no earlier key scrolled the view.
    EXPECT_EQ(list.scrolledTo, (std::vector<long>{0, 4}));
    EXPECT_FALSE(view.keyDown(Keys{U'a'}, 0));
    EXPECT_FALSE(view.keyDown(Keys{}, 0));

    // Several characters: each acts; handled when any one was.
    deleted = 0;
    EXPECT_TRUE(view.keyDown(Keys{U'x', K::Delete, K::Delete}, 0));
    EXPECT_EQ(deleted, 2);
}

TEST(ExtendedOutlineView, ArrowsExpandAndCollapse)
{
    FakeList list(4);
    list.expandable = {{1, true}};
    ExtendedOutlineView view(list);
    list.selection = {1};
    EXPECT_TRUE(view.keyDown(Keys{K::RightArrow}, 0));
    // The false is the "all descendants" flag: without Option only the row itself opens. The fake
    // now reports row 1 as expanded, which the second Right below depends on.
    EXPECT_EQ(list.expandCalls, (std::vector<std::pair<long, bool>>{{1, false}}));
    EXPECT_TRUE(view.keyDown(Keys{K::RightArrow}, 0)) << "Right on an expanded item is swallowed";
    EXPECT_EQ(list.expandCalls.size(), 1u);
    // Works because the row is still expanded from the first Right. The collapse removes that
    // mark, so the plain Left that follows meets a collapsed row.
    EXPECT_TRUE(view.keyDown(Keys{K::LeftArrow}, EventModifierFlags::Option));
    EXPECT_EQ(list.collapseCalls, (std::vector<std::pair<long, bool>>{{1, true}})) << "Option: with all descendants";
    EXPECT_TRUE(view.keyDown(Keys{K::LeftArrow}, 0)) << "Left on a collapsed item is swallowed";
    EXPECT_EQ(list.collapseCalls.size(), 1u);
    list.selection = {2};
    EXPECT_FALSE(view.keyDown(Keys{K::RightArrow}, 0)) << "an item that cannot expand: the list moves";
    EXPECT_FALSE(view.keyDown(Keys{K::LeftArrow}, 0));
    // Row 1 is expandable and collapsed at this point, so Right would open it if it were selected
    // alone. The second selected row is what makes the view pass the key on.
    list.selection = {1, 2};
    EXPECT_FALSE(view.keyDown(Keys{K::RightArrow}, 0));
}

TEST(ExtendedTableView, KeyTable)
{
    FakeList list(3);
    ExtendedTableView view(list);
    // Return and Enter are swallowed even when nothing can be edited.
    EXPECT_TRUE(view.keyDown(Keys{K::Return}, 0));
    EXPECT_TRUE(view.keyDown(Keys{K::Enter}, 0));
    EXPECT_TRUE(list.edits.empty());
    list.selection = {1};
    EXPECT_TRUE(view.keyDown(Keys{K::Enter}, 0));
    EXPECT_EQ(list.edits, (std::vector<std::pair<long, long>>{{0, 1}}));
    // Refuses row 1, the row that is selected now, so the Return below is swallowed without adding
    // an edit.
    view.setDelegate({.shouldEditTableColumn = [](long, long row) { return row != 1; }});
    EXPECT_TRUE(view.keyDown(Keys{K::Return}, 0));
    // Row 2 passes the delegate, so this time only the column's own answer can stop the edit.
    // Keeping the two refusals on different rows tests each by itself.
    list.column0Editable = false;
    list.selection = {2};
    EXPECT_TRUE(view.keyDown(Keys{K::Return}, 0));
    EXPECT_EQ(list.edits.size(), 1u) << "refused by the delegate, then not editable";
    EXPECT_FALSE(view.keyDown(Keys{K::RightArrow}, 0));
    EXPECT_FALSE(view.keyDown(Keys{K::DownArrow}, EventModifierFlags::Command));
    EXPECT_FALSE(view.keyDown(Keys{K::Delete}, 0));
    int deleted = 0;
    view.setDeleteAction([&] { ++deleted; });
    EXPECT_TRUE(view.keyDown(Keys{K::ForwardDelete}, 0));
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(view.keyDown(Keys{K::End}, 0));
    EXPECT_EQ(list.scrolledTo, (std::vector<long>{2}));
}

TEST(ExtendedOutlineView, ExpandAllItemsOpensEveryLevel)
{
    // Expanding row r inserts its children after it; row 0 has one child that has one child.
    class Tree : public FakeList {
    public:
        // Starts with one expandable row. The rows below it come into being only as expandRow() is
        // called.
        Tree() : FakeList(1) { expandable = {{0, true}}; }
        void expandRow(long row, bool all) override
        {
            // The base call records the row and marks it expanded; without it the final check of
            // expandCalls would find nothing.
            FakeList::expandRow(row, all);
            ++rows;
            // Only the first expansion yields a child that can expand in turn. Expanding row 0
            // makes two rows with row 1 expandable; expanding row 1 makes three, and row 2 is a
            // leaf, so the walk ends.
            if (rows == 2)
                expandable.insert({1, true});
        }
    } tree;
    ExtendedOutlineView view(tree);
    // The view has to ask for the row count again as it goes. A count taken at the start would be
    // 1, and the walk would stop after row 0 with the grandchild still hidden.
    view.expandAllItems();
    EXPECT_EQ(tree.rows, 3);
    // Each row is opened by itself, with the flag false, rather than by one call on row 0 that
    // asks for all descendants.
    EXPECT_EQ(tree.expandCalls, (std::vector<std::pair<long, bool>>{{0, false}, {1, false}}));
}

TEST(ExtendedOutlineView, SlowSecondClickRenames)
{
    FakeList list(4);
    ExtendedOutlineView view(list);
    view.setDataSource({.columnHasIcon = [](const std::string& c) { return c == "title"; }});
    const Rect cell(0, 40, 200, 20); // row 2, column 0
    // Builds a press on row 2. Column -1 stands for a place outside the columns and gets an empty
    // cell frame; otherwise the frame is the cell above, whatever the location is.
    auto press = [&](Point at, int clicks = 1, bool option = false, long column = 0) {
        ExtendedOutlineView::Press p;
        p.clickCount = clicks;
        p.option = option;
        p.location = at;
        p.row = 2;
        p.column = column;
        p.cellFrame = column >= 0 ? cell : Rect();
        return p;
    };
    list.selection = {2};
    // The arguments say whether the view is the first responder, whether its window is the main
    // one, and whether a row is being edited. The state also keeps the single selected row, so it
    // must be taken before the press changes the selection.
    ExtendedOutlineView::PressState before = view.stateBeforePress(true, true, false);
    EXPECT_EQ(before.singleSelectedRow, 2);

    // On the 23-point icon: nothing.
    view.mouseDown(before, press({20, 50}));
    EXPECT_FALSE(view.hasScheduledEdit());
    // Right of the last column: nothing, and the data source is not asked.
    view.mouseDown(before, press({400, 50}, 1, false, -1));
    EXPECT_FALSE(view.hasScheduledEdit());

    // On the text: renaming starts a second later.
    view.mouseDown(before, press({60, 50}));
    EXPECT_TRUE(view.hasScheduledEdit());
    EXPECT_EQ(view.rowToBeEdited(), 2);
    EXPECT_TRUE(list.edits.empty());
    // The pending rename needs a turning run loop to fire. The check before this one shows that
    // the press itself edited nothing.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !list.edits.empty(); }, 5));
    EXPECT_EQ(list.edits, (std::vector<std::pair<long, long>>{{0, 2}}));

    // A double click within that second cancels it.
    list.edits.clear();
    view.mouseDown(before, press({60, 50}));
    view.mouseDown(before, press({60, 50}, 2));
    EXPECT_FALSE(view.hasScheduledEdit());
    EXPECT_EQ(view.rowToBeEdited(), -1);

    // A pending rename that finds another row selected does nothing.
    view.mouseDown(before, press({60, 50}));
    list.selection = {3};
    // Called directly instead of waiting out the second. The rename was scheduled for row 2, but
    // row 3 is selected now, so no edit may start.
    view.editItem();
    EXPECT_TRUE(list.edits.empty());
    // Leaves nothing pending, so the next case starts from a clean state and its result comes from
    // its own presses.
    view.cancelEditItem();

    // A click that leaves another single row selected cancels the pending rename.
    list.selection = {2};
    view.mouseDown(before, press({60, 50}));
    // Plays the part of the list, which selects the clicked row before mouseDown() is called. The
    // state still names row 2 as the single selected row, and the view compares the two.
    list.selection = {1};
    ExtendedOutlineView::Press other = press({60, 30});
    other.row = 1;
    view.mouseDown(before, other);
    EXPECT_FALSE(view.hasScheduledEdit());

    // A first click on an unselected row only selects it.
    list.selection = {1};
    // Taken while row 1 is selected; the next line then selects row 2 as the click would. The
    // press lands on a row that was not selected beforehand, so it does not count as a second
    // click.
    before = view.stateBeforePress(true, true, false);
    list.selection = {2};
    view.mouseDown(before, press({60, 50}));
    EXPECT_FALSE(view.hasScheduledEdit());
    // Option-click renames at once, even on a row that was not selected.
    view.mouseDown(before, press({60, 50}, 1, true));
    // Checked without running the run loop, so the edit must have happened inside mouseDown()
    // itself.
    EXPECT_EQ(list.edits, (std::vector<std::pair<long, long>>{{0, 2}}));

    // Not the first responder (and not editing), or not the main window: nothing.
    list.edits.clear();
    // Row 2 is selected both before and after these presses and they land on its text, so only the
    // responder and window arguments can hold the rename back.
    view.mouseDown(view.stateBeforePress(false, true, false), press({60, 50}));
    view.mouseDown(view.stateBeforePress(true, false, false), press({60, 50}));
    EXPECT_FALSE(view.hasScheduledEdit());
    // While another row is edited the view need not be the first responder.
    view.mouseDown(view.stateBeforePress(false, true, true), press({60, 50}));
    EXPECT_TRUE(view.hasScheduledEdit());
    view.cancelEditItem();
    // Renaming off: nothing at all.
    view.setAllowsEditing(false);
    // Uses an Option-click, which would otherwise edit at once, so an empty list of edits shows
    // that the setting wins even over that.
    view.mouseDown(view.stateBeforePress(true, true, false), press({60, 50}, 1, true));
    EXPECT_TRUE(list.edits.empty());
}

TEST(ExtendedOutlineView, ContextMenus)
{
    auto own = std::make_shared<Menu>("own");
    auto delegateMenu = std::make_shared<Menu>("items");
    FakeList list(4);
    ExtendedOutlineView view(list);
    view.setMenu(own);
    std::vector<ListViewHost::Item> asked;
    // The delegate refuses item 4, which is row 3. The items it is asked about are kept, so that
    // the test can check what the menu was requested for.
    view.setDelegate({.contextMenuForItems =
                          [&](const std::vector<ListViewHost::Item>& items) {
                              asked = items;
                              return delegateMenu;
                          },
                      .shouldSelectItem = [](ListViewHost::Item i) { return i != item(4); }});
    list.selection = {0, 1};
    EXPECT_EQ(view.menuForRow(1), delegateMenu) << "a selected row keeps the selection";
    // The delegate gets the items of the whole selection, not just of the clicked row: a click on
    // row 1 with rows 0 and 1 selected passes items 1 and 2.
    EXPECT_EQ(asked, (std::vector<ListViewHost::Item>{item(1), item(2)}));
    EXPECT_EQ(view.menuForRow(2), delegateMenu);
    EXPECT_EQ(list.selection, (std::vector<long>{2})) << "an unselected row is selected alone";
    EXPECT_EQ(view.menuForRow(3), nullptr) << "a row the delegate refuses to select: no menu";
    // A refused row must leave the selection as it was, here row 2 from the call before.
    EXPECT_EQ(list.selection, (std::vector<long>{2}));
    list.noItem = {{1, true}};
    // Row 1 lies inside the list but has no item, and is treated like a refused row: no menu, not
    // even the view's own.
    EXPECT_EQ(view.menuForRow(1), nullptr);
    EXPECT_EQ(view.menuForRow(-1), own) << "below the rows: the view's own menu...";
    EXPECT_TRUE(list.selection.empty()) << "...and the selection is cleared";
    // Asking for a menu ends an edit in progress. The test sets only a lower bound, so it does not
    // depend on how many of the calls above abort one.
    EXPECT_GE(list.aborts, 1);

    // A second view on the same list, without a delegate: a click on a row that has an item then
    // falls back to the view's own menu.
    ExtendedOutlineView plain(list);
    plain.setMenu(own);
    EXPECT_EQ(plain.menuForRow(0), own);

    FakeList rows(4);
    ExtendedTableView table(rows);
    table.setMenu(own);
    table.setDelegate({.contextMenuForRow = [&](long) { return delegateMenu; }, .shouldSelectRow = [](long r) { return r != 3; }});
    rows.selection = {1};
    // Unlike the outline view, which gives no menu for a refused row, the table falls back to its
    // own. Row 1 stays selected, as the check after the next call shows.
    EXPECT_EQ(table.menuForRow(3), own) << "a row the delegate refuses: the view's own menu";
    EXPECT_EQ(table.menuForRow(-1), own);
    EXPECT_EQ(rows.selection, (std::vector<long>{1})) << "the table keeps its selection below the rows";
    EXPECT_EQ(table.menuForRow(2), delegateMenu);
    EXPECT_EQ(rows.selection, (std::vector<long>{2}));
}

TEST(ExtendedOutlineView, ToolTipsDragMaskAndEditCommands)
{
    FakeList list(3);
    list.noItem = {{2, true}};
    ExtendedOutlineView view(list);
    EXPECT_FALSE(view.suppliesToolTips());
    EXPECT_EQ(view.toolTipForRow(0), std::nullopt);
    // The mask the view gives without a delegate; the one set below answers with other values, so
    // the two sources cannot be confused.
    EXPECT_EQ(view.draggingSourceOperationMask(true), 4u);
    for (const char* a : {"delete:", "copy:", "paste:", "cut:"})
        EXPECT_FALSE(view.validateMenuItem(a)) << a;
    // An action other than the four edit commands stays enabled, with or without a delegate.
    EXPECT_TRUE(view.validateMenuItem("selectAll:"));
    view.copy(); // nothing to forward to

    int copies = 0;
    view.setDelegate({.tooltipStringForItem = [](ListViewHost::Item i) -> std::optional<std::string> {
                          return "Row " + std::to_string(reinterpret_cast<long>(i));
                      },
                      .draggingSourceOperationMaskForLocal = [](bool local) { return local ? 1u : 16u; },
                      .copy = [&] { ++copies; }});
    EXPECT_EQ(view.toolTipForRow(1), "Row 2");
    // The row is within the list, but its item is null. The delegate would turn a null item into
    // "Row 0", so the view must not ask it.
    EXPECT_EQ(view.toolTipForRow(2), std::nullopt) << "a row without an item";
    EXPECT_EQ(view.toolTipForRow(7), std::nullopt) << "no row";
    EXPECT_EQ(view.draggingSourceOperationMask(true), 1u);
    EXPECT_EQ(view.draggingSourceOperationMask(false), 16u);
    EXPECT_TRUE(view.validateMenuItem("copy:"));
    EXPECT_FALSE(view.validateMenuItem("cut:"));
    view.copy();
    // The delegate has no cut handler, so this must do nothing, and above all must not end up in
    // the copy handler: the count stays at 1.
    view.cut();
    EXPECT_EQ(copies, 1);
    // As the edit menu's target.
    MenuItem copyItem("Copy", "copy:"), cutItem("Cut", "cut:"), findItem("Find", "find:");
    MenuTarget& target = view;
    // Responding and being enabled are separate answers: the view responds to "cut:" although
    // validation disables it, and does not respond to "find:" although validation lets it pass.
    EXPECT_TRUE(target.respondsToAction("cut:"));
    EXPECT_FALSE(target.respondsToAction("find:"));
    EXPECT_TRUE(target.validateMenuItem(copyItem));
    EXPECT_FALSE(target.validateMenuItem(cutItem));
    EXPECT_TRUE(target.validateMenuItem(findItem));
    target.performAction("copy:", copyItem);
    target.performAction("cut:", cutItem);
    // Only "copy:" reaches the delegate, which takes the count from 1 to 2.
    EXPECT_EQ(copies, 2);
}

TEST(ExtendedOutlineView, SortIsShownAndRemembered)
{
    // The list and the vector below are declared outside the block, so they outlive the first
    // view, whose destructor still has work to do.
    FakeList list(3);
    std::vector<std::string> told;
    {
        ExtendedOutlineView view(list);
        view.setDataSource({.setSortColumnIdentifier = [&](const std::optional<std::string>& c) { told.push_back(c.value_or("-")); },
                            .setSortDescending = [&](bool d) { told.push_back(d ? "desc" : "asc"); }});
        EXPECT_EQ(view.autosaveDefaultsKey(), std::nullopt);
        view.setSortColumnIdentifier("address");
        view.saveAutosaveSort(); // no autosave name: nothing stored
        view.setAutosaveName("HistoryOutlineView");
        EXPECT_EQ(view.autosaveDefaultsKey(), "ExtendedOutlineView Sort HistoryOutlineView");
        view.setSortDescending(true);
        EXPECT_EQ(list.indicator, "address");
        EXPECT_TRUE(list.indicatorDescending);
        // The fake's columns are "title" and "address", so this one matches neither. The data
        // source is told all the same; only the header indicator is dropped.
        view.setSortColumnIdentifier("gone");
        EXPECT_EQ(list.indicator, std::nullopt) << "no column has it: none is highlighted";
        view.setSortColumnIdentifier("title");
        // One entry for each sort change, in order. Saving and naming the view told the data
        // source nothing.
        EXPECT_EQ(told, (std::vector<std::string>{"address", "desc", "gone", "title"}));
        // Saved when the view leaves its window, even with autosaving off.
        view.viewWillMoveToWindow(false);
        const Value stored = UserDefaults::standard().objectForKey("ExtendedOutlineView Sort HistoryOutlineView");
        EXPECT_EQ(stored, Value::dictionary({{"sortcolumn_id", "title"}, {"sort_descending", true}}));
        // Changed after the save above and with autosaving off, so these values can reach the
        // defaults only through the view's destructor at the end of the block.
        view.setSortColumnIdentifier("address");
        view.setSortDescending(false);
    } // and when it goes
    EXPECT_EQ(UserDefaults::standard().objectForKey("ExtendedOutlineView Sort HistoryOutlineView").get("sortcolumn_id").asString(),
              "address");

    // Switching autosaving on loads the stored sort.
    UserDefaults::standard().setObject("ExtendedOutlineView Sort HistoryOutlineView",
                                       Value::dictionary({{"sortcolumn_id", "title"}, {"sort_descending", true}}));
    ExtendedOutlineView loaded(list);
    loaded.setAutosaveName("HistoryOutlineView");
    // The name has to be set first, since the stored sort is looked up under it at this call.
    loaded.setAutosaveTableSort(true);
    EXPECT_EQ(loaded.sortColumnIdentifier(), "title");
    EXPECT_TRUE(loaded.sortDescending());
    // The first view left the indicator on "address", so "title" shows that loading also updates
    // the header.
    EXPECT_EQ(list.indicator, "title");

    // A stored column the view no longer has is ignored; the direction still applies.
    UserDefaults::standard().setObject("ExtendedOutlineView Sort Other", Value::dictionary({{"sortcolumn_id", "visits"}}));
    ExtendedOutlineView other(list);
    // Set to descending beforehand, so that the ascending result below can only come from loading
    // an entry that has no direction.
    other.setSortDescending(true);
    other.setAutosaveName("Other");
    other.setAutosaveTableSort(true);
    EXPECT_EQ(other.sortColumnIdentifier(), std::nullopt);
    EXPECT_FALSE(other.sortDescending()) << "a missing direction reads as ascending";
    other.setAutosaveTableSort(true); // unchanged: no reload
    other.setAutosaveTableSort(false);

    // A view that keeps its sort stores every new one at once (the program may
    // end with the view still in its window); with autosaving off it waits.
    const char* key = "ExtendedOutlineView Sort HistoryOutlineView";
    // Clears what the earlier views stored, so the null check below shows that setting a column
    // with autosaving off writes nothing.
    UserDefaults::standard().removeObject(key);
    ExtendedOutlineView kept(list);
    kept.setAutosaveName("HistoryOutlineView");
    kept.setSortColumnIdentifier("title");
    EXPECT_TRUE(UserDefaults::standard().objectForKey(key).isNull()) << "autosaving off";
    kept.setAutosaveTableSort(true);
    kept.setSortColumnIdentifier("address");
    EXPECT_EQ(UserDefaults::standard().objectForKey(key),
              Value::dictionary({{"sortcolumn_id", "address"}, {"sort_descending", false}}));
    // Only the direction changes, but the stored entry holds both values again: a save writes the
    // column and direction together.
    kept.setSortDescending(true);
    EXPECT_EQ(UserDefaults::standard().objectForKey(key),
              Value::dictionary({{"sortcolumn_id", "address"}, {"sort_descending", true}}));
}

TEST(ListDropIndicator, TheInsertionLineLiesOnTheEdgeBetweenTheRowsAroundItsGap)
{
    const Rect first(0, 0, 200, 24), second(0, 26, 200, 24); // rows with a 2-point space between them
    struct Case {
        std::optional<Rect> above, below;
        std::optional<Rect> line;
    } cases[] = {
        {first, second, Rect(16, 24, 184, 2)},    // centred on the space between the rows
        {std::nullopt, first, Rect(16, 0, 184, 2)}, // above the first row: just inside it
        {second, std::nullopt, Rect(16, 48, 184, 2)}, // under the last row: just inside it
        {std::nullopt, std::nullopt, std::nullopt}, // no rows: no line
    };
    // A failure prints the top edges of the two rows to name the case, with -1 for a missing row.
    for (const auto& c : cases)
        EXPECT_EQ(ListDropIndicator::lineFrame(c.above, c.below, 16, 200, 2), c.line)
            << (c.above ? c.above->minY() : -1) << " " << (c.below ? c.below->minY() : -1);
}
