/*
 * Builds small folder trees and checks what happens to their order, parents, notifications and
 * undo stack when children are inserted, moved, copied, deleted or sorted, then covers keyword
 * lookup, tree walking, folder flags and the native dictionary form. Where undo matters, a test
 * takes the loaded manager, hangs its folders under one of the manager's own, and works with the
 * manager's undo manager. State left by the setup has to be dropped before the step under test,
 * because building a tree goes through the same appending calls that record notes and undo
 * actions. Trees are compared through their titles, and object identity through the raw or shared
 * pointers.
 */
#include "BookmarkTestSupport.h"

#include "platform/Localization.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class BookmarkFolderTest : public BookmarkTest {
protected:
    // The new folder is attached to its parent before it gets its children, so under a loaded
    // manager the later appends already happen inside the live tree. Callers that count notes or
    // undo steps therefore clear the recorder or the undo manager after calling this.
    BookmarkFolderPtr folderWith(const BookmarkFolderPtr& parent, const std::string& title,
                                 std::initializer_list<const char*> children)
    {
        auto f = BookmarkFolder::bookmarkFolderWithTitle(title);
        parent->appendChild(f);
        for (const char* c : children)
            f->appendChild(bm(c));
        return f;
    }
};

TEST_F(BookmarkFolderTest, InsertClampsAndNotifiesWithTheIndexUsed)
{
    auto& m = loadedManager();
    NoteRecorder rec{kBookmarkFolderAdditionNotification};
    auto f = folderWith(m.bookmarkMenuFolder(), "F", {"a", "b"});
    // Drops the notes that building F produced, so the count of one below belongs to the insertion
    // alone.
    rec.notes.clear();
    auto c = bm("c");
    // F holds two children, so 99 is past the end and is cut down to 2, which appends. The note
    // has to carry that 2 and not the 99 asked for, or an observer using the index would reach
    // outside the list.
    f->insertChild(c, 99, false);
    EXPECT_EQ(f->indexOfObject(c.get()), 2);
    ASSERT_EQ(rec.notes.size(), 1u);
    EXPECT_EQ(rec.notes[0].userInfo.get(kBookmarkFolderChildIndexKey).asInteger(), 2);
    EXPECT_EQ(BookmarkFolder::childInNotification(
                  Notification{rec.notes[0].name, rec.notes[0].object, rec.notes[0].userInfo}), c.get());
    EXPECT_EQ(c->parent(), f.get());
    EXPECT_EQ(m.undoManager()->undoActionName(), localizedString("Add Bookmark"));

    // The root holds folders only.
    rec.notes.clear();
    // The refusal is silent: it shows as the absence of an addition note and as a folder still
    // standing at index 0.
    m.bookmarkRoot()->insertChild(bm("x"), 0, false);
    EXPECT_EQ(rec.notes.size(), 0u);
    EXPECT_TRUE(m.bookmarkRoot()->objectAtIndex(0)->isFolder());
}

TEST_F(BookmarkFolderTest, MovesInOneFolderAndTheirUndo)
{
    auto& m = loadedManager();
    auto* um = m.undoManager();
    auto f = folderWith(m.bookmarkMenuFolder(), "F", {"0", "1", "2", "3", "4"});
    um->removeAllActions();

    // The target index is counted in the list as it was before the child is taken out. Moving "0"
    // to 3 puts it in front of "3"; once its old place at the start closes up, it ends at index 2.
    f->moveChild(f->objectAtIndex(0), f, 3);
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"1", "2", "0", "3", "4"}));
    EXPECT_EQ(um->undoActionName(), localizedString("Move Bookmark"));
    um->undo();
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    um->redo();
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"1", "2", "0", "3", "4"}));
    // Back to 0 to 4, so that the next move starts from a known order.
    um->undo();

    // Moving towards the front needs no correction, as the place given up lies behind the target:
    // "4" lands exactly at index 1.
    f->moveChild(f->objectAtIndex(4), f, 1);
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"0", "4", "1", "2", "3"}));
    um->undo();
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST_F(BookmarkFolderTest, MovesAcrossFoldersAndRefusals)
{
    auto& m = loadedManager();
    auto* um = m.undoManager();
    auto a = folderWith(m.bookmarkMenuFolder(), "A", {"x", "y"});
    auto b = folderWith(m.bookmarkMenuFolder(), "B", {"z"});
    auto inner = folderWith(a, "Inner", {});
    um->removeAllActions();

    // Held across the moves so that its parent can be checked after the move and after the undo,
    // when its place in A or B has changed.
    auto x = a->objectAtIndex(0);
    a->moveChild(x, b, 0);
    EXPECT_EQ(titles(*a), (std::vector<std::string>{"y", "Inner"}));
    EXPECT_EQ(titles(*b), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(x->parent(), b.get());
    um->undo();
    EXPECT_EQ(titles(*a), (std::vector<std::string>{"x", "y", "Inner"}));
    EXPECT_EQ(x->parent(), a.get());
    um->redo();
    EXPECT_EQ(titles(*b), (std::vector<std::string>{"x", "z"}));

    // A folder into itself or its own subfolder, the bar into a folder, a bookmark into the root: refused.
    m.bookmarkMenuFolder()->moveChild(a, inner, 0);
    // These calls report nothing, so the refusals are read from the tree afterwards: A and the bar
    // keep their parents, and B still has the two children "x" and "z" that the redo left there.
    a->moveChild(inner, inner, 0);
    m.bookmarkRoot()->moveChild(m.toolbarFolder(), a, 0);
    b->moveChild(b->objectAtIndex(0), m.bookmarkRoot(), 0);
    EXPECT_EQ(a->parent(), m.bookmarkMenuFolder().get());
    EXPECT_EQ(m.toolbarFolder()->parent(), m.bookmarkRoot().get());
    EXPECT_EQ(b->count(), 2u);
    // A user collection may move into the Bookmark Menu.
    auto collection = BookmarkFolder::bookmarkFolderWithTitle("Mine");
    m.bookmarkRoot()->appendChild(collection);
    m.bookmarkRoot()->moveChild(collection, m.bookmarkMenuFolder(), 0);
    EXPECT_EQ(collection->parent(), m.bookmarkMenuFolder().get());
}

TEST_F(BookmarkFolderTest, DeletingAFolderIsOneUndoStepAndRestoresItsOrder)
{
    auto& m = loadedManager();
    auto* um = m.undoManager();
    auto menu = m.bookmarkMenuFolder();
    auto f = folderWith(menu, "F", {"a", "b", "c"});
    um->removeAllActions();
    // Noted before the deletion, since the undo has to bring the folder back to this very position
    // and not merely to the end of the menu.
    long at = menu->indexOfObject(f.get());

    EXPECT_TRUE(menu->deleteChild(f));
    EXPECT_EQ(menu->indexOfObject(f.get()), -1);
    EXPECT_EQ(f->parent(), nullptr);
    EXPECT_EQ(um->undoActionName(), localizedString("Delete Folder"));
    um->undo();
    // The stack was emptied after the setup, so nothing being left after a single undo proves that
    // F and its three children went away as one step.
    EXPECT_FALSE(um->canUndo());
    EXPECT_EQ(menu->indexOfObject(f.get()), at);
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"a", "b", "c"}));
    um->redo();
    EXPECT_EQ(menu->indexOfObject(f.get()), -1);

    // Both refusals return false: the Bookmark Menu itself cannot be deleted from the root, and a
    // bookmark that was never put into the tree cannot be found under the menu.
    EXPECT_FALSE(m.bookmarkRoot()->deleteBookmarkFolder(m.bookmarkMenuFolder()));
    EXPECT_FALSE(menu->deleteChild(bm("nowhere")));
}

TEST_F(BookmarkFolderTest, DeletingFromADeepFolderAndCopying)
{
    auto& m = loadedManager();
    auto* um = m.undoManager();
    auto a = folderWith(m.bookmarkMenuFolder(), "A", {});
    auto deep = folderWith(a, "Deep", {"d"});
    auto d = deep->objectAtIndex(0);
    // The deletion is asked of the menu although "d" lies two folders further down, in A and then
    // Deep. The menu has to find the folder that really holds it, and the undo must return it to
    // Deep rather than to the menu.
    EXPECT_TRUE(m.bookmarkMenuFolder()->deleteChild(d));
    EXPECT_EQ(deep->count(), 0u);
    um->undo();
    EXPECT_EQ(deep->objectAtIndex(0), d);

    // Copying goes down through the subfolders and makes new objects: the copied "d" has the same
    // title as the original but is a different pointer, so editing one leaves the other alone.
    auto copy = m.bookmarkMenuFolder()->copyChild(a, m.toolbarFolder(), 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title(), "A");
    auto copiedDeep = std::static_pointer_cast<BookmarkFolder>(std::static_pointer_cast<BookmarkFolder>(copy)->objectAtIndex(0));
    EXPECT_EQ(copiedDeep->objectAtIndex(0)->title(), "d");
    EXPECT_NE(copiedDeep->objectAtIndex(0), d);
    EXPECT_EQ(um->undoActionName(), localizedString("Copy Folder"));
    um->undo(); // one step takes the whole copy away
    EXPECT_EQ(m.toolbarFolder()->indexOfObject(copy.get()), -1);

    // A refused copy gives null. A plain bookmark may not go into the root, and the Top 10
    // collection cannot be copied at all, even within the root where it lives.
    EXPECT_EQ(m.bookmarkMenuFolder()->copyChild(d, m.bookmarkRoot(), 0), nullptr);
    EXPECT_EQ(m.bookmarkRoot()->copyChild(m.top10Folder(), m.bookmarkRoot(), 0), nullptr);
}

TEST_F(BookmarkFolderTest, SortingDeepWithUndo)
{
    auto& m = loadedManager();
    auto* um = m.undoManager();
    auto f = folderWith(m.bookmarkMenuFolder(), "F", {"c", "A", "b"});
    auto sub = folderWith(f, "a-sub", {"z", "y"});
    um->removeAllActions();
    NoteRecorder rec{kBookmarkItemChangedNotification};

    // Folders and bookmarks are sorted together by title, so "a-sub" ends up between "A" and "b".
    // The call also reaches into the subfolder, turning "z", "y" into "y", "z".
    f->sortChildrenUsingSelector(&BookmarkItem::compareTitle, false, true, true);
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"A", "a-sub", "b", "c"}));
    EXPECT_EQ(titles(*sub), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(um->undoActionName(), localizedString("Arrange Bookmarks"));
    // Two folders were put in a new order, so at least two change notes are expected; more are
    // allowed.
    EXPECT_GE(rec.count(kBookmarkItemChangedNotification), 2u);
    // One undo restores both levels. "a-sub" returns to the end, where it was appended after the
    // three bookmarks.
    um->undo();
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"c", "A", "b", "a-sub"}));
    EXPECT_EQ(titles(*sub), (std::vector<std::string>{"z", "y"}));

    // The reverse order, starting from the restored list.
    f->sortChildrenUsingSelector(&BookmarkItem::compareTitle, true, false, false);
    EXPECT_EQ(titles(*f), (std::vector<std::string>{"c", "b", "a-sub", "A"}));

    // Sorting a selection keeps it where its first item was.
    auto g = folderWith(m.bookmarkMenuFolder(), "G", {"p", "d", "c", "b", "q"});
    // The selected items sit at indexes 1 to 3. They are sorted among themselves and put back from
    // index 1 on, so "p" and "q" keep their places around them.
    g->arrangeChildItems({g->objectAtIndex(1), g->objectAtIndex(2), g->objectAtIndex(3)}, &BookmarkItem::compareTitle, false);
    EXPECT_EQ(titles(*g), (std::vector<std::string>{"p", "b", "c", "d", "q"}));

    // An order of the wrong size changes nothing.
    BookmarkItemList shorter(g->children().begin(), g->children().end() - 1);
    // The list holds four of the five children. Taking it as the new order would lose "q", so it
    // has to be ignored.
    g->arrangeChildrenWithOrder(shorter);
    EXPECT_EQ(g->count(), 5u);
}

TEST_F(BookmarkFolderTest, KeywordResolution)
{
    auto& m = loadedManager();
    auto f = folderWith(m.bookmarkMenuFolder(), "Search", {});
    auto g = bm("g", "https://search.example/?q=%s&lang=en");
    // Set in upper case while the cases below type "g"; "NEWS" tests the same the other way round,
    // so shortcuts match without regard to case.
    g->setShortcut("G");
    f->appendChild(g);
    auto news = folderWith(m.bookmarkMenuFolder(), "News", {"n1", "n2"});
    // Goes between "n1" and "n2". A folder's shortcut gives the addresses of its bookmarks in
    // order, and a separator must not add an empty one.
    news->insertChild(Bookmark::separator(), 1, false);
    news->setShortcut("news");

    // The text after the shortcut replaces %s, percent-escaped byte by byte: "&" becomes %26, the
    // two bytes of "é" become %C3%A9, and "~" stays. White space around the whole input is
    // dropped, and one space ends the shortcut. In "  g  hello world \n" the second space after
    // "g" thus belongs to the text and comes out as the leading %20. With no text, %s becomes
    // nothing.
    struct Case { const char* text; std::vector<std::string> urls; } cases[] = {
        {"g a&b", {"https://search.example/?q=a%26b&lang=en"}},
        {"  g  hello world \n", {"https://search.example/?q=%20hello%20world&lang=en"}},
        {"g", {"https://search.example/?q=&lang=en"}},
        {"g \xC3\xA9/~", {"https://search.example/?q=%C3%A9%2F~&lang=en"}},
        {"NEWS", {"http://n1.example/", "http://n2.example/"}},
    };
    for (const auto& c : cases) {
        auto r = m.resolveBookmarksShortcut(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(*r, c.urls) << c.text;
    }
    EXPECT_FALSE(m.resolveBookmarksShortcut("nothing here"));
    EXPECT_FALSE(m.resolveBookmarksShortcut("   "));
    // An empty shortcut finds nothing, although "n1" and "n2" were given none of their own.
    EXPECT_FALSE(m.bookmarkRoot()->resolveShortcut("", ""));
}

TEST_F(BookmarkFolderTest, EnumeratorSearchAndLists)
{
    auto root = BookmarkFolder::create();
    auto a = BookmarkFolder::bookmarkFolderWithTitle("A");
    auto b = BookmarkFolder::bookmarkFolderWithTitle("B");
    auto c = BookmarkFolder::bookmarkFolderWithTitle("C");
    root->appendChild(a);
    a->appendChild(bm("x"));
    a->appendChild(b);
    b->appendChild(bm("y"));
    root->appendChild(c);
    // The walk begins with the folder it was asked of, then gives a folder before its contents and
    // finishes those contents before the next sibling. "y" in B therefore comes before "C".
    auto walk = root->objectEnumerator();
    std::vector<std::string> seen;
    while (auto item = walk.nextObject())
        seen.push_back(item == root ? "root" : item->title());
    EXPECT_EQ(seen, (std::vector<std::string>{"root", "A", "x", "B", "y", "C"}));
    // At the end the walk keeps answering null, and the full list of six can still be had from it.
    EXPECT_EQ(walk.nextObject(), nullptr);
    EXPECT_EQ(walk.allObjects().size(), 6u);

    // The search ignores case and looks at the address: the title "y" alone would not contain the
    // text.
    auto found = root->bookmarksWithString("Y.EXAMPLE", kBookmarkSearchURL);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->title(), "y");
    EXPECT_EQ(root->allChildBookmarks().size(), 2u);
    EXPECT_TRUE(root->containsChildItem(found[0].get()));
    EXPECT_TRUE(found[0]->isChildOfItem(a.get()));
    // The two questions differ for the item itself: a folder is not its own child, but it does
    // count as its own ancestor.
    EXPECT_FALSE(a->isChildOfItem(a.get()));
    EXPECT_TRUE(a->hasAncestor(a.get()));
    EXPECT_EQ(root->itemWithUUID(found[0]->UUID()), found[0]);
    std::vector<std::pair<BookmarkFolderPtr, int>> list;
    // The 1 is the depth given to the top entries. A and C are at depth 1 and B, inside A, at 2;
    // the root is left out, hence three entries.
    root->buildFlatFolderList(list, 1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].first, b);
    EXPECT_EQ(list[1].second, 2);
}

TEST_F(BookmarkFolderTest, FlagsIconsAndTheDockMenu)
{
    auto& m = loadedManager();
    auto f = folderWith(m.bookmarkMenuFolder(), "F", {});
    auto g = folderWith(m.bookmarkMenuFolder(), "G", {});
    NoteRecorder rec{kBookmarkItemChangedNotification, kBookmarkFolderDockMenuChangeNotification};
    // The icon follows the group flag; the flag itself is a change too (the file keeps it).
    auto changeFlags = [&] {
        // Keeps the change notes in the order they were posted and passes over the dock menu
        // notes, which go to the same recorder.
        std::vector<std::int64_t> flags;
        for (const auto& n : rec.notes)
            if (n.name == kBookmarkItemChangedNotification)
                flags.push_back(n.userInfo.get(kBookmarkItemChangedFlagsKey).asInteger());
        return flags;
    };
    f->setIsGroup(true);
    EXPECT_EQ(changeFlags(), (std::vector<std::int64_t>{kBookmarkItemIconChangedMask, kBookmarkItemFolderFlagsChangedMask}));
    EXPECT_EQ(f->icon(), BookmarkFolder::bookmarkGroupIcon());
    rec.notes.clear();
    f->setIsGroup(true);
    EXPECT_TRUE(rec.notes.empty()) << "no change, no note";

    // One note of each kind: the dock flag has its own notification, and the flags change is
    // posted beside it. No icon change goes with it, unlike the group flag.
    f->setIsDockMenu(true);
    EXPECT_EQ(rec.count(kBookmarkFolderDockMenuChangeNotification), 1u);
    EXPECT_EQ(changeFlags(), std::vector<std::int64_t>{kBookmarkItemFolderFlagsChangedMask});
    EXPECT_EQ(m.dockMenuFolder(), f);
    g->setIsDockMenu(true); // takes the flag from f
    EXPECT_FALSE(f->isDockMenu());
    EXPECT_EQ(m.dockMenuFolder(), g);
    // Switching the flag off does not leave the program without a dock menu; the Top 10 collection
    // takes it back.
    g->toggleIsDockMenu();
    EXPECT_EQ(m.dockMenuFolder(), m.top10Folder());
    EXPECT_TRUE(m.top10Folder()->isDockMenu());
    for (const auto& n : rec.notes)
        EXPECT_TRUE(n.onMainThread);
}

TEST_F(BookmarkFolderTest, NativeFormReadsWritesAndKeepsWhatItCannotRead)
{
    Value dict = Value::dictionary({
        {"Title", Value("F")},
        {"FolderType", Value(1)},
        {"FolderKeyword", Value("fk")},
        {"FolderDescription", Value("fd")},
        {"UUID", Value("AAAAAAAA-1111-2222-3333-444455556666")},
        {"Children", Value::array({
                         Value::dictionary({{"Title", Value("b")}, {"URL", Value("http://b/")}}),
                         Value::dictionary({{"Title", Value("bad")}, {"FolderType", Value("4")}, {"Children", Value(Array{})}}),
                         Value::dictionary({{"Status", Value(9)}}),
                         Value::dictionary({{"Title", Value("sub")}, {"Children", Value(Array{})}}),
                     })},
    });
    // The second child gives its FolderType as a string instead of a number, so it is kept as
    // unread data. The other three become children, which makes the counts 3 and 1, and FolderType
    // 1 on the folder itself marks it as a group.
    auto f = BookmarkFolder::create();
    EXPECT_FALSE(f->readNativeDictionary(dict)); // one entry was kept unread
    EXPECT_EQ(f->count(), 3u);
    EXPECT_TRUE(f->isGroup());
    EXPECT_EQ(f->unreadEntryCount(), 1u);
    // Written back, the unread entry is where it was.
    EXPECT_EQ(f->writeNativeDictionary(), dict);

    // A folder read before loading finished keeps the bar flag; afterwards only group and dock bits stay.
    auto early = BookmarkFolder::create();
    // Has to run before loadedManager() below, since the same bits are treated differently once
    // loading is done. Here 4 | 1 keeps the bar bit.
    early->readNativeDictionary(Value::dictionary({{"FolderType", Value(4 | 1)}, {"Children", Value(Array{})}}));
    EXPECT_TRUE(early->isToolbar());
    loadedManager();
    auto late = BookmarkFolder::create();
    // All four bits are given, 15 in sum, and the 1 is what remains, so a folder read later cannot
    // pose as the bar.
    late->readNativeDictionary(Value::dictionary({{"FolderType", Value(4 | 2 | 8 | 1)}, {"Children", Value(Array{})}}));
    EXPECT_EQ(late->specialFlag(), 1u);
    // A wrong type in the folder's own entry makes the reading fail outright, with no parent there
    // to keep the entry as unread.
    EXPECT_FALSE(late->readNativeDictionary(Value::dictionary({{"FolderType", Value("4")}})));
    // Smart collections write nothing.
    EXPECT_TRUE(BookmarkManager::sharedBookmarkManager().top10Folder()->writeNativeDictionary().isNull());
}

} // namespace
