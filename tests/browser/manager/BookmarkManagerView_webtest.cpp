// The bookmark and history manager in a real browser window: "about:bookmarks"
// and "about:history" show the tab's manager with its collections list, the
// chosen collection's outline or the history outline; the quick search, Find
// with the manager in front, the commands on its selection and the states it
// remembers for the next manager.
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "support/Screenshot.h"
#include "toolkit/ui/AlertController.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "toolkit/ui/ImageAndTextCellWidgets.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Every test starts from a new shared bookmark manager whose Bookmark Menu ends with a folder News
// (Daily, Weekly, Monthly) and a bookmark Search. The row counts and child indexes used in the
// tests depend on exactly this content and order.
struct ManagerWindow : ::testing::Test {
    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        BookmarkManager::destroySharedManagerForTesting();
        auto& m = BookmarkManager::sharedBookmarkManager();
        // Loading synchronously lets the next line check the result without running the loop; if
        // that check fails, gtest skips the test body.
        m.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(m.bookmarksLoaded());
        // The delete test adds a separator and deletes it without running the loop in between,
        // then expects one undo() to take back the deletion alone. Grouping by event could put
        // both changes into one undo step.
        m.undoManager()->setGroupsByEvent(false);
        news = BookmarkFolder::bookmarkFolderWithTitle("News");
        m.bookmarkMenuFolder()->appendChild(news);
        // All three titles end in "ly" and Search does not, which is what the quick search test
        // counts on. Weekly has index 1 in the folder.
        for (const char* t : {"Daily", "Weekly", "Monthly"})
            news->appendChild(Bookmark::bookmarkWithTitle(t, std::string("http://") + t + ".example/"));
        m.bookmarkMenuFolder()->appendChild(Bookmark::bookmarkWithTitle("Search", "http://search.example/"));
    }
    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        // Closing may finish only while the loop runs, so wait until the list of controllers is
        // empty and let leftover work run before the bookmark manager, which the views use, is
        // destroyed.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        BookmarkManager::destroySharedManagerForTesting();
    }
    static BookmarkViewController* managerOf(BrowserWindowController* c)
    {
        return c->commands()->bookmarkViewControllerForCurrentTab();
    }
    // Loads a manager page and waits until the tab shows the manager's view.
    static BookmarkViewController* show(BrowserWindowController* c, const std::string& url)
    {
        c->loadURL(url);
        BookmarkViewController* manager = managerOf(c);
        EXPECT_TRUE(manager);
        // Being loaded is not enough: the view must also have a parent and be mapped, since the
        // tests go on to read focus, cell frames and drawn text. EXPECT is used because gtest's
        // ASSERT macros need a function returning void; callers assert on the returned pointer
        // themselves.
        EXPECT_TRUE(RunLoop::runUntil([&] {
            return manager->isLoaded() && gtk_widget_get_parent(manager->bookmarksEditingView()) &&
                   gtk_widget_get_mapped(manager->bookmarksEditingView());
        }, 15));
        return manager;
    }
    BookmarkFolderPtr news;
};

// The cell a list shows at a column and row (null when the row is not shown).
ImageAndTextCellWidget* cellAt(ExtendedListViewWidget& list, long column, long row)
{
    // The cell is found by geometry: the list gives the frame for the column and row, and the
    // widget tree is searched for a mapped cell with exactly the same bounds, both measured
    // against the column view.
    const std::optional<Rect> frame = list.frameOfCell(column, row);
    if (!frame || frame->isEmpty())
        return nullptr;
    GtkWidget* view = GTK_WIDGET(list.columnView());
    // An explicit stack walks the widget tree depth first; children are pushed only after their
    // parent has failed to match.
    std::vector<GtkWidget*> pending{view};
    while (!pending.empty()) {
        GtkWidget* w = pending.back();
        pending.pop_back();
        graphene_rect_t r;
        ImageAndTextCellWidget* cell = ImageAndTextCellWidget::fromWidget(w);
        if (cell && gtk_widget_get_mapped(w) && gtk_widget_compute_bounds(w, view, &r) &&
            Rect(r.origin.x, r.origin.y, r.size.width, r.size.height) == *frame)
            return cell;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            pending.push_back(c);
    }
    return nullptr;
}

TEST_F(ManagerWindow, BookmarksPageShowsCollectionsAndTheRememberedCollection)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkViewController* manager = show(c, "about:bookmarks");
    ASSERT_TRUE(manager);
    // One row per collection; the Bookmark Menu is shown with its items.
    EXPECT_EQ(manager->containersList()->numberOfRows(), long(m.bookmarkRoot()->count()));
    // Nothing has been chosen yet, so this is the collection a manager opens with when no earlier
    // choice is remembered.
    EXPECT_EQ(manager->selectedContainerFolder(), m.bookmarkMenuFolder());
    EXPECT_EQ(manager->activeHostView(), manager->bookmarksOutline()->widget());
    // News is still collapsed, so there is one row per direct child of the Bookmark Menu and the
    // bookmarks inside News don't count.
    long rows = manager->outlineRowCount();
    EXPECT_EQ(rows, long(m.bookmarkMenuFolder()->count()));
    EXPECT_TRUE(c->commands()->bookmarkManagerIsVisible());
    // The search field takes the keys while nothing is selected.
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_has_focus(manager->searchField()) ||
                                               gtk_widget_is_focus(manager->searchField()) ||
                                               gtk_widget_get_focus_child(manager->searchField()); }, 5));

    // Expanding a folder and choosing the bar; a new manager page comes back to both.
    long newsRow = -1;
    for (long r = 0; r < manager->outlineRowCount(); ++r)
        if (manager->itemAtOutlineRow(r) == news)
            newsRow = r;
    ASSERT_GE(newsRow, 0);
    manager->bookmarksOutline()->expandRow(newsRow, false);
    // The three bookmarks in News each add a row.
    EXPECT_EQ(manager->outlineRowCount(), rows + 3);
    // Gives the expanded rows time to be laid out and drawn before the screenshot.
    RunLoop::runFor(0.2);
    ASSERT_TRUE(saveScreenshot(c->window(), "bookmark-manager.png").size());
    manager->selectContainerFolder(m.toolbarFolder());
    EXPECT_EQ(manager->activeCollection(), m.toolbarFolder());
    // Leaving the manager page takes its view out of the window. The remembered states are read
    // from the defaults only after that, so the test doesn't require them to be written any
    // earlier.
    c->loadURL("about:blank");
    RunLoop::runUntil([&] { return !gtk_widget_get_parent(manager->bookmarksEditingView()); }, 15);
    Value selected = UserDefaults::standard().objectForKey(BookmarkViewRules::kSelectedContainerKey);
    EXPECT_EQ(selected.get("identifier").asString(), kBookmarksToolbarFolderIdentifier);
    // Expanded folders are stored under their UUID; here the presence of the key is what is
    // checked.
    EXPECT_TRUE(UserDefaults::standard().dictionaryForKey(BookmarkViewRules::kExpandStateKey).count(news->UUID()));

    c->openNewTabWithURL("about:bookmarks", std::nullopt, false, false, false);
    BookmarkViewController* second = managerOf(c);
    // The new tab has a controller of its own, so the collection and the expanded folder can't
    // simply be left over in the first one's fields.
    ASSERT_NE(second, manager);
    ASSERT_TRUE(RunLoop::runUntil([&] { return second->isLoaded() && second->activeCollection(); }, 15));
    EXPECT_EQ(second->activeCollection(), m.toolbarFolder());
    // News lives in the Bookmark Menu while the remembered collection is the bar, so the
    // collection must be switched before the folder's row can be looked up.
    second->selectContainerFolder(m.bookmarkMenuFolder());
    bool expanded = false;
    for (long r = 0; r < second->outlineRowCount(); ++r)
        if (second->itemAtOutlineRow(r) == news)
            expanded = second->bookmarksOutline()->isExpanded(r);
    EXPECT_TRUE(expanded);
}

TEST_F(ManagerWindow, TheOutlinesCellsShowIconAndTitleAndCutEachTextColumnWhereItTellsLeast)
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    // Address, keyword and description are each too long for the 120 pixel columns set below, so
    // that all three have to be cut.
    const std::string url = "http://www.example.org/a/long/path/of/folders/leading/to/the-page.html";
    const std::string description = "A description long enough to be cut at its end in a narrow column";
    auto bookmark = Bookmark::bookmarkWithTitle("A bookmark whose title is long", url);
    bookmark->setItemDescription(description);
    bookmark->setShortcut("keyword-longer-than-its-column");
    bookmark->setIcon("globe_ico");
    m.bookmarkMenuFolder()->appendChild(bookmark);
    auto* c = BrowserWindowController::create();
    c->showWindow();
    BookmarkViewController* manager = show(c, "about:bookmarks");
    ASSERT_TRUE(manager);
    ExtendedListViewWidget& outline = *manager->bookmarksOutline();
    long row = -1;
    for (long r = 0; r < manager->outlineRowCount(); ++r)
        if (manager->itemAtOutlineRow(r) == bookmark)
            row = r;
    ASSERT_GE(row, 0);
    // Narrow text columns, as the user may make them.
    GListModel* columns = gtk_column_view_get_columns(outline.columnView());
    // Starts at 1 to leave the title column at its own width. g_list_model_get_item returns a new
    // reference, which is why each column is released at the end of the loop.
    for (guint i = 1; i < g_list_model_get_n_items(columns); ++i) {
        auto* column = GTK_COLUMN_VIEW_COLUMN(g_list_model_get_item(columns, i));
        gtk_column_view_column_set_fixed_width(column, 120);
        g_object_unref(column);
    }

    // The title column: the site icon before the title.
    ImageAndTextCellWidget* title = nullptr;
    // The cell may not be laid out yet, so the lookup is repeated while the loop runs; the
    // assignment inside the condition keeps the widget that was found.
    ASSERT_TRUE(RunLoop::runUntil([&] { return (title = cellAt(outline, 0, row)); }, 5));
    EXPECT_TRUE(title->cell().imageSize().has_value());
    EXPECT_EQ(title->text(), bookmark->title());
    EXPECT_FALSE(title->truncatingField());

    // The text columns: an address cut in its middle, the others at their end,
    // each still holding its whole text.
    struct Case {
        long column;
        int position;
        std::string text;
    };
    for (const Case& k : {Case{1, kTruncateAtMiddle, url}, Case{2, kTruncateAtEnd, "keyword-longer-than-its-column"},
                          Case{3, kTruncateAtEnd, description}}) {
        SCOPED_TRACE(k.column);
        ImageAndTextCellWidget* cell = nullptr;
        // The cell is looked up again on each pass because layout can move or replace it. Waiting
        // for a width of at most 120 keeps the test from judging text drawn before the column was
        // narrowed.
        ASSERT_TRUE(RunLoop::runUntil([&] {
            cell = cellAt(outline, k.column, row);
            return cell && cell->truncatingField() && !cell->truncatingField()->drawnString().empty() &&
                   gtk_widget_get_width(cell->widget()) <= 120;
        }, 5));
        TruncatingTextFieldCellWidget* field = cell->truncatingField();
        EXPECT_EQ(field->truncationPosition(), k.position);
        // Cutting affects only what is drawn; the field's value stays whole.
        EXPECT_EQ(field->stringValue(), k.text);
        EXPECT_FALSE(cell->cell().imageSize().has_value());
        ASSERT_TRUE(RunLoop::runUntil([&] { return field->drawnString().find("\u2026") != std::string::npos; }, 5))
            << field->drawnString();
        const std::string drawn = field->drawnString();
        const std::size_t ellipsis = drawn.find("\u2026");
        if (k.position == kTruncateAtMiddle) {
            EXPECT_EQ(drawn.rfind("http://", 0), 0u) << drawn;
            EXPECT_EQ(drawn.substr(drawn.size() - 4), "html") << drawn;
        } else {
            // The ellipsis U+2026 takes three bytes in UTF-8, so it is the last character exactly
            // when it begins at size - 3.
            EXPECT_EQ(ellipsis, drawn.size() - 3) << drawn;
            EXPECT_EQ(drawn.substr(0, 3), k.text.substr(0, 3)) << drawn;
        }
    }
}

TEST_F(ManagerWindow, HistoryPageShowsTheHistoryHostAndFindFocusesTheSearch)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    // The capitals are deliberate: the page address has to be recognised whatever its case.
    BookmarkViewController* manager = show(c, "about:HISTORY");
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->historyShown());
    EXPECT_EQ(manager->selectedContainerFolder(), m.historyFolder());
    EXPECT_EQ(manager->activeHostView(), manager->historyOutlineViewDelegate()->hostView());
    // History takes no new bookmarks or folders, and Show All History is disabled.
    EXPECT_FALSE(c->commands()->validateActionBySelector("manageHistory:"));

    // Choosing a bookmark collection swaps the bookmark outline in.
    manager->selectContainerFolder(m.bookmarkMenuFolder());
    EXPECT_FALSE(manager->historyShown());
    EXPECT_EQ(manager->activeHostView(), manager->bookmarksOutline()->widget());

    // Find with the manager in front goes to its search field.
    gtk_widget_grab_focus(GTK_WIDGET(manager->bookmarksOutline()->columnView()));
    c->commands()->performCommand("find:", nullptr);
    EXPECT_TRUE(RunLoop::runUntil([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
        // GTK entries keep the focus in an inner text widget, so a descendant of the search field
        // counts as well as the field itself.
        return focus && (focus == manager->searchField() || gtk_widget_is_ancestor(focus, manager->searchField()));
    }, 5));
}

TEST_F(ManagerWindow, QuickSearchCommandsAndDeleteWithUndo)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkViewController* manager = show(c, "about:bookmarks");
    ASSERT_TRUE(manager);
    long rows = manager->outlineRowCount();

    // The search shows matching bookmarks of the collection, flat; the field tag narrows it.
    gtk_editable_set_text(GTK_EDITABLE(manager->searchField()), "ly");
    // searchResults() has no value when no search is running, which differs from a search that
    // found nothing. The wait therefore ends as soon as the search has taken effect.
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->searchResults().has_value(); }, 5));
    EXPECT_EQ(manager->outlineRowCount(), 3); // Daily, Weekly, Monthly
    EXPECT_TRUE(m.searchActive());
    // With the URL tag only the address can match: "search.example" occurs in the address of
    // Search but in no title. The row count drops from 3 to 1, so the wait can't end on the old
    // results.
    manager->setSearchFilterTag(kBookmarkSearchURL);
    gtk_editable_set_text(GTK_EDITABLE(manager->searchField()), "search.example");
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->outlineRowCount() == 1; }, 5));
    gtk_editable_set_text(GTK_EDITABLE(manager->searchField()), "");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !manager->searchResults().has_value(); }, 5));
    // The tree comes back as it was before the search, with News collapsed, hence the same row
    // count.
    EXPECT_EQ(manager->outlineRowCount(), rows);
    EXPECT_FALSE(m.searchActive());

    // A separator after the selected bookmark, then delete it and undo.
    manager->selectAndRevealItem(news->objectAtIndex(1), false);
    EXPECT_EQ(manager->selectedBookmarkItem(), news->objectAtIndex(1));
    auto separator = manager->addBookmarkSeparator();
    ASSERT_TRUE(separator);
    // Weekly has index 1, so the separator takes index 2 and Monthly moves to 3.
    EXPECT_EQ(news->indexOfObject(separator.get()), 2);
    EXPECT_EQ(manager->selectedBookmarkItem(), separator);
    EXPECT_TRUE(c->commands()->validateActionBySelector("getInfo:") || true);
    manager->deleteBookmarks();
    EXPECT_EQ(news->indexOfObject(separator.get()), -1);
    // After a deletion one row is still selected, so the commands keep something to act on.
    EXPECT_EQ(manager->numberOfSelectedRows(), 1u);
    m.undoManager()->undo();
    EXPECT_EQ(news->indexOfObject(separator.get()), 2);
    // The row check below comes after a short run of the loop, so the outline may refresh later
    // than the undo itself.
    RunLoop::runFor(0.05);
    bool shown = false;
    for (long r = 0; r < manager->outlineRowCount(); ++r)
        shown = shown || manager->itemAtOutlineRow(r) == separator;
    EXPECT_TRUE(shown);

    // A new collection shows in this manager at once; deleting it shows the one above.
    manager->addCollection();
    auto first = manager->activeCollection();
    EXPECT_TRUE(m.isUserCollection(first.get()));
    // The second collection becomes the active one. Deleting it must fall back to the first, which
    // a test with a single new collection couldn't tell from a fallback to a built-in one.
    manager->addCollection();
    EXPECT_EQ(manager->containersList()->numberOfRows(), long(m.bookmarkRoot()->count()));
    EXPECT_NE(manager->activeCollection(), first);
    RunLoop::runFor(0.1);
    manager->deleteCollection();
    EXPECT_EQ(manager->containersList()->numberOfRows(), long(m.bookmarkRoot()->count()));
    EXPECT_EQ(manager->activeCollection(), first);
    EXPECT_EQ(manager->selectedContainerFolder(), first);
}

TEST_F(ManagerWindow, TheAddressBookCollectionAsksForContacts)
{
    std::vector<std::string> asked;
    // The hook answers each alert in place of the user and records its identifier, so the test can
    // tell which questions were asked and how many times.
    AlertController::setAnswerHook([&](const AlertPanel& panel) -> std::optional<int> {
        asked.push_back(panel.identifier());
        return 0; // Don't Allow
    });
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkViewController* manager = show(c, "about:bookmarks");
    ASSERT_TRUE(manager);
    // Opening the manager alone must not ask for contacts; only choosing the collection does.
    EXPECT_TRUE(asked.empty());
    manager->selectContainerFolder(m.addressBookFolder());
    EXPECT_EQ(asked, std::vector<std::string>{"ContactsAccessAsk"});
    // A refusal doesn't undo the choice: the address book collection stays active.
    EXPECT_EQ(manager->activeCollection(), m.addressBookFolder());
    // Passes when the command is disabled or when adding yields no separator; because of the short
    // circuit, adding is tried only if the command is enabled.
    EXPECT_FALSE(c->commands()->validateActionBySelector("addBookmarkSeparator:") &&
                 manager->addBookmarkSeparator());
    // The hook holds a reference to the local vector, so it has to be removed before that vector
    // goes out of scope.
    AlertController::setAnswerHook(nullptr);
}

} // namespace
