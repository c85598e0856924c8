/*
 * Checks the path from a visit to the outline: the store announces a change, the data source built
 * on it supplies the pages, and the tree sorts them into folders and announces which part has
 * changed. The fixture links the three, and its helpers turn folders and announcements into
 * strings that are easy to compare. Tests call buildTree or setHistoryView before reading a tree;
 * later writes to the store reach it without a further call. The last tests need no store and sort
 * or match items on their own.
 */
#include "location/HistoryTree.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryStore.h"
#include "location/HistoryTestSupport.h"
#include "support/TestEnvironment.h"
#include "toolkit/PasteboardExtras.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

class HistoryTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProfilePersistence::resetForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        setDays(0); // keep every page in the database; the tree's folders follow setDays()
        clock.now = localTime(2026, 10, 27, 10, 0); // two days after the autumn change in Berlin
        // Made after the lifetime is set, because expiry runs at opening. A lifetime that a test
        // sets later shapes the folders but removes no rows.
        store = std::make_unique<HistoryStore>(profileDir(), clock.function());
        list = std::make_unique<HistoryDataSource>(*store);
    }
    void setDays(int days) { PreferenceManager::sharedInstance().setPref("browser.history_expire_days", std::int32_t(days)); }
    // Moves the clock to the visit's time and back, since the store stamps a visit with the
    // clock's reading. Pages can thus be added out of order while the tree's today stays where it
    // was.
    void visitAt(double time, const std::string& url)
    {
        double saved = clock.now;
        clock.now = time;
        store->addVisitToURL(url);
        clock.now = saved;
    }
    // Folder titles with their pages' addresses: "Today[a,b]".
    static std::vector<std::string> outline(const HistoryTree& tree)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < tree.numberOfChildrenOfItem(nullptr); ++i) {
            auto folder = tree.childOfItem(i, nullptr);
            // Takes the identifier, not the displayed title. An empty folder gives brackets with
            // nothing between them.
            std::string s = folder->identifier() + "[";
            for (size_t j = 0; j < tree.numberOfChildrenOfItem(folder.get()); ++j)
                s += (j ? "," : "") + tree.childOfItem(j, folder.get())->url();
            out.push_back(s + "]");
        }
        return out;
    }
    // The folder identifiers announced, "*" for the whole tree.
    std::vector<std::string> announced() const
    {
        std::vector<std::string> out;
        for (auto& i : recorder.items) {
            Notification n{i.name, i.object, i.userInfo};
            HistoryItem* root = HistoryTree::changeRootInNotification(n);
            out.push_back(root ? root->identifier() : "*");
        }
        return out;
    }

    // The order of the members matters: the zone is in force before SetUp computes local times,
    // and at the end the list goes before the store it refers to, and the store before the clock
    // it reads.
    ScopedTimeZone zone{"Europe/Berlin"};
    FixedClock clock;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryDataSource> list;
    NotificationRecorder recorder{kHistoryTreeChangedNotification};
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(HistoryTreeTest, DayFoldersFollowTheLifetimePreference)
{
    visitAt(clock.now - 60, "https://today.example/");
    visitAt(localTime(2026, 10, 12, 12), "https://old.example/");
    struct Case {
        int days;
        Strings folders;
    };
    // Nine days give seven folders, for today and the six days before, and one with -1 for older
    // pages, which takes the page 15 days old. With three days that page has no folder, and the
    // empty days behind today are dropped. Zero and negative lifetimes give no folders.
    for (Case c : {Case{9, {"age_in_days:0[https://today.example/]", "age_in_days:1[]", "age_in_days:2[]",
                            "age_in_days:3[]", "age_in_days:4[]", "age_in_days:5[]", "age_in_days:6[]",
                            "age_in_days:-1[https://old.example/]"}},
                   Case{3, {"age_in_days:0[https://today.example/]"}}, Case{0, {}}, Case{-2, {}}}) {
        setDays(c.days);
        HistoryTree tree(*list, clock.function());
        tree.buildTree();
        EXPECT_EQ(outline(tree), c.folders) << c.days;
    }
}

TEST_F(HistoryTreeTest, DayBoundariesAreLocalCalendarDaysAcrossADaylightSavingChange)
{
    setDays(9);
    // 25 October 2026 has 25 hours in Berlin.
    visitAt(localTime(2026, 10, 27, 0, 0, 0), "https://midnight.example/");  // exactly midnight: yesterday
    visitAt(localTime(2026, 10, 27, 0, 0, 1), "https://after-midnight.example/");
    visitAt(localTime(2026, 10, 25, 0, 30), "https://long-day-start.example/");
    visitAt(localTime(2026, 10, 25, 23, 59), "https://long-day-end.example/");
    // This is 72.5 hours before midnight of the 27th: 23.5 on the 24th, 25 on the 25th and 24 on
    // the 26th. Fixed steps of 24 hours would put it in the fourth folder back.
    visitAt(localTime(2026, 10, 24, 0, 30), "https://before-change.example/"); // 3 calendar days, not 4
    visitAt(localTime(2026, 10, 21, 0, 30), "https://six-days.example/");
    visitAt(localTime(2026, 10, 20, 23, 0), "https://older.example/");
    HistoryTree tree(*list, clock.function());
    tree.buildTree();
    EXPECT_EQ(outline(tree),
              (Strings{"age_in_days:0[https://after-midnight.example/]", "age_in_days:1[https://midnight.example/]",
                       "age_in_days:2[https://long-day-end.example/,https://long-day-start.example/]",
                       "age_in_days:3[https://before-change.example/]", "age_in_days:4[]", "age_in_days:5[]",
                       "age_in_days:6[https://six-days.example/]", "age_in_days:-1[https://older.example/]"}));
    // The cast is unchecked and holds because the tree is in its initial date view, which this
    // test does not change.
    auto* builder = static_cast<HistoryByDateTreeBuilder*>(tree.treeBuilder());
    // The folder starts at local midnight, when summer time still applies. From two days back the
    // title is a weekday and date and no longer a word such as Yesterday.
    EXPECT_EQ(builder->dateCategories()[2]->startDate().secondsSince1970, localTime(2026, 10, 25));
    EXPECT_EQ(builder->dateCategories()[0]->title(), "Today");
    EXPECT_EQ(builder->dateCategories()[1]->title(), "Yesterday");
    EXPECT_EQ(builder->dateCategories()[2]->title(), "Sunday, October 25");

    // Spring: 29 March 2026 has 23 hours.
    clock.now = localTime(2026, 3, 30, 8);
    // Only 23.5 hours before midnight of 30 March, as the 29th is an hour short. Steps of 24 hours
    // would file the page under yesterday instead of two days back.
    visitAt(localTime(2026, 3, 28, 23, 30), "https://spring.example/");
    tree.buildTree();
    EXPECT_EQ(outline(tree).at(2), "age_in_days:2[https://spring.example/]");
}

TEST_F(HistoryTreeTest, TrailingEmptyFoldersGoAndTodayAlwaysStays)
{
    setDays(9);
    HistoryTree tree(*list, clock.function());
    tree.buildTree();
    EXPECT_EQ(outline(tree), (Strings{"age_in_days:0[]"}));
    visitAt(clock.now - 60, "https://a.example/");
    visitAt(localTime(2026, 10, 23, 12), "https://b.example/");
    tree.buildTree();
    // Folders 1 to 3 are empty but lie before a filled one, so they stay; 5, 6 and the one for
    // older pages come after the last filled folder and go.
    EXPECT_EQ(outline(tree), (Strings{"age_in_days:0[https://a.example/]", "age_in_days:1[]", "age_in_days:2[]",
                                      "age_in_days:3[]", "age_in_days:4[https://b.example/]"}));
}

TEST_F(HistoryTreeTest, RevisitMovesAPageToTodayAndAnnouncesBothFolders)
{
    setDays(9);
    visitAt(localTime(2026, 10, 25, 12), "https://a.example/");
    visitAt(clock.now - 60, "https://b.example/");
    HistoryTree tree(*list, clock.function());
    tree.buildTree();
    recorder.clear();
    store->addVisitToURL("https://a.example/");
    // The folder the page leaves is announced first, then the one it joins. Folder 2 stays in
    // place though now empty: trailing folders are dropped when the tree is built, not on this
    // single change.
    EXPECT_EQ(announced(), (Strings{"age_in_days:2", "age_in_days:0"}));
    EXPECT_EQ(outline(tree)[0], "age_in_days:0[https://a.example/,https://b.example/]");
    EXPECT_EQ(outline(tree)[2], "age_in_days:2[]");

    recorder.clear();
    store->setTitle(std::string("New title"), "https://b.example/");
    EXPECT_EQ(announced(), (Strings{"age_in_days:0"}));
}

TEST_F(HistoryTreeTest, SiteGroupingAnnouncesTheRootWhenFoldersComeAndGo)
{
    visitAt(clock.now - 300, "https://b.example/1");
    visitAt(clock.now - 200, "https://a.example/1");
    visitAt(clock.now - 100, "file:///home/u/page.html");
    HistoryTree tree(*list, clock.function());
    // This prepares the tree without a call to buildTree. The lifetime is 0 here, which leaves the
    // date view without folders but does not affect the grouping by site.
    tree.setHistoryView(kHistoryViewBySite);
    EXPECT_EQ(outline(tree), (Strings{"site:a.example[https://a.example/1]", "site:b.example[https://b.example/1]",
                                      "site:local_file[file:///home/u/page.html]"}));
    EXPECT_EQ(tree.childOfItem(2, nullptr)->title(), "Local Files");

    recorder.clear();
    store->addVisitToURL("https://a.example/2");  // known host: its folder
    store->addVisitToURL("https://c.example/");   // new host: the whole tree
    store->removeURL("https://b.example/1");      // last page of a host: the whole tree
    store->removeURL("https://a.example/1");      // a.example keeps a page
    // A folder is announced by itself as long as the set of folders stays the same. The visit to
    // c.example adds one and the removal of b.example's single page drops one, so both name the
    // root.
    EXPECT_EQ(announced(), (Strings{"site:a.example", "*", "*", "site:a.example"}));
    EXPECT_EQ(outline(tree), (Strings{"site:a.example[https://a.example/2]", "site:c.example[https://c.example/]",
                                      "site:local_file[file:///home/u/page.html]"}));

    // Host folders keep title order by last visit, and reverse by title descending.
    tree.setSortDescending(false);
    tree.setSortColumnIdentifier("title");
    tree.setSortDescending(true);
    // Reversing puts Local Files first: in ascending order it stands after the hosts, as its l
    // follows a and c once case is ignored.
    EXPECT_EQ(tree.childOfItem(0, nullptr)->identifier(), "site:local_file");
    EXPECT_EQ(tree.childOfItem(2, nullptr)->identifier(), "site:a.example");
}

TEST_F(HistoryTreeTest, SortChangesResortEveryFolderAndAnnounceTheWholeTree)
{
    visitAt(clock.now - 300, "https://x.example/b");
    visitAt(clock.now - 200, "https://x.example/a");
    visitAt(clock.now - 100, "https://x.example/c");
    // Page b now has three visits, the earliest first visit and the latest last visit, so the
    // columns lead to different orders.
    store->addVisitToURL("https://x.example/b");
    store->addVisitToURL("https://x.example/b");
    HistoryTree tree(*list, clock.function());
    tree.setHistoryView(kHistoryViewFlat);
    recorder.clear();
    tree.setSortColumnIdentifier("last_visit"); // unchanged: nothing
    EXPECT_TRUE(recorder.items.empty());

    struct Case {
        const char* column;
        bool descending;
        Strings order;
    };
    // An unknown column falls back to the last visit: ascending gives a at 200 seconds ago, c at
    // 100 and b just now.
    for (Case c : {Case{"url", false, {"a", "b", "c"}}, Case{"url", true, {"c", "b", "a"}},
                   Case{"visit_count", true, {"b", "c", "a"}}, Case{"first_visit", false, {"b", "a", "c"}},
                   Case{"last_visit", true, {"b", "c", "a"}}, Case{"bogus", false, {"a", "c", "b"}}}) {
        recorder.clear();
        tree.setSortColumnIdentifier(c.column);
        tree.setSortDescending(c.descending);
        Strings order;
        for (size_t i = 0; i < tree.numberOfChildrenOfItem(nullptr); ++i)
            order.push_back(tree.childOfItem(i, nullptr)->url().substr(18));
        EXPECT_EQ(order, c.order) << c.column << c.descending;
        EXPECT_FALSE(recorder.items.empty());
        EXPECT_EQ(announced().back(), "*");
    }
}

TEST_F(HistoryTreeTest, SearchShowsAFlatSortedListAndWidensAnnouncements)
{
    setDays(9);
    visitAt(clock.now - 300, "https://news.example/");
    visitAt(clock.now - 200, "https://other.example/NEWS");
    visitAt(clock.now - 100, "https://plain.example/");
    store->setTitle(std::string("Daily News"), "https://news.example/");
    store->setTitle(std::string("Plain"), "https://plain.example/");
    HistoryTree tree(*list, clock.function());
    tree.buildTree();
    struct Case {
        int tag;
        size_t count;
    };
    // Tag 1 searches title and address, 2 the title and 3 the address; 9 names no field and finds
    // nothing. The word is in two addresses, once in capitals, but in only one title.
    for (Case c : {Case{1, 2}, Case{2, 1}, Case{3, 2}, Case{9, 0}}) {
        tree.searchFor("news", c.tag);
        EXPECT_EQ(tree.numberOfChildrenOfItem(nullptr), c.count) << c.tag;
    }
    tree.searchFor("NEWS", 1);
    EXPECT_EQ(tree.childOfItem(0, nullptr)->url(), "https://other.example/NEWS"); // newest first
    EXPECT_EQ(tree.numberOfChildrenOfItem(tree.childOfItem(0, nullptr).get()), 0u);

    recorder.clear();
    store->addVisitToURL("https://more.example/news");
    // With results on show the pages hang directly under the root, so a change names the whole
    // tree and not a day folder. The new page joins the list because it matches.
    EXPECT_EQ(announced(), (Strings{"*"}));
    EXPECT_EQ(tree.numberOfChildrenOfItem(nullptr), 3u);
    EXPECT_EQ(tree.childOfItem(0, nullptr)->url(), "https://more.example/news");

    tree.clearSearchResults();
    EXPECT_EQ(outline(tree).size(), 1u);
}

TEST_F(HistoryTreeTest, NewDayRebuildsTheDateTree)
{
    setDays(9);
    visitAt(localTime(2026, 10, 27, 23, 50), "https://late.example/");
    clock.now = localTime(2026, 10, 27, 23, 55);
    HistoryTree tree(*list, clock.function());
    tree.buildTree();
    EXPECT_EQ(outline(tree), (Strings{"age_in_days:0[https://late.example/]"}));
    recorder.clear();
    // Five minutes before midnight the day is unchanged, so the check stays silent. Twenty seconds
    // past midnight the tree is rebuilt although the store has not changed, and the page moves to
    // yesterday.
    tree.checkForNewDay();
    EXPECT_TRUE(recorder.items.empty());
    clock.now = localTime(2026, 10, 28, 0, 0, 20);
    tree.checkForNewDay();
    EXPECT_EQ(announced(), (Strings{"*"}));
    EXPECT_EQ(outline(tree), (Strings{"age_in_days:0[]", "age_in_days:1[https://late.example/]"}));
    EXPECT_EQ(tree.lastDayStart(), localTime(2026, 10, 28));
}

TEST_F(HistoryTreeTest, CellValuesAndDragTitles)
{
    visitAt(clock.now - 100, "https://a.example/");
    store->setTitle(std::string("Two\n\tlines\x01"), "https://a.example/");
    HistoryTree tree(*list, clock.function());
    tree.setHistoryView(kHistoryViewBySite);
    auto folder = tree.childOfItem(0, nullptr);
    auto page = tree.childOfItem(0, folder.get());
    EXPECT_TRUE(tree.isItemExpandable(folder.get()));
    EXPECT_FALSE(tree.isItemExpandable(page.get()));
    EXPECT_EQ(tree.objectValueForColumn("title", folder.get()).asString(), "a.example");
    EXPECT_EQ(tree.objectValueForColumn("url", folder.get()).asInteger(), 1);
    EXPECT_TRUE(tree.objectValueForColumn("last_visit", folder.get()).isNull());
    EXPECT_EQ(tree.objectValueForColumn("url", page.get()).asString(), "https://a.example/");
    EXPECT_EQ(tree.objectValueForColumn("last_visit", page.get()).asDate().secondsSince1970, clock.now - 100);
    EXPECT_TRUE(tree.objectValueForColumn("visit_count", page.get()).isNull());
    // The line break and the tab become one space, and the control character at the end becomes
    // another, which is not trimmed. A folder has no drag title.
    EXPECT_EQ(HistoryTree::dragTitleForItem(*page), "Two lines ");
    EXPECT_FALSE(HistoryTree::dragTitleForItem(*folder));

    // A drag carries the pages' links with those titles; a folder alone gives nothing.
    auto dragged = Pasteboard::pasteboardWithUniqueName();
    EXPECT_FALSE(HistoryTree::writeDraggedItems({folder}, *dragged));
    EXPECT_TRUE(dragged->types().empty());
    // The folder is skipped and not expanded; otherwise the link of the page inside it would
    // appear twice.
    ASSERT_TRUE(HistoryTree::writeDraggedItems({folder, page}, *dragged));
    std::vector<std::string> urls, titles;
    PasteboardLinks::getURLs(*dragged, urls, titles);
    EXPECT_EQ(urls, std::vector<std::string>{"https://a.example/"});
    EXPECT_EQ(titles, std::vector<std::string>{"Two lines "});
    dragged->releaseGlobally();
}

TEST(HistorySortTest, MixedPagesAndFoldersSortTheSameWhateverTheStartingOrder)
{
    HistoryDataSource* none = nullptr;
    std::vector<HistoryItemRef> items{
        std::make_shared<HistorySiteItem>(none, "https://b/", "b", Date{1}, Date{2}, 1),
        std::make_shared<HistorySiteCategoryItem>(none, "z", "z"),
        std::make_shared<HistoryDateCategoryItem>(none, Date{100}, 0, "Today"),
        std::make_shared<HistorySiteItem>(none, "https://a/", "a", Date{1}, Date{3}, 1),
        std::make_shared<HistorySiteCategoryItem>(none, "y", "y"),
        std::make_shared<HistoryDateCategoryItem>(none, Date{50}, 1, "Yesterday"),
    };
    for (bool descending : {false, true}) {
        std::vector<std::string> first;
        for (int round = 0; round < 6; ++round) {
            // Six rotations of six items give six different starting orders. If the comparison
            // contradicted itself between kinds of items, the result could depend on the start.
            std::rotate(items.begin(), items.begin() + 1, items.end());
            auto copy = items;
            sortHistoryItems(copy, HistorySortKey::LastVisit, descending);
            std::vector<std::string> ids;
            for (auto& i : copy)
                ids.push_back(i->title());
            if (round == 0)
                first = ids;
            EXPECT_EQ(ids, first);
        }
        // The direction turns the date folders around, by their dates 100 and 50, and the pages,
        // by last visits 3 and 2. The order of the kinds stays, and the site folders y and z keep
        // title order both ways.
        EXPECT_EQ(first, descending ? (Strings{"Today", "Yesterday", "y", "z", "a", "b"})
                                    : (Strings{"Yesterday", "Today", "y", "z", "b", "a"}));
    }
}

// Sorting takes each page's key once; the order, ties included, must be the one
// a stable sort by the pages' own comparator gives, for every column and
// direction, with texts in mixed case, non-ASCII texts and missing dates.
TEST(HistorySortTest, PagesSortAsTheirComparatorOrdersThem)
{
    HistoryDataSource* none = nullptr;
    // The list mixes texts that differ in case alone, ß against ss, an empty text and a repeated
    // one. The literal is split before e, because the hex escape would otherwise take that letter
    // as another digit.
    const std::vector<std::string> texts{"b", "B", "a", "", "ab", "A", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9",
                                         "Zz", "stra\xC3\x9F" "e", "STRASSE", "b"};
    std::vector<HistoryItemRef> pages;
    // Short cycles create many ties and gaps. Page 10, for example, is titled STRASSE on host
    // a.test, with no first visit, last visit 1 and a count of 2.
    for (std::size_t i = 0; i < 48; ++i) {
        const std::string& t = texts[i % texts.size()];
        std::optional<Date> first = i % 5 == 0 ? std::nullopt : std::optional<Date>(Date{double(i % 4)});
        std::optional<Date> last = i % 7 == 0 ? std::nullopt : std::optional<Date>(Date{double(i % 3)});
        pages.push_back(std::make_shared<HistorySiteItem>(none, "https://" + texts[(i * 5) % texts.size()] + ".test/" + t,
                                                          t, first, last, std::uint32_t(i % 4)));
    }
    for (HistorySortKey key : {HistorySortKey::URL, HistorySortKey::Title, HistorySortKey::FirstVisit,
                               HistorySortKey::LastVisit, HistorySortKey::VisitCount, HistorySortKey::Hostname}) {
        for (bool descending : {false, true}) {
            auto expected = pages;
            // The direction goes into the comparison, so equal pages compare as 0 either way and
            // keep their input order; reversing an ascending result would flip them.
            std::stable_sort(expected.begin(), expected.end(), [&](const HistoryItemRef& a, const HistoryItemRef& b) {
                return a->compare(*b, key, descending) < 0;
            });
            auto sorted = pages;
            sortHistoryItems(sorted, key, descending);
            EXPECT_EQ(sorted, expected) << "key " << int(key) << (descending ? " descending" : " ascending");
        }
    }
}

TEST(HistorySortTest, CaseKeysCompareAsTheTextsIgnoringCase)
{
    // Two texts contain a zero byte and differ only after it, so their length is given; a
    // comparison that stopped at the zero would call them equal. Others pair a letter with its
    // case variant or folding, such as the Kelvin sign with k.
    const std::vector<std::string> texts{"", "a", "A", "ab", "aB", "b", std::string("a\0b", 3), std::string("a\0c", 3),
                                         "\xC3\x89", "\xC3\xA9", "e", "E", "stra\xC3\x9F" "e", "strasse", "\xE2\x84\xAA", "k"};
    for (const auto& a : texts)
        for (const auto& b : texts)
            EXPECT_EQ(historyCompareCaseKeys(historyCaseKey(a), historyCaseKey(b)), historyCompareIgnoringCase(a, b))
                << a << " / " << b;
}

// A search folds its text once; pages match as when both sides are folded.
TEST(HistorySearchMatchTest, MatchesAsFoldedTexts)
{
    HistoryDataSource* none = nullptr;
    HistorySiteItem page(none, "https://Example.test/Path", "Stra\xC3\x9F" "e und KELVIN", std::nullopt, std::nullopt, 1);
    // This page is purely ASCII but must still match a search text outside ASCII when folding
    // brings that text into ASCII, as with the Kelvin sign. An é stays outside after folding and
    // finds nothing.
    HistorySiteItem ascii(none, "https://ascii.test/", "Kelvin Strasse", std::nullopt, std::nullopt, 1);
    struct Case {
        const HistorySiteItem& item;
        std::string text;
        int tag;
        bool match;
    } cases[] = {
        {page, "strasse", 2, true},          // ß folds to ss
        {page, "EXAMPLE", 3, true},
        {page, "example", 2, false},         // the title only
        {page, "", 1, true},
        {ascii, "\xE2\x84\xAA" "elvin", 2, true}, // the Kelvin sign folds to k
        {ascii, "STRASSE", 1, true},
        {ascii, "stra\xC3\x9F" "e", 2, true},
        {ascii, "\xC3\xA9", 1, false},
        {ascii, "ASCII.TEST", 3, true},
        {ascii, "ascii", 4, false},          // no such field
    };
    for (const auto& c : cases) {
        // matchesString takes the text as typed, while matchesFoldedString expects it folded
        // already, so the second call has to go through historyFoldedSearchText first.
        EXPECT_EQ(c.item.matchesString(c.text, c.tag), c.match) << c.text << " tag " << c.tag;
        EXPECT_EQ(c.item.matchesFoldedString(historyFoldedSearchText(c.text), c.tag), c.match) << c.text;
    }
}
