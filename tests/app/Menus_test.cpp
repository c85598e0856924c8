// The application menus: every item with a key equivalent validated in both
// browsing modes with no window, one tab and several tabs; titles that follow
// the state; encodings; the zoom mode; close keys; menu shortcuts the page may
// not take; and closing every window with its questions.
#include "app/ApplicationMenus.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "app/WindowRouter.h"
#include "browser/window/WindowCommandRules.h"
#include "platform/Localization.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"
#include "app/AppTestWindows.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace orvane;

namespace {

// The application and its main window, the window deciding through the
// browser window's validation rules.
class Host : public ApplicationMenuHost {
public:
    // These fields are the answers the menus get. Tests flip them between calls, so one Host and
    // one ApplicationMenus can be taken through a series of states.
    bool removing = false;
    bool hasWindow = true;
    WindowCommandState window;
    bool bookmarkBar = true, statusBar = false, history = true, mainIsFront = true;
    std::string charset = "UTF-8";
    // Three answers are possible: several tabs, one tab, or no value, which a test uses for key
    // focus in a window that is not a browser window.
    std::optional<bool> severalTabs;
    // The log of what reached the host, in order. The first word gives the route: "app " for the
    // application itself, "window " for a command forwarded to the main window, "charset " for a
    // reload with an encoding.
    std::vector<std::string> calls;
    // Empty by default, so each application command counts as handled until a test lists its
    // selector here.
    std::set<std::string> commandsWithoutHandler;

    bool isRemovingWebsiteData() override { return removing; }
    bool hasMainWindow() override { return hasWindow; }
    // The decision is made by the real WindowCommandRules on the state in window. The tests
    // therefore check the menus and the window's rules together, and a change in either can make
    // them fail.
    bool mainWindowSuppressesActions() override { return WindowCommandRules::shouldSuppressWindowActions(window); }
    bool mainWindowValidatesAction(const std::string& a) override
    {
        return WindowCommandRules::validateActionBySelector(window, a);
    }
    bool mainWindowValidatesMenuItem(MenuItem& item) override
    {
        return WindowCommandRules::validateMenuItem(window, item);
    }
    bool mainWindowBookmarkBarVisible() override { return bookmarkBar; }
    bool mainWindowStatusBarVisible() override { return statusBar; }
    bool mainWindowBookmarkManagerVisible() override { return WindowCommandRules::bookmarkManagerIsVisible(window); }
    bool mainWindowCanHideBookmarks() override { return WindowCommandRules::canHideBookmarks(window); }
    // This reads the same window state that the rules read, so setting window.textBased is enough
    // to make the page unsuitable for the encodings menu.
    bool mainWindowTextBasedPage() override { return window.textBased; }
    std::string mainWindowCurrentCharset() override { return charset; }
    bool mainWindowIsFrontBrowserWindow() override { return mainIsFront; }
    bool historyHasItems() override { return history; }
    std::optional<bool> keyOrMainBrowserWindowHasSeveralTabs() override { return severalTabs; }
    bool hasApplicationCommand(const std::string& a) override { return !commandsWithoutHandler.count(a); }
    void performApplicationCommand(const std::string& a, MenuItem*) override { calls.push_back("app " + a); }
    void forwardToMainWindow(const std::string& a, MenuItem*) override { calls.push_back("window " + a); }
    void reloadMainWindowWithCharset(const std::string& c) override { calls.push_back("charset " + c); }
};

// An idle, bookmarkable text page that can go back and zoom both ways. Going forward is not set
// here, and the tests expect it to be disabled.
WindowCommandState windowWithTabs(std::size_t tabs, bool enhanced)
{
    WindowCommandState s;
    // This stays true even for zero tabs, so a test without a window must also set hasWindow to
    // false on the Host.
    s.hasFrontTab = true;
    s.currentURI = "http://example.com/page";
    s.frontTabEmpty = false;
    s.bookmarkable = true;
    s.canReload = true;
    s.textBased = true;
    s.canGoBack = true;
    s.webCanMakeBigger = s.webCanMakeSmaller = true;
    s.tabCount = tabs;
    // All the tabs count as bookmarkable, so two tabs are already enough for Add Tab Group to
    // validate.
    s.bookmarkableTabCount = tabs;
    s.isKeyWindow = s.anyWindowIsKey = s.isMainWindow = true;
    s.enhancedMode = enhanced;
    s.lastFindText = "word";
    return s;
}

std::string describe(const MenuItem& item)
{
    return item.title() + " (" + item.action() + ", " + item.acceleratorName() + ")";
}

} // namespace

// Runs six combinations, two modes by three tab counts. The expected answer is worked out from the
// sets of selectors below, then compared with the item's validation and with what its key does.
TEST(Menus, EveryAcceleratorValidatesInBothModesWithNoneOneAndSeveralTabs)
{
    // Items that need the main window and what they need of it.
    const std::set<std::string> needsWindow = {
        "savePage:", "sendURL:", "pageSetup:", "printDocument:", "find:", "findActions:", "toggleBookmarksToolbar:",
        "toggleStatusBar:", "toggleTabThumbnailView:", "stop:", "reload:", "makeTextBigger:", "makeTextDefaultSize:",
        "makeTextSmaller:", "makePageBigger:", "makePageDefaultSize:", "makePageSmaller:", "viewPageSource:", "goBack:", "goForward:", "addBookmark:", "addTabGroup:",
        "addBookmarkFolder:", "previousTab:", "nextTab:", "closeCurrentTab:", "undo:", "redo:", "cut:", "copy:", "paste:",
        "selectAll:"};
    // Disabled even with a window, by the page state used here (idle, at the
    // end of its history, at the default zoom).
    const std::set<std::string> offForThisPage = {"stop:", "goForward:", "makeTextDefaultSize:",
                                                    "makePageDefaultSize:"};
    // Close Tab has no key with one tab or none, so the loop below skips it there and checks it
    // with three tabs.
    const std::set<std::string> needsSeveralTabs = {"previousTab:", "nextTab:", "closeCurrentTab:", "addTabGroup:"};
    // Their windows and panels are not part of the program yet.
    const std::set<std::string> unbuilt;

    for (bool enhanced : {false, true}) {
        for (std::size_t tabs : {0u, 1u, 3u}) {
            // A new host and new menus for each combination, so that keys, titles and logged calls
            // from the previous one cannot carry over.
            Host host;
            // Zero tabs stands for no main window. The state built on the next line still
            // describes a front tab, so this flag is what tells the menus there is no window.
            host.hasWindow = tabs > 0;
            host.window = windowWithTabs(tabs, enhanced);
            // The page has the focus, with an editable selection and history.
            EditResponderState& edit = host.window.edit;
            // The edit commands are validated by the focused responder. Without a responder that
            // allows them, the keyed Edit items could not meet the expectation of being enabled
            // whenever there is a window.
            edit.kind = EditResponderState::Kind::Page;
            edit.canCut = edit.canCopy = edit.canPaste = edit.canUndo = edit.canRedo = true;
            host.severalTabs = tabs > 1;
            ApplicationMenus menus(host);
            // The close keys depend on the number of tabs and must be settled before the loop,
            // which picks its items by whether they have a key.
            menus.fixCloseMenuItemKeyEquivalents();
            int checked = 0;
            for (MenuItem* item : menus.allItems()) {
                // Items without a key are not covered by this test, because both checks below are
                // about keyed items.
                if (item->keyEquivalent().empty() || item->isSeparatorItem())
                    continue;
                ++checked;
                const std::string& a = item->action();
                bool expected = true;
                // With one tab goBack: is expected on, nextTab: off for lack of a second tab, and
                // goForward: off. With three tabs nextTab: turns on and goForward: stays off. An
                // action outside needsWindow is expected on even with no window.
                if (needsWindow.count(a))
                    expected = tabs > 0 && !offForThisPage.count(a) && (!needsSeveralTabs.count(a) || tabs > 1);
                if (unbuilt.count(a))
                    expected = false;
                SCOPED_TRACE(describe(*item) + (enhanced ? " enhanced" : " classic") + " tabs " +
                             std::to_string(tabs));
                EXPECT_EQ(item->menu()->validateItem(*item), expected);
                // Its accelerator acts exactly when it validates.
                host.calls.clear();
                // The item's own key is sent through the main menu, the way a key press arrives,
                // so the lookup by key and modifiers is tested along with the validation.
                bool acted = menus.mainMenu().performKeyEquivalent(item->keyEquivalent(),
                                                                   item->keyEquivalentModifierMask());
                EXPECT_EQ(acted, expected);
                // A true result alone would not show that the command arrived. The host must have
                // logged something for an enabled item and nothing for a disabled one.
                EXPECT_EQ(host.calls.empty(), !expected);
            }
            // Guards against a loop that passes because it found hardly any keyed items.
            EXPECT_GT(checked, 35);
            // Close Tab has a key only with several tabs; Close Window moves to Shift then.
            EXPECT_EQ(menus.closeTabMenuItem()->keyEquivalent(), tabs > 1 ? "w" : "");
            // An uppercase letter carries Shift itself: "W" with Command is the accelerator
            // Control+Shift+W.
            EXPECT_EQ(menus.closeWindowMenuItem()->keyEquivalent(), tabs > 1 ? "W" : "w");
        }
    }
}

// Two tabs are used because both close items have a key then, which is when they could collide
// with each other or with another item.
TEST(Menus, AcceleratorsAreUniqueAndUseCtrlAndAlt)
{
    Host host;
    host.severalTabs = true;
    host.window = windowWithTabs(2, false);
    ApplicationMenus menus(host);
    menus.fixCloseMenuItemKeyEquivalents();
    std::map<std::string, std::string> seen;
    for (MenuItem* item : menus.allItems()) {
        std::string accel = item->acceleratorName();
        if (accel.empty())
            continue;
        // emplace does not replace an existing entry, so second is false for a repeated
        // accelerator. The message names the later item, while the map keeps the title of the
        // first.
        EXPECT_TRUE(seen.emplace(accel, item->title()).second) << accel << " twice: " << item->title();
    }
    // The menus' Command modifier is written as Control on this platform, and Option as Alt, as
    // the Close All Windows accelerator below shows.
    EXPECT_EQ(menus.quitMenuItem()->acceleratorName(), "<Control>q");
    EXPECT_EQ(menus.closeWindowMenuItem()->acceleratorName(), "<Control><Shift>w");
    EXPECT_EQ(menus.itemWithAction("closeAllWindows:")->acceleratorName(), "<Control><Alt>w");
}

// Checks the keys of the Edit items first, then runs a table of responders through validation, and
// last sends keys to see where the commands go.
TEST(Menus, EditItemsHaveTheirKeysAndGoToTheFocusedResponder)
{
    Host host;
    host.window = windowWithTabs(1, false);
    ApplicationMenus menus(host);
    using Kind = EditResponderState::Kind;
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"undo:", "<Control>z"}, {"redo:", "<Control><Shift>z"}, {"cut:", "<Control>x"}, {"copy:", "<Control>c"},
        {"paste:", "<Control>v"}, {"delete:", ""},          {"selectAll:", "<Control>a"}};
    Menu* editMenu = nullptr;
    // The target is the ApplicationMenus object and not the focused widget, so each edit command
    // is validated and sent through the host. The last item's menu is kept for the order check
    // after the loop.
    for (const auto& [action, accel] : keys) {
        MenuItem* item = menus.itemWithAction(action);
        ASSERT_TRUE(item) << action;
        EXPECT_EQ(item->acceleratorName(), accel) << action;
        EXPECT_EQ(item->target(), &menus) << action;
        editMenu = item->menu();
        EXPECT_EQ(editMenu->title(), localizedString("Edit")) << action;
    }
    ASSERT_TRUE(editMenu);
    // Find stays in the menu, after the edit commands.
    EXPECT_LT(editMenu->indexOfItem(menus.itemWithAction("selectAll:")),
              editMenu->indexOfItem(editMenu->itemWithTitle(localizedString("Find"))));

    // What each responder enables, in the order undo, redo, cut, copy, paste, delete, select all.
    struct Case {
        const char* name;
        EditResponderState state;
        // One character for each command, 1 when it is enabled: "1100001" means undo, redo and
        // select all are on, and cut, copy, paste and delete are off.
        std::string enabled;
    };
    // Undo and redo follow editable, so a read-only field loses both along with cut, paste and
    // delete. It keeps copy when it has a selection.
    auto text = [](bool editable, bool selection, bool clipboard, bool hasText) {
        EditResponderState e;
        e.kind = Kind::TextField;
        e.editable = editable;
        e.hasSelection = selection;
        e.clipboardHasText = clipboard;
        e.hasText = hasText;
        e.canUndo = e.canRedo = editable;
        return e;
    };
    // canRedo is left at its default, which is why the second character is 0 even for the page
    // with an editable selection, "1011111". Delete has no flag of its own here and is expected on
    // in that row alone.
    auto page = [](bool cut, bool copy, bool paste, bool undo) {
        EditResponderState e;
        e.kind = Kind::Page;
        e.canCut = cut;
        e.canCopy = copy;
        e.canPaste = paste;
        e.canUndo = undo;
        return e;
    };
    // The outline's delegate answers copy, paste and delete, not cut.
    auto outline = [](bool rows, bool selected, bool pasteable, bool undo, bool delegate = true) {
        EditResponderState e;
        e.kind = Kind::BookmarkOutline;
        e.hasRows = rows;
        e.hasSelectedRows = selected;
        e.pasteboardCanPaste = pasteable;
        e.canUndo = undo;
        // Without the delegate the callback stays unset, and copy, paste and delete are expected
        // off although rows are selected and the clipboard could be pasted. Select all remains,
        // since it needs rows and not the delegate.
        if (delegate)
            e.delegateAnswers = [](const std::string& a) { return a != "cut:"; };
        return e;
    };
    // The kind is left at its default: no field, page or outline has the focus. Undo and redo can
    // still be on, while the other five commands are off.
    auto window = [](bool undo, bool redo) {
        EditResponderState e;
        e.canUndo = undo;
        e.canRedo = redo;
        return e;
    };
    // Neighbouring rows differ in few inputs, so a failure points to one condition. In the field
    // rows, cut needs both editing and a selection, copy needs a selection, and paste needs
    // editing and text on the clipboard.
    const std::vector<Case> cases = {
        {"field with a selected text and text on the clipboard", text(true, true, true, true), "1111111"},
        {"field without a selection, empty clipboard", text(true, false, false, true), "1100001"},
        {"empty field, text on the clipboard", text(true, false, true, false), "1100100"},
        {"read-only field with a selection", text(false, true, true, true), "0001001"},
        {"page with a plain selection", page(false, true, false, false), "0001001"},
        {"page with an editable selection", page(true, true, true, true), "1011111"},
        {"page with nothing selected", page(false, false, false, false), "0000001"},
        {"outline with selected rows and a pasteable clipboard", outline(true, true, true, true), "1001111"},
        {"outline without a selection", outline(true, false, false, false), "0000001"},
        {"outline, nothing pasteable", outline(true, true, false, false), "0001011"},
        {"empty outline", outline(false, false, true, false), "0000100"},
        {"outline whose delegate answers nothing", outline(true, true, true, false, false), "0000001"},
        {"window with a bookmark edit to undo", window(true, false), "1000000"},
        {"window with an edit to redo", window(false, true), "0100000"},
    };
    // The position of an action here is its position in each enabled string, so a reordering has
    // to change both.
    const char* actions[] = {"undo:", "redo:", "cut:", "copy:", "paste:", "delete:", "selectAll:"};
    for (const Case& c : cases) {
        // The same menus validate each state in turn, so the answers must follow the current
        // responder and not one remembered from the row before.
        host.window.edit = c.state;
        std::string got;
        for (const char* a : actions) {
            MenuItem* item = menus.itemWithAction(a);
            got += item->menu()->validateItem(*item) ? '1' : '0';
        }
        EXPECT_EQ(got, c.enabled) << c.name;
    }
    // No window: nothing to edit. The keys act only when enabled, on the main window.
    host.window.edit = page(true, true, true, true);
    // The page helper has no argument for redo, and the Shift+Command+Z check below needs it
    // enabled.
    host.window.edit.canRedo = true;
    host.hasWindow = false;
    // The responder state still allows copy, so the missing window alone must stop the key.
    EXPECT_FALSE(menus.mainMenu().performKeyEquivalent("c", EventModifierFlags::Command));
    host.hasWindow = true;
    host.calls.clear();
    EXPECT_TRUE(menus.mainMenu().performKeyEquivalent("c", EventModifierFlags::Command));
    // The uppercase letter with plain Command means Shift+Command+Z. It must find redo and not
    // undo, whose key is the lowercase letter.
    EXPECT_TRUE(menus.mainMenu().performKeyEquivalent("Z", EventModifierFlags::Command));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"window copy:", "window redo:"}));
}

// One host is taken through a chain of states. Each block puts back what it changed or leaves it
// for the next, so moving a block changes what the later ones check.
TEST(Menus, RulesAndTitles)
{
    Host host;
    host.window = windowWithTabs(1, true);
    ApplicationMenus menus(host);
    // Validation has a side effect the test uses: it also sets the title of items whose text
    // follows the state. That is why some calls below ignore the result.
    auto validate = [&](const std::string& action) {
        MenuItem* item = menus.itemWithAction(action);
        return item->menu()->validateItem(*item);
    };
    // Removing website data disables everything.
    host.removing = true;
    // The list mixes commands for the application with one for the window, to show that the block
    // covers both kinds even though a usable window is there.
    for (const char* a : {"newWindow:", "aboutWindow:", "reload:"})
        EXPECT_FALSE(validate(a)) << a;
    host.removing = false;
    // A sheet on the main window.
    host.window.sheetAttached = true;
    for (const char* a : {"newTab:", "openLocation:", "openFile:", "goHome:", "showHistory:", "manageBookmarks:",
                          "toggleBookmarksToolbar:", "savePage:", "reload:", "find:"})
        EXPECT_FALSE(validate(a)) << a;
    // The sheet does not disable the whole menu: a new window and the status bar stay available
    // while the window's other commands listed above are refused.
    EXPECT_TRUE(validate("newWindow:"));
    EXPECT_TRUE(validate("toggleStatusBar:"));
    host.window.sheetAttached = false;

    // The title is written during validation, so validation must come before the title is read.
    // The host says the bookmark bar is visible and the status bar is not, hence Hide for the
    // first and Show for the second.
    validate("toggleBookmarksToolbar:");
    EXPECT_EQ(menus.itemWithAction("toggleBookmarksToolbar:")->title(), localizedString("Hide Bookmarks Toolbar"));
    validate("toggleStatusBar:");
    EXPECT_EQ(menus.itemWithAction("toggleStatusBar:")->title(), localizedString("ShowStatusBar"));
    // The manager counts as visible when it is the front page, so changing the address is enough
    // to turn the item's title to Hide.
    host.window.currentURI = "about:bookmarks";
    EXPECT_TRUE(validate("manageBookmarks:"));
    EXPECT_EQ(menus.itemWithAction("manageBookmarks:")->title(), localizedString("HideBookmarkManager"));
    host.window.currentURI = "http://x/";
    host.history = false;
    {
        // Clear History is made by the History menu once launching has finished.
        MenuItem clear("Clear History", "clearHistory:");
        // The item belongs to no menu, so it gets its target by hand and is passed straight to
        // validateMenuItem.
        clear.setTarget(&menus);
        EXPECT_FALSE(menus.validateMenuItem(clear));
        host.history = true;
        EXPECT_TRUE(menus.validateMenuItem(clear));
        host.history = false;
    }
    EXPECT_FALSE(validate("toggleOfflineMode:"));
    EXPECT_FALSE(validate("reportPhishingPage:"));
    // Open File is refused when there is a main window that is not the front browser window. With
    // no window at all it is offered again, although mainIsFront is still false then.
    host.mainIsFront = false;
    EXPECT_FALSE(validate("openFile:"));
    host.hasWindow = false;
    EXPECT_TRUE(validate("openFile:"));
    EXPECT_TRUE(validate("showHistory:"));

    // Forwarding: back and forward reach the window as its own commands.
    host.hasWindow = true;
    host.calls.clear();
    // The item's selector is goBack:, but the window must receive back:, so the menus translate
    // the command before forwarding it.
    menus.mainMenu().performKeyEquivalent("[", EventModifierFlags::Command);
    EXPECT_EQ(host.calls, std::vector<std::string>{"window back:"});
}

// Goes from tags to charsets, then to the check marks and enabled states that update() sets, and
// ends with what choosing an item does.
TEST(Menus, TextEncodings)
{
    Host host;
    host.window = windowWithTabs(1, false);
    ApplicationMenus menus(host);
    ASSERT_FALSE(menus.charsets().empty());
    ASSERT_TRUE(menus.charsets().count("utf-8"));
    // The tag is looked up and not written out, so the test does not depend on how the encodings
    // are numbered.
    long utf8 = menus.charsets().at("utf-8");
    EXPECT_EQ(menus.charsetForTag(utf8), "utf-8");
    EXPECT_FALSE(menus.charsetForTag(9999));

    Menu* encodings = menus.textEncodingsMenu();
    // Must be set before update(), which reads the preference to decide the mark on the automatic
    // detection item.
    PreferenceManager::sharedInstance().setPref(kParunPrefCharsetDetector, kCharsetDetectorUniversal);
    encodings->update();
    // The host reports "UTF-8" while the menu's table has "utf-8", so the match has to ignore
    // case.
    EXPECT_EQ(encodings->itemWithTag(utf8)->state(), ControlState::On);
    EXPECT_TRUE(encodings->itemWithTag(utf8)->isEnabled());
    EXPECT_EQ(encodings->itemWithTag(kAutoDetectCharsetTag)->state(), ControlState::On);
    int on = 0;
    // The comparison yields 0 or 1 and is added to the count. Automatic detection is left out
    // because its mark is independent of the page's charset and is on here too.
    for (const auto& item : encodings->items())
        on += item->state() == ControlState::On && item->tag() != kAutoDetectCharsetTag;
    EXPECT_EQ(on, 1);

    // Not usable on an image: everything off but automatic detection.
    host.window.textBased = false;
    // The enabled flags are stored on the items, so a change of the page shows in them after
    // another update().
    encodings->update();
    EXPECT_FALSE(encodings->itemWithTag(utf8)->isEnabled());
    EXPECT_TRUE(encodings->itemWithTag(kAutoDetectCharsetTag)->isEnabled());

    host.window.textBased = true;
    encodings->update();
    host.calls.clear();
    // The item carries a tag and no name. The menus turn the tag back into the charset and pass
    // that to the host.
    encodings->performActionForItem(*encodings->itemWithTag(utf8));
    EXPECT_EQ(host.calls, std::vector<std::string>{"charset utf-8"});
    host.calls.clear();
    // Detection is on from the preference set above, so this choice switches it off. The page is
    // then reloaded with the window's own reload: command and not with a named charset.
    encodings->performActionForItem(*encodings->itemWithTag(kAutoDetectCharsetTag));
    EXPECT_EQ(PreferenceManager::sharedInstance().getStringPref(kParunPrefCharsetDetector), "");
    EXPECT_EQ(host.calls, std::vector<std::string>{"window reload:"});
}

// The zoom items come in two sets, one for the page and one for the text alone, and the keys
// belong to the set that the preference selects. The two mode items behave like a pair of radio
// buttons.
TEST(Menus, ZoomModeSwapsPairsAndFollowsThePreference)
{
    auto& prefs = PreferenceManager::sharedInstance();
    // Set before the menus are built, because the first expectation reads the state they have
    // straight after construction.
    prefs.setPref(kParunPrefFullContentZoom, true);
    Host host;
    host.window = windowWithTabs(1, false);
    ApplicationMenus menus(host);
    MenuItem* only = menus.textZoomOnlyMenuItem();
    EXPECT_EQ(only->state(), ControlState::Off); // full zoom: not text only
    MenuItem* bigger = menus.itemWithAction("makePageBigger:");
    ASSERT_TRUE(bigger);
    EXPECT_EQ(bigger->tag(), kZoomPairTag); // the accelerated item zooms the page
    EXPECT_EQ(bigger->keyEquivalent(), "+");

    // Choosing Text Only must change three things together: the mark, the stored preference and
    // the owner of the zoom keys. The "+" key moves from makePageBigger: to makeTextBigger:.
    only->menu()->performActionForItem(*only);
    EXPECT_EQ(only->state(), ControlState::On);
    EXPECT_FALSE(prefs.getBooleanPref(kParunPrefFullContentZoom));
    EXPECT_EQ(menus.itemWithAction("makeTextBigger:")->keyEquivalent(), "+");

    // Zoom Page, chosen while the text alone zooms, zooms the page again; chosen
    // while the page zooms, it changes nothing.
    MenuItem* opposite = only->menu()->itemAtIndex(only->menu()->indexOfItem(only) + 1);
    EXPECT_EQ(opposite->title(), localizedString("Zoom Page"));
    opposite->menu()->performActionForItem(*opposite);
    EXPECT_EQ(only->state(), ControlState::Off);
    EXPECT_EQ(opposite->state(), ControlState::On);
    EXPECT_TRUE(prefs.getBooleanPref(kParunPrefFullContentZoom));
    EXPECT_EQ(menus.itemWithAction("makePageBigger:")->keyEquivalent(), "+");
    // A second choice of the same mode must not act as a toggle, which would switch back to text
    // zoom.
    opposite->menu()->performActionForItem(*opposite);
    EXPECT_EQ(opposite->state(), ControlState::On);
    EXPECT_TRUE(prefs.getBooleanPref(kParunPrefFullContentZoom));

    // A change elsewhere flips without writing back.
    prefs.setPref(kParunPrefFullContentZoom, false);
    // The notification is delivered by hand. The menus must bring both marks in line with the new
    // value and leave the preference as it was set.
    menus.preferenceChanged(kParunPrefFullContentZoom);
    EXPECT_EQ(only->state(), ControlState::On);
    EXPECT_EQ(opposite->state(), ControlState::Off);
    EXPECT_FALSE(prefs.getBooleanPref(kParunPrefFullContentZoom));
    // Goes back the other way, and also leaves the shared preference at full zoom for tests that
    // run after this one.
    prefs.setPref(kParunPrefFullContentZoom, true);
    menus.preferenceChanged(kParunPrefFullContentZoom);
    EXPECT_EQ(only->state(), ControlState::Off);
    EXPECT_EQ(opposite->state(), ControlState::On);
    EXPECT_TRUE(prefs.getBooleanPref(kParunPrefFullContentZoom));
}

// Covers the deferred update of the close keys, then which shortcuts are kept from the page, and
// last how the desktop's key names map to menu keys and tabs.
TEST(Menus, CloseKeysCoalesceAndShortcutsThePageMayNotTake)
{
    Host host;
    host.window = windowWithTabs(2, false);
    host.severalTabs = true;
    ApplicationMenus menus(host);
    // Two requests in a row leave one pending update. Close Tab still has no key afterwards,
    // because the work waits for the run loop.
    menus.delayedFixCloseMenuItemKeyEquivalents();
    menus.delayedFixCloseMenuItemKeyEquivalents();
    EXPECT_TRUE(menus.fileMenuUpdatePending());
    EXPECT_EQ(menus.closeTabMenuItem()->keyEquivalent(), "");
    // The run loop has to turn for the deferred update to happen, so the key is read after the
    // pending flag has cleared.
    RunLoop::runUntil([&] { return !menus.fileMenuUpdatePending(); }, 2);
    EXPECT_EQ(menus.closeTabMenuItem()->keyEquivalent(), "w");
    // Key focus in a window that is not a browser window: the one-tab form.
    host.severalTabs = std::nullopt;
    menus.fixCloseMenuItemKeyEquivalents();
    EXPECT_EQ(menus.closeTabMenuItem()->keyEquivalent(), "");
    EXPECT_EQ(menus.closeWindowMenuItem()->keyEquivalent(), "w");

    constexpr unsigned cmd = EventModifierFlags::Command, shift = EventModifierFlags::Shift;
    EXPECT_TRUE(menus.isEventNonOverridableMenuShortcut(true, "q", cmd));
    EXPECT_FALSE(menus.isEventNonOverridableMenuShortcut(false, "q", cmd));
    // Shift is part of the key: Shift-Command-T is no menu's key, while
    // Shift-Command-[ and -] are the tab switches.
    EXPECT_FALSE(menus.isEventNonOverridableMenuShortcut(true, "t", cmd | shift));
    EXPECT_TRUE(menus.isEventNonOverridableMenuShortcut(true, "[", cmd | shift));
    EXPECT_TRUE(menus.isEventNonOverridableMenuShortcut(true, "]", cmd | shift));
    EXPECT_FALSE(menus.isEventNonOverridableMenuShortcut(true, "[", cmd)); // Back may go to the page
    EXPECT_FALSE(menus.isEventNonOverridableMenuShortcut(true, "t", cmd | EventModifierFlags::Option));
    EXPECT_FALSE(menus.isEventNonOverridableMenuShortcut(true, "p", cmd)); // print may go to the page
    // Shift-Command-W is Close Window's key with several tabs, written "W" or "w" with Shift.
    menus.adjustCloseWindowMenuItemKeyEquivalent(true);
    // Both spellings must reach the same item: an uppercase letter and a lowercase letter with
    // Shift are one shortcut once normalized.
    EXPECT_TRUE(menus.isEventNonOverridableMenuShortcut(true, "W", cmd | shift));
    EXPECT_TRUE(menus.isEventNonOverridableMenuShortcut(true, "w", cmd | shift));
    EXPECT_FALSE(menus.isEventNonOverridableMenuShortcut(true, "w", cmd)); // Close Tab's key now, with no key
    // Here the item itself has the uppercase letter and an explicit Shift. The extra Shift must
    // not make it a different shortcut.
    menus.closeWindowMenuItem()->setKeyEquivalentModifierMask(cmd | shift);
    EXPECT_TRUE(menus.isEventNonOverridableMenuShortcut(true, "W", cmd | shift));

    // The desktop's keys stand for the same items; the tab switches and
    // Alt+Left/Right reach the menus before the page, Reload after it.
    constexpr unsigned alt = EventModifierFlags::Option;
    // This call takes key names as the desktop reports them, such as "Tab" or "Page_Down", and not
    // the menus' key equivalents.
    EXPECT_TRUE(menus.isNonOverridableKeyPress("Tab", cmd));
    EXPECT_TRUE(menus.isNonOverridableKeyPress("Tab", cmd | shift));
    EXPECT_TRUE(menus.isNonOverridableKeyPress("Page_Down", cmd));
    EXPECT_TRUE(menus.isNonOverridableKeyPress("F6", 0));
    EXPECT_TRUE(menus.isNonOverridableKeyPress("Left", alt)); // WebKit's arrow keys would take it
    EXPECT_FALSE(menus.isNonOverridableKeyPress("[", cmd));
    EXPECT_FALSE(menus.isNonOverridableKeyPress("F5", 0));
    // WebKit's editing keys take these in pages: from a page they go to the menus first.
    EXPECT_TRUE(ApplicationMenus::isKeyTakenByWebContent("/", cmd));
    EXPECT_TRUE(ApplicationMenus::isKeyTakenByWebContent(".", cmd));
    EXPECT_FALSE(ApplicationMenus::isKeyTakenByWebContent("r", cmd));
    // The modifiers must match exactly: an added Shift makes it another key, which is not treated
    // as taken by the page.
    EXPECT_FALSE(ApplicationMenus::isKeyTakenByWebContent("/", cmd | shift));
    // The uppercase "R" already carries Shift, so the returned mask is Command alone. Ctrl+F5
    // therefore stands for Shift+Command+R.
    EXPECT_EQ(ApplicationMenus::keyEquivalentForDesktopKey("F5", cmd), std::make_pair(std::string("R"), cmd));
    EXPECT_EQ(ApplicationMenus::keyEquivalentForDesktopKey("Left", alt), std::make_pair(std::string("["), cmd));
    // A desktop key with a modifier too many gives no value and does not fall back to the nearest
    // entry.
    EXPECT_FALSE(ApplicationMenus::keyEquivalentForDesktopKey("Left", alt | shift));
    // Every desktop key names an item that has that key equivalent.
    for (const auto& k : ApplicationMenus::desktopKeys()) {
        // Copies, because normalizeKeyEquivalent changes the key and mask it is given. Both sides
        // are normalized so that "R" with Command equals "r" with Command and Shift.
        std::string key = k.keyEquivalent;
        unsigned mask = k.keyEquivalentModifierMask;
        MenuItem::normalizeKeyEquivalent(key, mask);
        bool found = false;
        for (MenuItem* item : menus.allItems()) {
            std::string itemKey = item->keyEquivalent();
            unsigned itemMask = item->keyEquivalentModifierMask();
            MenuItem::normalizeKeyEquivalent(itemKey, itemMask);
            // The test for an empty key keeps items without a shortcut from counting as a match.
            found = found || (!itemKey.empty() && itemKey == key && itemMask == mask);
        }
        EXPECT_TRUE(found) << k.key << " stands for " << k.keyEquivalent;
    }
    // Alt+1...8 pick that tab when it exists, Alt+9 the last one.
    EXPECT_EQ(ApplicationMenus::tabIndexForDesktopKey("1", alt, 3), 0u);
    // Indexes start at zero: key 3 with three tabs gives 2, and key 4 gives no value because that
    // tab does not exist. Key 9 with five tabs gives 4, the last tab, and not 8.
    EXPECT_EQ(ApplicationMenus::tabIndexForDesktopKey("3", alt, 3), 2u);
    EXPECT_FALSE(ApplicationMenus::tabIndexForDesktopKey("4", alt, 3));
    EXPECT_EQ(ApplicationMenus::tabIndexForDesktopKey("9", alt, 5), 4u);
    EXPECT_FALSE(ApplicationMenus::tabIndexForDesktopKey("1", cmd, 3));
    // With no tabs there is no first tab to pick, so the result is empty and not index 0.
    EXPECT_FALSE(ApplicationMenus::tabIndexForDesktopKey("1", alt, 0));
}

// The toggle sits one level down in a submenu, so the update has to search nested menus and not
// just the items of the menu it is given.
TEST(Menus, ReadingListItemsFollowThePreference)
{
    Host host;
    ApplicationMenus menus(host);
    Menu extra;
    MenuItem& holder = extra.addItem("Sub");
    // The holder item takes ownership of the submenu, and the toggle reference stays usable while
    // extra is alive.
    holder.setSubmenu(std::make_unique<Menu>());
    MenuItem& toggle = holder.submenu()->addItem("Reading List", "toggleReadingList:");
    menus.updateReadingListMenu(extra, false);
    EXPECT_TRUE(toggle.isHidden());
    menus.updateReadingListMenu(extra, true);
    EXPECT_FALSE(toggle.isHidden());
}

// Walks through the answers that can stop the closing: the user's, a tab's and the downloads'. The
// windows may close only when none of them refuses.
TEST(Menus, CloseAllWindowsAsksWarnsAndHonoursVetoes)
{
    test::FakeWindowSystem system;
    // Two windows with three tabs between them, the two numbers the question's text must contain.
    // The second window is kept by reference so that its consent can be changed later.
    system.add({"http://a/", "http://b/"});
    auto& second = system.add({"http://c/"});
    WindowRouter router;
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kParunPrefWarnWhenClosingWindows, true);

    int asked = 0, closed = 0, downloadsAnswer = 1;
    std::string title, text;
    // The user's answer to the question: 0 declines and 1 agrees. The callbacks capture by
    // reference, so a changed value counts from the next call on.
    int answer = 0;
    bool dontShow = false;
    CloseAllWindowsHost host;
    host.confirm = [&](const std::string& t, const std::string& x, bool* box) {
        ++asked;
        title = t;
        text = x;
        *box = dontShow;
        return answer;
    };
    host.downloadsAllowClose = [&] { return downloadsAnswer; };
    host.closeEveryWindow = [&] { ++closed; };

    EXPECT_FALSE(closeAllWindows(router, host));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(title, localizedString("CloseMultipleWindowsMsg"));
    // The wording is localized, so the test looks just for the numbers: 2 windows and 3 tabs.
    EXPECT_NE(text.find('2'), std::string::npos);
    EXPECT_NE(text.find('3'), std::string::npos);
    EXPECT_EQ(closed, 0);

    // Yes, but a tab refuses.
    answer = 1;
    second.allowClose = false;
    // One tab's refusal keeps both windows. closeEveryWindow is not called, so the first window is
    // not closed ahead of the second one's answer.
    EXPECT_FALSE(closeAllWindows(router, host));
    EXPECT_EQ(closed, 0);
    // Yes, tabs agree, but the downloads keep the windows.
    second.allowClose = true;
    downloadsAnswer = 0;
    EXPECT_FALSE(closeAllWindows(router, host));
    EXPECT_EQ(closed, 0);
    // All agree; the box turns the warning off.
    downloadsAnswer = 1;
    dontShow = true;
    // The box is ticked and the answer is yes, so the run closes the windows once and also stores
    // that the warning is off. The next step depends on that stored value.
    EXPECT_TRUE(closeAllWindows(router, host));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(prefs.getBooleanPref(kParunPrefWarnWhenClosingWindows));
    // Without the warning nobody is asked, but vetoes still count.
    asked = 0;
    second.allowClose = false;
    // The preference was switched off by the run before, so the tab's refusal must be found
    // without the question being shown.
    EXPECT_FALSE(closeAllWindows(router, host));
    EXPECT_EQ(asked, 0);
}

// Two tabs are used so that Add Tab Group can be enabled. The test then separates commands that
// lack a handler from the help pages, which need no window.
TEST(Menus, CommandsWithoutWorkValidateDisabledAndOrvanesOwnPagesAreAlwaysOffered)
{
    Host host;
    host.window = windowWithTabs(2, false);
    ApplicationMenus menus(host);
    // EXPECT_TRUE reports a missing item but lets the test go on, so the return checks the pointer
    // again before using it.
    auto enabled = [&](const std::string& action) {
        MenuItem* item = menus.itemWithAction(action);
        EXPECT_TRUE(item) << action;
        return item && item->menu()->validateItem(*item);
    };
    EXPECT_TRUE(enabled("displayPreferencesWindow:"));
    // The bookmark sheets act: a bookmarkable page, two tabs for a group, a folder always.
    for (const char* action : {"addBookmark:", "addTabGroup:", "addBookmarkFolder:"})
        EXPECT_TRUE(enabled(action)) << action;
    EXPECT_TRUE(enabled("importBookmarks:"));
    EXPECT_TRUE(enabled("exportBookmarks:"));
    EXPECT_TRUE(enabled("downloadsWindow:")) << "the download window opens with or without a browser window";
    // Hide, Mail Link and Print act.
    EXPECT_TRUE(enabled("hide:"));
    EXPECT_TRUE(enabled("sendURL:"));
    EXPECT_TRUE(enabled("printDocument:"));

    // An application command the application has no handler for is never offered,
    // and its key does nothing.
    host.commandsWithoutHandler = {"showCertificates:", "emptyCache:", "aboutServers:"};
    for (const char* action : {"showCertificates:", "emptyCache:", "aboutServers:"})
        EXPECT_FALSE(enabled(action)) << action;
    host.calls.clear();
    // A disabled item does not consume its key: the call returns false and the host hears nothing.
    EXPECT_FALSE(menus.mainMenu().performKeyEquivalent("e", EventModifierFlags::Command | EventModifierFlags::Option));
    EXPECT_TRUE(host.calls.empty());
    // aboutServers: is expected to be enabled below, so its handler has to be back first.
    host.commandsWithoutHandler.clear();

    // The Help items and About Bonjour Servers open Orvane's own pages: always
    // enabled, with or without a window, each with its page.
    const std::vector<std::string> pages = {"feedbackLink:", "supportLink:", "keyboardShortcutsLink:", "infoLink:",
                                            "aboutServers:"};
    // This fails when a help action is added to the program but not to this list. The loop below
    // checks the other direction, that each listed action has a page.
    EXPECT_EQ(ApplicationMenus::helpPageActions().size(), pages.size());
    for (bool window : {true, false}) {
        host.hasWindow = window;
        for (const std::string& action : pages) {
            EXPECT_TRUE(ApplicationMenus::helpPageForAction(action)) << action;
            EXPECT_TRUE(enabled(action)) << action << (window ? " with a window" : " without a window");
        }
    }
    MenuItem* about = menus.itemWithAction("aboutServers:");
    ASSERT_TRUE(about);
    host.calls.clear();
    // The log must say "app", even though hasWindow was left false by the loop: the application
    // opens the page and the main window is not involved.
    EXPECT_TRUE(about->menu()->performActionForItem(*about));
    EXPECT_EQ(host.calls, std::vector<std::string>{"app aboutServers:"});
}

namespace {

// A key as the help page writes it: "Ctrl+Shift+W", "Alt+Left", "Ctrl+Plus".
std::string keyText(std::string key, unsigned mask)
{
    // After this step the Shift that an uppercase letter implies is in the mask. "W" with Command
    // and "w" with Command and Shift both come out as "Ctrl+Shift+W".
    MenuItem::normalizeKeyEquivalent(key, mask);
    std::string out;
    // The order Ctrl, Shift, Alt is fixed because the result is compared with the help page as a
    // whole string.
    if (mask & EventModifierFlags::Command)
        out += "Ctrl+";
    if (mask & EventModifierFlags::Shift)
        out += "Shift+";
    if (mask & EventModifierFlags::Option)
        out += "Alt+";
    // A plain "+" would be confused with the sign that joins the parts, so it is written as a
    // word. Page_Down and Page_Up lose their underscore.
    static const std::map<std::string, std::string> names = {
        {"+", "Plus"}, {"-", "Minus"}, {"Page_Down", "Page Down"}, {"Page_Up", "Page Up"}};
    if (auto it = names.find(key); it != names.end())
        return out + it->second;
    // A single letter is shown in uppercase whether or not Shift is held. Names such as F5 or
    // Left, digits and signs pass unchanged, and the ASCII functions keep the locale out of it.
    if (key.size() == 1 && g_ascii_isalpha(key[0]))
        return out + char(g_ascii_toupper(key[0]));
    return out + key;
}

// The help page's rows of keys: the key and what it does.
std::multimap<std::string, std::string> helpPageKeys(const std::string& page)
{
    // A multimap, because one key may have several rows. Ctrl+W, for instance, belongs to Close
    // Window or Close Tab depending on the number of tabs.
    std::multimap<std::string, std::string> rows;
    // Rows are recognized by exactly this markup. An attribute or a space between the tags keeps a
    // row from being found, and its key is then reported as missing.
    const std::string open = "<tr><td><kbd>", middle = "</kbd></td><td>", close = "</td></tr>";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        std::size_t keyEnd = page.find(middle, at);
        std::size_t rowEnd = page.find(close, at);
        // If a row lacks the middle part, the search finds the one in a later row, which lies
        // beyond this row's end. Such a row is skipped so that two rows are not read as one.
        if (keyEnd == std::string::npos || rowEnd == std::string::npos || keyEnd > rowEnd)
            continue;
        // For a row at position 0 with the key F5, the 13 characters of open put the key at 13 and
        // keyEnd at 15, so its length is 15 - 0 - 13 = 2. The text starts 15 characters further
        // on, at 30.
        rows.emplace(page.substr(at + open.size(), keyEnd - at - open.size()),
                     page.substr(keyEnd + middle.size(), rowEnd - keyEnd - middle.size()));
    }
    return rows;
}

} // namespace

// Compares in both directions: each menu key must have a row that names its item, and each row's
// key must belong to some item.
TEST(HelpPage, ListsEveryKeyOfTheMenusAndOnlyThose)
{
    // An unavailable resource becomes an empty page, which the next check turns into a failure
    // that ends the test.
    const std::string page = Resources::data("web/OrvaneHelp.html").value_or("");
    ASSERT_FALSE(page.empty());
    const auto rows = helpPageKeys(page);
    ASSERT_FALSE(rows.empty());
    // The menus as a new profile has them (the zoom items zoom the page), with one
    // tab and with several (Close Tab takes Ctrl+W, Close Window Ctrl+Shift+W).
    PreferenceManager::sharedInstance().setPref(kParunPrefFullContentZoom, true);
    Host host;
    host.window = windowWithTabs(2, false);
    ApplicationMenus menus(host);
    std::multimap<std::string, std::string> expected; // key -> the title of its item
    // The two passes collect both sets of close keys, so Ctrl+W is expected with two titles. Keys
    // that do not change are entered twice, which merely repeats their lookup.
    for (bool several : {false, true}) {
        host.severalTabs = several;
        menus.fixCloseMenuItemKeyEquivalents();
        for (MenuItem* item : menus.allItems())
            if (!item->keyEquivalent().empty())
                expected.emplace(keyText(item->keyEquivalent(), item->keyEquivalentModifierMask()), item->title());
    }
    // The desktop's own keys for the same items.
    for (const auto& k : ApplicationMenus::desktopKeys()) {
        // The item is found by comparing written forms, so different spellings of a shortcut still
        // match. The menus are in their several-tabs state here, left by the last pass above.
        MenuItem* item = nullptr;
        for (MenuItem* candidate : menus.allItems())
            if (keyText(candidate->keyEquivalent(), candidate->keyEquivalentModifierMask()) ==
                keyText(k.keyEquivalent, k.keyEquivalentModifierMask))
                item = candidate;
        ASSERT_TRUE(item) << k.key;
        expected.emplace(keyText(k.key, k.modifierFlags), item->title());
    }
    std::string missing, stale;
    for (const auto& [key, title] : expected) {
        auto [from, to] = rows.equal_range(key);
        bool found = false;
        // rfind with position 0 tests whether the text starts with the title, so a row may say
        // more after it.
        for (auto it = from; it != to; ++it)
            found = found || it->second.rfind(title, 0) == 0;
        // The missing rows are printed in the page's own markup, so they can be copied into it.
        if (!found)
            missing += "\n  <tr><td><kbd>" + key + "</kbd></td><td>" + title + "</td></tr>";
    }
    // The key alone is checked in this direction. Whether the text fits was settled by the loop
    // above.
    for (const auto& [key, text] : rows)
        if (!expected.count(key))
            stale += "\n  " + key + " (" + text + ")";
    EXPECT_TRUE(missing.empty()) << "keys of the menus the help page does not list (each row's text starts with the "
                                    "item's title):" << missing;
    EXPECT_TRUE(stale.empty()) << "keys on the help page that no menu item has:" << stale;
}

// Keeps the addresses in the program and the section ids in the page in step: renaming one without
// the other fails here.
TEST(HelpPage, EachPageOfTheHelpItemsIsASectionOfTheHelpPage)
{
    const std::string page = Resources::data("web/OrvaneHelp.html").value_or("");
    ASSERT_FALSE(page.empty());
    for (const std::string& action : ApplicationMenus::helpPageActions()) {
        auto address = ApplicationMenus::helpPageForAction(action);
        ASSERT_TRUE(address) << action;
        // An address without a section gives npos, and substr(0, npos) is the whole address, so
        // the comparison with about:help works in both cases.
        const std::size_t hash = address->find('#');
        EXPECT_EQ(address->substr(0, hash), "about:help") << action;
        if (hash != std::string::npos)
            EXPECT_NE(page.find("id=\"" + address->substr(hash + 1) + "\""), std::string::npos)
                << action << ": no section " << *address;
    }
}

// Follows one item from its place in the menu through the conditions that enable it to the command
// it sends.
TEST(Menus, AddBookmarkSeparatorIsAFixedBookmarksItemThatTheManagerInFrontDecides)
{
    Host host;
    host.window = windowWithTabs(1, false);
    ApplicationMenus menus(host);
    // The fixed items, before the Bonjour part and the bookmarks.
    std::vector<std::string> fixed;
    // Stops at the first separator, so the list holds just the first group. The comparison after
    // it fixes that group's order as well as its members.
    for (const auto& item : menus.bookmarksMenu()->items()) {
        if (item->isSeparatorItem())
            break;
        fixed.push_back(item->action());
    }
    EXPECT_EQ(fixed, (std::vector<std::string>{"manageBookmarks:", "addBookmark:", "addTabGroup:", "addBookmarkFolder:",
                                               "addBookmarkSeparator:", "addPageToReadingList:"}));
    MenuItem* item = menus.itemWithAction("addBookmarkSeparator:");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), localizedString("Add Bookmark Separator"));
    auto enabled = [&] { return item->menu()->validateItem(*item); };

    // A page in front has no manager to add a separator to.
    EXPECT_FALSE(enabled());
    // The manager in front: its answer (no separator in the root or a smart collection).
    host.window.currentURI = "about:bookmarks";
    bool managerAgrees = true;
    std::vector<std::string> asked;
    // Stands in for the manager's own validation and records what it was asked, so the test can
    // show that the question reached it once and with the item's selector.
    host.window.managerValidatesAction = [&](const std::string& action) {
        asked.push_back(action);
        return managerAgrees;
    };
    EXPECT_TRUE(enabled());
    EXPECT_EQ(asked, std::vector<std::string>{"addBookmarkSeparator:"});
    managerAgrees = false;
    EXPECT_FALSE(enabled());
    managerAgrees = true;
    // The manager agrees at this point, so the refusal comes from the sheet alone. The window
    // check further down works the same way.
    host.window.sheetAttached = true;
    EXPECT_FALSE(enabled());
    host.window.sheetAttached = false;
    host.hasWindow = false;
    EXPECT_FALSE(enabled());
    host.hasWindow = true;

    // Choosing it sends the command to the main window, whose manager adds the separator.
    EXPECT_TRUE(item->menu()->performActionForItem(*item));
    // The log was not cleared in this test, so a single entry also shows that the validations
    // above sent nothing.
    EXPECT_EQ(host.calls, std::vector<std::string>{"window addBookmarkSeparator:"});
}

// Both items depend on what is in front: the first changes its title and who decides, the second
// needs a server trust.
TEST(Menus, PageInfoAndSiteCertificateItemsGoToTheMainWindow)
{
    Host host;
    host.window = windowWithTabs(1, false);
    ApplicationMenus menus(host);
    MenuItem* info = menus.itemWithAction("getInfo:");
    MenuItem* certificate = menus.itemWithAction("showSiteCertificate:");
    ASSERT_TRUE(info && certificate);
    // A page: "Page Info", enabled; no certificate without a server trust.
    EXPECT_TRUE(info->menu()->validateItem(*info));
    EXPECT_EQ(info->title(), localizedString("Page Info"));
    EXPECT_FALSE(certificate->menu()->validateItem(*certificate));
    // The server trust is the one thing changed since the refusal above, so it alone must enable
    // the certificate item.
    host.window.hasServerTrust = true;
    EXPECT_TRUE(certificate->menu()->validateItem(*certificate));
    EXPECT_TRUE(info->menu()->performActionForItem(*info));
    EXPECT_TRUE(certificate->menu()->performActionForItem(*certificate));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"window getInfo:", "window showSiteCertificate:"}));
    // The manager in front: "Bookmark Info", as the manager decides.
    host.window.currentURI = "about:bookmarks";
    host.window.managerValidatesAction = [](const std::string&) { return true; };
    EXPECT_TRUE(info->menu()->validateItem(*info));
    EXPECT_EQ(info->title(), localizedString("Bookmark Info"));
    // Internal pages and no window: disabled.
    host.window.currentURI = "about:blank";
    // The manager callback is still set and would agree, but about:blank is not the manager, so
    // its answer must not enable the item.
    EXPECT_FALSE(info->menu()->validateItem(*info));
    host.hasWindow = false;
    EXPECT_FALSE(info->menu()->validateItem(*info));
}

namespace {

// Flattens a menu into its titles, with "-" for a separator, so that order, grouping and content
// can be compared in one step.
std::vector<std::string> titles(const Menu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items())
        out.push_back(item->isSeparatorItem() ? "-" : item->title());
    return out;
}

} // namespace

// Checks the placeholder first, then a list given out of order, then the return to the
// placeholder.
TEST(ServersMenu, ListsServersByNameThenTypeAndSaysWhenThereAreNone)
{
    Host host;
    ApplicationMenus menus(host);
    // The argument says whether Bonjour is switched off. With false the servers menu is kept, and
    // it must already show the placeholder before a server is found.
    menus.setUpRendezvous(false);
    ASSERT_TRUE(menus.serversMenu());
    const std::string about = localizedString("AboutBonjourServers");
    const std::string none = localizedString("NoServicesFound");
    EXPECT_EQ(titles(*menus.serversMenu()), (std::vector<std::string>{about, "-", none}));
    EXPECT_FALSE(menus.serversMenu()->itemWithTitle(none)->isEnabled());

    // Names are compared without regard to case, and equal names are ordered by type. "alpha" with
    // _ftp therefore comes before "Alpha" with _https, although its id is higher and it is given
    // later.
    menus.rebuildServersMenu({{7, "printer", "_http._tcp."},
                              {3, "Alpha", "_https._tcp."},
                              {4, "alpha", "_ftp._tcp."},
                              {9, "Beta", "_http._tcp."}});
    const Menu& m = *menus.serversMenu();
    EXPECT_EQ(titles(m), (std::vector<std::string>{about, "-", "alpha" + localizedString("_ftp._tcp."),
                                                   "Alpha" + localizedString("_https._tcp."),
                                                   "Beta" + localizedString("_http._tcp."),
                                                   "printer" + localizedString("_http._tcp.")}));
    // The tag holds the server's id, which identifies the server when an item is chosen. Index 2
    // is the first server, after the about item and the separator, and has id 4.
    EXPECT_EQ(m.itemAtIndex(2)->tag(), 4);
    EXPECT_EQ(m.itemAtIndex(5)->tag(), 7);
    EXPECT_EQ(m.itemAtIndex(5)->action(), "connectToServer:");

    // The last server gone: the first item, a separator and "NoServicesFound".
    menus.rebuildServersMenu({});
    // A rebuild replaces the servers and does not add to them, while the about item and the
    // separator stay in place.
    EXPECT_EQ(titles(*menus.serversMenu()), (std::vector<std::string>{about, "-", none}));
}

// Switching Bonjour off must take away its part of the Bookmarks menu without disturbing the
// bookmark items that follow it.
TEST(ServersMenu, BonjourOffRemovesItsItemsForTheRun)
{
    Host host;
    ApplicationMenus menus(host);
    Menu* bookmarks = menus.mainMenu().itemWithTitle(localizedString("Bookmarks"))->submenu();
    ASSERT_TRUE(bookmarks);
    // Confirms that the items exist beforehand, since otherwise their absence after the next call
    // would prove nothing.
    ASSERT_TRUE(bookmarks->itemWithTag(kBonjourItemsTag));
    menus.setUpRendezvous(true);
    EXPECT_FALSE(bookmarks->itemWithTag(kBonjourItemsTag));
    EXPECT_FALSE(menus.serversMenu());
    // There is no servers menu to fill any more, so the call has to return without using it.
    menus.rebuildServersMenu({{1, "web", "_http._tcp."}}); // nothing to rebuild
    EXPECT_TRUE(bookmarks->itemWithTag(kBookmarksStartTag)) << "the bookmark items stay";
}
