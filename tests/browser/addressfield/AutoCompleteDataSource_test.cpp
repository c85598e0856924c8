// The completion source: building both indexes in slices (bookmarks first),
// following bookmark and history changes, and merging the two sides into rows.
#include "browser/addressfield/AutoCompleteDataSource.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "location/HistoryStore.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Checks how typed text becomes completion rows from two indexes, one for bookmarks and one for
// history. The fixture puts a history data source on top of a store in the test profile and leaves
// it to each test to create the completion source. One test fills the tries by hand with Items to
// control the scores; the others let the source build from real bookmarks and visits. Waits on the
// run loop move those builds along and drain the updaters' queues, and rows() then searches and
// returns the titles. A fake clock keeps builds unfinished long enough to change data in their
// middle.
struct Item : CompletionItem {
    std::string mTitle, mURL;
    std::uint32_t mVisits;
    bool mBookmark;
    Item(std::string t, std::string u, std::uint32_t visits, bool bookmark)
        : mTitle(std::move(t)), mURL(std::move(u)), mVisits(visits), mBookmark(bookmark)
    {
    }
    std::string title() const override { return mTitle; }
    std::string url() const override { return mURL; }
    // Without a date, items differ in ranking only by visits and by being a bookmark or not.
    std::optional<Date> lastVisit() const override { return std::nullopt; }
    std::uint32_t visitCount() const override { return mVisits; }
    bool isBookmark() const override { return mBookmark; }
};

// Counts the notifications, so a test can tell that one search reports exactly once.
struct Delegate : AutoCompleteDataSourceDelegate {
    int told = 0;
    void searchResultsAvailable() override { ++told; }
};

class CompletionSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Work still queued from an earlier test gets a chance to run before the shared managers
        // are thrown away.
        RunLoop::runFor(0.01);
        BookmarkManager::destroySharedManagerForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        ProfilePersistence::resetForTesting();
        // The store reads the time from the fixture's now, so a test can order visits by advancing
        // it.
        store = std::make_unique<HistoryStore>(test::profileDir(), [this] { return now; });
        history = std::make_unique<HistoryDataSource>(*store);
        // Every slice reads a clock that moves on: a build takes several slices.
        savedClock = CompletionSlices::clock();
        // Each reading adds 0.02, so the time a slice seems to take depends on how often the clock
        // is read and not on the speed of the machine.
        CompletionSlices::clock() = [this] { return clock += 0.02; };
    }
    void TearDown() override
    {
        // Teardown runs against the order of construction: the source was given a pointer to
        // history, and history a reference to the store. The saved clock returns once the source
        // is gone, because the test clock captures the fixture.
        source.reset();
        CompletionSlices::clock() = savedClock;
        history.reset();
        store.reset();
        BookmarkManager::destroySharedManagerForTesting();
        RunLoop::runFor(0.01);
    }
    BookmarkManager& loadedManager()
    {
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        return m;
    }
    // Needs a loaded manager. Bookmarks added before a source is created are picked up by its
    // build; pass announce when a live source has to hear of the new one.
    BookmarkPtr addBookmark(const std::string& title, const std::string& url, bool announce = false)
    {
        auto& m = BookmarkManager::sharedBookmarkManager();
        BookmarkPtr b = Bookmark::bookmarkWithTitle(title, url);
        m.bookmarkMenuFolder()->appendChild(b);
        if (announce)
            m.bookmarkItemsAdded({b});
        return b;
    }
    // Results are read straight after the search call, without turning the run loop. The one
    // delegate is shared, so its count adds up over searches.
    std::vector<std::string> rows(const std::string& typed)
    {
        source->performSearchWithString(typed, &delegate);
        std::vector<std::string> r;
        for (const auto& row : source->results())
            r.push_back(row.title());
        return r;
    }
    // Turning the loop is also what lets the build slices run, so this drives the build as well as
    // waiting for it.
    bool waitUntilReady() { return RunLoop::runUntil([&] { return source->isReady(); }, 20); }

    double now = 1700000000;
    double clock = 0;
    std::function<double()> savedClock;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryDataSource> history;
    std::unique_ptr<AutoCompleteDataSource> source;
    Delegate delegate;
};

using Rows = std::vector<std::string>;

} // namespace

TEST_F(CompletionSource, MergeKeepsTenRowsSevenPerSideTiesToBookmarksOneRowPerAddress)
{
    loadedManager();
    source = std::make_unique<AutoCompleteDataSource>(&BookmarkManager::sharedBookmarkManager(), history.get());
    source->setIconLookup([](const std::string&) { return std::nullopt; });
    // The tries get bare pointers and this vector owns the items. Holding each through a
    // unique_ptr keeps its address stable when the vector grows.
    std::vector<std::unique_ptr<Item>> items;
    auto add = [&](const std::string& title, const std::string& url, std::uint32_t visits, bool bookmark) {
        items.push_back(std::make_unique<Item>(title, url, visits, bookmark));
        (bookmark ? source->bookmarkTrie() : source->historyTrie()).addItem(items.back().get());
    };
    // Nine pages above every bookmark, three bookmarks: seven pages, then the bookmarks.
    for (int i = 0; i < 9; ++i)
        add("alpha page " + std::to_string(i), "http://p" + std::to_string(i) + ".example/", 900 - i, false);
    for (int i = 0; i < 3; ++i)
        add("alpha mark " + std::to_string(i), "http://b" + std::to_string(i) + ".example/", 10 - i, true);
    // Pages have 900 down to 892 visits, bookmarks 10 down to 8. Pages 7 and 8 outrank each
    // bookmark but still drop out, as seven pages and three bookmarks make up the ten rows.
    EXPECT_EQ(rows("alpha"), (Rows{"alpha page 0", "alpha page 1", "alpha page 2", "alpha page 3", "alpha page 4", "alpha page 5",
                                   "alpha page 6", "alpha mark 0", "alpha mark 1", "alpha mark 2"}));
    EXPECT_EQ(delegate.told, 1);
    // One bookmark above twenty pages: the bookmark, then pages up to ten rows.
    add("beta mark", "http://beta.example/", 500, true);
    for (int i = 0; i < 20; ++i)
        add("beta page " + std::to_string(i), "http://q" + std::to_string(i) + ".example/", 100 - i, false);
    // The limit of seven gives way when the other side cannot fill the rest: one bookmark leaves
    // nine rows, which go to pages 0 to 8.
    Rows beta = rows("beta");
    ASSERT_EQ(beta.size(), 10u);
    EXPECT_EQ(beta.front(), "beta mark");
    EXPECT_EQ(beta.back(), "beta page 8");
    // Equal scores: the bookmark first. The same address on both sides: one row.
    add("gamma page", "http://gamma.example/page", 5, false);
    add("gamma mark", "http://gamma.example/mark", 5, true); // 5 x 1.1 beats 5 only by rounding down: 55 vs 50
    add("gamma both", "http://gamma.example/both", 3, false);
    add("gamma both mark", "http://gamma.example/both", 3, true);
    // Four items give three rows: of the two entries for the shared address, the bookmark's title
    // is the one kept.
    EXPECT_EQ(rows("gamma"), (Rows{"gamma mark", "gamma page", "gamma both mark"}));
    items.push_back(std::make_unique<Item>("delta a", "http://delta.example/a", 0, false));
    source->historyTrie().addItem(items.back().get());
    items.push_back(std::make_unique<Item>("delta b", "http://delta.example/b", 0, true));
    source->bookmarkTrie().addItem(items.back().get());
    // The page was added first and neither has visits, yet the bookmark leads, so the order of
    // adding does not decide a tie.
    EXPECT_EQ(rows("delta"), (Rows{"delta b", "delta a"}));
    // Rows of items without a title; icons fall back to the generic images.
    Item untitled("", "http://host.example/x", 0, false), file("", "file:///tmp/a.html", 0, true);
    // Rows can be made from items that are in no trie. An empty title is replaced by the host, or
    // by the whole address for a file URL, which has no host here.
    AutoCompleteResult r = source->autoCompleteResultForItem(untitled);
    EXPECT_EQ(r.title(), "host.example");
    EXPECT_EQ(r.icon(), "globe_ico");
    r = source->autoCompleteResultForItem(file);
    EXPECT_EQ(r.title(), "file:///tmp/a.html");
    EXPECT_EQ(r.icon(), "smallDocument");
    source->setIconLookup([](const std::string&) { return std::optional<std::string>("icon-ref"); });
    EXPECT_EQ(source->autoCompleteResultForItem(file).icon(), "icon-ref");
    // The two "delta" rows are still current, so valid rows are 0 and 1; -1 and 2 both give null.
    EXPECT_EQ(source->resultForRow(-1), nullptr);
    EXPECT_EQ(source->resultForRow(long(source->rowCount())), nullptr);
    source->cancelSearch();
    EXPECT_EQ(source->rowCount(), 0u);
}

TEST_F(CompletionSource, BuildsBookmarksThenHistoryInSlicesAndFollowsChanges)
{
    // Typing before the bookmarks are loaded: no rows, no error.
    source = std::make_unique<AutoCompleteDataSource>(&BookmarkManager::sharedBookmarkManager(), history.get());
    source->setIconLookup([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(rows("site"), Rows{});
    for (int i = 0; i < 60; ++i)
        store->addVisitToURL("https://site" + std::to_string(i) + ".example/");
    store->setTitle(std::string("Changed during build"), "https://site59.example/");
    BookmarkManager& m = loadedManager();
    // The manager announced itself when loaded; the waiting source starts on it.
    ASSERT_TRUE(waitUntilReady());
    // Dropping this source before the bookmarks are added means the next one must find them
    // through its build, not through change notices.
    source.reset();
    BookmarkPtr first;
    for (int i = 0; i < 50; ++i) {
        BookmarkPtr b = addBookmark("mark " + std::to_string(i), "https://mark" + std::to_string(i) + ".example/");
        first = first ? first : b;
    }
    addBookmark("search", "https://find.example/?q=%s");
    m.bookmarkMenuFolder()->appendChild(Bookmark::separator());
    // The expected count is taken from the whole tree, so bookmarks the manager may already hold
    // are counted too.
    std::size_t offered = 0;
    for (const BookmarkPtr& b : m.bookmarkRoot()->allChildBookmarks())
        offered += !b->isSeparator() && b->url().find("%s") == std::string::npos;
    source = std::make_unique<AutoCompleteDataSource>(&m, history.get());
    source->setIconLookup([](const std::string&) { return std::nullopt; });
    // Being ready also ends the wait, since a phase can pass between two polls. The condition
    // around the title change below exists for the same reason.
    ASSERT_TRUE(RunLoop::runUntil([&] { return source->isBuildingBookmarks() || source->isReady(); }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return source->isBuildingHistory() || source->isReady(); }, 10));
    EXPECT_EQ(source->bookmarkTrie().count(), offered) << "no separator, no keyword search";
    if (source->isBuildingHistory()) {
        // A page changed while its index is built waits in the paused queue.
        store->setTitle(std::string("Renamed page"), "https://site3.example/");
        EXPECT_TRUE(source->historyTrieUpdater()->processingPaused());
    }
    ASSERT_TRUE(waitUntilReady());
    // Ready is not enough: changes held back during the build are applied afterwards, so the queue
    // has to be empty before searching.
    ASSERT_TRUE(RunLoop::runUntil([&] { return source->historyTrieUpdater()->pendingChanges() == 0; }, 5));
    EXPECT_EQ(source->historyTrie().count(), 60u);
    EXPECT_EQ(rows("renamed"), Rows{"Renamed page"});
    // Each typed word has to begin a word of the title: "7" finds "mark 7" but not "mark 17" or
    // "mark 27".
    EXPECT_EQ(rows("mark 7"), Rows{"mark 7"});
    EXPECT_EQ(rows("find"), Rows{});

    // Later changes go through the queues.
    BookmarkPtr later = addBookmark("later search", "https://later.example/?q=%s", true);
    // Only the bookmark itself is touched here; the new title has to reach the index without a
    // call to the manager.
    first->setTitle("retitled mark");
    store->addVisitToURL("https://new.example/");
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return source->bookmarkTrieUpdater()->pendingChanges() == 0 && source->historyTrieUpdater()->pendingChanges() == 0;
    }, 5));
    EXPECT_EQ(rows("later"), Rows{"later search"}) << "a keyword search added later is offered";
    EXPECT_EQ(rows("retitled"), Rows{"retitled mark"});
    // This page never got a title, so it is found by its address and shown under its host.
    EXPECT_EQ(rows("new.ex"), Rows{"new.example"});
    // The removal is announced while the bookmark is still in its folder, and only then is it
    // deleted.
    m.bookmarkItemsWillBeRemoved({later});
    m.bookmarkMenuFolder()->deleteChild(later);
    ASSERT_TRUE(RunLoop::runUntil([&] { return source->bookmarkTrieUpdater()->pendingChanges() == 0; }, 5));
    EXPECT_EQ(rows("later"), Rows{});

    // Clearing history rebuilds the history index from what is left.
    store->removeAllEntries();
    // Waiting for the history to empty comes first, because the source could still count as ready
    // from its earlier build.
    ASSERT_TRUE(RunLoop::runUntil([&] { return history->historyItems().empty(); }, 5));
    ASSERT_TRUE(waitUntilReady());
    EXPECT_EQ(source->historyTrie().count(), 0u);
    EXPECT_EQ(rows("site"), Rows{});
    // The bookmark index keeps its entries when history is cleared.
    EXPECT_EQ(rows("mark 7"), Rows{"mark 7"});
}

TEST_F(CompletionSource, HistoryIndexBuiltInIdleSlicesKeepsChangesMadeMeanwhile)
{
    // 300 pages, about ten indexed per slice (the test clock moves on at each read).
    constexpr int kPages = 300;
    auto site = [](int i) { return "https://site" + std::to_string(i) + ".example/"; };
    for (int i = 0; i < kPages; ++i) {
        // Each visit is one second later than the last, which gives the pages a definite order
        // with site299 the newest.
        now += 1;
        store->addVisitToURL(site(i));
        store->setTitle("Page " + std::to_string(i), site(i));
    }
    // Writing out and loading here gives the data source all 300 pages before a build starts.
    ASSERT_TRUE(store->flushPendingWrites());
    history->loadSynchronously();
    BookmarkManager& m = loadedManager();
    // Replaces any earlier source and returns in the middle of the history build: at least one
    // page is indexed and the build is still going.
    auto startSource = [&] {
        source = std::make_unique<AutoCompleteDataSource>(&m, history.get());
        source->setIconLookup([](const std::string&) { return std::nullopt; });
        return RunLoop::runUntil([&] { return source->isBuildingHistory() && source->historyTrie().count() > 0; }, 10);
    };
    // Looks through all returned rows, so other matches do not disturb the check.
    auto has = [&](const std::string& typed, const std::string& title) {
        Rows r = rows(typed);
        return std::find(r.begin(), r.end(), title) != r.end();
    };
    auto drained = [&] {
        return waitUntilReady() &&
            RunLoop::runUntil([&] { return source->historyTrieUpdater()->pendingChanges() == 0; }, 5);
    };

    // The newest pages come first: site299 is indexed early, site0 and site1 last.
    ASSERT_TRUE(startSource());
    // If the build were already complete, the changes below would not exercise the paused queue at
    // all.
    ASSERT_LT(source->historyTrie().count(), std::size_t(kPages)) << "the build takes several slices";
    EXPECT_TRUE(has("site299", "Page 299"));
    EXPECT_FALSE(has("site0", "Page 0")) << "not indexed yet: not offered, no error";
    store->removeURL(site(299)); // indexed already
    store->removeURL(site(0));   // not indexed yet
    store->setTitle(std::string("Renamed meanwhile"), site(1));
    store->addVisitToURL("https://during.example/");
    // The loop has not turned since the removal, so the page has to vanish from results at once,
    // even though the build is unfinished.
    EXPECT_FALSE(has("site299", "Page 299")) << "a removed page is not offered while the build goes on";
    ASSERT_TRUE(drained());
    // 300 pages, less the two removed, plus the one visited during the build: 299. The renamed
    // page still counts once.
    EXPECT_EQ(source->historyTrie().count(), std::size_t(kPages - 1));
    EXPECT_EQ(rows("site299"), Rows{});
    // Removed before the build reached it, this page must not be added from the list the build is
    // working through.
    EXPECT_EQ(rows("site0"), Rows{});
    EXPECT_EQ(rows("meanwhile"), Rows{"Renamed meanwhile"});
    EXPECT_EQ(rows("during"), Rows{"during.example"});
    EXPECT_TRUE(has("site150", "Page 150"));

    // History cleared while the index is built: nothing from before comes back.
    ASSERT_TRUE(startSource());
    store->removeAllEntries();
    store->addVisitToURL("https://after-clear.example/");
    ASSERT_TRUE(drained());
    // Only the page visited after clearing is left; neither the pages already indexed nor those
    // still waiting survive.
    EXPECT_EQ(source->historyTrie().count(), 1u);
    EXPECT_EQ(rows("site"), Rows{});
    EXPECT_EQ(rows("after"), Rows{"after-clear.example"});
}

TEST_F(CompletionSource, DelayedStartWaitsUnlessTextIsTypedFirst)
{
    loadedManager();
    // The last argument, false, keeps the source from building until it is asked to or text is
    // typed.
    source = std::make_unique<AutoCompleteDataSource>(&BookmarkManager::sharedBookmarkManager(), history.get(), false);
    source->setIconLookup([](const std::string&) { return std::nullopt; });
    source->startBuildingAfterDelay(0.2);
    source->startBuildingAfterDelay(0.2); // asked again on every frame: one start
    EXPECT_FALSE(source->buildStarted());
    ASSERT_TRUE(RunLoop::runUntil([&] { return source->buildStarted(); }, 5));

    // Text typed before the delay is over starts the build at once.
    source = std::make_unique<AutoCompleteDataSource>(&BookmarkManager::sharedBookmarkManager(), history.get(), false);
    source->setIconLookup([](const std::string&) { return std::nullopt; });
    // Sixty seconds is longer than waitUntilReady() allows, so a build that starts here can only
    // come from the typed text.
    source->startBuildingAfterDelay(60);
    // The search that starts the build returns no rows itself.
    EXPECT_EQ(rows("anything"), Rows{});
    EXPECT_TRUE(source->buildStarted());
    EXPECT_TRUE(waitUntilReady());
}
