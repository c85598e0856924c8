/*
 * Checks the menu model on its own, without GTK: ownership and parent links, validation,
 * performing items, key equivalents, accelerator names and tracking. The tests share one pattern,
 * in which a recording target is asked through the menu and its lists are then compared with what
 * should have reached it. Validation looks for a target first, either the item's own or one from
 * the responder chain, and that target's answer decides whether the item is enabled and whether
 * its action may run.
 */
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// A target that records what it was asked and answers validation from a table.
struct RecordingTarget : MenuTarget {
    // The actions this target claims. An action not listed here is passed over by the search for a
    // target, and validateMenuItem is not called for it.
    std::vector<std::string> handles;
    std::vector<std::string> performed;
    std::vector<std::string> validated;
    // When left empty, every item is accepted.
    std::function<bool(MenuItem&)> validator;

    bool respondsToAction(const std::string& action) const override
    {
        return std::find(handles.begin(), handles.end(), action) != handles.end();
    }
    void performAction(const std::string& action, MenuItem& sender) override
    {
        // Joins action and title, as in "go:/Go", so that one string identifies both the action
        // and the item that sent it.
        performed.push_back(action + "/" + sender.title());
    }
    bool validateMenuItem(MenuItem& item) override
    {
        // The title is noted before the validator runs, so the list shows the old title even when
        // the validator changes it.
        validated.push_back(item.title());
        return validator ? validator(item) : true;
    }
};

// The provider is static state that would outlast the test, and the one installed below refers to
// local targets. Clearing it in a destructor also works when an assertion leaves the test early.
struct ChainReset {
    ~ChainReset() { ResponderChain::setProvider({}); }
};

} // namespace

TEST(Menu, ItemsKeepOrderAndParentLinks)
{
    Menu menu("File");
    menu.addItem("New", "newDocument:", "n");
    auto& open = menu.addItem("Open", "openDocument:", "o");
    menu.addItem(MenuItem::separatorItem());
    auto sub = std::make_unique<Menu>("Recent");
    // The menu is about to move into its item, so a plain pointer is kept for checking its links
    // afterwards.
    Menu* recent = sub.get();
    // Inserting at 2 pushes the separator to index 3. The submenu is attached after the item is
    // already in the menu, so the links have to be right in that order too.
    auto& recentItem = menu.insertItem(std::make_unique<MenuItem>("Recent"), 2);
    recentItem.setSubmenu(std::move(sub));

    ASSERT_EQ(menu.numberOfItems(), 4);
    EXPECT_EQ(menu.itemAtIndex(2), &recentItem);
    EXPECT_EQ(recent->supermenu(), &menu);
    EXPECT_EQ(recent->parentItem(), &recentItem);
    EXPECT_EQ(menu.indexOfItem(&open), 1);
    EXPECT_EQ(menu.indexOfItemWithSubmenu(recent), 2);
    EXPECT_EQ(open.menu(), &menu);
    // An index below zero or equal to the count gives null, so callers can probe without checking
    // the range first.
    EXPECT_EQ(menu.itemAtIndex(-1), nullptr);
    EXPECT_EQ(menu.itemAtIndex(4), nullptr);

    // An item moved to another menu leaves the first; its submenu follows it.
    Menu other;
    // Removing hands the item to the caller. The item still owns its submenu, yet the submenu's
    // supermenu must become null, because it is found through the menu the item belongs to.
    auto taken = menu.removeItem(&recentItem);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->menu(), nullptr);
    EXPECT_EQ(recent->supermenu(), nullptr);
    other.addItem(std::move(taken));
    EXPECT_EQ(recent->supermenu(), &other);
    EXPECT_EQ(menu.numberOfItems(), 3);
    // An index out of range removes nothing and returns null.
    EXPECT_EQ(menu.removeItemAtIndex(7), nullptr);
}

// The objects are built without titles or any other difference, so their identifiers cannot be
// derived from their contents.
TEST(Menu, ItemsHaveDistinctIdentities)
{
    MenuItem a, b;
    Menu m1, m2;
    EXPECT_NE(a.identifier(), b.identifier());
    EXPECT_NE(m1.identifier(), m2.identifier());
}

TEST(Menu, ValidationAsksTheItemsTargetOrTheResponderChain)
{
    ChainReset reset;
    RecordingTarget own, chainFront, chainBack;
    own.handles = {"reload:"};
    // Renames and marks the item, then refuses it. The changes have to remain although the answer
    // is no.
    own.validator = [](MenuItem& item) {
        item.setTitle("Reload Page");
        item.setState(ControlState::Mixed);
        return false;
    };
    // Both chain targets claim "copy:", but the one behind would refuse it. "Copy" ending up
    // enabled therefore proves that the first target that responds decides, and that the search
    // stops there.
    chainFront.handles = {"copy:"};
    chainBack.handles = {"copy:", "paste:"};
    chainBack.validator = [](MenuItem& item) { return item.action() == "paste:"; };
    ResponderChain::setProvider([&] { return std::vector<MenuTarget*>{&chainFront, &chainBack}; });

    Menu menu;
    auto& reload = menu.addItem("Reload", "reload:");
    reload.setTarget(&own);
    auto& copy = menu.addItem("Copy", "copy:");
    auto& paste = menu.addItem("Paste", "paste:");
    auto& nobody = menu.addItem("Nobody", "unknownAction:");
    // Its own target does not know the action although a chain target does. A target that is set
    // is binding, so the item is disabled.
    auto& wrongTarget = menu.addItem("Wrong", "paste:");
    wrongTarget.setTarget(&own); // own does not handle paste:, and the chain is not asked
    auto& noAction = menu.addItem("Plain");
    auto& folder = menu.addItem("Folder");
    folder.setSubmenu(std::make_unique<Menu>());
    menu.addItem(MenuItem::separatorItem());

    menu.update();

    EXPECT_FALSE(reload.isEnabled());
    EXPECT_EQ(reload.title(), "Reload Page");
    EXPECT_EQ(reload.state(), ControlState::Mixed);
    EXPECT_TRUE(copy.isEnabled());
    // The front target is not asked about "Paste", which it does not handle, and the back one is
    // not asked about "Copy", which was already answered.
    EXPECT_EQ(chainFront.validated, std::vector<std::string>{"Copy"});
    EXPECT_TRUE(paste.isEnabled());
    EXPECT_EQ(chainBack.validated, std::vector<std::string>{"Paste"});
    EXPECT_FALSE(nobody.isEnabled());
    EXPECT_FALSE(wrongTarget.isEnabled());
    // Without an action there is nothing to perform, so a plain item is disabled. "Folder" has no
    // action either, but its submenu keeps it enabled.
    EXPECT_FALSE(noAction.isEnabled());
    EXPECT_TRUE(folder.isEnabled());
    // Index 7 is the separator, after the seven items added before it; a separator is never
    // enabled by validation.
    EXPECT_FALSE(menu.itemAtIndex(7)->isEnabled());

    // Without automatic enabling the items keep the state they were given.
    Menu manual;
    // The action is one nobody handles. Automatic enabling would switch the item off, as it did
    // with "Nobody" above.
    manual.setAutoenablesItems(false);
    auto& kept = manual.addItem("Kept", "unknownAction:");
    kept.setEnabled(true);
    manual.update();
    EXPECT_TRUE(kept.isEnabled());
}

TEST(Menu, PerformingAnItemValidatesFirst)
{
    RecordingTarget target;
    target.handles = {"go:"};
    bool allow = false;
    // Captures the flag by reference, so the answer changes between two calls without the menu
    // being told.
    target.validator = [&](MenuItem&) { return allow; };
    Menu menu;
    auto& item = menu.addItem("Go", "go:");
    item.setTarget(&target);

    EXPECT_FALSE(menu.performActionForItemAtIndex(0));
    EXPECT_TRUE(target.performed.empty());
    allow = true;
    // No update is requested between the two attempts. The second succeeds because performing asks
    // the target afresh and does not rely on the enabled state left by the first.
    EXPECT_TRUE(menu.performActionForItemAtIndex(0));
    EXPECT_EQ(target.performed, std::vector<std::string>{"go:/Go"});
    // The menu has one item, so index 3 is out of range and the call reports failure.
    EXPECT_FALSE(menu.performActionForItemAtIndex(3));
}

TEST(Menu, KeyEquivalentsUpdateValidateAndReachSubmenus)
{
    // One counter for the top menu and one for the submenu, to show that a key search updates
    // both.
    struct CountingDelegate : MenuDelegate {
        int updates = 0;
        void menuNeedsUpdate(Menu&) override { ++updates; }
    } topDelegate, subDelegate;

    RecordingTarget target;
    target.handles = {"closeWindow:", "closeTab:", "newTab:", "hiddenThing:", "back:"};
    bool closeTabAllowed = false;
    // Allows everything but "closeTab:", which depends on the flag, so a refusal of any other key
    // has to come from the menu's own matching.
    target.validator = [&](MenuItem& item) { return item.action() != "closeTab:" || closeTabAllowed; };

    Menu menu;
    menu.setDelegate(&topDelegate);
    auto& closeWindow = menu.addItem("Close Window", "closeWindow:", "W"); // Command-Shift-W
    closeWindow.setTarget(&target);
    auto& closeTab = menu.addItem("Close Tab", "closeTab:", "w");
    closeTab.setTarget(&target);
    auto& hidden = menu.addItem("Hidden", "hiddenThing:", "h");
    hidden.setTarget(&target);
    // The target would accept this item, so being hidden is the sole reason its key is refused.
    hidden.setHidden(true);
    auto& fileItem = menu.addItem("More");
    fileItem.setSubmenu(std::make_unique<Menu>());
    fileItem.submenu()->setDelegate(&subDelegate);
    auto& newTab = fileItem.submenu()->addItem("New Tab", "newTab:", "t");
    newTab.setTarget(&target);
    auto& back = fileItem.submenu()->addItem("Back", "back:", "\xEF\x9C\x82"); // left arrow key
    back.setTarget(&target);
    // Replaces the default mask of Command alone, so the arrow needs both modifiers.
    back.setKeyEquivalentModifierMask(EventModifierFlags::Command | EventModifierFlags::Option);

    using F = unsigned;
    // Each case gives a key press, whether the menu should take it, and the action it should lead
    // to. "w" with Shift and "W" without it reach the same item, because an uppercase letter
    // counts as Shift. "t" with Option is refused, since the modifiers have to match exactly. An
    // empty key must match nothing, although "More" has no key equivalent itself.
    struct Case {
        std::string key;
        F mask;
        bool taken;
        std::string performed;
    } cases[] = {
        {"w", EventModifierFlags::Command | EventModifierFlags::Shift, true, "closeWindow:/Close Window"},
        {"W", EventModifierFlags::Command, true, "closeWindow:/Close Window"},
        {"w", EventModifierFlags::Command, false, ""}, // close tab is disabled now
        {"h", EventModifierFlags::Command, false, ""}, // hidden items take no keys
        {"t", EventModifierFlags::Command, true, "newTab:/New Tab"},
        {"t", EventModifierFlags::Option, false, ""},
        {"\xEF\x9C\x82", EventModifierFlags::Command | EventModifierFlags::Option, true, "back:/Back"},
        {"", EventModifierFlags::Command, false, ""},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the first entry, if there is one, belongs to this key press.
        target.performed.clear();
        EXPECT_EQ(menu.performKeyEquivalent(c.key, c.mask | 0x100 /* device-dependent bits are ignored */), c.taken)
            << c.key << " " << c.mask;
        EXPECT_EQ(target.performed.empty() ? std::string() : target.performed.front(), c.performed) << c.key;
    }
    closeTabAllowed = true;
    target.performed.clear();
    // The same key was refused in the table above. It works now without any change to the menu, so
    // validation runs at each key press.
    EXPECT_TRUE(menu.performKeyEquivalent("w", EventModifierFlags::Command));
    EXPECT_EQ(target.performed, std::vector<std::string>{"closeTab:/Close Tab"});
    EXPECT_GT(topDelegate.updates, 0);
    // The submenu was never opened; searching it for a key is enough to have its delegate asked.
    EXPECT_GT(subDelegate.updates, 0);
}

TEST(Menu, AcceleratorNamesFollowKeyEquivalents)
{
    using namespace EventModifierFlags;
    // Command becomes Control, Option becomes Alt and Control becomes Super, followed by Shift and
    // the key name. "W" with Command gives "<Control><Shift>w": the letter is lowered and its case
    // turned into Shift. An empty result means that no name was found, which covers broken input
    // as well as characters left to the GTK side.
    struct Case {
        std::string key;
        unsigned mask;
        std::string accel;
    } cases[] = {
        {"w", Command, "<Control>w"},
        {"W", Command, "<Control><Shift>w"},
        {"t", Command | Shift, "<Control><Shift>t"},
        {"\xEF\x9C\x82", Command | Option, "<Control><Alt>Left"},
        {"\xEF\x9C\x84", 0, "F1"},
        {"\xEF\x9C\x8F", 0, "F12"},
        {"\r", Command, "<Control>Return"},
        {"\x1b", 0, "Escape"},
        {"\x7f", Command, "<Control>BackSpace"},
        {"+", Command, "<Control>plus"},
        {"-", Command, "<Control>minus"},
        {",", Command, "<Control>comma"},
        {"[", Command, "<Control>bracketleft"},
        {"1", Command | Control, "<Control><Super>1"},
        {"\xC3\xA9", Command, ""}, // named by the GTK side
        {"", Command, ""},
        {"ab", Command, ""},    // not a single key
        {"\xC3", Command, ""},  // broken UTF-8
        {"\x01", Command, ""},  // control character without a key
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuItem::acceleratorName(c.key, c.mask), c.accel) << c.key;
    EXPECT_EQ(MenuItem::separatorItem()->acceleratorName(), "");
}

TEST(Menu, TrackingPostsNotificationsWithTheMenu)
{
    // Ends the tracking itself after noting the flag. The menu just passes a cancel on, and leaves
    // it to the presenter to close and report the end.
    struct Presenter : MenuPresenter {
        std::vector<bool> cancels;
        void cancelTracking(Menu& menu, bool animated) override
        {
            cancels.push_back(animated);
            menu.endTracking();
        }
    } presenter;

    // Holds bare addresses, which can still be compared after the menu has been freed.
    std::vector<std::pair<std::string, const void*>> seen;
    NotificationObserver begin(NSMenuDidBeginTrackingNotification, nullptr,
                               [&](const Notification& n) { seen.emplace_back(n.name, n.object); });
    NotificationObserver end(NSMenuDidEndTrackingNotification, nullptr,
                             [&](const Notification& n) { seen.emplace_back(n.name, n.object); });

    const void* address;
    {
        auto menu = std::make_unique<Menu>("Bookmarks");
        address = menu.get();
        // Takes an address and not a menu, so it can also be asked about a menu that no longer
        // exists.
        EXPECT_TRUE(Menu::isLiveMenu(address));
        menu->cancelTracking(); // no presenter: nothing happens
        menu->setPresenter(&presenter);
        menu->beginTracking();
        EXPECT_TRUE(menu->isTracking());
        menu->cancelTrackingWithoutAnimation();
        EXPECT_FALSE(menu->isTracking());
        // One entry, false: the cancel made before a presenter was set left no trace, and the
        // variant without animation passes that choice on.
        EXPECT_EQ(presenter.cancels, std::vector<bool>{false});
        menu->beginTracking();
        // Destroyed while open: it reports its end on the way out.
    }
    EXPECT_FALSE(Menu::isLiveMenu(address));
    // Two rounds of begin and end make 4. The second end has no cancel behind it and comes from
    // the destructor. Stopping here on a wrong count protects the indexing below.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, NSMenuDidBeginTrackingNotification);
    EXPECT_EQ(seen[1].first, NSMenuDidEndTrackingNotification);
    EXPECT_EQ(seen[2].first, NSMenuDidBeginTrackingNotification);
    EXPECT_EQ(seen[3].first, NSMenuDidEndTrackingNotification);
    // The end posted during destruction still names the menu, so observers can match it with its
    // begin.
    for (auto& s : seen)
        EXPECT_EQ(s.second, address);
}
