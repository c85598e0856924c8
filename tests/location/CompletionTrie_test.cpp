// The completion index: keys of pages and bookmarks, scores, multi-word and
// long-term queries, the query cache and the bulk fill.
#include "location/AutoCompleteKeywordGenerator.h"
#include "location/Trie.h"
#include "platform/Utf16.h"

#include <cmath>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace orvane;

namespace {

struct Item : CompletionItem {
    std::string mTitle, mURL, mShortcut;
    std::optional<Date> mLast;
    std::uint32_t mVisits = 0;
    bool mBookmark = false;
    Item(std::string t, std::string u, std::uint32_t visits = 0, std::optional<double> last = std::nullopt, bool bookmark = false,
         std::string shortcut = {})
        : mTitle(std::move(t)), mURL(std::move(u)), mShortcut(std::move(shortcut)), mVisits(visits), mBookmark(bookmark)
    {
        if (last)
            mLast = Date{*last};
    }
    std::string title() const override { return mTitle; }
    std::string url() const override { return mURL; }
    std::optional<Date> lastVisit() const override { return mLast; }
    std::uint32_t visitCount() const override { return mVisits; }
    bool isBookmark() const override { return mBookmark; }
    std::string shortcut() const override { return mShortcut; }
};

std::string placeholder(int n)
{
    std::string s;
    Utf16::appendUtf8(s, char32_t(0xE000 + n));
    return s;
}

// A scorer by visit count alone, so tests choose the order.
struct VisitScorer : TrieScorer {
    double scoreForItem(const CompletionItem& item) override { return item.visitCount(); }
};

struct Fixture {
    AutoCompleteKeywordGenerator keys;
    VisitScorer scorer;
    Trie trie{keys, scorer, 5};
    std::vector<std::unique_ptr<Item>> items;
    const Item* add(std::string title, std::string url, std::uint32_t visits = 1)
    {
        items.push_back(std::make_unique<Item>(std::move(title), std::move(url), visits));
        trie.addItem(items.back().get());
        return items.back().get();
    }
    std::vector<std::string> titles(const std::string& typed, std::size_t limit = 0)
    {
        std::vector<std::string> r;
        for (const CompletionItem* i : trie.itemsForTerms(keys.searchTermsForString(typed), limit))
            r.push_back(i->title());
        return r;
    }
};

using Titles = std::vector<std::string>;

} // namespace

TEST(AutoCompleteKeywordGenerator, KeysOfTitlesAddressesAndKeywords)
{
    AutoCompleteKeywordGenerator g;
    const std::string http = placeholder(0);
    EXPECT_EQ(g.keywordsForItem(Item("Big  News", "http://h1.h2.h3/p")),
              (std::vector<std::string>{"big", "", "news", http + "h1.h2.h3/p", "h1.h2.h3/p", "h2.h3/p"}));
    // A host without a dot gives no host key; two labels give one; the last label alone never.
    EXPECT_EQ(g.keyArrayForURL("http://localhost:8080/x"), (std::vector<std::string>{http + "localhost:8080/x"}));
    EXPECT_EQ(g.keyArrayForURL("HTTP://H1.H2/Path?q"), (std::vector<std::string>{http + "h1.h2/path?q", "h1.h2/path?q"}));
    // Each new scheme takes the next placeholder; ":" without "//" is dropped too.
    const std::string mailto = placeholder(1);
    EXPECT_EQ(g.keyArrayForURL("mailto:a@b.c"), (std::vector<std::string>{mailto + "a@b.c"}));
    EXPECT_EQ(g.keyArrayForURL("https://a.b/"), (std::vector<std::string>{placeholder(2) + "a.b/", "a.b/"}));
    EXPECT_EQ(g.keyArrayForURL("http://x.y"), (std::vector<std::string>{http + "x.y", "x.y"}));
    // No scheme, or no URL at all: the text itself.
    EXPECT_EQ(g.keyArrayForURL("www.example.com"), (std::vector<std::string>{"www.example.com"}));
    EXPECT_EQ(g.keyArrayForURL("not a url"), (std::vector<std::string>{"not a url"}));
    // A bookmark's keyword, lowered; a history page has none.
    EXPECT_EQ(g.keywordsForItem(Item("T", "", 0, std::nullopt, true, "NeWs")),
              (std::vector<std::string>{"t", "", "news"}));
    EXPECT_EQ(g.keywordsForItem(Item("Über", "")), (std::vector<std::string>{"über", ""}));

    // Typed text: a single part with a known scheme becomes its placeholder form.
    EXPECT_EQ(g.searchTermsForString("HTTP://h1"), (std::vector<std::string>{http + "h1"}));
    EXPECT_EQ(g.searchTermsForString("zz://x"), (std::vector<std::string>{"zz://x"}));
    EXPECT_EQ(g.searchTermsForString("ht"), (std::vector<std::string>{"ht"}));
    EXPECT_EQ(g.searchTermsForString("a  b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(AutoCompleteScorer, WeightsVisitsByAgeAndClampsTheWholePart)
{
    const double now = 2000000000;
    const double day = 86400;
    struct Case {
        std::uint32_t visits;
        std::optional<double> last;
        bool bookmark;
        double whole;
    } cases[] = {
        {50, std::nullopt, false, 50},          // never visited: older than a year
        {50, now - day, false, 500},            // yesterday
        {50, now - day, true, 550},             // bookmarks count 1.1 times
        {10, now - 604800, false, 100},         // exactly a week: still full weight
        {10, now - 604801, false, 90},          // a second older
        {10, now - 2592001, false, 50},         // over 30 days
        {10, now - 31536001, false, 10},        // over a year
        {0, now, false, 0},
        {4000000000u, now, true, 4294967295.0}, // would overflow: clamped
    };
    for (const Case& c : cases) {
        double score = AutoCompleteScorer::scoreFor(c.visits, c.last, c.bookmark, now);
        EXPECT_EQ(std::floor(score), c.whole) << c.visits << " visits";
        EXPECT_NEAR(score - c.whole, c.last.value_or(0) / 5000000000.0, 1e-6) << c.visits << " visits";
    }
    // Through the items, with the present time cached.
    AutoCompleteScorer scorer;
    scorer.setCachedCurrentTime(now);
    EXPECT_DOUBLE_EQ(scorer.scoreForItem(Item("", "", 50)), 50);
    EXPECT_DOUBLE_EQ(scorer.scoreForItem(Item("", "", 50, now - day, true)), 550 + (now - day) / 5e9);
    scorer.clearTimeCache();
    EXPECT_GT(AutoCompleteScorer::secondsSince1970(), 1.7e9);
}

TEST(Trie, FindsByTitleWordsHostsAndSchemeAsTyped)
{
    Fixture f;
    f.add("HTML tricks", "http://docs.example.org/html", 5);
    f.add("Example home", "http://example.org/", 4);
    f.add("Local", "http://localhost/", 3);
    f.add("yy://x notes", "zz://x", 2);
    struct Case {
        const char* typed;
        Titles found;
    } cases[] = {
        {"   ", {}},
        {"ht", {"HTML tricks"}},                                 // not every http address
        {"http://", {"HTML tricks", "Example home", "Local"}},  // the scheme typed out
        {"http://loc", {"Local"}},
        {"exa", {"HTML tricks", "Example home"}},                // title word and host
        {"docs", {"HTML tricks"}},
        {"org", {}},                                             // the top-level label alone is no key
        {"localhost", {}},                                       // a host without a dot: only with its scheme
        {"zz://x", {"yy://x notes"}},                            // a scheme some address has
        {"yy://x", {"yy://x notes"}},                            // a scheme no address has: a plain word
        {"example.org/h", {"HTML tricks"}},
        {"nothing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.titles(c.typed), c.found) << c.typed;
}

TEST(Trie, SeveralWordsAndTermsLongerThanTheDepth)
{
    Fixture f;
    f.add("apple pie recipe", "http://food.example/pie", 9);
    f.add("apple store", "http://shop.example/", 8);
    f.add("pie charts", "http://charts.example/", 7);
    f.add("applesauce", "http://sauce.example/", 6);
    f.add("applet loader", "http://java.example/", 5);
    struct Case {
        const char* typed;
        Titles found;
    } cases[] = {
        // In the lists of both words, in the first word's order.
        {"apple pie", {"apple pie recipe"}},
        {"pie apple", {"apple pie recipe"}},
        {"apple s", {"apple store", "applesauce"}},
        {"apple zzz", {}},
        // Five characters are decided by the tree; six by the full keys.
        {"apple", {"apple pie recipe", "apple store", "applesauce", "applet loader"}},
        {"apples", {"applesauce"}},
        {"applet", {"applet loader"}},
        {"applexyz", {}},
        {"apple  pie ", {"apple pie recipe"}}, // empty words drop out
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.titles(c.typed), c.found) << c.typed;
}

TEST(Trie, EqualScoresPutTheLaterItemFirstAndRemovalIsComplete)
{
    Fixture f;
    f.add("news one", "http://a.example/", 3);
    const Item* second = f.add("news two", "http://b.example/", 3);
    f.add("news top", "http://c.example/", 4);
    EXPECT_EQ(f.titles("news"), (Titles{"news top", "news two", "news one"}));
    // A title whose words share a prefix stands in the node of that prefix once,
    // and removal takes it out of every list.
    const Item* twice = f.add("newsletter news", "http://news.example/news", 1);
    EXPECT_EQ(f.titles("new"), (Titles{"news top", "news two", "news one", "newsletter news"}));
    f.trie.removeItem(twice);
    f.trie.removeItem(second);
    EXPECT_EQ(f.titles("n"), (Titles{"news top", "news one"}));
    EXPECT_EQ(f.titles("newsl"), Titles{});
    EXPECT_EQ(f.trie.count(), 2u);
    f.trie.removeAllItems();
    EXPECT_EQ(f.titles("n"), Titles{});
}

TEST(Trie, LimitsAndRefinementsContinueTheCachedScan)
{
    Fixture f;
    for (int i = 0; i < 40; ++i)
        f.add("page " + std::to_string(i) + (i % 3 ? " red" : " blue"), "http://site" + std::to_string(i) + ".example/", 100 - i);
    const Titles all = f.titles("page");
    ASSERT_EQ(all.size(), 40u);
    // Limits 1, 2, 3 ... give the first matches of the full query, whatever came before.
    for (std::size_t limit = 1; limit <= 12; ++limit)
        EXPECT_EQ(f.titles("page", limit), Titles(all.begin(), all.begin() + long(limit))) << limit;
    EXPECT_TRUE(f.trie.hasCachedQuery());
    // The enumerator walks them one by one.
    TrieSearchEnumerator e(f.trie, {"page", "blue"});
    Titles walked;
    while (const CompletionItem* i = e.nextResult())
        walked.push_back(i->title());
    EXPECT_EQ(walked, f.titles("page blue"));
    EXPECT_EQ(walked.size(), 14u);
    // A refined query (more words, longer words in the same node) gives what a fresh tree gives.
    Fixture fresh;
    for (const auto& item : f.items)
        fresh.add(item->mTitle, item->mURL, item->mVisits);
    for (const char* typed : {"page r", "page re", "page red", "page red 1", "pagez"}) {
        for (std::size_t limit : {1, 3, 0}) {
            EXPECT_EQ(f.titles(typed, limit), fresh.titles(typed, limit)) << typed << " " << limit;
        }
    }
    // A change to the tree forgets the cached query.
    f.add("page new", "http://new.example/", 1000);
    EXPECT_FALSE(f.trie.hasCachedQuery());
    EXPECT_EQ(f.titles("page", 1), Titles{"page new"});
}

TEST(Trie, BulkFillWithDeferredSortingMatchesOneByOneInsertion)
{
    AutoCompleteKeywordGenerator keys;
    AutoCompleteScorer scorer;
    scorer.setCachedCurrentTime(2000000000);
    Trie bulk(keys, scorer, 5), single(keys, scorer, 5);
    std::mt19937 random(7);
    const char* words[] = {"news", "new", "net", "apple", "app", "map", "maps", "über", "e\xCC\x81t\xC3\xA9", "mail"};
    const char* hosts[] = {"news.example.com", "mail.example.org", "maps.example.net", "app.test"};
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 600; ++i) {
        std::string title = std::string(words[random() % 10]) + " " + words[random() % 10] + " " + std::to_string(i);
        std::string url = std::string("https://") + hosts[random() % 4] + "/" + words[random() % 10];
        items.push_back(std::make_unique<Item>(title, url, random() % 20, 2000000000.0 - double(random() % 40000000),
                                               random() % 5 == 0));
    }
    bulk.setDeferSorting(true);
    for (auto& item : items) {
        bulk.addItem(item.get());
        single.addItem(item.get());
    }
    bulk.setDeferSorting(false);
    EXPECT_TRUE(bulk.hasPendingNodes());
    // Some lists are read (and sorted) before the pending ones are sorted in slices.
    auto query = [&](Trie& t, const std::string& typed, std::size_t limit) {
        std::vector<const CompletionItem*> r = t.itemsForTerms(keys.searchTermsForString(typed), limit);
        return r;
    };
    EXPECT_EQ(query(bulk, "n", 0), query(single, "n", 0));
    int slices = 0;
    while (!bulk.sortPendingNodes([&, n = 0]() mutable { return ++n >= 5; }))
        ++slices;
    EXPECT_GT(slices, 1);
    EXPECT_FALSE(bulk.hasPendingNodes());
    // Removing and adding after the build keeps both in step.
    for (int i = 0; i < 600; i += 7) {
        bulk.removeItem(items[i].get());
        single.removeItem(items[i].get());
    }
    for (int i = 0; i < 600; i += 21) {
        bulk.addItem(items[i].get());
        single.addItem(items[i].get());
    }
    for (const char* typed : {"n", "ne", "new", "news", "apple", "ma", "maps ex", "https://news", "e\xCC\x81", "é", "üb",
                              "new app", "new ap mail", "exampl", "example.o", "app.test/new"})
        for (std::size_t limit : {1, 10, 0})
            EXPECT_EQ(query(bulk, typed, limit), query(single, typed, limit)) << typed << " " << limit;
    // A character with a combining mark is one character: "e" alone does not reach inside it.
    Fixture marks;
    marks.add("e\xCC\x81te", "", 2);
    marks.add("eat", "", 1);
    EXPECT_EQ(marks.titles("e"), Titles{"eat"});
    EXPECT_EQ(marks.titles("e\xCC\x81"), Titles{"e\xCC\x81te"});
    EXPECT_EQ(marks.titles("eat e"), Titles{"eat"});
}
