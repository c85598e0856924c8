// The managers' outline and table views in a real window on a display of the
// test's own with a window manager: keys and clicks are sent through the X
// server, so they take GTK's whole path (the rows' own handling included).
// Expanding and collapsing, deleting, opening, Home and End, renaming with
// Return and by a slow second click (a double click cancels it), the context
// menu of a right-click (on a row and below the rows), row tool tips, and the
// sort chosen in the headers and remembered in the user defaults.

#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/PrivateDisplay.h"
#include "support/RealPointer.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "toolkit/ui/ImageAndTextCellWidgets.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <string>

using namespace orvane;

namespace {

// Made before the test main starts GTK, so GTK opens this display.
test::PrivateDisplay display(test::PrivateDisplay::ForThisProcess);

GListStore* storeOf(const std::vector<std::string>& names)
{
    GListStore* store = g_list_store_new(GTK_TYPE_STRING_OBJECT);
    for (const std::string& n : names) {
        GtkStringObject* o = gtk_string_object_new(n.c_str());
        g_list_store_append(store, o);
        g_object_unref(o);
    }
    return store;
}

std::string nameOf(GObject* item) { return gtk_string_object_get_string(GTK_STRING_OBJECT(item)); }

// "Favourites" holds "News" and "Mail"; "Mail" holds "Inbox". Then 40 plain rows.
GListModel* childrenOf(GObject* item)
{
    const std::string name = nameOf(item);
    if (name == "Favourites")
        return G_LIST_MODEL(storeOf({"News", "Mail"}));
    if (name == "Mail")
        return G_LIST_MODEL(storeOf({"Inbox"}));
    return nullptr;
}

std::vector<std::string> rootNames()
{
    std::vector<std::string> names{"Favourites"};
    for (int i = 1; i <= 40; ++i)
        names.push_back("Site " + std::to_string(i));
    return names;
}

struct ListWindow {
    GtkWidget* window = gtk_window_new();
    std::unique_ptr<ExtendedListViewWidget> list;
    GListStore* store = nullptr; // the top level
    std::string title;
    int deleted = 0, opened = 0;
    std::vector<std::string> renamed; // "item/column/text"

    ListWindow(const std::string& windowTitle, ExtendedListViewWidget::Kind kind, std::function<void(ExtendedListViewWidget&)> configure = {},
               const std::vector<std::string>& names = rootNames())
        : title(windowTitle)
    {
        GListStore* root = storeOf(names);
        list = std::make_unique<ExtendedListViewWidget>(kind, G_LIST_MODEL(root), childrenOf);
        store = root; // the list keeps it
        g_object_unref(root);
        list->addColumn({"title", "Title", [](GObject* i) { return nameOf(i); }, {}, true});
        list->addColumn({"address", "Address", [](GObject* i) { return "https://" + nameOf(i) + ".example/"; }, {}, false});
        list->setRenamed([this](GObject* item, const std::string& column, const std::string& text) {
            renamed.push_back(nameOf(item) + "/" + column + "/" + text);
        });
        list->setDoubleAction([this] { ++opened; });
        if (list->outline())
            list->outline()->setDeleteAction([this] { ++deleted; });
        else
            list->table()->setDeleteAction([this] { ++deleted; });
        if (configure)
            configure(*list);
        gtk_window_set_title(GTK_WINDOW(window), title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), 420, 300);
        gtk_window_set_child(GTK_WINDOW(window), list->widget());
        gtk_window_present(GTK_WINDOW(window));
    }
    ~ListWindow()
    {
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
        gtk_window_destroy(GTK_WINDOW(window));
        list.reset();
    }
    GtkWidget* view() const { return GTK_WIDGET(list->columnView()); }

    bool ready()
    {
        if (!RunLoop::runUntil([&] { return gtk_widget_get_mapped(view()) && list->frameOfCell(0, 0).has_value(); }, 10))
            return false;
        return display.activateWindowNamed(title) &&
               RunLoop::runUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }, 5);
    }
    // The middle of a row's text in column 0 (its first 30 points past the cell's start).
    Point textOf(long row, long column = 0)
    {
        std::optional<Rect> f = list->frameOfCell(column, row);
        return f ? Point{f->minX() + 30, f->midY()} : Point{-1, -1};
    }
    bool click(long row, unsigned button = 1, long column = 0)
    {
        const Point p = textOf(row, column);
        return p.x >= 0 && test::RealPointer::click(view(), p.x, p.y, button);
    }
    bool key(const std::string& keys)
    {
        const bool ok = display.xdotool({"key", keys}) == 0;
        RunLoop::runFor(0.15);
        return ok;
    }
    double scrollValue() const
    {
        return gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list->columnView())));
    }
};

} // namespace

TEST(ExtendedListView, OutlineKeysThroughTheRealWindow)
{
    ASSERT_TRUE(display.ok()) << "Xvfb and openbox must be installed (scripts/lib/packages)";
    ListWindow w("Outline keys", ExtendedListViewWidget::Kind::Outline);
    ASSERT_TRUE(w.ready());
    ExtendedListViewWidget& list = *w.list;
    ASSERT_TRUE(w.click(0));
    ASSERT_TRUE(RunLoop::runUntil([&] { return list.selectedRows() == std::vector<long>{0}; }, 5));
    const long rows = list.numberOfRows();

    // Right expands, Left collapses; with Alt (Option) every level.
    w.key("Right");
    EXPECT_TRUE(RunLoop::runUntil([&] { return list.numberOfRows() == rows + 2; }, 3));
    w.key("Right");
    EXPECT_EQ(list.numberOfRows(), rows + 2) << "Right on an expanded item changes nothing";
    w.key("Left");
    EXPECT_TRUE(RunLoop::runUntil([&] { return list.numberOfRows() == rows; }, 3));
    w.key("alt+Right");
    EXPECT_TRUE(RunLoop::runUntil([&] { return list.numberOfRows() == rows + 3; }, 3)) << "Mail opened too";
    w.key("alt+Left");
    EXPECT_TRUE(RunLoop::runUntil([&] { return list.numberOfRows() == rows; }, 3));
    EXPECT_EQ(list.selectedRows(), std::vector<long>{0});

    // The delete keys send the delete action; Enter and Ctrl+Down open.
    w.key("Delete");
    w.key("BackSpace");
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.deleted == 2; }, 3)) << w.deleted;
    w.key("KP_Enter");
    w.key("ctrl+Down");
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.opened == 2; }, 3)) << w.opened;
    EXPECT_EQ(list.selectedRows(), std::vector<long>{0}) << "Ctrl+Down did not move the selection";

    // End and Home scroll to the last and first rows.
    w.key("End");
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.scrollValue() > 100; }, 3)) << w.scrollValue();
    w.key("Home");
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.scrollValue() == 0; }, 3)) << w.scrollValue();

    // Return renames the selected row in place, the whole text selected.
    w.key("Return");
    ASSERT_TRUE(RunLoop::runUntil([&] { return list.isEditing(); }, 3));
    w.key("Escape");
    EXPECT_TRUE(RunLoop::runUntil([&] { return !list.isEditing(); }, 3));
    EXPECT_TRUE(w.renamed.empty()) << "Escape cancels";
    w.key("Return");
    ASSERT_TRUE(RunLoop::runUntil([&] { return list.isEditing(); }, 3));
    // Typing replaces the selected text; keys go to the field while it edits.
    ASSERT_EQ(display.xdotool({"type", "--delay", "30", "Daily"}), 0);
    w.key("Delete"); // edits the text, not a delete command
    w.key("Return");
    EXPECT_TRUE(RunLoop::runUntil([&] { return !w.renamed.empty(); }, 3));
    EXPECT_EQ(w.renamed, std::vector<std::string>{"Favourites/title/Daily"});
    EXPECT_EQ(w.deleted, 2);
}

TEST(ExtendedListView, SlowSecondClickRenamesAndDoubleClickDoesNot)
{
    ASSERT_TRUE(display.ok());
    ListWindow w("Outline clicks", ExtendedListViewWidget::Kind::Outline);
    ASSERT_TRUE(w.ready());
    ExtendedListViewWidget& list = *w.list;
    ExtendedOutlineView& outline = *list.outline();

    // First click selects; a second click on the text starts renaming a second later.
    ASSERT_TRUE(w.click(2));
    ASSERT_TRUE(RunLoop::runUntil([&] { return list.selectedRows() == std::vector<long>{2}; }, 5));
    RunLoop::runFor(0.6); // apart from the first, so that it is no double click
    ASSERT_TRUE(w.click(2));
    ASSERT_TRUE(RunLoop::runUntil([&] { return outline.hasScheduledEdit(); }, 3));
    EXPECT_FALSE(list.isEditing()) << "not at once";
    EXPECT_TRUE(RunLoop::runUntil([&] { return list.isEditing(); }, 3));
    w.key("Escape");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !list.isEditing(); }, 3));

    // A double click opens the row and cancels the rename its first click began.
    RunLoop::runFor(0.6);
    const Point p = w.textOf(2);
    ASSERT_TRUE(test::RealPointer::moveTo(w.view(), p.x, p.y));
    ASSERT_EQ(display.xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.opened == 1; }, 3));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !outline.hasScheduledEdit(); }, 3));
    RunLoop::runFor(1.3);
    EXPECT_FALSE(list.isEditing());

    // (Alt-click renames at once: not sent here, since window managers take
    // Alt-presses for moving windows; the fake list of the unit test covers it.)
}

TEST(ExtendedListView, ContextMenuToolTipsAndTheRememberedSort)
{
    ASSERT_TRUE(display.ok());
    UserDefaults::standard().removeObject("ExtendedOutlineView Sort ListTest");
    auto rowMenu = std::make_shared<Menu>("rows");
    rowMenu->addItem(std::make_unique<MenuItem>("Open", "open:"));
    std::vector<std::string> menuAskedFor;
    std::vector<std::string> sortTold;
    auto configure = [&](ExtendedListViewWidget& list) {
        ExtendedListViewWidget* l = &list;
        list.outline()->setDelegate({
            .tooltipStringForItem = [](ListViewHost::Item i) -> std::optional<std::string> {
                return "Visit " + nameOf(G_OBJECT(const_cast<void*>(i)));
            },
            .contextMenuForItems =
                [&, l](const std::vector<ListViewHost::Item>& items) {
                    menuAskedFor.clear();
                    for (auto i : items)
                        menuAskedFor.push_back(nameOf(G_OBJECT(const_cast<void*>(i))));
                    (void)l;
                    return rowMenu;
                },
        });
        list.outline()->setDataSource({.setSortColumnIdentifier = [&](const std::optional<std::string>& c) { sortTold.push_back(c.value_or("-")); },
                                       .setSortDescending = [&](bool d) { sortTold.push_back(d ? "desc" : "asc"); }});
        list.outline()->setAutosaveName("ListTest");
    };
    {
        ListWindow w("Outline menus", ExtendedListViewWidget::Kind::Outline, configure);
        ASSERT_TRUE(w.ready());
        ExtendedListViewWidget& list = *w.list;
        ASSERT_TRUE(w.click(1));
        ASSERT_TRUE(RunLoop::runUntil([&] { return list.selectedRows() == std::vector<long>{1}; }, 5));

        // A right-click on an unselected row selects it alone and shows the delegate's menu for it.
        ASSERT_TRUE(w.click(3, 3));
        ASSERT_TRUE(RunLoop::runUntil([&] { return list.contextMenu() && list.contextMenu()->isOpen(); }, 5));
        EXPECT_EQ(list.selectedRows(), std::vector<long>{3});
        EXPECT_EQ(menuAskedFor, std::vector<std::string>{"Site 3"});
        w.key("Escape");
        EXPECT_TRUE(RunLoop::runUntil([&] { return !list.contextMenu()->isOpen(); }, 3));

        // Each row has the delegate's tool tip.
        const Point p = w.textOf(5);
        EXPECT_EQ(list.toolTipAt(p.x, p.y), "Visit Site 5");
        EXPECT_EQ(list.toolTipAt(p.x, -50), std::nullopt);

        // Header clicks choose the sort column, then the direction.
        GtkWidget* header = gtk_widget_get_first_child(w.view());
        graphene_rect_t hb;
        ASSERT_TRUE(gtk_widget_compute_bounds(header, w.view(), &hb));
        const std::optional<Rect> address = list.frameOfCell(1, 0);
        ASSERT_TRUE(address);
        ASSERT_TRUE(test::RealPointer::click(w.view(), address->midX(), hb.origin.y + hb.size.height / 2, 1));
        EXPECT_TRUE(RunLoop::runUntil([&] { return list.outline()->sortColumnIdentifier() == "address"; }, 3));
        EXPECT_FALSE(list.outline()->sortDescending());
        RunLoop::runFor(0.6);
        ASSERT_TRUE(test::RealPointer::click(w.view(), address->midX(), hb.origin.y + hb.size.height / 2, 1));
        EXPECT_TRUE(RunLoop::runUntil([&] { return list.outline()->sortDescending(); }, 3));
        EXPECT_EQ(sortTold.back(), "desc");
        EXPECT_NE(std::find(sortTold.begin(), sortTold.end(), "address"), sortTold.end());
    } // the window goes: the sort is saved
    const Value stored = UserDefaults::standard().objectForKey("ExtendedOutlineView Sort ListTest");
    EXPECT_EQ(stored, Value::dictionary({{"sortcolumn_id", "address"}, {"sort_descending", true}}));

    // A new view that autosaves its sort comes back with it.
    ListWindow again("Outline sort", ExtendedListViewWidget::Kind::Outline, configure);
    again.list->outline()->setAutosaveTableSort(true);
    EXPECT_EQ(again.list->outline()->sortColumnIdentifier(), "address");
    EXPECT_TRUE(again.list->outline()->sortDescending());
}

TEST(ExtendedListView, TableKeysAndItsOwnMenu)
{
    ASSERT_TRUE(display.ok());
    auto own = std::make_shared<Menu>("own");
    own->addItem(std::make_unique<MenuItem>("New", "new:"));
    ListWindow w("Table keys", ExtendedListViewWidget::Kind::Table, [&](ExtendedListViewWidget& list) { list.table()->setMenu(own); });
    ASSERT_TRUE(w.ready());
    ExtendedListViewWidget& list = *w.list;
    EXPECT_EQ(list.numberOfRows(), 41) << "a table has no children";
    ASSERT_TRUE(w.click(0));
    ASSERT_TRUE(RunLoop::runUntil([&] { return list.selectedRows() == std::vector<long>{0}; }, 5));
    w.key("Right");
    EXPECT_EQ(list.numberOfRows(), 41);
    w.key("KP_Enter");
    ASSERT_TRUE(RunLoop::runUntil([&] { return list.isEditing(); }, 3)) << "Enter edits in a table";
    EXPECT_EQ(w.opened, 0);
    w.key("Escape");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !list.isEditing(); }, 3));
    w.key("Delete");
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.deleted == 1; }, 3));
    // A right-click on a row shows the view's own menu (no delegate menu) and selects it.
    ASSERT_TRUE(w.click(2, 3));
    EXPECT_TRUE(RunLoop::runUntil([&] { return list.contextMenu() && list.contextMenu()->isOpen(); }, 5));
    EXPECT_EQ(&list.contextMenu()->menu(), own.get());
    EXPECT_EQ(list.selectedRows(), std::vector<long>{2});
    w.key("Escape");
    EXPECT_TRUE(RunLoop::runUntil([&] { return !list.contextMenu()->isOpen(); }, 3));
}

TEST(ExtendedListView, RightClickBelowTheRowsShowsTheViewsOwnMenu)
{
    ASSERT_TRUE(display.ok());
    auto own = std::make_shared<Menu>("own");
    own->addItem(std::make_unique<MenuItem>("New Folder", "newFolder:"));
    for (auto kind : {ExtendedListViewWidget::Kind::Outline, ExtendedListViewWidget::Kind::Table}) {
        const bool outline = kind == ExtendedListViewWidget::Kind::Outline;
        SCOPED_TRACE(outline ? "outline" : "table");
        ListWindow w(outline ? "Short outline" : "Short table", kind, [&](ExtendedListViewWidget& list) {
            if (list.outline())
                list.outline()->setMenu(own);
            else
                list.table()->setMenu(own);
        }, {"Favourites", "Site 1", "Site 2"});
        ASSERT_TRUE(w.ready());
        ExtendedListViewWidget& list = *w.list;
        ASSERT_TRUE(w.click(1));
        ASSERT_TRUE(RunLoop::runUntil([&] { return list.selectedRows() == std::vector<long>{1}; }, 5));
        const std::optional<Rect> last = list.frameOfCell(0, 2);
        ASSERT_TRUE(last);
        ASSERT_LT(last->maxY() + 60, gtk_widget_get_height(w.view()));
        ASSERT_TRUE(test::RealPointer::click(w.view(), 40, last->maxY() + 40, 3));
        ASSERT_TRUE(RunLoop::runUntil([&] { return list.contextMenu() && list.contextMenu()->isOpen(); }, 5));
        EXPECT_EQ(&list.contextMenu()->menu(), own.get());
        // The outline view clears its selection; the table keeps it.
        EXPECT_EQ(list.selectedRows().empty(), outline);
        w.key("Escape");
        EXPECT_TRUE(RunLoop::runUntil([&] { return !list.contextMenu()->isOpen(); }, 3));
    }
}

namespace {

// The text a row's cell shows in the window (empty when it is not shown).
std::string shownText(ExtendedListViewWidget& list, long column, long row)
{
    const std::optional<Rect> frame = list.frameOfCell(column, row);
    if (!frame)
        return {};
    GtkWidget* view = GTK_WIDGET(list.columnView());
    std::vector<GtkWidget*> pending{view};
    while (!pending.empty()) {
        GtkWidget* w = pending.back();
        pending.pop_back();
        graphene_rect_t r;
        ImageAndTextCellWidget* cell = ImageAndTextCellWidget::fromWidget(w);
        if (cell && gtk_widget_get_mapped(w) && gtk_widget_compute_bounds(w, view, &r) &&
            Rect(r.origin.x, r.origin.y, r.size.width, r.size.height) == *frame)
            return cell->text();
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            pending.push_back(c);
    }
    return {};
}

void splice(GListStore* store, guint position, guint removed, const std::vector<std::string>& names)
{
    std::vector<gpointer> objects;
    for (const std::string& n : names)
        objects.push_back(gtk_string_object_new(n.c_str()));
    g_list_store_splice(store, position, removed, objects.data(), guint(objects.size()));
    for (gpointer o : objects)
        g_object_unref(o);
}

} // namespace

// A top level without folders is shown as a plain list: its rows keep
// showing the right items as it is filled anew, grows in the middle and
// gains or loses a folder (shown as a tree again while it has one).
TEST(ExtendedListView, TopLevelWithoutFoldersFollowsItsChanges)
{
    ASSERT_TRUE(display.ok());
    std::vector<std::string> sites;
    for (int i = 1; i <= 40; ++i)
        sites.push_back("Site " + std::to_string(i));
    GListStore* root = storeOf(sites);
    ExtendedListViewWidget list(ExtendedListViewWidget::Kind::Outline, G_LIST_MODEL(root), childrenOf);
    list.addColumn({"title", "Title", [](GObject* i) { return nameOf(i); }, {}, true});
    list.addColumn({"address", "Address", [](GObject* i) { return "https://" + nameOf(i) + ".example/"; }, {}, false});
    list.setTopLevelCanExpand([root] {
        const guint n = g_list_model_get_n_items(G_LIST_MODEL(root));
        for (guint i = 0; i < n; ++i) {
            GObject* o = G_OBJECT(g_list_model_get_item(G_LIST_MODEL(root), i));
            const bool folder = nameOf(o) == "Favourites";
            g_object_unref(o);
            if (folder)
                return true;
        }
        return false;
    });
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 300);
    gtk_window_set_child(GTK_WINDOW(window), list.widget());
    gtk_window_present(GTK_WINDOW(window));
    auto shows = [&](long column, long row, const std::string& text) {
        return RunLoop::runUntil([&] { return shownText(list, column, row) == text; }, 5);
    };

    EXPECT_TRUE(shows(0, 3, "Site 4"));
    EXPECT_EQ(list.numberOfRows(), 40);
    EXPECT_FALSE(list.isExpandable(0));
    EXPECT_EQ(nameOf(list.objectAtRow(39)), "Site 40");

    // Filled anew (a search's results): the rows kept on screen show the new items.
    splice(root, 0, 40, {"Result A", "Result B"});
    EXPECT_EQ(list.numberOfRows(), 2);
    EXPECT_TRUE(shows(0, 0, "Result A"));
    EXPECT_TRUE(shows(1, 1, "https://Result B.example/"));
    EXPECT_EQ(nameOf(list.objectAtRow(1)), "Result B");

    // A row put before them moves them down.
    splice(root, 0, 0, {"Early"});
    EXPECT_TRUE(shows(0, 0, "Early"));
    EXPECT_TRUE(shows(0, 1, "Result A"));
    EXPECT_TRUE(shows(1, 2, "https://Result B.example/"));

    // A folder makes it a tree; without it, it is a plain list again.
    splice(root, 1, 0, {"Favourites"});
    EXPECT_TRUE(list.isExpandable(1));
    list.expandRow(1, false);
    EXPECT_EQ(list.numberOfRows(), 6);
    EXPECT_EQ(nameOf(list.objectAtRow(2)), "News");
    EXPECT_TRUE(shows(0, 3, "Mail"));
    EXPECT_TRUE(shows(0, 4, "Result A"));
    splice(root, 1, 1, {});
    EXPECT_EQ(list.numberOfRows(), 3);
    EXPECT_FALSE(list.isExpandable(1));
    EXPECT_TRUE(shows(0, 1, "Result A"));
    EXPECT_TRUE(shows(0, 2, "Result B"));

    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(root);
}

// A long list filled anew shows GTK the rows the view can show first and the
// rest once they are painted; the list answers every row all the while, and
// reaching a row past the first ones (selecting it, scrolling to it, End)
// brings in all the rows at once.
TEST(ExtendedListView, LongListFilledAnewShowsItsFirstRowsFirst)
{
    ASSERT_TRUE(display.ok());
    ListWindow w("Long list", ExtendedListViewWidget::Kind::Outline,
                 [](ExtendedListViewWidget& l) { l.setTopLevelCanExpand([] { return false; }); }, {"Early A", "Early B"});
    ASSERT_TRUE(w.ready());
    ExtendedListViewWidget& list = *w.list;
    GListModel* shown = G_LIST_MODEL(gtk_column_view_get_model(list.columnView()));
    auto shows = [&](long column, long row, const std::string& text) {
        return RunLoop::runUntil([&] { return shownText(list, column, row) == text; }, 5);
    };
    auto fill = [&](const std::string& prefix) {
        std::vector<std::string> names;
        for (int i = 1; i <= 5000; ++i)
            names.push_back(prefix + " " + std::to_string(i));
        splice(w.store, 0, g_list_model_get_n_items(G_LIST_MODEL(w.store)), names);
    };

    fill("Row");
    EXPECT_EQ(list.numberOfRows(), 5000);
    const guint first = g_list_model_get_n_items(shown);
    EXPECT_GE(first, 40u);
    EXPECT_LT(first, 5000u);
    EXPECT_EQ(nameOf(list.objectAtRow(4999)), "Row 5000");
    EXPECT_TRUE(shows(0, 0, "Row 1"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return g_list_model_get_n_items(shown) == 5000; }, 5)) << "the rest follows the first frame";
    EXPECT_TRUE(shows(1, 1, "https://Row 2.example/"));

    // Selecting and scrolling to the last row before the rest came.
    fill("Found");
    ASSERT_LT(g_list_model_get_n_items(shown), 5000u);
    list.selectRowExclusively(4999);
    list.scrollRowToVisible(4999);
    EXPECT_EQ(list.selectedRows(), std::vector<long>{4999});
    EXPECT_TRUE(shows(0, 4999, "Found 5000"));

    // A small change while the first rows are shown keeps every row.
    fill("Other");
    splice(w.store, 1, 0, {"Inserted"});
    EXPECT_EQ(list.numberOfRows(), 5001);
    EXPECT_EQ(g_list_model_get_n_items(shown), 5001u);
    EXPECT_EQ(nameOf(list.objectAtRow(1)), "Inserted");
    list.scrollRowToVisible(1);
    EXPECT_TRUE(shows(0, 1, "Inserted"));
    EXPECT_TRUE(shows(0, 2, "Other 2"));

    // End right after a fill scrolls to the true end.
    fill("Last");
    list.selectRowExclusively(0);
    gtk_widget_grab_focus(w.view());
    w.key("End");
    EXPECT_TRUE(shows(0, 4999, "Last 5000"));
}
