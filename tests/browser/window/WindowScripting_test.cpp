// The decisions of window scripting without a display: which window or tab an
// object path names, which tab a script may make current, and the D-Bus error
// of each refusal.

#include "browser/window/WindowScripting.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Every path in these tests grows from this root, and the first check below ties it to what
// windowsPath builds from the application's path.
const std::string kBase = "/org/orvane/Orvane/Windows";

// The least a tab can hold: fixed answers and no page, since these tests depend only on which
// window holds which tab.
struct Content : BrowserTabContent {
    bool browserShouldClose() override { return true; }
    void browserClosed() override {}
    std::string currentURI() const override { return "about:blank"; }
    bool isBookmarkable() const override { return false; }
};

// The item is moved into the window, so the returned reference is what a test uses to name the tab
// afterwards.
BrowserTabViewItem& addTab(BrowserTabView& window)
{
    auto item = BrowserTabView::makeNewTabItem();
    item->setView(std::make_unique<Content>());
    return window.addTabViewItem(std::move(item));
}

} // namespace

TEST(WindowScripting, PathsNameWindowsAndTabsAndNothingElse)
{
    EXPECT_EQ(WindowScripting::windowsPath("/org/orvane/Orvane"), kBase);
    EXPECT_EQ(WindowScripting::tabPath(kBase, 3, 17), kBase + "/w3/t17");

    // An empty window means the path must name nothing; a window with an empty tab means the path
    // names the window itself.
    struct Case {
        std::string path;
        std::optional<std::uint64_t> window;
        std::optional<std::int64_t> tab;
    };
    // Window numbers fill an unsigned 64-bit integer and tab numbers a signed one, so the last two
    // paths are each one past the limit. "/w03" must fail because window 3 is written "/w3", and a
    // path that is read must be written back unchanged.
    const Case cases[] = {
        {kBase + "/w3", 3, std::nullopt},
        {kBase + "/w3/t17", 3, 17},
        {kBase + "/w0", 0, std::nullopt},
        {kBase + "/w18446744073709551615", UINT64_MAX, std::nullopt},
        // Nothing: the tree's own path, other trees, malformed or overflowing numbers, deeper paths.
        {kBase, std::nullopt, std::nullopt},
        {kBase + "/", std::nullopt, std::nullopt},
        {"/org/orvane/Orvane/Bookmarks/w3", std::nullopt, std::nullopt},
        {kBase + "X/w3", std::nullopt, std::nullopt},
        {kBase + "/w", std::nullopt, std::nullopt},
        {kBase + "/w03", std::nullopt, std::nullopt},
        {kBase + "/w3x", std::nullopt, std::nullopt},
        {kBase + "/t3", std::nullopt, std::nullopt},
        {kBase + "/w3/w4", std::nullopt, std::nullopt},
        {kBase + "/w3/t", std::nullopt, std::nullopt},
        {kBase + "/w3/t17/t18", std::nullopt, std::nullopt},
        {kBase + "/w18446744073709551616", std::nullopt, std::nullopt},
        {kBase + "/w1/t9223372036854775808", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto target = WindowScripting::targetOfPath(kBase, c.path);
        // Stops the test on a mismatch, so that *c.window below is read only when it has a value.
        ASSERT_EQ(target.has_value(), c.window.has_value()) << c.path;
        if (!target)
            continue;
        EXPECT_EQ(target->window, *c.window) << c.path;
        // Compares optionals, so a window's path must give no tab at all, which differs from tab
        // 0.
        EXPECT_EQ(target->tab, c.tab) << c.path;
        // A path read back is the path written.
        EXPECT_EQ(c.tab ? WindowScripting::tabPath(kBase, target->window, *target->tab)
                        : WindowScripting::windowPath(kBase, target->window),
                  c.path);
    }
}

TEST(WindowScripting, OnlyATabOfTheSameWindowBecomesCurrent)
{
    BrowserTabView first, second;
    auto& a = addTab(first);
    auto& b = addTab(first);
    auto& other = addTab(second);
    // An empty result is the permission; a refusal carries the number and message checked below.
    EXPECT_FALSE(WindowScripting::currentTabRefusal(&first, &b));
    EXPECT_EQ(WindowScripting::tabIndex(first, b), 1u);
    EXPECT_EQ(WindowScripting::tabIndex(first, other), std::nullopt);

    // A foreign tab is tried in both directions, then a missing tab and a missing window, which
    // must be refused like the others.
    const std::pair<const BrowserTabView*, const BrowserTabViewItem*> refused[] = {
        {&first, &other}, {&second, &a}, {&first, nullptr}, {nullptr, &a}};
    for (const auto& [window, tab] : refused) {
        auto refusal = WindowScripting::currentTabRefusal(window, tab);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->number, 6);
        EXPECT_EQ(refusal->message, "The tab to select must be in the same window.");
        EXPECT_EQ(WindowScripting::errorName(refusal->number), "org.orvane.Orvane.Windows.Error.WrongType");
    }
    // A tab taken out of its window no longer counts as one of its tabs.
    auto removed = first.removeTabViewItem(&b);
    // The returned owner keeps the tab alive here, so the refusal comes from its lost membership
    // and not from a null pointer.
    EXPECT_TRUE(WindowScripting::currentTabRefusal(&first, removed.get()));
    EXPECT_EQ(WindowScripting::errorName(WindowScripting::kNoSuchObject), "org.orvane.Orvane.Windows.Error.NoSuchObject");
}
