/*
 * Drives a real tab view through fakes for the page content, the tab strip, the tab button and the
 * window delegate, and checks how tabs are added, selected, moved, closed and given dropped links.
 * The fixture supplies preferences from a map and hands the view a strip, so a test changes the
 * surroundings by writing plain fields. Results come back through return values, through the
 * selection, or as strings the fakes record. Tabs and their contents belong to the tab view or
 * item; the tests keep only references and raw pointers to them.
 */
#include "browser/core/BrowserTabView.h"
#include "toolkit/PasteboardExtras.h"

#include <gtest/gtest.h>
#include <map>

using namespace orvane;

namespace {

// Each answer is a plain field, so a test can change it after the item has taken ownership of the
// content. The count in `closed` would also reveal a second notice.
struct FakeContent : BrowserTabContent {
    std::string uri = "about:blank";
    bool mayClose = true;
    int closed = 0;
    bool browserShouldClose() override { return mayClose; }
    void browserClosed() override { ++closed; }
    std::string currentURI() const override { return uri; }
    bool isBookmarkable() const override { return uri != "about:blank"; }
};

// Visibility is a stored flag, so the tab view reads back its own last decision. The recorded
// strings keep order and index, which lets a test check which call came last.
struct FakeStrip : TabStrip {
    bool visible = false;
    bool dragging = false;
    std::vector<std::string> calls;
    bool isVisible() const override { return visible; }
    void setVisible(bool v) override { visible = v; }
    bool tabIsCurrentlyDragging() const override { return dragging; }
    void tabViewAddedTabViewItem(BrowserTabViewItem&) override { calls.push_back("added"); }
    void tabViewClosedTabViewItem(BrowserTabViewItem&, std::size_t i) override { calls.push_back("closed " + std::to_string(i)); }
    void scrollTabIndexToVisible(std::size_t) override {}
    void tabStructureChanged() override { calls.push_back("structure"); }
    void tabSelectionChanged() override {}
};

// The item owns its button, so the state goes to a flag the test holds and can read without
// reaching into the item.
struct FakeButton : TabButton {
    bool* closeEnabled;
    explicit FakeButton(bool* e) : closeEnabled(e) {}
    void setLabel(const std::string&) override {}
    void setIcon(const std::string&, bool) override {}
    void setCloseButtonEnabled(bool e) override { *closeEnabled = e; }
    void startLoadAnimation() override {}
    void stopLoadAnimation() override {}
    void removeFromSuperview() override {}
};

// Members are built in this order and destroyed in reverse: the preferences, the flag and the
// strip exist before the tab view and outlast it. The callbacks capture `this`, so a copied or
// moved fixture would leave them pointing at the old one.
struct Fixture {
    std::map<std::string, bool> prefs;
    bool enhanced = false;
    FakeStrip strip;
    // Looking up a missing key in the map inserts false, so a preference is off until a test sets
    // it.
    BrowserTabView tabs{BrowserTabView::Environment{
        [this](const char* k) { return prefs[k]; }, [this] { return enhanced; }}};
    Fixture() { tabs.setTabBar(&strip); }

    // The returned reference and `out` own nothing. They hold only while the tab view keeps the
    // item, so a test must not use them once that tab has been removed.
    BrowserTabViewItem& add(const std::string& uri = "about:blank", FakeContent** out = nullptr)
    {
        auto item = BrowserTabView::makeNewTabItem();
        auto content = std::make_unique<FakeContent>();
        content->uri = uri;
        // The raw pointer is taken before the move, which leaves `content` empty.
        if (out)
            *out = content.get();
        item->setView(std::move(content));
        return tabs.addTabViewItem(std::move(item));
    }
};

} // namespace

TEST(BrowserTabView, TagsAreUniqueAndNeverReused)
{
    Fixture f;
    auto& a = f.add();
    auto& b = f.add();
    std::int64_t ta = a.tag(), tb = b.tag();
    EXPECT_GT(ta, 0);
    EXPECT_EQ(tb, ta + 1);
    f.tabs.removeTabViewItem(&b);
    // The freed tag is not handed out again: with tags 1 and 2 given and 2 removed, the next tab
    // would get 3.
    EXPECT_EQ(f.add().tag(), tb + 1);
    EXPECT_EQ(f.tabs.itemWithTag(ta), &a);
    EXPECT_EQ(f.tabs.itemWithTag(tb), nullptr);

    // An item that says it is not a plain tab still has a tag, but the lookup by tag must pass
    // over it even while it is in the tab view.
    struct OtherItem : BrowserTabViewItem {
        bool isPlainTabItem() const override { return false; }
    };
    auto other = std::make_unique<OtherItem>();
    // The tag is read first because the move below empties `other`.
    std::int64_t to = other->tag();
    f.tabs.addTabViewItem(std::move(other));
    EXPECT_EQ(f.tabs.itemWithTag(to), nullptr);
}

TEST(BrowserTabView, StripShowsFromTwoTabsOrAlwaysWhenAsked)
{
    Fixture f;
    auto& first = f.add();
    EXPECT_FALSE(f.strip.visible);
    auto& second = f.add();
    EXPECT_TRUE(f.strip.visible);
    f.tabs.removeTabViewItem(&second);
    EXPECT_FALSE(f.strip.visible);

    // Starting from true means the false expected below must have been written through the button.
    bool closeEnabled = true;
    first.setButtonView(std::make_unique<FakeButton>(&closeEnabled));
    f.tabs.setBarAlwaysVisible(true);
    EXPECT_TRUE(f.strip.visible);
    EXPECT_FALSE(closeEnabled);
    // A lone tab cannot be closed from its button, even with the strip forced to show; a second
    // tab enables the button again.
    f.add();
    EXPECT_TRUE(closeEnabled);

    // Vertical tabs hide the strip in the enhanced mode.
    f.enhanced = true;
    f.prefs["orvane.tabs.vertical"] = true;
    // Writing the fixture's fields tells the tab view nothing, so it has to be asked to decide
    // again. Two tabs are open and the strip is still set to always show, yet vertical tabs win
    // over both.
    f.tabs.showOrHideTabsAsAppropriate();
    EXPECT_FALSE(f.strip.visible);
    EXPECT_TRUE(f.tabs.usesVerticalTabs());
}

TEST(BrowserTabView, JumpBackReturnsToTheOpenerUntilTheUserSwitches)
{
    for (bool switchInBetween : {false, true}) {
        Fixture f;
        f.prefs["orvane.enable_tabjumpback"] = true;
        auto& opener = f.add();
        // Two spare tabs keep the outcomes apart: the opener sits at index 0, while the neighbour
        // left of the new tab at index 3 is index 2.
        f.add();
        f.add();
        f.tabs.selectTabViewItem(&opener);
        auto& fresh = f.add();
        f.tabs.selectTabViewItem(&fresh);
        f.tabs.setJumpbackTab(&opener);
        // Stands in for a switch by the user. Posting the notification is enough to clear the
        // jump-back tab, so closing falls back to the neighbour.
        if (switchInBetween)
            NotificationCenter::defaultCenter().post(kTabWillChangeNotification, nullptr);
        f.tabs.removeTabViewItem(&fresh);
        if (switchInBetween)
            EXPECT_EQ(f.tabs.selectedTabViewItem(), f.tabs.tabViewItemAtIndex(2)); // the last one left
        else
            EXPECT_EQ(f.tabs.selectedTabViewItem(), &opener);
        // Forgotten on both paths, whether the closing used it or the notification cleared it.
        EXPECT_EQ(f.tabs.jumpbackTab(), nullptr);
    }
}

TEST(BrowserTabView, ClosingTheSelectedTabSelectsTheNextOrThePrevious)
{
    Fixture f;
    auto& a = f.add();
    auto& b = f.add();
    auto& c = f.add();
    f.tabs.selectTabViewItem(&b);
    // Closing a tab that is not selected keeps the selection but forgets the jump-back tab.
    f.tabs.setJumpbackTab(&a);
    f.tabs.removeTabViewItem(&a);
    EXPECT_EQ(f.tabs.selectedTabViewItem(), &b);
    EXPECT_EQ(f.tabs.jumpbackTab(), nullptr);
    // The order is now b, c, so the next tab takes over. Further down d is last in c, d and has no
    // next, so the selection goes back to c.
    f.tabs.removeTabViewItem(&b);
    EXPECT_EQ(f.tabs.selectedTabViewItem(), &c);
    auto& d = f.add();
    f.tabs.selectTabViewItem(&d);
    f.tabs.removeTabViewItem(&d);
    EXPECT_EQ(f.tabs.selectedTabViewItem(), &c);
    f.tabs.removeTabViewItem(&c);
    EXPECT_EQ(f.tabs.selectedTabViewItem(), nullptr);
    // Closing the last tab leaves no selection, and the strip hears of the closing after any other
    // recorded call.
    EXPECT_EQ(f.strip.calls.back(), "closed 0");
}

TEST(BrowserTabView, MovesAndLookUps)
{
    Fixture f;
    auto& a = f.add("https://a.test/");
    auto& b = f.add("https://same.test/");
    auto& c = f.add("https://same.test/");
    f.tabs.selectTabViewItem(&c);

    int changes = 0;
    // Registered after the tabs are added, so only the moves below are counted.
    NotificationObserver counter(kBrowserTabsChangedNotification, &f.tabs, [&](const Notification&) { ++changes; });
    // None of these moves may notify: 0 is where the tab already is, and 3 and -1 lie outside the
    // valid indexes 0 to 2.
    f.tabs.moveTabViewItem(&a, 0);
    f.tabs.moveTabViewItem(&a, 3);
    f.tabs.moveTabViewItem(&a, -1);
    EXPECT_EQ(changes, 0);
    f.tabs.moveTabViewItem(&a, 2);
    EXPECT_EQ(changes, 1);
    // The target is the index the tab ends up at: a goes from 0 to 2 and the others shift left.
    // The selection follows the item, so c stays selected although its index drops from 2 to 1.
    EXPECT_EQ(f.tabs.tabViewItems(), (std::vector<BrowserTabViewItem*>{&b, &c, &a}));
    EXPECT_EQ(f.tabs.selectedTabViewItem(), &c);

    // The selected tab wins among tabs with the same address.
    EXPECT_EQ(f.tabs.indexOfTabViewItemWithURL("https://same.test/"), 1u);
    EXPECT_EQ(f.tabs.indexOfTabViewItemWithURL("https://none.test/"), kTabNotFound);
    // Tabs are counted, not distinct addresses, so the two with the same address both count.
    EXPECT_EQ(f.tabs.numberOfBookmarkableTabViewItems(), 3u);
}

TEST(BrowserTabView, ClosingAsksTheTabsInOrder)
{
    Fixture f;
    FakeContent* a = nullptr;
    FakeContent* b = nullptr;
    f.add("https://a.test/", &a);
    auto& second = f.add("https://b.test/", &b);
    // One refusal is enough to keep the window open, even though the first tab agrees. Closing the
    // tab directly asks the same question, so both tabs remain.
    b->mayClose = false;
    EXPECT_FALSE(f.tabs.windowShouldClose());
    second.closeTab();
    EXPECT_EQ(f.tabs.numberOfTabViewItems(), 2u);
    b->mayClose = true;
    EXPECT_TRUE(f.tabs.windowShouldClose());
    f.tabs.windowClosed();
    // The content is read after the window has closed, so closing must notify it without
    // destroying it.
    EXPECT_EQ(a->closed, 1);
    EXPECT_FALSE(f.tabs.isVisible());
}

TEST(BrowserTabView, MenuEntryFollowsLabelAndSelection)
{
    Fixture f;
    auto& a = f.add();
    a.setLabel(std::string(100, 'x'));
    // A long title keeps its first 30 and last 30 characters around one ellipsis, so 100
    // characters become 61.
    EXPECT_EQ(a.menuItem().title(), std::string(30, 'x') + "\u2026" + std::string(30, 'x'));
    a.willSelect();
    EXPECT_EQ(a.menuItem().state(), ControlState::On);
    a.willDeselect();
    EXPECT_EQ(a.menuItem().state(), ControlState::Off);
}

namespace {

// The window side of dropped links, recording what it was asked to do.
struct DropWindow : BrowserTabViewDelegate {
    bool background = false;
    const void* proxyIcon = nullptr;
    std::vector<std::string> calls;
    void tabViewOpenURLArray(const std::vector<std::string>& urls, int policy) override
    {
        // The policy is recorded as its number: the cases below expect 1 when existing tabs are
        // filled from the first and 0 when all are appended.
        std::string s = "array " + std::to_string(policy);
        for (const auto& u : urls)
            s += " " + u;
        calls.push_back(s);
    }
    void tabViewAddTabForURL(const std::string& url, bool inBackground) override
    {
        calls.push_back(std::string(inBackground ? "background tab " : "tab ") + url);
    }
    void tabViewLoadURLInTab(BrowserTabViewItem& item, const std::string& url) override
    {
        // The tag identifies the target tab, so a load sent to the wrong tab shows up in the
        // string.
        calls.push_back("load " + std::to_string(item.tag()) + " " + url);
    }
    bool tabViewLoadsNewTabsInBackground() override { return background; }
    const void* tabViewProxyIconSource() const override { return proxyIcon; }
};

// A uniquely named pasteboard keeps the cases from overwriting each other's links. The types are
// declared before the links are written.
std::shared_ptr<Pasteboard> linkPasteboard(const std::vector<std::string>& urls)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {}, nullptr);
    PasteboardLinks::setURLs(*pb, urls, std::nullopt);
    return pb;
}

} // namespace

TEST(BrowserTabView, DroppedLinksOpenOnTheTabOrInNewTabs)
{
    Fixture f;
    DropWindow window;
    f.tabs.setDelegate(&window);
    auto& first = f.add();
    auto& second = f.add();
    f.tabs.selectTabViewItem(&first);
    auto one = linkPasteboard({"https://example.com/one"});
    auto three = linkPasteboard({"https://a.example/", "https://b.example/", "https://c.example/"});
    std::string tag = std::to_string(second.tag());

    // `onTab` chooses between the item's drop handler and the tab view's. `call` is the single
    // request the window must receive.
    struct Case {
        const char* name;
        Pasteboard* pb;
        bool onTab;
        bool command;
        bool background;
        std::string call;
        bool selectsSecond;
    } cases[] = {
        {"one link on a tab loads there and selects it", one.get(), true, false, false, "load " + tag + " https://example.com/one", true},
        {"in the background the selection stays", one.get(), true, false, true, "load " + tag + " https://example.com/one", false},
        {"with Command a new tab", one.get(), true, true, false, "tab https://example.com/one", false},
        {"on the strip a new tab", one.get(), false, false, true, "background tab https://example.com/one", false},
        {"three links on a tab fill the tabs from the first", three.get(), true, false, false,
         "array 1 https://a.example/ https://b.example/ https://c.example/", false},
        {"three links with Command append", three.get(), true, true, false,
         "array 0 https://a.example/ https://b.example/ https://c.example/", false},
    };
    for (const Case& c : cases) {
        window.calls.clear();
        window.background = c.background;
        // An earlier case may have left the second tab selected, which would hide a wrong
        // selection in this one.
        f.tabs.selectTabViewItem(&first);
        TabLinkDrop drop{c.pb, nullptr, c.command};
        EXPECT_TRUE(c.onTab ? second.handleDrop(drop) : f.tabs.handleDrop(drop, nullptr)) << c.name;
        EXPECT_EQ(window.calls, std::vector<std::string>{c.call}) << c.name;
        // The fake window only records, so a changed selection comes from the drop handling
        // itself. It happens only for one link loaded into a tab in the foreground.
        EXPECT_EQ(f.tabs.selectedTabViewItem() == &second, c.selectsSecond) << c.name;
    }
    // The window is declared after the fixture and so destroyed before it; detaching keeps the tab
    // view from holding a dangling delegate.
    f.tabs.setDelegate(nullptr);
}

TEST(BrowserTabView, DangerousOrOwnDropsAreRefused)
{
    Fixture f;
    DropWindow window;
    // Only the address of this variable matters, as the identity of the drag source.
    int proxyIcon = 0;
    window.proxyIcon = &proxyIcon;
    f.tabs.setDelegate(&window);
    auto& tab = f.add();

    // Script and data addresses never open, however they are dressed.
    for (const char* bad : {"javascript:alert(1)", " JavaScript:alert(1)", "java\tscript:alert(1)", "\njavascript:x",
                            "data:text/html,<script>alert(1)</script>", "vbscript:x"}) {
        auto pb = linkPasteboard({bad});
        TabLinkDrop drop{pb.get(), nullptr, false};
        EXPECT_FALSE(tab.handleDrop(drop)) << bad;
        EXPECT_FALSE(f.tabs.handleDrop(drop, nullptr)) << bad;
        pb->releaseGlobally();
    }
    EXPECT_TRUE(window.calls.empty());
    // Among several, only the safe ones open.
    auto mixed = linkPasteboard({"javascript:void(0)", "https://ok.example/"});
    EXPECT_TRUE(f.tabs.handleDrop(TabLinkDrop{mixed.get(), nullptr, false}, nullptr));
    // The choice of call depends on the links that remain, not on those dropped: two come in, one
    // is left, so a single tab is asked for instead of a list.
    EXPECT_EQ(window.calls, std::vector<std::string>{"tab https://ok.example/"});

    // A tab's own button, the tab itself and the page's proxy icon are refused;
    // anything else with links is taken.
    auto pb = linkPasteboard({"https://example.com/"});
    // The source is compared by address, so the tab stands in when it has no button.
    EXPECT_FALSE(tab.shouldAcceptDrag(TabLinkDrop{pb.get(), tab.buttonView() ? (const void*)tab.buttonView() : &tab, false}));
    EXPECT_FALSE(tab.shouldAcceptDrag(TabLinkDrop{pb.get(), &proxyIcon, false}));
    EXPECT_TRUE(tab.shouldAcceptDrag(TabLinkDrop{pb.get(), nullptr, false}));
    auto text = Pasteboard::pasteboardWithUniqueName();
    text->setString("no link here", kPasteboardTypeString);
    EXPECT_FALSE(tab.shouldAcceptDrag(TabLinkDrop{text.get(), nullptr, false}));
    // Looks only at type names, so a drag can be turned away before its contents are read.
    EXPECT_FALSE(BrowserTabView::mayAcceptDragTypes({"application/x-unknown"}));
    EXPECT_TRUE(BrowserTabView::mayAcceptDragTypes({kPasteboardTypeURL}));
    f.tabs.setDelegate(nullptr);
}
