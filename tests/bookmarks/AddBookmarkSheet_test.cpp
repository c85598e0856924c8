/*
 * Checks what the add-bookmark sheet proposes and what it makes when confirmed. A sheet is built
 * from a list of pages, each with an address, an optional title and a mark for the primary page,
 * or from an empty list for a new folder. Confirming inserts into a folder and also remembers it
 * for the next sheet, so the second test ends by removing that folder and looking at what is
 * remembered.
 */
#include "BookmarkTestSupport.h"

#include "bookmarks/AddBookmarkSheet.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "profile/AppStrings.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using AddBookmarkSheetTest = BookmarkTest;

TEST_F(AddBookmarkSheetTest, ProposedTitlesAndTheTabGroupToggle)
{
    loadedManager();
    struct Case {
        AddBookmarkPage page;
        std::string title;
    };
    // A missing or empty title falls back to the address, and runs of newlines or tabs become one
    // space.
    for (const Case& c : std::vector<Case>{{{"http://a.example/", std::nullopt, false}, "http://a.example/"},
                                           {{"http://a.example/", std::string(""), false}, "http://a.example/"},
                                           {{"http://a.example/", std::string("Two\n\nlines\there"), false}, "Two lines here"}})
        EXPECT_EQ(AddBookmarkSheet::titleForBookmarking(c.page), c.title);

    AddBookmarkSheet one({{"http://a.example/", std::string("A"), false}}, false);
    EXPECT_FALSE(one.tabGroupChoiceEnabled());
    AddBookmarkSheet three({{"http://a.example/", std::string("A"), false},
                            {"http://b.example/", std::string("B"), true},
                            {"http://c.example/", std::string("C"), false}},
                           false);
    EXPECT_TRUE(three.tabGroupChoiceEnabled());
    EXPECT_EQ(three.defaultTitle(), "B"); // the primary page
    std::string group = AppStrings::formatString(localizedString("defaultTabGroupTitle"), {"3", "B"});
    EXPECT_EQ(three.tabGroupTitle(), group);
    // The toggle swaps the title only while it is still the proposed one: "B" becomes the group
    // title and goes back again, but "Mine" matches neither.
    EXPECT_EQ(three.titleAfterTabGroupToggle("B", true), group);
    EXPECT_EQ(three.titleAfterTabGroupToggle(group, false), "B");
    EXPECT_EQ(three.titleAfterTabGroupToggle("Mine", true), "Mine"); // typed by the user: kept
    // A page title with a placeholder stays text.
    AddBookmarkSheet odd({{"http://a.example/", std::string("100%s %@ done"), true}, {"http://b.example/", {}, false}},
                         false);
    EXPECT_NE(odd.tabGroupTitle().find("100%s %@ done"), std::string::npos);

    AddBookmarkSheet folder({}, true);
    EXPECT_FALSE(folder.hasTabGroupChoice());
    EXPECT_EQ(folder.defaultTitle(), localizedString("NewBookmarkFolder"));
}

TEST_F(AddBookmarkSheetTest, ConfirmingMakesTheItemsAndRemembersTheFolder)
{
    auto& m = loadedManager();
    auto target = BookmarkFolder::bookmarkFolderWithTitle("Target");
    m.bookmarkMenuFolder()->appendChild(target);
    target->appendChild(bm("existing"));
    AddBookmarkSheet three({{"http://a.example/", std::string("A"), false},
                            {"http://b.example/", std::string("B"), true},
                            {"http://c.example/", std::string("C"), false}},
                           false);
    // Index -1 appends: target already holds one child, so the new group lands at index 1. The
    // last argument asks for a tab group, which holds the three pages in sheet order.
    auto made = three.createBookmarks(target, -1, "My tabs", true);
    ASSERT_TRUE(made && made->isFolder());
    // The cast checks nothing itself and relies on the ASSERT above, which has to stay fatal.
    auto& g = static_cast<BookmarkFolder&>(*made);
    EXPECT_TRUE(g.isGroup());
    EXPECT_EQ(target->indexOfObject(made.get()), 1);
    EXPECT_EQ(titles(g), (std::vector<std::string>{"A", "B", "C"}));
    for (const auto& b : g.allChildBookmarks()) {
        EXPECT_EQ(b->visitCount(), 1u);
        EXPECT_TRUE(b->lastVisit().has_value());
    }
    EXPECT_EQ(AddBookmarkSheet::lastSelectedFolder(), target);
    EXPECT_EQ(m.lastUsedBookmarkFolder(), target);
    EXPECT_EQ(AddBookmarkSheet::folderToPreselect(nullptr), target);
    // Smart collections are not offered.
    for (const auto& [f, depth] : AddBookmarkSheet::folderList())
        EXPECT_FALSE(f->isSmartFolder()) << f->title();

    // A single page at an index.
    AddBookmarkSheet one({{"http://one.example/", std::string("One"), true}}, false);
    // Index 0 puts the bookmark ahead of the existing children; with one page and no group, the
    // call returns the bookmark itself.
    auto b = one.createBookmarks(target, 0, "Typed", false);
    EXPECT_EQ(target->indexOfObject(b.get()), 0);
    EXPECT_EQ(b->title(), "Typed");

    // A remembered folder that is gone is ignored; so is the last used one.
    m.bookmarkMenuFolder()->deleteChild(target);
    // The sheet then has no remembered folder, while the manager falls back on the toolbar folder.
    EXPECT_EQ(AddBookmarkSheet::lastSelectedFolder(), nullptr);
    EXPECT_EQ(m.lastUsedBookmarkFolder(), m.toolbarFolder());
}

} // namespace
