// Undo of reading-list deletions in a real browser window with the bookmarks
// loaded and the application menus attached, through real keys and the real
// Edit menu: a deletion is undone and redone by the window's Undo and Redo (the
// one undo list it shares with bookmark edits), except while the address field
// is being edited, which keeps its own; a closed window leaves no action behind.

#include "browser/window/ReadingListWindowFixture.h"

#include "app/ui/ApplicationMenusController.h"
#include "bookmarks/BookmarkFolder.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "platform/UndoManager.h"
#include "platform/ui/MenuBridge.h"
#include "support/RealInput.h"

#include <algorithm>

namespace {

// Clicks the middle of a widget with the real pointer, in whatever surface it sits.
bool clickWidget(GtkWidget* widget)
{
    if (!widget || !RunLoop::runUntil([&] { return gtk_widget_get_mapped(widget); }, 5))
        return false;
    GtkNative* native = gtk_widget_get_native(widget);
    graphene_rect_t b{};
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &b))
        return false;
    return movePointerTo(native, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2) && runXdotool({"click", "1"});
}

// The shown label with the text below `root` (nested menus included).
GtkWidget* shownLabel(GtkWidget* root, const std::string& text)
{
    if (!root || !gtk_widget_get_mapped(root))
        return nullptr;
    if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root)))
        return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = shownLabel(c, text))
            return found;
    return nullptr;
}

struct ReadingListUndo : ReadingList {
    ApplicationMenusController* menus = nullptr;

    void SetUp() override
    {
        ReadingList::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        menus = &ApplicationMenusController::install(nullptr);
        menus->attachToWindow(*window);
        ASSERT_TRUE(activateWindow(window->window()));
    }

    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (const auto& e : sidebar()->entries())
            out.push_back(e.at("title").asString());
        return out;
    }
    bool showsTitles(std::vector<std::string> expected)
    {
        return RunLoop::runUntil([&] { return titles() == expected; }, 5);
    }
    GtkWidget* row(std::size_t index) const
    {
        return GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(sidebar()->listBox()), int(index)));
    }
    bool focusIsInList() const
    {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->window()));
        return focus && (focus == sidebar()->listBox() || gtk_widget_is_ancestor(focus, sidebar()->listBox()));
    }
    // Edit › <item> with the real pointer: the window's menu button, Edit, then the
    // item, each clicked once its menu is on the screen.
    bool chooseFromEditMenu(const std::string& item)
    {
        MenuBridge* bridge = menus->bridgeForWindow(window->window());
        if (!bridge || !clickWidget(menus->menuButtonForWindow(window->window())) ||
            !RunLoop::runUntil([&] { return bridge->isOpen() && shownLabel(bridge->popover(), "Edit"); }, 5))
            return false;
        if (!waitForPaintedFrames(bridge->popover(), 5) || !clickWidget(shownLabel(bridge->popover(), "Edit")) ||
            !RunLoop::runUntil([&] { return shownLabel(bridge->popover(), item) != nullptr; }, 5))
            return false;
        GtkWidget* label = shownLabel(bridge->popover(), item);
        return waitForPaintedFrames(gtk_widget_get_ancestor(label, GTK_TYPE_POPOVER), 5) && clickWidget(label) &&
               RunLoop::runUntil([&] { return !bridge->isOpen(); }, 5);
    }
    bool bookmarkMenuHolds(const BookmarkFolderPtr& folder) const
    {
        auto children = BookmarkManager::sharedBookmarkManager().bookmarkMenuFolder()->children();
        return std::find(children.begin(), children.end(), folder) != children.end();
    }
};

} // namespace

TEST_F(ReadingListUndo, KeysAndEditMenuUndoDeletionsOnTheWindowsUndoList)
{
    if (HasFatalFailure())
        return;
    // A bookmark edit first: the window's one undo list holds it below the deletions.
    UndoManager* undo = BookmarkManager::sharedBookmarkManager().undoManager();
    ASSERT_TRUE(undo);
    BookmarkFolderPtr harbour = BookmarkFolder::bookmarkFolderWithTitle("Harbour");
    BookmarkManager::sharedBookmarkManager().bookmarkMenuFolder()->appendChild(harbour);
    ASSERT_EQ(undo->undoActionName(), "Add Folder");

    ASSERT_TRUE(load("/tides"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(1)) << describe();
    ASSERT_TRUE(load("/boats"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(2)) << describe();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Boats", "Tide tables"}));

    // The Delete key on a clicked row deletes it.
    ASSERT_TRUE(activateWindow(window->window()));
    ASSERT_TRUE(clickWidget(row(0)));
    ASSERT_TRUE(RunLoop::runUntil([&] { return focusIsInList() && sidebar()->selectedEntries().size() == 1; }, 5));
    ASSERT_TRUE(pressKeys("Delete"));
    ASSERT_TRUE(showsTitles({"Tide tables"}));

    // While the address field is edited, Ctrl+Z is the field's own.
    ASSERT_TRUE(pressKeys("ctrl+l"));
    GtkWidget* field = window->locationField()->widget();
    ASSERT_TRUE(RunLoop::runUntil([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->window()));
        return focus && gtk_widget_is_ancestor(focus, field);
    }, 5));
    ASSERT_TRUE(runXdotool({"type", "--delay", "20", "harbour"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(field))).rfind("harbour", 0) == 0; }, 5));
    ASSERT_TRUE(pressKeys("ctrl+z"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(field))).rfind("harbour", 0) != 0; }, 5));
    EXPECT_EQ(titles(), std::vector<std::string>{"Tide tables"});
    EXPECT_EQ(undo->undoActionName(), "Delete Reading List Items");

    // Back in the list, Ctrl+Z brings the entry back and Ctrl+Shift+Z deletes it
    // again; the bookmark edit stays.
    ASSERT_TRUE(clickWidget(row(0)));
    ASSERT_TRUE(RunLoop::runUntil([&] { return focusIsInList(); }, 5));
    ASSERT_TRUE(pressKeys("ctrl+z"));
    EXPECT_TRUE(showsTitles({"Boats", "Tide tables"})) << describe();
    EXPECT_TRUE(bookmarkMenuHolds(harbour));
    EXPECT_EQ(undo->redoActionName(), "Delete Reading List Items");
    ASSERT_TRUE(pressKeys("ctrl+shift+z"));
    EXPECT_TRUE(showsTitles({"Tide tables"}));

    // Edit › Undo does the same; the next Undo is the bookmark edit's.
    ASSERT_TRUE(chooseFromEditMenu("Undo"));
    EXPECT_TRUE(showsTitles({"Boats", "Tide tables"})) << describe();
    EXPECT_TRUE(bookmarkMenuHolds(harbour));
    EXPECT_EQ(undo->undoActionName(), "Add Folder");
    ASSERT_TRUE(chooseFromEditMenu("Undo"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !bookmarkMenuHolds(harbour); }, 5));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Boats", "Tide tables"}));

    // A window that closes takes its sidebar's actions off the shared list.
    sidebar()->selectEntries({sidebar()->entries()[0].at("id").asString(), sidebar()->entries()[1].at("id").asString()});
    sidebar()->deleteSelected();
    ASSERT_TRUE(showsTitles({}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return undo->groupingLevel() == 0; }, 5)); // the step closes with the main-loop turn
    ASSERT_EQ(undo->undoActionName(), "Delete Reading List Items");
    window->close();
    ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5));
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo());
}
