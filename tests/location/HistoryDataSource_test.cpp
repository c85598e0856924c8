/*
 * Checks how a history list keeps in step with the store beneath it: through direct loads, loads
 * on another thread, and the notifications it posts. The fixture makes one store and one list over
 * it, on a clock that tests move by hand, and a recorder collects what is posted. A typical test
 * writes visits to the store, loads the list, makes further changes, then compares the items, the
 * lookup by address and the recorded events. Tests of background loads must turn the run loop,
 * because listeners are called from there.
 */
#include "location/HistoryDataSource.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "location/HistoryStore.h"
#include "location/HistoryTestSupport.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

class HistoryDataSourceTest : public ::testing::Test {
protected:
    // The profile and preference singletons are reset before the store is made, so state left by
    // an earlier test cannot reach it. The list takes the store by reference: the store is
    // therefore created first, and being declared first it is also destroyed after the list.
    void SetUp() override
    {
        ProfilePersistence::resetForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        store = std::make_unique<HistoryStore>(profileDir(), clock.function());
        list = std::make_unique<HistoryDataSource>(*store);
    }
    // Reduces each notification to its name and change_type so that a whole sequence can be
    // compared at once. One without a change_type, such as history_cleared, gives -1. The codes
    // met in these tests are 0 for a page added, 2 for a page changed and 3 for an icon that
    // arrived.
    std::vector<std::pair<std::string, int>> events() const
    {
        std::vector<std::pair<std::string, int>> out;
        for (auto& i : recorder.items)
            out.push_back({i.name, int(i.userInfo.get("change_type").asInteger(-1))});
        return out;
    }
    FixedClock clock;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryDataSource> list;
    // No sender is given, so notifications from lists other than the fixture's are recorded too;
    // the reopened store test relies on this for its own list.
    NotificationRecorder recorder{kHistoryDataSourceItemChangedNotification, kHistoryDataSourceRebuiltNotification,
                                  kHistoryDataSourceClearedNotification};
};

using Events = std::vector<std::pair<std::string, int>>;

} // namespace

TEST_F(HistoryDataSourceTest, HostNamesOfPages)
{
    struct Case {
        const char* url;
        const char* host;
    };
    for (Case c : {Case{"https://www.example.org/a?b#c", "www.example.org"}, Case{"file:///home/u/x.html", "local_file"},
                   Case{"file:/home/u/x.html", ""}, Case{"http://user@host.example:8080/", "host.example"},
                   Case{"about:blank", ""}}) {
        HistorySiteItem item(nullptr, c.url, "", std::nullopt, std::nullopt, 1);
        EXPECT_EQ(item.hostname(), c.host) << c.url;
        EXPECT_EQ(item.identifier(), c.url);
    }
}

TEST_F(HistoryDataSourceTest, IgnoresTheStoreUntilLoadedThenFollowsItItemByItem)
{
    // The list has not been loaded yet, so this visit posts nothing. It is not lost: the load
    // below reads it from the store.
    store->addVisitToURL("https://a.example/");
    EXPECT_TRUE(recorder.items.empty());
    list->loadSynchronously();
    ASSERT_EQ(list->historyItems().size(), 1u);
    EXPECT_TRUE(recorder.items.empty()); // a first load announces nothing
    auto a = list->itemWithIdentifier("https://a.example/");
    ASSERT_TRUE(a);

    clock.now += 100;
    store->addVisitToURL("https://a.example/");      // same object, changed
    store->addVisitToURL("https://b.example/");      // added
    store->setTitle(std::string("Bee"), "https://b.example/");
    store->setTitle(std::string("Nobody"), "https://none.example/");
    // The same pointer proves the item was updated in place. Menus or views holding an item would
    // otherwise keep showing an outdated copy after a second visit.
    EXPECT_EQ(list->itemWithIdentifier("https://a.example/"), a);
    EXPECT_EQ(a->visitCount(), 2u);
    // The clock moved by 100 between the two visits: the last visit follows it, while the first
    // stays where it was.
    EXPECT_EQ(a->lastVisit()->secondsSince1970, clock.now);
    EXPECT_EQ(a->firstVisit()->secondsSince1970, clock.now - 100);
    EXPECT_EQ(list->historyItems().back()->title(), "Bee");
    // Four store calls give three events: a's second visit (2), b's arrival (0) and b's title (2).
    // The title for none.example is dropped because no page has that address.
    EXPECT_EQ(events(), (Events{{"history_item_changed", 2}, {"history_item_changed", 0}, {"history_item_changed", 2}}));

    recorder.clear();
    // The local pointer a keeps the item alive after the list has let go of it, so its address can
    // still be compared with the notification's object.
    list->removeItem(*a);
    EXPECT_FALSE(list->itemWithIdentifier("https://a.example/"));
    EXPECT_EQ(recorder.items.at(0).object, static_cast<const HistoryItem*>(a.get()));

    // Clearing: "history_cleared" then "history_rebuilt", the list already empty at both.
    recorder.clear();
    // The recorder keeps what was posted but not the state of the list at that moment, so two
    // observers note the size while each notification is being delivered.
    std::vector<size_t> sizes;
    NotificationObserver o1(kHistoryDataSourceClearedNotification, list.get(),
                            [&](const Notification&) { sizes.push_back(list->historyItems().size()); });
    NotificationObserver o2(kHistoryDataSourceRebuiltNotification, list.get(),
                            [&](const Notification&) { sizes.push_back(list->historyItems().size()); });
    list->removeAllItems();
    EXPECT_EQ(events(), (Events{{"history_cleared", -1}, {"history_rebuilt", -1}}));
    EXPECT_EQ(sizes, (std::vector<size_t>{0, 0}));
}

TEST_F(HistoryDataSourceTest, ReopenedStoreMakesTheListReload)
{
    // Only the parent directory exists, so the store cannot create its database in it until the
    // test makes the profile directory.
    std::string dir = makeTempDir("later") + "/profile";
    HistoryStore late(dir, clock.function());
    HistoryDataSource lateList(late);
    lateList.loadSynchronously();
    late.addVisitToURL("https://a.example/"); // cannot be written yet
    // A visit that could not be written is not shown either: the list follows what the store has
    // stored, not what was asked of it.
    EXPECT_TRUE(lateList.historyItems().empty());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    late.retryPendingWrites();
    // Order matters here. The list is first rebuilt from the newly opened store, and the visit
    // that was waiting then arrives as an ordinary addition. The other way round, the reload would
    // make the announced item stale.
    EXPECT_EQ(events(), (Events{{"history_rebuilt", -1}, {"history_item_changed", 0}}));
    ASSERT_EQ(lateList.historyItems().size(), 1u);
}

TEST_F(HistoryDataSourceTest, SiteIconsOnlyForItsOwnPages)
{
    store->addVisitToURL("https://a.example/");
    list->loadSynchronously();
    // Two lists over one store each make their own item for the same address, so a matching
    // address alone does not make an item the list's own.
    HistoryDataSource other(*store);
    other.loadSynchronously();
    auto mine = list->itemWithIdentifier("https://a.example/");
    auto theirs = other.itemWithIdentifier("https://a.example/");
    // Nothing draws the icon; the test compares pointers, so a shared int will do as the image.
    auto image = std::make_shared<int>(7);

    list->siteIconLoaded(theirs.get(), image); // another list's page
    list->siteIconLoaded(mine.get(), nullptr);  // no image
    EXPECT_TRUE(recorder.items.empty());
    EXPECT_FALSE(mine->icon());
    list->siteIconLoaded(mine.get(), image);
    EXPECT_EQ(mine->icon(), image);
    EXPECT_EQ(events(), (Events{{"history_item_changed", 3}}));
}

TEST_F(HistoryDataSourceTest, IconLoadIsAskedOncePerItemAndOnlyWhenAllowed)
{
    struct Source : HistorySiteIconSource {
        int fetches = 0;
        // Having nothing in the cache forces the item to ask for a fetch, which is what gets
        // counted.
        HistorySiteIcon cachedIconForPage(const std::string&) override { return nullptr; }
        void fetchCachedIconForPage(const std::string&, HistorySiteItem*) override { ++fetches; }
    } source;
    HistoryDataSource::setSiteIconSource(&source);
    store->addVisitToURL("https://a.example/");
    list->loadSynchronously();
    auto item = list->itemWithIdentifier("https://a.example/");
    EXPECT_FALSE(item->icon()); // menus never load
    EXPECT_EQ(source.fetches, 0);
    // The fetch never delivers an icon, so the second call finds the item still without one and
    // must remember that it has already asked. The expected count also depends on the preference
    // behind showSiteIcons(): without site icons, no fetch is made.
    item->iconAllowingLoad(true);
    item->iconAllowingLoad(true);
    EXPECT_EQ(source.fetches, list->showSiteIcons() ? 1 : 0);
    // The source is shared by all lists and is a local object here, so it has to be withdrawn
    // before it goes out of scope.
    HistoryDataSource::setSiteIconSource(nullptr);
}

namespace {

// Notes the size of the list inside the callback, which shows whether the list was complete when
// the listener was told and not just some time later. Without a list it notes 0.
struct CountingListener : HistoryLoadListener {
    int calls = 0;
    std::size_t itemsWhenTold = 0;
    HistoryDataSource* list = nullptr;
    void historyLoadingComplete() override
    {
        ++calls;
        itemsWhenTold = list ? list->historyItems().size() : 0;
    }
};

std::string pageURL(int i)
{
    return "https://site" + std::to_string(i % 50) + ".example/page" + std::to_string(i);
}

} // namespace

TEST_F(HistoryDataSourceTest, AsynchronousLoadReadsOffTheCallersTurnAndKeepsChangesMadeMeanwhile)
{
    constexpr int kPages = 3000;
    for (int i = 0; i < kPages; ++i) {
        clock.now += 1;
        store->addVisitToURL(pageURL(i));
        store->setTitle("Page " + std::to_string(i), pageURL(i));
    }
    // Writes the pages out before the load starts, so the reading thread finds them as stored
    // rows. What follows is deliberately left unflushed.
    ASSERT_TRUE(store->flushPendingWrites());
    // A visit still in the store's open batch when the load starts is part of the list.
    store->addVisitToURL("https://before.example/");

    CountingListener first, second;
    first.list = second.list = list.get();
    list->loadAsynchronouslyWithListener(&first);
    EXPECT_EQ(first.calls, 0); // told later, never from inside the call
    EXPECT_FALSE(list->isLoaded());
    EXPECT_TRUE(list->isLoading());

    // Changes racing with the read: a new page, another visit to a page, a removal.
    clock.now += 10;
    store->addVisitToURL("https://during.example/");
    store->addVisitToURL(pageURL(7));
    store->removeURL(pageURL(8));
    // A second request must not start a second read, which could add the rows twice. It adds its
    // listener to the running load, and both are told once.
    list->loadAsynchronouslyWithListener(&second); // joins the load under way

    ASSERT_TRUE(RunLoop::runUntil([&] { return first.calls > 0 && second.calls > 0; }, 20));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(list->isLoading());
    ASSERT_TRUE(list->isLoaded());
    // The changes made during the read are already applied when the listener is called: 3000
    // pages, plus before.example and during.example, minus page 8, make 3001.
    EXPECT_EQ(first.itemsWhenTold, std::size_t(kPages + 1)); // +2 new pages, -1 removed
    EXPECT_EQ(list->historyItems().size(), std::size_t(kPages + 1));
    EXPECT_TRUE(recorder.items.empty()); // a first load announces nothing

    // Every row whole, each address once.
    std::set<std::string> seen;
    // The set catches an address listed twice, as could happen if a page were both read by the
    // thread and added by a replayed change. The lookup must also return the very item in the
    // list, not a copy made on the way.
    for (const auto& item : list->historyItems()) {
        ASSERT_TRUE(item);
        EXPECT_TRUE(seen.insert(item->url()).second) << item->url();
        EXPECT_EQ(list->itemWithIdentifier(item->url()), item);
        EXPECT_EQ(item->dataSource(), list.get());
    }
    auto page = list->itemWithIdentifier(pageURL(1234));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "Page 1234");
    EXPECT_EQ(page->visitCount(), 1u);
    ASSERT_TRUE(page->firstVisit() && page->lastVisit());
    EXPECT_TRUE(list->itemWithIdentifier("https://before.example/"));
    ASSERT_TRUE(list->itemWithIdentifier("https://during.example/"));
    ASSERT_TRUE(list->itemWithIdentifier(pageURL(7)));
    // One visit from the stored rows and one made during the read. The later one also supplies the
    // last visit time.
    EXPECT_EQ(list->itemWithIdentifier(pageURL(7))->visitCount(), 2u);
    EXPECT_EQ(list->itemWithIdentifier(pageURL(7))->lastVisit()->secondsSince1970, clock.now);
    EXPECT_FALSE(list->itemWithIdentifier(pageURL(8)));

    // From now on the list follows the store item by item, as after a synchronous load.
    store->addVisitToURL("https://after.example/");
    EXPECT_EQ(events(), (Events{{"history_item_changed", 0}}));
    EXPECT_EQ(list->historyItems().size(), std::size_t(kPages + 2));
}

TEST_F(HistoryDataSourceTest, SynchronousLoadFinishesALoadUnderWayWithoutTurningTheLoop)
{
    for (int i = 0; i < 500; ++i)
        store->addVisitToURL(pageURL(i));
    ASSERT_TRUE(store->flushPendingWrites());
    CountingListener listener;
    list->loadAsynchronouslyWithListener(&listener);
    store->addVisitToURL("https://during.example/");
    // Must take over the unfinished load and include the change made since it began: 500 stored
    // pages and during.example make 501.
    list->loadSynchronously(); // e.g. the history view opened at once
    EXPECT_TRUE(list->isLoaded());
    EXPECT_FALSE(list->isLoading());
    EXPECT_EQ(list->historyItems().size(), 501u);
    EXPECT_TRUE(list->itemWithIdentifier("https://during.example/"));
    // The list is ready, but its listener is still told from the run loop and not from inside
    // loadSynchronously().
    EXPECT_EQ(listener.calls, 0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return listener.calls > 0; }, 10));
    // The thread's own end arriving afterwards changes nothing.
    RunLoop::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(list->historyItems().size(), 501u);
    EXPECT_TRUE(recorder.items.empty());
}

TEST_F(HistoryDataSourceTest, ListGoneOrClearedWhileLoading)
{
    for (int i = 0; i < 500; ++i)
        store->addVisitToURL(pageURL(i));
    ASSERT_TRUE(store->flushPendingWrites());

    // Cleared during the load: the rows read before the clear do not come back.
    CountingListener listener;
    list->loadAsynchronouslyWithListener(&listener);
    // The thread may already have read the 500 rows, so the load must discard them and keep what
    // was added after the clear.
    list->removeAllItems();
    store->addVisitToURL("https://after-clear.example/");
    ASSERT_TRUE(RunLoop::runUntil([&] { return listener.calls > 0; }, 10));
    ASSERT_EQ(list->historyItems().size(), 1u);
    EXPECT_EQ(list->historyItems().front()->url(), "https://after-clear.example/");

    // A list that goes before its load ends tells nobody and leaves nothing behind.
    CountingListener orphan;
    auto other = std::make_unique<HistoryDataSource>(*store);
    other->loadAsynchronouslyWithListener(&orphan);
    // The listener outlives the list, so a call made by mistake would show up in its count.
    other.reset();
    RunLoop::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(orphan.calls, 0);
}

TEST_F(HistoryDataSourceTest, SeveralChangesToOnePageDuringALoadEndInTheStoresLastWord)
{
    // The pages are made on the loading thread; what the store announces meanwhile
    // is replayed over them in order, the list and its index agreeing afterwards.
    for (int i = 0; i < 400; ++i)
        store->addVisitToURL(pageURL(i));
    ASSERT_TRUE(store->flushPendingWrites());
    CountingListener listener;
    listener.list = list.get();
    list->loadAsynchronouslyWithListener(&listener);

    // Each case works on an address of its own, so the cases can share one load without affecting
    // each other. The visits and title are read only for pages expected to be present.
    struct Case {
        const char* what;
        std::string url;
        std::function<void(const std::string&)> changes;
        bool present;
        std::uint32_t visits;
        const char* title;
    };
    auto visit = [&](const std::string& url) { store->addVisitToURL(url); };
    auto retitle = [&](const std::string& url) { store->setTitle(std::string("New title"), url); };
    auto remove = [&](const std::string& url) { store->removeURL(url); };
    // Stored pages start with one visit, so two more make 3. Removing a page forgets its count, so
    // a visit after that starts again at 1 instead of reaching 2.
    const std::vector<Case> cases = {
        {"visited twice", pageURL(1), [&](auto& u) { visit(u); visit(u); }, true, 3, ""},
        {"visited then retitled", pageURL(2), [&](auto& u) { visit(u); retitle(u); }, true, 2, "New title"},
        {"visited then removed", pageURL(3), [&](auto& u) { visit(u); remove(u); }, false, 0, ""},
        {"removed then visited again", pageURL(4), [&](auto& u) { remove(u); visit(u); }, true, 1, ""},
        {"new, then retitled", "https://new.example/", [&](auto& u) { visit(u); retitle(u); }, true, 1, "New title"},
        {"new, then removed", "https://gone.example/", [&](auto& u) { visit(u); remove(u); }, false, 0, ""},
    };
    // The loop is not turned between these calls, so the changes are all made before the load can
    // report its end.
    for (const Case& c : cases)
        c.changes(c.url);
    ASSERT_TRUE(RunLoop::runUntil([&] { return listener.calls > 0; }, 20));

    for (const Case& c : cases) {
        std::size_t inList = 0;
        // Counting the matches, and not just looking for one, reveals a page that was added a
        // second time.
        for (const auto& item : list->historyItems())
            inList += item->url() == c.url;
        auto item = list->itemWithIdentifier(c.url);
        EXPECT_EQ(inList, c.present ? 1u : 0u) << c.what;
        ASSERT_EQ(bool(item), c.present) << c.what;
        if (!item)
            continue;
        EXPECT_EQ(item->visitCount(), c.visits) << c.what;
        EXPECT_EQ(item->title(), c.title) << c.what;
        // Compares pointers, not addresses: an index holding a different object for the same page
        // would miss later updates to the list's item.
        EXPECT_NE(std::find(list->historyItems().begin(), list->historyItems().end(), item), list->historyItems().end())
            << c.what << ": the index holds the list's own item";
    }
    // Page 3 goes and new.example comes. Page 4 is removed and returns, and gone.example leaves
    // again, so neither changes the total of 400.
    EXPECT_EQ(list->historyItems().size(), 400u); // one page removed, one new
    EXPECT_TRUE(recorder.items.empty());
}
