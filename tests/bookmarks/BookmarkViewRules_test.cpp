#include "BookmarkTestSupport.h"

#include <glib.h>
#include <tuple>

#include "bookmarks/BookmarkMenu.h"
#include "bookmarks/BookmarkToolbarLayout.h"
#include "bookmarks/BookmarkViewRules.h"
#include "bookmarks/KindaSmartFolderManager.h"
#include "bookmarks/RendezvousBookmark.h"
#include "platform/Localization.h"
#include "profile/AppStrings.h"
#include "profile/PreferenceKeys.h"
#include "platform/UserDefaults.h"
#include "toolkit/PasteboardExtras.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class BookmarkViewRulesTest : public BookmarkTest {
protected:
    BookmarkFolderPtr folderWith(const BookmarkFolderPtr& parent, const std::string& title,
                                 std::initializer_list<const char*> children)
    {
        auto f = BookmarkFolder::bookmarkFolderWithTitle(title);
        parent->appendChild(f);
        for (const char* c : children)
            f->appendChild(bm(c));
        return f;
    }
    // The titles of a menu's items ("-" for a separator, "+" before an alternate).
    static std::vector<std::string> titlesOf(const Menu& menu)
    {
        std::vector<std::string> out;
        for (const auto& item : menu.items())
            out.push_back(item->isSeparatorItem() ? "-" : (item->isAlternate() ? "+" : "") + item->title());
        return out;
    }
    std::shared_ptr<Pasteboard> pasteboard() { return Pasteboard::pasteboardWithUniqueName(); }
};

std::vector<std::string> L(std::initializer_list<const char*> keys)
{
    std::vector<std::string> out;
    for (const char* k : keys)
        out.push_back(k[0] == '-' ? std::string("-") : k[0] == '+' ? "+" + localizedString(k + 1) : localizedString(k));
    return out;
}

TEST_F(BookmarkViewRulesTest, ContextMenuTable)
{
    auto& m = loadedManager();
    auto user = m.bookmarkRoot()->addBookmarkFolder("Mine", m.bookmarkRoot()->count(), false);
    auto folder = folderWith(user, "F", {"a"});
    auto b1 = bm("b1"), b2 = bm("b2");
    user->appendChild(b1);
    user->appendChild(b2);
    auto sep = Bookmark::separator();
    user->appendChild(sep);

    BookmarkContextMenuContext manager;
    manager.hasView = true;
    manager.targetIsManager = true;
    manager.activeCollection = user.get();
    BookmarkContextMenuContext bar; // a bar button: no view, the button as target

    struct Case {
        const char* name;
        BookmarkItemList items;
        BookmarkContextMenuContext context;
        std::vector<std::string> titles;
    };
    BookmarkContextMenuContext top10 = manager;
    top10.activeCollection = m.top10Folder().get();
    BookmarkContextMenuContext searching = manager;
    searching.searchActive = true;
    std::vector<Case> cases = {
        {"one bookmark in the manager", {b1}, manager,
         L({"Open in New Window", "+Open in New Window", "Open in New Tab", "+Open in New Tab", "-", "Bookmark Info",
            "Copy URL to Clipboard", "-", "Delete", "-", "Create New Folder..."})},
        {"two bookmarks in the manager", {b1, b2}, manager,
         L({"Open in New Windows", "+Open in New Windows", "Open in Tabs in New Window", "+Open in Tabs in New Window",
            "Open in New Tabs", "+Open in New Tabs", "-", "Copy URLs to Clipboard", "-", "Delete", "-",
            "Create New Folder...", "-", "Arrange Bookmarks"})},
        {"a folder in the manager", {folder}, manager,
         L({"Open Tabs in New Window", "+Open Tabs in New Window", "Open in New Tabs", "+Open in New Tabs", "-",
            "Bookmark Info", "Copy URLs to Clipboard", "Use as Dock Menu", "-", "Delete", "-", "Create New Folder...",
            "-", "Arrange Bookmarks"})},
        {"a separator in the manager", {sep}, manager, L({"Delete", "-", "Create New Folder..."})},
        {"a separator on the bar", {sep}, bar, L({"Reveal in Bookmark Manager", "-", "Delete"})},
        {"a bookmark on the bar", {b1}, bar,
         L({"Open in New Window", "+Open in New Window", "Open in New Tab", "+Open in New Tab",
            "Reveal in Bookmark Manager", "-", "Bookmark Info", "Copy URL to Clipboard", "-", "Delete"})},
        {"a bookmark of the Top Ten", {b1}, top10,
         L({"Open in New Window", "+Open in New Window", "Open in New Tab", "+Open in New Tab",
            "Reveal in Bookmark Manager", "-", "Bookmark Info", "Copy URL to Clipboard"})},
        {"a search result", {b1}, searching,
         L({"Open in New Window", "+Open in New Window", "Open in New Tab", "+Open in New Tab",
            "Reveal in Bookmark Manager", "-", "Bookmark Info", "Copy URL to Clipboard", "-", "Delete", "-",
            "Create New Folder..."})},
    };
    for (const auto& c : cases) {
        auto menu = m.contextMenuForItems(c.items, c.context, nullptr);
        ASSERT_TRUE(menu) << c.name;
        EXPECT_EQ(titlesOf(*menu), c.titles) << c.name;
    }
    EXPECT_FALSE(m.contextMenuForItems({}, manager, nullptr));

    // The arrange submenu's tags, and the arrange separator's tag.
    auto menu = m.contextMenuForItems({b1, b2}, manager, nullptr);
    MenuItem* arrange = menu->itemAtIndex(menu->numberOfItems() - 1);
    ASSERT_TRUE(arrange->submenu());
    std::vector<long> tags;
    for (const auto& i : arrange->submenu()->items())
        tags.push_back(i->isSeparatorItem() ? -1 : i->tag());
    EXPECT_EQ(tags, (std::vector<long>{2, 130, -1, 1, 129}));
    EXPECT_EQ(menu->itemAtIndex(menu->numberOfItems() - 2)->tag(), kBookmarksContextMenuArrangeSeparatorTag);
    // The Shift alternates reverse the background choice.
    EXPECT_EQ(menu->itemAtIndex(1)->keyEquivalentModifierMask(), EventModifierFlags::Shift);
    EXPECT_EQ(menu->itemAtIndex(0)->keyEquivalentModifierMask(), 0u);

    // A folder that is the dock menu is checked; a sheet disables everything.
    folder->setIsDockMenu(true);
    BookmarkContextMenuContext sheet = bar;
    sheet.sheetAttached = true;
    menu = m.contextMenuForItems({folder}, sheet, nullptr);
    MenuItem* dock = menu->itemWithTitle(localizedString("Use as Dock Menu"));
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->state(), ControlState::On);
    for (const auto& item : menu->items())
        EXPECT_FALSE(item->isEnabled()) << item->title();
}

TEST_F(BookmarkViewRulesTest, ArrangeTagsChooseTheOrder)
{
    struct Row {
        long tag;
        BookmarkItem::Comparator comparator;
        bool descending;
    };
    for (const Row& r : std::vector<Row>{{1, &BookmarkItem::compareURL, false},
                                         {2, &BookmarkItem::compareTitle, false},
                                         {4, &BookmarkItem::compareShortcut, false},
                                         {8, &BookmarkItem::compareDescription, false},
                                         {16, &BookmarkItem::compareLastVisitDate, false},
                                         {32, &BookmarkItem::compareVisitCount, false},
                                         {64, &BookmarkItem::compareType, false},
                                         {130, &BookmarkItem::compareTitle, true},
                                         {129, &BookmarkItem::compareURL, true},
                                         {3, &BookmarkItem::compareURL, false}}) {
        EXPECT_TRUE(BookmarkViewRules::sortSelectorFromItemTag(r.tag) == r.comparator) << r.tag;
        EXPECT_EQ(BookmarkViewRules::sortsDescending(r.tag), r.descending) << r.tag;
    }

    auto& m = loadedManager();
    auto user = m.bookmarkRoot()->addBookmarkFolder("Mine", m.bookmarkRoot()->count(), false);
    auto f = folderWith(user, "F", {"c", "a", "b"});
    auto g = folderWith(f, "G", {"z", "y"});
    auto x = bm("x"), w = bm("w");
    user->appendChild(x);
    auto other = folderWith(user, "Other", {});
    other->appendChild(w);

    // One bookmark cannot be arranged; two of different folders neither; nothing selected sorts the collection.
    EXPECT_FALSE(BookmarkViewRules::canArrange({x}, user.get()));
    EXPECT_FALSE(BookmarkViewRules::canArrange({x, w}, user.get()));
    EXPECT_TRUE(BookmarkViewRules::canArrange({}, user.get()));
    EXPECT_FALSE(BookmarkViewRules::canArrange({}, m.top10Folder().get()));
    EXPECT_FALSE(BookmarkViewRules::arrange({x, w}, user, 2, false));

    // One folder sorts its own children; with Option (deep) every subfolder too.
    EXPECT_TRUE(BookmarkViewRules::arrange({f}, user, 2, false));
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"a", "b", "c", "G"}));
    EXPECT_EQ(titles(*g), (std::vector<std::string>{"z", "y"}));
    EXPECT_TRUE(BookmarkViewRules::arrange({f}, user, 2, true));
    EXPECT_EQ(titles(*g), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(m.undoManager()->undoActionName(), localizedString("Arrange Bookmarks"));
    // Descending by title.
    EXPECT_TRUE(BookmarkViewRules::arrange({f}, user, 130, false));
    EXPECT_EQ(titles(*f).front(), "G");
}

TEST_F(BookmarkViewRulesTest, BarLayoutWrapsRowsAndGrows)
{
    using Layout = BookmarkToolbarLayout;
    std::vector<Rect> frames;
    // 300 wide, three buttons of 100: two in the first row, the third wraps.
    EXPECT_EQ(Layout::computeHeight(300, 0, {100, 100, 100}, frames), 53);
    EXPECT_EQ(frames, (std::vector<Rect>{{5, 3, 100, 22}, {110, 3, 100, 22}, {5, 27, 100, 22}}));
    // No buttons, one row.
    EXPECT_EQ(Layout::computeHeight(300, 0, {}, frames), 29);
    EXPECT_EQ(Layout::computeHeight(300, 0, {40}, frames), 29);
    // A button wider than the bar stays in the first row, the bar width less 10.
    EXPECT_EQ(Layout::computeHeight(120, 0, {400}, frames), 29);
    EXPECT_EQ(frames[0], Rect(5, 3, 110, 22));
    // Widths are kept between 16 and 150 and rounded up.
    Layout::computeHeight(1000, 0, {2000, 3, 20.2}, frames);
    EXPECT_EQ(frames[0].width(), 150);
    EXPECT_EQ(frames[1].width(), 16);
    EXPECT_EQ(frames[2].width(), 21);
    // Laying out from an index keeps the frames before it.
    Layout::computeHeight(300, 0, {100, 100, 100}, frames);
    frames[0] = Rect(5, 27, 100, 22); // as if it had wrapped
    EXPECT_EQ(Layout::computeHeight(300, 1, {100, 100, 100}, frames), 77);
    EXPECT_EQ(frames[1], Rect(110, 27, 100, 22));
    EXPECT_EQ(frames[2], Rect(5, 51, 100, 22));

    // After a resize: from the first button that no longer fits (0 when none).
    Layout::computeHeight(400, 0, {100, 100, 100}, frames);
    EXPECT_EQ(Layout::reflowStartAfterResize(frames, 400), 0u);
    EXPECT_EQ(Layout::reflowStartAfterResize(frames, 300), 2u);
    Layout::computeHeight(300, 0, {100, 100, 100}, frames);
    EXPECT_EQ(Layout::reflowStartAfterResize(frames, 300), 2u); // on a later row
}

TEST_F(BookmarkViewRulesTest, BarDropAnchorsAndHighlights)
{
    using Layout = BookmarkToolbarLayout;
    using A = Layout::DropAnchor;
    std::vector<Rect> frames = {{5, 3, 100, 22}, {110, 3, 100, 22}, {215, 3, 60, 22}};
    std::vector<bool> folder = {false, false, true};
    Size bar{300, 29};
    struct Case {
        const char* name;
        Point p;
        long source;
        A expected;
    };
    for (const Case& c : std::vector<Case>{
             {"left half of a bookmark", {20, 10}, -1, {0, Layout::kBefore}},
             {"right half of a bookmark", {90, 10}, -1, {0, Layout::kAfter}},
             {"onto a folder", {220, 10}, -1, {2, Layout::kOnto}},
             {"in a gap, scanning left", {107, 10}, -1, {0, Layout::kAfter}},
             {"left of everything, scanning right", {2, 10}, -1, {0, Layout::kBefore}},
             {"right of everything", {290, 10}, -1, {2, Layout::kAfter}},
             {"below the row, five points lower", {20, 1}, -1, {0, Layout::kBefore}},
             {"onto the dragged button itself", {20, 10}, 0, {}},
             {"just after the dragged button", {120, 10}, 0, {}},
             {"just before the dragged button", {90, 10}, 1, {}},
             {"elsewhere with a dragged button", {200, 10}, 0, {1, Layout::kAfter}},
         })
        EXPECT_EQ(Layout::findDropAnchor(c.p, frames, folder, bar, c.source), c.expected) << c.name;
    EXPECT_EQ(Layout::findDropAnchor({100, 10}, {}, {}, bar, -1), (A{-1, Layout::kAfter}));

    Rect anchor(110, 3, 100, 22);
    EXPECT_EQ(Layout::insertionHiliteRect(&anchor, Layout::kOnto), Rect(107, -1, 106, 30));
    EXPECT_EQ(Layout::insertionHiliteRect(&anchor, Layout::kAfter), Rect(207, 1, 9, 26));
    EXPECT_EQ(Layout::insertionHiliteRect(&anchor, Layout::kBefore), Rect(102, 1, 9, 26));
    EXPECT_EQ(Layout::insertionHiliteRect(nullptr, Layout::kOnto), Rect(-3, -4, 6, 8));
}

TEST_F(BookmarkViewRulesTest, CollectionShownAndInsertionPoint)
{
    auto& m = loadedManager();
    auto user = m.bookmarkRoot()->addBookmarkFolder("Mine", m.bookmarkRoot()->count(), false);
    auto inner = folderWith(user, "Inner", {"a"});
    EXPECT_EQ(BookmarkViewRules::collectionToShow("ABOUT:History", Value(), m), m.historyFolder());
    EXPECT_EQ(BookmarkViewRules::collectionToShow("about:bookmarks", Value(), m), m.bookmarkMenuFolder());
    EXPECT_EQ(BookmarkViewRules::collectionToShow("about:bookmarks", BookmarkViewRules::selectedContainerValue(*user), m),
              user);
    EXPECT_EQ(BookmarkViewRules::collectionToShow("about:bookmarks",
                                                  BookmarkViewRules::selectedContainerValue(*m.toolbarFolder()), m),
              m.toolbarFolder());
    EXPECT_EQ(BookmarkViewRules::selectedContainerValue(*m.toolbarFolder()).get("identifier").asString(),
              kBookmarksToolbarFolderIdentifier);
    // A UUID below the top level is not a collection.
    EXPECT_EQ(BookmarkViewRules::collectionToShow("about:bookmarks", BookmarkViewRules::selectedContainerValue(*inner), m),
              m.bookmarkMenuFolder());

    auto a = inner->objectAtIndex(0);
    auto [f1, i1] = BookmarkViewRules::insertionPoint({inner}, user);
    EXPECT_EQ(f1, inner);
    EXPECT_EQ(i1, 1u);
    auto [f2, i2] = BookmarkViewRules::insertionPoint({a}, user);
    EXPECT_EQ(f2, inner);
    EXPECT_EQ(i2, 1u);
    auto [f3, i3] = BookmarkViewRules::insertionPoint({a, inner}, user);
    EXPECT_EQ(f3, user);
    EXPECT_EQ(i3, 1u);
    // A separator goes last inside a selected folder, right after a bookmark.
    auto s1 = BookmarkViewRules::addSeparator({inner}, user);
    ASSERT_TRUE(s1);
    EXPECT_EQ(inner->indexOfObject(s1.get()), 1);
    auto s2 = BookmarkViewRules::addSeparator({a}, user);
    EXPECT_EQ(inner->indexOfObject(s2.get()), 1);
    EXPECT_FALSE(BookmarkViewRules::addSeparator({}, m.top10Folder()));
    EXPECT_FALSE(BookmarkViewRules::addSeparator({}, m.bookmarkRoot()));
}

TEST_F(BookmarkViewRulesTest, DeletingKeepsTheRemovalPathAndCanBeUndone)
{
    auto& m = loadedManager();
    auto bar = m.toolbarFolder();
    auto f = folderWith(bar, "F", {"a", "b"});
    auto b = bm("visited");
    bar->appendChild(b);
    b->setVisitCount(5);
    RunLoop::runUntil([&] { return m.top10Folder()->indexOfObject(b.get()) >= 0; }, 2);
    ASSERT_GE(m.top10Folder()->indexOfObject(b.get()), 0);
    m.setLastUsedBookmarkFolder(f);
    ASSERT_TRUE(m.saveBookmarks());

    NoteRecorder rec{kBookmarkItemChangedNotification, kBookmarkFolderDeletionNotification,
                     kBookmarkItemsRemovedNotification};
    // A folder with one of its own children: the folder goes once.
    std::vector<BookmarkPtr> results = {b, std::static_pointer_cast<Bookmark>(f->objectAtIndex(0))};
    BookmarkViewRules::deleteItems({f, f->objectAtIndex(0), b}, &results);
    EXPECT_EQ(bar->indexOfObject(f.get()), -1);
    EXPECT_EQ(bar->indexOfObject(b.get()), -1);
    EXPECT_TRUE(results.empty());
    // Announced once, and no per-item deletions while suppressed: one children change of the bar.
    EXPECT_EQ(rec.count(kBookmarkItemsRemovedNotification), 1u);
    EXPECT_EQ(rec.count(kBookmarkFolderDeletionNotification), 0u);
    std::size_t barChanges = 0;
    for (const auto& n : rec.notes)
        barChanges += n.name == kBookmarkItemChangedNotification && n.object == bar->notificationObject();
    EXPECT_EQ(barChanges, 1u);
    // The Top Ten no longer lists it, the last used folder is forgotten, and it is saved.
    EXPECT_EQ(m.top10Folder()->indexOfObject(b.get()), -1);
    EXPECT_EQ(m.lastUsedBookmarkFolder(), bar);
    EXPECT_TRUE(m.hasUnsavedChanges());
    RunLoop::runUntil([&] { return !m.hasUnsavedChanges(); }, 5);
    m.waitForBackgroundSave();
    EXPECT_FALSE(m.hasUnsavedChanges());
    EXPECT_EQ(readFile(bookmarksPath).find("visited"), std::string::npos);

    // Undo puts both back.
    m.undoManager()->undo();
    EXPECT_GE(bar->indexOfObject(f.get()), 0);
    EXPECT_GE(bar->indexOfObject(b.get()), 0);
    EXPECT_EQ(f->count(), 2u);
}

TEST_F(BookmarkViewRulesTest, CopyAndPasteByUUIDOnlyFindsItemsOfTheTree)
{
    auto& m = loadedManager();
    auto menu = m.bookmarkMenuFolder();
    auto f = folderWith(menu, "F", {"a", "b", "c", "d"});
    auto target = folderWith(menu, "T", {});

    // Only folders: the private type alone, no links.
    auto pb = pasteboard();
    BookmarkViewRules::copyBookmarks({f}, *pb);
    EXPECT_EQ(pb->types(), std::vector<std::string>{kOrvaneBookmarkListPBoardType});
    EXPECT_FALSE(PasteboardLinks::containsURLData(*pb));
    // Bookmarks: links beside the UUIDs.
    BookmarkViewRules::copyBookmarks({f->objectAtIndex(0)}, *pb);
    std::vector<std::string> urls, linkTitles;
    PasteboardLinks::getURLs(*pb, urls, linkTitles);
    EXPECT_EQ(urls, std::vector<std::string>{"http://a.example/"});
    EXPECT_EQ(BookmarkViewRules::itemsOnPasteboard(*pb).size(), 1u);

    // Pasting makes copies, also into the folder the items came from.
    auto placed = BookmarkViewRules::pasteBookmarks(*pb, f, 1, true);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_NE(placed[0], f->objectAtIndex(0));
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"a", "a", "b", "c", "d"}));

    // Moving two items of one folder further down keeps their order and places them together.
    BookmarkViewRules::copyBookmarks({f->objectAtIndex(2), f->objectAtIndex(3)}, *pb); // b, c
    BookmarkViewRules::pasteBookmarks(*pb, f, 5, false);
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"a", "a", "d", "b", "c"}));

    // UUIDs from outside: an unknown one, one of a deleted bookmark, and one of a
    // bookmark that is not in the tree are all left out; nothing is made from them.
    auto gone = f->objectAtIndex(4);
    std::string goneUUID = gone->UUID();
    f->deleteChild(gone);
    auto loose = bm("loose");
    pb->declareTypes({kOrvaneBookmarkListPBoardType}, nullptr);
    pb->setPropertyList(Value(Array{Value(std::string("00000000-0000-0000-0000-000000000000")), Value(goneUUID),
                                    Value(loose->UUID()), Value(std::string("../../etc")),
                                    Value(f->objectAtIndex(0)->UUID())}),
                        kOrvaneBookmarkListPBoardType);
    auto found = BookmarkViewRules::itemsOnPasteboard(*pb);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], f->objectAtIndex(0));
    EXPECT_EQ(BookmarkViewRules::pasteBookmarks(*pb, target, 0, true).size(), 1u);
    EXPECT_EQ(titles(*target), std::vector<std::string>{"a"});

    // Links from elsewhere become bookmarks, untitled ones titled by their address.
    PasteboardLinks::setURLs(*pb, {"http://x.example/", "http://y.example/"},
                             std::vector<std::string>{"X", ""});
    pb->declareTypes({}, nullptr);
    PasteboardLinks::setURLs(*pb, {"http://x.example/", "http://y.example/"}, std::vector<std::string>{"X", ""});
    placed = BookmarkViewRules::pasteBookmarksFromURLsAndTitles(*pb, target, 0);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(titles(*target), (std::vector<std::string>{"X", "http://y.example/", "a"}));
}

TEST_F(BookmarkViewRulesTest, DropValidation)
{
    auto& m = loadedManager();
    auto menu = m.bookmarkMenuFolder();
    auto f = folderWith(menu, "F", {"a"});
    auto sub = folderWith(f, "Sub", {});
    auto group = m.bookmarkRoot()->addBookmarkFolder("G", m.bookmarkRoot()->count(), false);
    auto tabGroup = folderWith(menu, "TG", {"t"});
    tabGroup->setIsGroup(true);
    auto pb = pasteboard();
    using namespace BookmarkDragOperation;
    const std::optional<unsigned> local = kLocalSourceMask;

    BookmarkViewRules::copyBookmarks({f}, *pb);
    EXPECT_EQ(BookmarkViewRules::validateOutlineDrop(*pb, local, menu, 0, false), Move);
    EXPECT_EQ(BookmarkViewRules::validateOutlineDrop(*pb, std::optional<unsigned>(Copy), menu, 0, false), Copy);
    EXPECT_EQ(BookmarkViewRules::validateOutlineDrop(*pb, local, sub, 0, false), None);  // into its own subfolder
    EXPECT_EQ(BookmarkViewRules::validateOutlineDrop(*pb, local, menu, -1, false), None); // onto an item
    EXPECT_EQ(BookmarkViewRules::validateOutlineDrop(*pb, local, menu, 0, true), None);  // during a search
    EXPECT_EQ(BookmarkViewRules::validateOutlineDrop(*pb, local, m.top10Folder(), 0, false), None);
    // A plain folder may become a collection; a tab group may not.
    long afterAddressBook = m.indexOfContainer(m.addressBookFolder().get()) + 1;
    EXPECT_EQ(BookmarkViewRules::validateCollectionsDrop(*pb, local, afterAddressBook, false, m), Move);
    EXPECT_EQ(BookmarkViewRules::validateCollectionsDrop(*pb, local, 0, false, m), None);
    BookmarkViewRules::copyBookmarks({tabGroup}, *pb);
    EXPECT_EQ(BookmarkViewRules::validateCollectionsDrop(*pb, local, afterAddressBook, false, m), None);
    // Links: onto a collection, not between collections.
    pb->declareTypes({}, nullptr);
    PasteboardLinks::setURLs(*pb, {"http://x.example/"}, std::nullopt);
    EXPECT_EQ(BookmarkViewRules::validateCollectionsDrop(*pb, std::nullopt, m.indexOfContainer(group.get()), true, m),
              Copy);
    EXPECT_EQ(BookmarkViewRules::validateCollectionsDrop(*pb, std::nullopt, afterAddressBook, false, m), None);
    EXPECT_EQ(BookmarkViewRules::validateCollectionsDrop(*pb, std::nullopt, m.indexOfContainer(m.top10Folder().get()),
                                                         true, m),
              None);
    bool accepted = false;
    auto placed = BookmarkViewRules::doDrop(*pb, std::nullopt, group, group->count(), &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(titles(*group), std::vector<std::string>{"http://x.example/"});
}

TEST_F(BookmarkViewRulesTest, DragContentsAndDropPoints)
{
    auto& m = loadedManager();
    auto menu = m.bookmarkMenuFolder();
    auto f = folderWith(menu, "F", {"a", "b"});
    auto lined = bm("Two\r\n\tlines");
    menu->appendChild(lined);
    auto pb = pasteboard();

    // A dragged folder alone carries only the private type; bookmarks carry
    // one-line link titles beside the UUIDs, in the order dragged.
    BookmarkViewRules::writeDraggedBookmarks({f}, *pb);
    EXPECT_EQ(pb->types(), std::vector<std::string>{kOrvaneBookmarkListPBoardType});
    BookmarkViewRules::writeDraggedBookmarks({lined, f->objectAtIndex(0)}, *pb);
    std::vector<std::string> urls, linkTitles;
    PasteboardLinks::getURLs(*pb, urls, linkTitles);
    EXPECT_EQ(urls, (std::vector<std::string>{lined->url(), "http://a.example/"}));
    EXPECT_EQ(linkTitles, (std::vector<std::string>{"Two lines", "a"}));
    EXPECT_EQ(BookmarkViewRules::itemsOnPasteboard(*pb), (BookmarkItemList{lined, f->objectAtIndex(0)}));

    // Over an outline row (menu: F, lined; F holds a, b, and G, which holds g),
    // and the insertion line the outline draws: over or under the row,
    // indented to the depth of the folder the drop goes into.
    auto g = folderWith(f, "G", {"g"});
    const long fAt = menu->indexOfObject(f.get());
    const bool over = false, under = true;
    struct OutlineCase {
        BookmarkItemPtr row;
        bool expanded;
        double fraction;
        BookmarkFolderPtr folder;
        long index;
        bool lineBelowRow;
        int lineLevel;
    } outline[] = {
        {f, false, 0.2, menu, fAt, over, 0},              // upper half: before the folder
        {f, false, 0.5, menu, fAt + 1, under, 0},         // the middle of a closed folder: after it, never onto it
        {f, false, 0.8, menu, fAt + 1, under, 0},         // lower half of a closed folder: after it
        {f, true, 0.8, f, 0, under, 1},                   // lower half of an open folder: first inside it
        {f, true, 0.3, menu, fAt, over, 0},               // upper half of an open folder: before it
        {f->objectAtIndex(1), false, 0.7, f, 2, under, 1}, // after a child, inside the folder
        {g, true, 0.6, g, 0, under, 2},                   // first inside an open subfolder
        {g->objectAtIndex(0), false, 0.9, g, 1, under, 2}, // after the subfolder's last item
        {g->objectAtIndex(0), false, 0.1, g, 0, over, 2},
        {nullptr, false, 0.5, menu, long(menu->count()), under, 0}, // below the rows: the end
    };
    for (const auto& c : outline) {
        auto p = BookmarkViewRules::outlineDropPoint(c.row, c.expanded, c.fraction, menu);
        const std::string where = (c.row ? c.row->title() : "none") + " " + std::to_string(c.fraction);
        EXPECT_EQ(p.folder, c.folder) << where;
        EXPECT_EQ(p.childIndex, c.index) << where;
        EXPECT_EQ(p.lineBelowRow, c.lineBelowRow) << where;
        EXPECT_EQ(p.lineLevel, c.lineLevel) << where;
    }

    // Over the collections list of 8 rows.
    struct ListCase {
        long row;
        double fraction;
        long atRow;
        bool onto;
    } list[] = {{3, 0.1, 3, false}, {3, 0.5, 3, true}, {3, 0.74, 3, true}, {3, 0.9, 4, false}, {-1, 0.5, 8, false},
                {7, 0.95, 8, false}};
    for (const auto& c : list) {
        auto p = BookmarkViewRules::collectionsDropPoint(c.row, 8, c.fraction);
        EXPECT_EQ(p.row, c.atRow) << c.row << " " << c.fraction;
        EXPECT_EQ(p.onto, c.onto) << c.row << " " << c.fraction;
    }
}

TEST_F(BookmarkViewRulesTest, ADropIsOneUndoStep)
{
    auto& m = loadedManager();
    m.undoManager()->setGroupsByEvent(false); // every change its own step, unless grouped
    auto menu = m.bookmarkMenuFolder();
    auto f = folderWith(menu, "F", {"a", "b", "c"});
    auto target = folderWith(menu, "T", {"t"});
    auto pb = pasteboard();
    const std::optional<unsigned> local = BookmarkDragOperation::kLocalSourceMask;

    // Two bookmarks moved into another folder come back with one undo.
    BookmarkViewRules::writeDraggedBookmarks({f->objectAtIndex(0), f->objectAtIndex(2)}, *pb);
    bool accepted = false;
    auto placed = BookmarkViewRules::doDrop(*pb, local, target, 1, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(placed.size(), 2u);
    EXPECT_EQ(titles(*target), (std::vector<std::string>{"t", "a", "c"}));
    EXPECT_EQ(titles(*f), std::vector<std::string>{"b"});
    m.undoManager()->undo();
    EXPECT_EQ(titles(*target), std::vector<std::string>{"t"});
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"a", "b", "c"}));

    // Copies asked for with Copy alone, and links from another program, likewise.
    BookmarkViewRules::doDrop(*pb, std::optional<unsigned>(BookmarkDragOperation::Copy), target, 0);
    EXPECT_EQ(titles(*target), (std::vector<std::string>{"a", "c", "t"}));
    EXPECT_EQ(f->count(), 3u);
    m.undoManager()->undo();
    EXPECT_EQ(titles(*target), std::vector<std::string>{"t"});
    pb->declareTypes({}, nullptr);
    PasteboardLinks::setURLs(*pb, {"http://x.example/", "http://y.example/"}, std::vector<std::string>{"X", "Y"});
    BookmarkViewRules::doDrop(*pb, std::nullopt, target, 1);
    EXPECT_EQ(titles(*target), (std::vector<std::string>{"t", "X", "Y"}));
    m.undoManager()->undo();
    EXPECT_EQ(titles(*target), std::vector<std::string>{"t"});

    // A refused drop (a folder into itself) changes nothing and leaves nothing to undo.
    BookmarkViewRules::writeDraggedBookmarks({f}, *pb);
    m.undoManager()->removeAllActions();
    auto before = titles(*menu);
    BookmarkViewRules::doDrop(*pb, local, f, 0);
    EXPECT_EQ(titles(*menu), before);
    EXPECT_EQ(f->count(), 3u);
    EXPECT_FALSE(m.undoManager()->canUndo());
}

TEST_F(BookmarkViewRulesTest, OutlineCellsAndToolTips)
{
    auto& m = loadedManager();
    auto f = folderWith(m.bookmarkMenuFolder(), "F", {"a", "b"});
    auto a = std::static_pointer_cast<Bookmark>(f->objectAtIndex(0));
    EXPECT_EQ(BookmarkViewRules::cellText(*f, "url"), "2 items");
    EXPECT_EQ(BookmarkViewRules::cellText(*folderWith(m.bookmarkMenuFolder(), "One", {"c"}), "url"), "1 item");
    EXPECT_EQ(BookmarkViewRules::cellText(*folderWith(m.bookmarkMenuFolder(), "None", {}), "url"), "0 items");
    EXPECT_EQ(BookmarkViewRules::toolTip(*a), "http://a.example/");
    a->setItemDescription("about a");
    EXPECT_EQ(BookmarkViewRules::toolTip(*a), "http://a.example/\nabout a");
    EXPECT_EQ(BookmarkViewRules::toolTip(*f), "F");
    EXPECT_EQ(BookmarkViewRules::toolTip(*Bookmark::separator()), std::nullopt);
    // Keywords take no white space; separators and a folder's address are not edited.
    EXPECT_TRUE(BookmarkViewRules::setCellText(*a, "shortcut", " a b\t"));
    EXPECT_EQ(a->shortcut(), "ab");
    EXPECT_FALSE(BookmarkViewRules::setCellText(*f, "url", "x"));
    EXPECT_FALSE(BookmarkViewRules::setCellText(*Bookmark::separator(), "title", "x"));
    // A separator's image keeps at least 16 points in a deep row.
    EXPECT_EQ(BookmarkViewRules::separatorImageWidth(300, 2, 16), 249);
    EXPECT_EQ(BookmarkViewRules::separatorImageWidth(100, 10, 16), 16);
}

TEST_F(BookmarkViewRulesTest, InfoPanelLastVisitIsWrittenOutInLocalTime)
{
    EXPECT_EQ(BookmarkViewRules::lastVisitText(std::nullopt), localizedString("BookmarkVisitedNever"));
    // The wall-clock time of the local zone, not of UTC; seconds and weekday included.
    for (auto [year, month, day, hour, minute, second, expected] :
         std::vector<std::tuple<int, int, int, int, int, int, const char*>>{
             {2026, 3, 5, 14, 7, 9, "Thursday, 5 March 2026, 14:07:09"},
             {1999, 12, 31, 23, 59, 59, "Friday, 31 December 1999, 23:59:59"},
             {2027, 1, 1, 0, 0, 0, "Friday, 1 January 2027, 00:00:00"}}) {
        GDateTime* local = g_date_time_new_local(year, month, day, hour, minute, second);
        Date date{double(g_date_time_to_unix(local))};
        g_date_time_unref(local);
        const std::string text = BookmarkViewRules::lastVisitText(date);
        EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    }
}

TEST_F(BookmarkViewRulesTest, PendingServiceOpenBelongsToTheEntryItWaitsFor)
{
    auto a = RendezvousBookmark::initWithServiceID(4);
    auto b = RendezvousBookmark::initWithServiceID(5);
    auto notice = [](const std::shared_ptr<RendezvousBookmark>& e) {
        return Value::dictionary({{NetworkServiceSource::kServiceClientKey,
                                   Value(std::int64_t(reinterpret_cast<std::intptr_t>(e->notificationObject())))}});
    };
    std::vector<std::int32_t> asked;
    auto resolve = [&](const RendezvousBookmark& e) {
        asked.push_back(e.serviceID());
        return true;
    };

    PendingServiceOpen open;
    // Without service discovery nothing waits.
    EXPECT_FALSE(open.request(a, 2, [](const RendezvousBookmark&) { return false; }));
    EXPECT_EQ(open.openAction(), 0);

    ASSERT_TRUE(open.request(a, 2, resolve));
    EXPECT_EQ(asked, std::vector<std::int32_t>{4});
    EXPECT_EQ(open.openAction(), 2);
    // Another entry's resolution or failure, or a notice without a client, leaves it waiting.
    EXPECT_FALSE(open.serviceResolved(notice(b)));
    open.serviceResolutionFailed(notice(b));
    EXPECT_FALSE(open.serviceResolved(Value::dictionary({{NetworkServiceSource::kServiceClientKey, Value("x")}})));
    EXPECT_EQ(open.openAction(), 2);
    // Its own resolution opens it once.
    auto resolved = open.serviceResolved(notice(a));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->first, a);
    EXPECT_EQ(resolved->second, 2);
    EXPECT_EQ(open.openAction(), 0);
    EXPECT_FALSE(open.serviceResolved(notice(a)));

    // A failed resolution of the awaited entry drops the open: a later
    // resolution of it (asked for by someone else) opens nothing here.
    ASSERT_TRUE(open.request(a, 1, resolve));
    open.serviceResolutionFailed(notice(a));
    EXPECT_EQ(open.openAction(), 0);
    EXPECT_FALSE(open.serviceResolved(notice(a)));

    // A later open replaces the waiting one.
    ASSERT_TRUE(open.request(a, 1, resolve));
    ASSERT_TRUE(open.request(b, 3, resolve));
    EXPECT_FALSE(open.serviceResolved(notice(a)));
    resolved = open.serviceResolved(notice(b));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->first, b);
    EXPECT_EQ(resolved->second, 3);

    // An entry that goes (the collection was rebuilt) no longer waits.
    auto gone = RendezvousBookmark::initWithServiceID(6);
    const Value goneNotice = notice(gone);
    ASSERT_TRUE(open.request(gone, 1, resolve));
    gone.reset();
    EXPECT_EQ(open.openAction(), 0);
    EXPECT_FALSE(open.serviceResolved(goneNotice));
}

TEST_F(BookmarkViewRulesTest, BookmarkMenuMirrorsItsFolderLazily)
{
    auto& m = loadedManager();
    auto folder = m.bookmarkRoot()->addBookmarkFolder("Mine", m.bookmarkRoot()->count(), false);
    std::string longTitle(100, 'x');
    longTitle.replace(0, 3, "abc");
    auto b = bm("b");
    b->setTitle(longTitle);
    folder->appendChild(b);
    auto untitled = Bookmark::bookmarkWithTitle("", "http://example.com/" + std::string(80, 'p'));
    untitled->setTitle("");
    folder->appendChild(untitled);
    auto sub = folderWith(folder, "Sub", {"s"});
    auto group = folderWith(folder, "Group", {"g1", "g2"});
    group->setIsGroup(true);
    auto onlyFolders = folderWith(folder, "OnlyFolders", {});
    folderWith(onlyFolders, "Deeper", {});
    onlyFolders->appendChild(Bookmark::separator());

    Menu menu("Bookmarks");
    BookmarkMenu mirror(menu, nullptr);
    mirror.setBookmarkFolder(folder);
    EXPECT_EQ(menu.numberOfItems(), 0);
    mirror.menuNeedsUpdate(menu);
    // Bookmark, its two alternates; untitled and alternates; Sub; Group and alternates; OnlyFolders.
    ASSERT_EQ(menu.numberOfItems(), 11);
    EXPECT_EQ(menu.itemAtIndex(0)->title(), std::string("abc") + std::string(27, 'x') + "…" + std::string(30, 'x'));
    EXPECT_EQ(menu.itemAtIndex(1)->keyEquivalentModifierMask(), EventModifierFlags::Command);
    EXPECT_EQ(menu.itemAtIndex(2)->keyEquivalentModifierMask(), EventModifierFlags::Command | EventModifierFlags::Shift);
    EXPECT_EQ(menu.itemAtIndex(3)->title(), ("http://example.com/" + std::string(80, 'p')).substr(0, 60) + "…");
    EXPECT_TRUE(menu.itemAtIndex(6)->submenu());             // Sub
    EXPECT_FALSE(menu.itemAtIndex(7)->submenu());            // Group: one item
    EXPECT_EQ(menu.itemAtIndex(7)->action(), "openMenuBookmark:");
    EXPECT_EQ(BookmarkMenu::itemForMenuItem(*menu.itemAtIndex(7)), group);

    // A subfolder's menu ends with Open in Tabs (and its Command alternate); one with only folders does not.
    Menu* subMenu = menu.itemAtIndex(6)->submenu();
    mirror.mirrorOfSubmenu(subMenu)->menuNeedsUpdate(*subMenu);
    // The Command alternate follows the preference on new tabs for a middle click.
    for (bool tabs : {true, false}) {
        PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsForMiddleClick, tabs);
        mirror.mirrorOfSubmenu(subMenu)->setBookmarkFolder(sub);
        mirror.mirrorOfSubmenu(subMenu)->menuNeedsUpdate(*subMenu);
        EXPECT_EQ(titlesOf(*subMenu),
                  (std::vector<std::string>{"s", "+s", "+s", "-", localizedString("Open in Tabs"),
                                            "+" + localizedString(tabs ? "Open in New Tabs" : "Open in Tabs in New Window")}));
    }
    Menu* onlyMenu = menu.itemAtIndex(10)->submenu();
    mirror.mirrorOfSubmenu(onlyMenu)->menuNeedsUpdate(*onlyMenu);
    EXPECT_EQ(titlesOf(*onlyMenu), (std::vector<std::string>{"Deeper", "-"}));

    // A rename shows at once without a rebuild; an addition rebuilds when the menu opens next.
    b->setTitle("renamed");
    EXPECT_FALSE(mirror.isDirty());
    EXPECT_EQ(menu.itemAtIndex(0)->title(), "renamed");
    EXPECT_EQ(menu.itemAtIndex(1)->title(), "renamed");
    folder->appendChild(bm("new"));
    EXPECT_TRUE(mirror.isDirty());
    mirror.menuNeedsUpdate(menu);
    EXPECT_EQ(menu.itemAtIndex(menu.numberOfItems() - 3)->title(), "new");

    // Fixed items before the folder's stay.
    Menu app("Bookmarks");
    MenuItem& fixed = app.addItem("Show All Bookmarks", "manageBookmarks:");
    BookmarkMenu appMirror(app, nullptr);
    appMirror.setItemBeforeCustomItems(&fixed);
    appMirror.setBookmarkFolder(sub);
    appMirror.rebuildMenuIncludingSubmenus(false);
    appMirror.setBookmarkFolder(sub);
    appMirror.rebuildMenuIncludingSubmenus(false);
    EXPECT_EQ(titlesOf(app), (std::vector<std::string>{"Show All Bookmarks", "s", "+s", "+s"}));
}

} // namespace
