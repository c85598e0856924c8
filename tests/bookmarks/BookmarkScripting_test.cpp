/*
 * Drives BookmarkScripting against the manager returned by loadedManager(), checking how
 * script-style requests turn into positions in a folder and edits to it. A request names a key
 * such as all children, bookmarks or folders, and its index counts within that filtered list, so
 * most expectations depend on translating between filtered and real positions. The first test
 * covers index lookups, the second edits with their notifications and undo, the third properties,
 * object specifiers and top-level collections. Steps inside a test build on one another: later
 * expectations assume the contents left by earlier calls, so inserting or reordering a step shifts
 * the numbers that follow.
 */
#include "BookmarkTestSupport.h"

#include "bookmarks/BookmarkScripting.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using Key = BookmarkScripting::Key;
using Indexes = std::optional<std::vector<std::size_t>>;
using Idx = std::vector<std::size_t>;

// Adds nothing to the base fixture; the separate class gives these tests their own suite name in
// GoogleTest.
class BookmarkScriptingTest : public BookmarkTest {};

// Range and relative positions count separators as bookmark elements, skip
// the other kind, and answer nothing for what cannot be resolved.
TEST_F(BookmarkScriptingTest, RangeAndRelativeIndexes)
{
    // Keep this a reference: the folders below are attached to the manager's own root, not to a
    // copy.
    auto& m = loadedManager();
    auto folder = BookmarkFolder::bookmarkFolderWithTitle("Mixed");
    m.bookmarkRoot()->appendChild(folder);
    auto x = BookmarkFolder::bookmarkFolderWithTitle("X");
    auto sep = Bookmark::separator();
    auto b = bm("B");
    folder->appendChild(x);
    folder->appendChild(sep);
    folder->appendChild(b);
    // The base item is always given as an element of "children", while key picks the list the
    // answer is counted in. The two may differ, so an answer is an index in key's list, not the
    // base's position in the folder.
    auto after = [&](const char* key, BookmarkItemPtr base, BookmarkScripting::Position p) {
        return BookmarkScripting::indicesOfRelative(*folder, key, p, BookmarkScripting::Evaluated{"children", base});
    };
    using P = BookmarkScripting::Position;
    EXPECT_EQ(after("childBookmarks", x, P::After), Indexes(Idx{0}));   // the separator
    EXPECT_EQ(after("childFolders", b, P::Before), Indexes(Idx{0}));    // X, past the separator
    EXPECT_EQ(after("childFolders", x, P::Before), Indexes(Idx{}));     // nothing before the first child
    // With no filtering, the index is the real position: X is 0, the separator 1 and B 2.
    EXPECT_EQ(after("children", sep, P::After), Indexes(Idx{2}));
    // An empty list means the request was understood but nothing matches; nullopt means it could
    // not be resolved. Callers must keep the two apart.
    EXPECT_EQ(after("childFolders", sep, P::After), Indexes(Idx{}));    // no folder after it
    EXPECT_EQ(after("nonsense", x, P::After), std::nullopt);
    EXPECT_EQ(BookmarkScripting::indicesOfRelative(*folder, "children", P::After, std::nullopt), std::nullopt);
    // A base item that isn't in the folder cannot anchor a position, even though its key is valid.
    EXPECT_EQ(after("children", bm("stranger"), P::After), std::nullopt);

    // A, F, B, C: the bookmarks from A to C are A, B and C, either way round.
    auto list = BookmarkFolder::bookmarkFolderWithTitle("List");
    m.bookmarkRoot()->appendChild(list);
    BookmarkItemPtr a = bm("A"), f = BookmarkFolder::bookmarkFolderWithTitle("F"), b2 = bm("B2"), c = bm("C");
    for (const BookmarkItemPtr& item : BookmarkItemList{a, f, b2, c})
        list->appendChild(item);
    // Either endpoint may be omitted, and each carries its own key, which need not be the one the
    // result is counted in.
    auto range = [&](const char* key, std::optional<BookmarkScripting::Evaluated> s,
                     std::optional<BookmarkScripting::Evaluated> e) {
        return BookmarkScripting::indicesOfRange(*list, key, s, e);
    };
    BookmarkScripting::Evaluated A{"childBookmarks", a}, C{"childBookmarks", c}, F{"childFolders", f};
    // F sits between A and B2 but takes no number here: as bookmarks, A, B2 and C are 0, 1 and 2,
    // although their real positions are 0, 2 and 3.
    EXPECT_EQ(range("childBookmarks", A, C), Indexes(Idx{0, 1, 2}));
    EXPECT_EQ(range("childBookmarks", C, A), Indexes(Idx{0, 1, 2}));
    // A missing end runs to the last child, and a missing start, as in the next check, begins at
    // the first. Leaving out both is refused rather than read as the whole folder.
    EXPECT_EQ(range("children", F, std::nullopt), Indexes(Idx{1, 2, 3}));
    EXPECT_EQ(range("childFolders", std::nullopt, C), Indexes(Idx{0}));
    EXPECT_EQ(range("children", std::nullopt, std::nullopt), std::nullopt);
    // The endpoint item is a real child, yet the range is refused because "title" does not name a
    // list of children.
    EXPECT_EQ(range("children", BookmarkScripting::Evaluated{"title", a}, C), std::nullopt);
    EXPECT_EQ(range("children", BookmarkScripting::Evaluated{"children", nullptr}, C), std::nullopt);
    // X has no children, so the answer is an empty list even though A and C belong to another
    // folder.
    EXPECT_EQ(BookmarkScripting::indicesOfRange(*x, "children", A, C), Indexes(Idx{}));
}

// Typed insertion goes before the typed element at the index, else after the
// last one, else at the end; replace keeps the place; every new item is
// announced once and undoable; smart collections refuse.
TEST_F(BookmarkScriptingTest, InsertRemoveReplaceAndRefusals)
{
    auto& m = loadedManager();
    auto folder = BookmarkFolder::bookmarkFolderWithTitle("F");
    m.bookmarkRoot()->appendChild(folder);
    auto sub = BookmarkFolder::bookmarkFolderWithTitle("sub");
    folder->appendChild(bm("one"));
    folder->appendChild(sub);
    folder->appendChild(bm("two"));
    // Created after the setup insertions so that the counts below cover just the scripted edits.
    NoteRecorder notes({kBookmarkItemsAddedNotification, kBookmarkItemsRemovedNotification});
    // Reused across calls, so error details are read straight after the call that was refused.
    ScriptError error;

    // Bookmark 1 is "two", since "sub" isn't counted; the new item therefore lands at real
    // position 2, in front of it.
    EXPECT_TRUE(BookmarkScripting::insert(*folder, Key::ChildBookmarks, bm("new1"), 1, &error));
    EXPECT_EQ(titles(*folder), (std::vector<std::string>{"one", "sub", "new1", "two"}));
    // There is one folder, so index 5 is past the end and the item goes right after "sub", not at
    // the end of the whole list.
    EXPECT_TRUE(BookmarkScripting::insert(*folder, Key::ChildFolders, BookmarkFolder::bookmarkFolderWithTitle("f2"), 5, &error));
    EXPECT_EQ(titles(*folder), (std::vector<std::string>{"one", "sub", "f2", "new1", "two"}));
    EXPECT_TRUE(BookmarkScripting::insert(*sub, Key::ChildFolders, BookmarkFolder::bookmarkFolderWithTitle("only"), 3, &error));
    EXPECT_TRUE(BookmarkScripting::insert(*folder, Key::Children, bm("last"), 99, &error));
    EXPECT_EQ(folder->objectAtIndex(folder->count() - 1)->title(), "last");
    // The four insertions include the one made inside "sub", so the recorder also sees changes in
    // nested folders.
    EXPECT_EQ(notes.count(kBookmarkItemsAddedNotification), 4u);

    // The bookmarks are now "one", "new1", "two" and "last", so index 1 selects "new1".
    EXPECT_TRUE(BookmarkScripting::replace(*folder, Key::ChildBookmarks, 1, bm("renewed"), &error));
    EXPECT_EQ(titles(*folder), (std::vector<std::string>{"one", "sub", "f2", "renewed", "two", "last"}));
    EXPECT_EQ(notes.count(kBookmarkItemsRemovedNotification), 1u);
    EXPECT_TRUE(BookmarkScripting::remove(*folder, Key::ChildFolders, 0, &error));
    EXPECT_EQ(titles(*folder), (std::vector<std::string>{"one", "f2", "renewed", "two", "last"}));
    // A single undo brings "sub" back to its old position and leaves "renewed" alone, so the
    // removal is an undo step separate from the replacement.
    m.undoManager()->undo();
    EXPECT_EQ(titles(*folder), (std::vector<std::string>{"one", "sub", "f2", "renewed", "two", "last"}));

    // Unlike insertion, which accepts an index past the end, removal needs an existing element:
    // there are two folders here, so 7 is refused.
    EXPECT_FALSE(BookmarkScripting::remove(*folder, Key::ChildFolders, 7, &error));
    EXPECT_EQ(error.number, BookmarkScripting::kInvalidIndex);
    EXPECT_FALSE(BookmarkScripting::insert(*folder, Key::ChildFolders, bm("wrong"), 0, &error));
    EXPECT_EQ(error.number, BookmarkScripting::kWrongArgumentType);
    EXPECT_EQ(error.message, "A bookmark item's bookmark can't be that type.");

    for (const auto& smart : {m.top10Folder(), m.addressBookFolder()}) {
        EXPECT_FALSE(BookmarkScripting::insert(*smart, Key::ChildBookmarks, bm("x"), std::nullopt, &error));
        EXPECT_EQ(error.number, BookmarkScripting::kReceiversCantHandleCommand);
        EXPECT_EQ(error.message, "Can't modify contents of smart folder '" + smart->title() + "'.");
        EXPECT_EQ(smart->count(), 0u);
    }
    // Property errors come back as a list instead of through an error pointer, because one call
    // can set several properties.
    auto refused = BookmarkScripting::setScriptingProperties(*m.top10Folder(), {{"title", Value("Mine")}});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].number, 4);
    EXPECT_EQ(refused[0].message, "Can't modify properties of special folder 'Top Ten'.");
    EXPECT_EQ(m.top10Folder()->title(), "Top Ten");
}

// Only title, address, description and keyword are set, from strings; other
// values and keys are refused one by one while the rest still apply.
TEST_F(BookmarkScriptingTest, PropertiesAndSpecifiers)
{
    auto& m = loadedManager();
    auto b = bm("old");
    m.bookmarkMenuFolder()->appendChild(b);
    // Errors keep the order in which the properties were given: title, UUID, visitCount,
    // description. The indexes below rely on that order.
    auto errors = BookmarkScripting::setScriptingProperties(
        *b, {{"title", Value(42)}, {"address", Value("http://new.example/")}, {"UUID", Value("x")},
             {"visitCount", Value("9")}, {"keyword", Value("k")}, {"description", Value(Array{})}});
    ASSERT_EQ(errors.size(), 4u);
    // The message names the type of the rejected value, not the property it was meant for.
    EXPECT_EQ(errors[0].message, "A bookmark item's integer can't be that type.");
    EXPECT_EQ(errors[0].number, 6);
    EXPECT_EQ(errors[1].number, BookmarkScripting::kNoSuchProperty);
    EXPECT_EQ(errors[2].number, BookmarkScripting::kNoSuchProperty);
    EXPECT_EQ(errors[3].message, "A bookmark item's list can't be that type.");
    EXPECT_EQ(b->title(), "old");
    EXPECT_EQ(b->url(), "http://new.example/");
    EXPECT_EQ(b->shortcut(), "k");
    // "9" is a string, so the refusal comes from the key and not from the value's type.
    EXPECT_EQ(b->visitCount(), 0u);

    // How items name themselves.
    auto user = BookmarkFolder::bookmarkFolderWithTitle("Mine");
    // Without an index the collection goes at the end of the root, and a null error pointer is
    // accepted.
    EXPECT_TRUE(BookmarkScripting::insertCollection(m, user, std::nullopt, nullptr));
    EXPECT_EQ(m.bookmarkRoot()->objectAtIndex(m.bookmarkRoot()->count() - 1), user);
    auto inner = user->addBookmarkFolder("Inner", 0, false);
    using Form = BookmarkScripting::Specifier::Form;
    // The container is a borrowed pointer compared by identity; null is expected for items
    // addressed directly rather than through a parent folder.
    struct Case { BookmarkItemPtr item; Form form; std::string key, name; BookmarkFolder* container; };
    const Case cases[] = {
        {b, Form::ByName, "childBookmarks", "old", m.bookmarkMenuFolder().get()},
        {inner, Form::ByName, "childFolders", "Inner", user.get()},
        {user, Form::ByName, "bookmarkCollections", "Mine", nullptr},
        {m.toolbarFolder(), Form::Property, "toolbarFolder", "", nullptr},
        {m.top10Folder(), Form::Property, "top10Folder", "", nullptr},
    };
    for (const auto& c : cases) {
        auto spec = BookmarkScripting::objectSpecifier(*c.item, m);
        // Must be an ASSERT, since the lines after it dereference the optional.
        ASSERT_TRUE(spec) << c.item->title();
        EXPECT_EQ(spec->form, c.form);
        EXPECT_EQ(spec->key, c.key);
        EXPECT_EQ(spec->name, c.name);
        EXPECT_EQ(spec->container, c.container);
    }
    EXPECT_FALSE(BookmarkScripting::objectSpecifier(*m.historyFolder(), m));

    // User collections are counted after the fixed ones.
    auto collections = BookmarkScripting::bookmarkCollections(m);
    // Stops the test before back() is called on an empty list, which would be undefined.
    ASSERT_FALSE(collections.empty());
    EXPECT_EQ(collections.back(), user);
    auto first = BookmarkFolder::bookmarkFolderWithTitle("First");
    EXPECT_TRUE(BookmarkScripting::insertCollection(m, first, 0, nullptr));
    EXPECT_EQ(BookmarkScripting::bookmarkCollections(m).front(), first);
    // Index 0 now refers to "First", so removing it undoes the insertion and the list must equal
    // the snapshot taken earlier, order included.
    EXPECT_TRUE(BookmarkScripting::removeCollection(m, 0, nullptr));
    EXPECT_EQ(BookmarkScripting::bookmarkCollections(m), collections);
}

} // namespace
